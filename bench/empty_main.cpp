// SPDX-License-Identifier: MIT
// empty_main.cpp - a program that does nothing, built with the filter's own
// flags: the benchmark's floor for start-up cost and heap use, and its
// stand-in for the host's compressor.
int main() { return 0; }
