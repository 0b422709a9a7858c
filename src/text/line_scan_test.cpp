// SPDX-License-Identifier: MIT
// line_scan_test.cpp - the byte scans agree with a plain byte-by-byte reading.
#include "text/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The rules read one byte at a time, as a first reader would write them.
std::size_t PlainLineEnd(const std::string& s, LineEnds ends) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsLineEnd(static_cast<unsigned char>(s[i]), ends)) return i;
  }
  return s.size();
}

std::size_t PlainCopyable(const std::string& s, LineEnds ends) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
        continue;
      }
      break;
    }
    if (s[i] == '\n' && ends == LineEnds::CrOrLf) break;
    ++i;
  }
  return i;
}

std::size_t Found(const unsigned char* at, const std::string& s) {
  return at == nullptr ? s.size() : static_cast<std::size_t>(at - Bytes(s));
}

// The in-place walks, one line at a time.
MarkSearch PlainMarkSearch(const std::string& s, const LineMark& first, const LineMark& second, LineEnds ends,
                           bool more) {
  const std::size_t reach = std::max(first.at - 1 + first.word.size(), second.at - 1 + second.word.size());
  MarkSearch search;
  std::size_t line = 0;
  while (line < s.size()) {
    const std::size_t rest = s.size() - line;
    if (rest < reach && more) break;
    if (MarkAt(Bytes(s) + line, rest, first, ends) || MarkAt(Bytes(s) + line, rest, second, ends)) {
      search.found = true;
      break;
    }
    const std::size_t end = line + PlainLineEnd(s.substr(line), ends);
    if (end + 1 >= s.size()) break;
    line = end + 1;
    if (s[end] == '\r' && s[line] == '\n') {
      ++line;
    } else {
      search.plain = false;
    }
  }
  search.stop = line;
  return search;
}

ListSearch PlainListSearch(const std::string& s, char stop, std::string_view word, LineEnds ends) {
  ListSearch search;
  std::size_t line = 0;
  while (line < s.size() && s[line] != stop) {
    const std::size_t end = line + PlainLineEnd(s.substr(line), ends);
    if (end + 1 >= s.size()) break;
    if (end - line == word.size() && EqualUpper(Bytes(s) + line, word)) search.found = true;
    line = end + 1;
    if (s[end] == '\r' && s[line] == '\n') ++line;
  }
  search.stop = line;
  return search;
}

std::vector<const ScanPath*> Paths() {
  std::vector<const ScanPath*> paths{&PortableScan()};
  if (VectorScan() != nullptr) paths.push_back(VectorScan());
  if (WideScan() != nullptr) paths.push_back(WideScan());
  return paths;
}

// Every length and every place of the bytes that matter, across the
// boundaries of the 64-byte blocks and of the words inside them, on every
// build of the scans.
TEST(LineScan, AgreesWithTheByteByByteRules) {
  const char alphabet[] = {'a', '\r', '\n', '\x1a', 'Z', '/', 'G'};
  const LineMark ack{1, "/ACK"};
  const LineMark sevenPlus{2, "GO_7+"};
  const LineMark from{1, "FROM:"};  // at the place of "/ACK"
  for (const ScanPath* path : Paths()) {
    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): every path reads the same buffers
    for (int round = 0; round < 20000; ++round) {
      std::string s(random() % 700, 'x');
      for (char& c : s) c = random() % 4 == 0 ? alphabet[random() % 7] : 'x';
      // Lines that carry a mark, now and then.
      for (std::size_t at = 0; at + 8 < s.size(); at += 1 + random() % 200) {
        if (random() % 2 == 0) s.replace(at, 4, "/aCk");
        if (random() % 2 == 0) s.replace(at + 1, 5, " GO_7+");
        if (random() % 4 == 0) s.replace(at + 2, 5, "FrOm:");
      }
      const std::string where = std::string(path->name) + " round " + std::to_string(round);
      for (LineEnds ends : {LineEnds::Cr, LineEnds::CrOrLf}) {
        ASSERT_EQ(Found(path->findLineEnd(Bytes(s), s.size(), ends), s), PlainLineEnd(s, ends)) << where;
        ASSERT_EQ(path->plainPrefix(Bytes(s), s.size(), ends), PlainCopyable(s, ends)) << where;
        for (bool more : {false, true}) {
          // Two marks at different places, and one mark alone.
          for (const LineMark& second : {sevenPlus, ack, from}) {
            MarkSearch want = PlainMarkSearch(s, ack, second, ends, more);
            MarkSearch got = path->findMarkedLine(Bytes(s), s.size(), ack, second, ends, more, true);
            ASSERT_EQ(got.stop, want.stop) << where;
            ASSERT_EQ(got.found, want.found) << where;
            ASSERT_EQ(got.plain, want.plain) << where;
            // A search that does not watch the line ends stops at the same line.
            MarkSearch unwatched = path->findMarkedLine(Bytes(s), s.size(), ack, second, ends, more, false);
            ASSERT_EQ(unwatched.stop, want.stop) << where;
            ASSERT_EQ(unwatched.found, want.found) << where;
          }
        }
        ListSearch got = path->skipListLines(Bytes(s), s.size(), 'Z', "AX", ends);
        ListSearch want = PlainListSearch(s, 'Z', "AX", ends);
        ASSERT_EQ(got.stop, want.stop) << where;
        ASSERT_EQ(got.found, want.found) << where;
      }
      const std::size_t ctrlZ = std::min(s.find('\x1a'), s.size());
      ASSERT_EQ(Found(path->findCtrlZ(Bytes(s), s.size()), s), ctrlZ) << where;
    }
  }
}

// A build for a processor with vector instructions has the vector path,
// and the program runs the widest path there is.
TEST(LineScan, ProgramRunsTheWidestPath) {
#if defined(__SSE2__)
  EXPECT_NE(VectorScan(), nullptr);
#endif
  EXPECT_EQ(&ChosenScan(), Paths().back()) << ChosenScan().name;
}

struct MarkCase {
  std::string line;
  LineMark mark;
  LineEnds ends;
  bool carries;
};

TEST(LineScan, MarksAtTheirPlaceInAnyCase) {
  const MarkCase cases[] = {
      {"/ACK", {1, "/ACK"}, LineEnds::Cr, true},
      {"/ack more", {1, "/ACK"}, LineEnds::Cr, true},
      {" /ACK", {1, "/ACK"}, LineEnds::Cr, false},
      {"/AC", {1, "/ACK"}, LineEnds::Cr, false},
      {" go_7+ x", {2, "GO_7+"}, LineEnds::Cr, true},
      {"\rGO_7+", {2, "GO_7+"}, LineEnds::Cr, false},      // the mark is on the next line
      {"\nGO_7+", {2, "GO_7+"}, LineEnds::Cr, true},       // a bare LF is a character of a message
      {"\nGO_7+", {2, "GO_7+"}, LineEnds::CrOrLf, false},  // but ends a hand-written line
  };
  for (const MarkCase& c : cases) {
    EXPECT_EQ(MarkAt(Bytes(c.line), c.line.size(), c.mark, c.ends), c.carries) << c.line;
  }
  EXPECT_TRUE(HasMark(MakeText("r:QY2BBS"), {1, "R:"}));
  EXPECT_FALSE(HasMark(MakeText("R"), {1, "R:"}));
}

}  // namespace
