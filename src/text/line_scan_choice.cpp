// SPDX-License-Identifier: MIT
// line_scan_choice.cpp - which path of the byte scans the program runs, chosen once.
//
// Each path lives in a file of its own, built for its instructions
// (line_scan-portable.cpp, line_scan-sse2.cpp, line_scan-avx2.cpp); each
// says whether the build has it and, for the wide one, whether the
// processor has its instructions. This file takes the widest of them at the
// first scan and runs it from then on.
#include "text/line_scan.h"

namespace {

const ScanPath& ChooseScan() {
  if (const ScanPath* wide = WideScan()) return *wide;
  if (const ScanPath* vector = VectorScan()) return *vector;
  return PortableScan();
}

// Set at the first scan. Not a static local: its guard would link the C++
// runtime's exception support, which takes heap memory at every start.
const ScanPath* gChosen = nullptr;

const ScanPath& Chosen() {
  if (gChosen == nullptr) gChosen = &ChooseScan();
  return *gChosen;
}

}  // namespace

const ScanPath& ChosenScan() { return Chosen(); }

const unsigned char* FindLineEnd(const unsigned char* from, std::size_t size, LineEnds ends) {
  return Chosen().findLineEnd(from, size, ends);
}

const unsigned char* FindCtrlZ(const unsigned char* from, std::size_t size) { return Chosen().findCtrlZ(from, size); }

std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends) {
  return Chosen().plainPrefix(from, size, ends);
}

MarkSearch FindMarkedLine(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                          LineEnds ends, bool more, bool watchEnds) {
  return Chosen().findMarkedLine(from, size, first, second, ends, more, watchEnds);
}

ListSearch SkipListLines(const unsigned char* from, std::size_t size, char stop, std::string_view word, LineEnds ends) {
  return Chosen().skipListLines(from, size, stop, word, ends);
}
