// SPDX-License-Identifier: MIT
// main.cpp - tagreply, the logo and acknowledgement filter in front of a BBS's message compressor.
#include "frame/run_order.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::GuardStandardStreams();
  platform::InstallBreakHandler();
  if (AnswerAlone(argc, argv)) return 0;
  return RunFilter(ParseArguments(argc, argv));
}
