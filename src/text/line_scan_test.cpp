// line_scan_test.cpp - the byte scans agree with a plain byte-by-byte reading.
#include "text/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

// Every length and every place of the bytes that matter, across the word
// boundaries of the eight-byte scans and beyond their short-line look.
TEST(LineScan, AgreesWithTheByteByByteRules) {
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a failing buffer comes back on every run
  const char alphabet[] = {'a', '\r', '\n', '\x1a', 'Z'};
  for (int round = 0; round < 20000; ++round) {
    std::string s(random() % 300, 'x');
    for (char& c : s) c = random() % 4 == 0 ? alphabet[random() % 5] : 'x';
    for (LineEnds ends : {LineEnds::Cr, LineEnds::CrOrLf}) {
      ASSERT_EQ(Found(FindLineEnd(Bytes(s), s.size(), ends), s), PlainLineEnd(s, ends)) << round;
      ASSERT_EQ(PlainPrefix(Bytes(s), s.size(), ends), PlainCopyable(s, ends)) << round;
    }
    const std::size_t ctrlZ = s.find('\x1a');
    ASSERT_EQ(Found(FindCtrlZ(Bytes(s), s.size()), s), ctrlZ == std::string::npos ? s.size() : ctrlZ);
  }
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
