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

std::string Said(const std::string& what, LineEnds ends, const std::string& got, const std::string& want) {
  return what + (ends == LineEnds::Cr ? " (CR ends)" : " (CR or LF ends)") + ": " + got + ", the rules: " + want;
}
std::string Said(const MarkSearch& search) {
  return "stop " + std::to_string(search.stop) + (search.found ? " found" : "") + (search.plain ? " plain" : "");
}
std::string Said(const ListSearch& search) {
  return "stop " + std::to_string(search.stop) + (search.found ? " found" : "");
}
std::string Searched(const LineMark& second, bool more) {
  return "/ACK or " + std::string(second.word) + (more ? ", more to come" : "");
}

// The first answer of `path` about the bytes that the byte-by-byte rules do
// not give, or nothing when they agree: every scan, both line-end rules, the
// mark searches for two marks at different places, at the same place, for
// one mark alone and for one of letters alone (a search asks about a sign
// of a mark as it is, about a letter in either case), and the known list's
// entry "AX" up to a line "Z".
std::string Disagreement(const ScanPath& path, const std::string& s) {
  const LineMark ack{1, "/ACK"};
  const LineMark sevenPlus{2, "GO_7+"};
  const LineMark from{1, "FROM:"};  // at the place of "/ACK"
  const LineMark go{2, "GO"};       // letters only
  for (LineEnds ends : {LineEnds::Cr, LineEnds::CrOrLf}) {
    const std::size_t lineEnd = Found(path.findLineEnd(Bytes(s), s.size(), ends), s);
    if (lineEnd != PlainLineEnd(s, ends)) {
      return Said("line end", ends, std::to_string(lineEnd), std::to_string(PlainLineEnd(s, ends)));
    }
    const std::size_t prefix = path.plainPrefix(Bytes(s), s.size(), ends);
    if (prefix != PlainCopyable(s, ends)) {
      return Said("plain prefix", ends, std::to_string(prefix), std::to_string(PlainCopyable(s, ends)));
    }
    for (bool more : {false, true}) {
      for (const LineMark& second : {sevenPlus, ack, from, go}) {
        const MarkSearch want = PlainMarkSearch(s, ack, second, ends, more);
        const MarkSearch got = path.findMarkedLine(Bytes(s), s.size(), ack, second, ends, more, true);
        if (got.stop != want.stop || got.found != want.found || got.plain != want.plain) {
          return Said(Searched(second, more), ends, Said(got), Said(want));
        }
        // A search that does not watch the line ends stops at the same line.
        const MarkSearch unwatched = path.findMarkedLine(Bytes(s), s.size(), ack, second, ends, more, false);
        if (unwatched.stop != want.stop || unwatched.found != want.found) {
          return Said(Searched(second, more) + ", ends not watched", ends, Said(unwatched), Said(want));
        }
      }
    }
    const ListSearch got = path.skipListLines(Bytes(s), s.size(), 'Z', "AX", ends);
    const ListSearch want = PlainListSearch(s, 'Z', "AX", ends);
    if (got.stop != want.stop || got.found != want.found) return Said("list entry AX", ends, Said(got), Said(want));
  }
  const std::size_t ctrlZ = Found(path.findCtrlZ(Bytes(s), s.size()), s);
  if (ctrlZ != std::min(s.find('\x1a'), s.size())) return "Ctrl-Z at " + std::to_string(ctrlZ);
  return "";
}

// Every length and every place of the bytes that matter, across the
// boundaries of the 64-byte blocks and of the words inside them, on every
// build of the scans.
TEST(LineScan, AgreesWithTheByteByByteRules) {
  const char alphabet[] = {'a', '\r', '\n', '\x1a', 'Z', '/', 'G', ':', '_'};
  for (const ScanPath* path : Paths()) {
    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): every path reads the same buffers
    for (int round = 0; round < 20000; ++round) {
      std::string s(random() % 700, 'x');
      for (char& c : s) c = random() % 4 == 0 ? alphabet[random() % std::size(alphabet)] : 'x';
      // Lines that carry a mark, now and then.
      for (std::size_t at = 0; at + 8 < s.size(); at += 1 + random() % 200) {
        if (random() % 2 == 0) s.replace(at, 4, "/aCk");
        if (random() % 2 == 0) s.replace(at + 1, 5, " GO_7+");
        if (random() % 4 == 0) s.replace(at + 2, 5, "FrOm:");
      }
      ASSERT_EQ(Disagreement(*path, s), "") << path->name << " round " << round;
    }
  }
}

// Each part of a block (a word, a vector, a half of a wide block) folds the
// letter case of its own bytes: a line that carries a mark, or is an entry
// of the known list, in capitals and in small letters, starting at every
// place of a block, the first one and those behind it.
TEST(LineScan, FindsMarksAndEntriesInEitherCaseAtEveryPlaceOfABlock) {
  constexpr std::size_t kBlock = 64;  // the bytes a scan looks at in one step
  const std::string lines[] = {"/ACK x", "/ack x", " GO_7+ x", " go_7+ x", "FROM: x", "from: x", "AX", "ax"};
  for (const ScanPath* path : Paths()) {
    for (const std::string& line : lines) {
      for (std::size_t at = 0; at < 2 * kBlock + 8; ++at) {
        // In front, a line that ends with CR LF, or with a CR alone where
        // there is room for one byte only.
        std::string s = at >= 2 ? std::string(at - 2, 'x') + "\r\n" : std::string(at, '\r');
        s += line + "\r\n";
        // Behind, lines enough for the blocks around it to be looked at whole.
        while (s.size() < at + 3 * kBlock) s += "xxxxxxx\r\n";
        ASSERT_EQ(Disagreement(*path, s), "") << path->name << ": \"" << line << "\" at " << at;
      }
    }
  }
}

// A processor with the wide instructions has the vector ones too, and the
// build that has the wide path has the vector path; the program runs the
// widest path there is.
TEST(LineScan, ProgramRunsTheWidestPath) {
  EXPECT_TRUE(WideScan() == nullptr || VectorScan() != nullptr);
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
