// SPDX-License-Identifier: MIT
// text_file_test.cpp - the text-file rules: line ends, reading, copying, appending.
#include "text/text_file.h"

#include <vector>

#include "test_support.h"

namespace {

using test::Crlf;
using test::ReadFile;
using test::Str;
using test::WriteFile;

// Checks the reading, copying and appending of text files by writing exact bytes to a file,
// running one operation over them, and comparing the lines or bytes that come out. The input
// tables carry the edge cases: mixed line ends, Ctrl-Z, and line ends or marks that fall where one
// buffer's content stops and the next begins. CopyLine in a loop serves as the reference for the
// faster whole-file copies. Writers are closed before their output is read back, because text may
// still sit in their buffer. Fatal stops are tested by exit code, in a child process.
class TextFileTest : public test::StationFolder {
 protected:
  // Reads the file the way every loop of the filter does: at least one line,
  // then on until the end-of-file test holds.
  std::vector<std::string> Lines(const std::string& bytes, LineEnds ends) {
    WriteFile("IN.TXT", bytes);
    TextReader in;
    OpenRead(in, "IN.TXT", ends);
    std::vector<std::string> lines;
    // The read comes before the end test, so an empty file still gives one empty line.
    do {
      lines.push_back(Str(ReadLine(in)));
    } while (!Eof(in));
    Close(in);
    return lines;
  }
};

struct LineEndCase {
  const char* name;
  std::string bytes;
  LineEnds ends;
  std::vector<std::string> lines;
};

TEST_F(TextFileTest, LineEnds) {
  using V = std::vector<std::string>;
  // Only a CR takes a following LF with it. In "a\n\rb" the LF ends "a", and the CR then ends an
  // empty line of its own before "b". The NUL case passes its length, 5, since a plain literal
  // would stop at the NUL. "ab\x1a" is split from "cd" because c and d are hex digits and would be
  // drawn into the escape.
  const LineEndCase cases[] = {
      {"LF inside a message line", "abc\ndef\r\n", LineEnds::Cr, V{"abc\ndef"}},
      {"LF ends a hand-written line", "abc\ndef\r\n", LineEnds::CrOrLf, V{"abc", "def"}},
      {"CR alone ends a line", "a\rb\rc", LineEnds::Cr, V{"a", "b", "c"}},
      {"CR LF is one line end", "a\r\nb", LineEnds::CrOrLf, V{"a", "b"}},
      {"empty line between", "a\r\r\nb\r\n", LineEnds::Cr, V{"a", "", "b"}},
      {"LF CR in a hand-written file", "a\n\rb", LineEnds::CrOrLf, V{"a", "", "b"}},
      {"LF far into a hand-written line", std::string(300, 'a') + "\nb\r\n", LineEnds::CrOrLf,
       V{std::string(255, 'a'), "b"}},
      {"LF lines, then a CR far behind", "a\n" + std::string(600, 'b') + "\nc\rd", LineEnds::CrOrLf,
       V{"a", std::string(255, 'b'), "c", "d"}},
      {"Ctrl-Z ends the content", "x\r\n\x1ay\r\n", LineEnds::Cr, V{"x"}},
      {"Ctrl-Z inside a line",
       "ab\x1a"
       "cd\r\n",
       LineEnds::Cr, V{"ab"}},
      {"only Ctrl-Z", "\x1a", LineEnds::Cr, V{""}},
      {"empty file", "", LineEnds::Cr, V{""}},
      {"no line end at the end", "a\r\nb", LineEnds::Cr, V{"a", "b"}},
      {"NUL bytes are characters", std::string("a\0b\r\n", 5), LineEnds::Cr, V{std::string("a\0b", 3)}},
      {"line ends in every place of a word", "0123456789abc\ndefghij\r\n0123456789012345678901234567\rxy\n",
       LineEnds::CrOrLf, V{"0123456789abc", "defghij", "0123456789012345678901234567", "xy"}},
      {"a LF far behind a CR", "0123456789012345678901234567890123456789\r" + std::string(40, 'z') + "\n",
       LineEnds::CrOrLf, V{"0123456789012345678901234567890123456789", std::string(40, 'z')}},
  };
  for (const LineEndCase& c : cases) EXPECT_EQ(Lines(c.bytes, c.ends), c.lines) << c.name;
}

TEST_F(TextFileTest, LongLineIsCutAndSkipped) {
  // ReadLine keeps 255 of the 300 characters, but the scan still runs on to the line end. The
  // other 45 must not turn up as a line of their own.
  auto lines = Lines(std::string(300, 'a') + "\r\nnext\r\n", LineEnds::Cr);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], std::string(255, 'a'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(TextFileTest, LineEndsAcrossBufferBoundaries) {
  // CR as the last byte of one block and LF as the first of the next.
  std::string head(kTextBufferSize - 1, 'a');
  auto lines = Lines(head + "\r\nz\r\n", LineEnds::Cr);
  EXPECT_EQ(lines.size(), 2U);
  // The count alone would not show a missed LF. Under LineEnds::Cr a LF is an ordinary character,
  // so the last line would then be "\nz" and there would still be two.
  EXPECT_EQ(lines.back(), "z");
  // Ctrl-Z as the first byte of the next block ends the file.
  lines = Lines(head +
                    "\r\x1a"
                    "z",
                LineEnds::Cr);
  // Looking for a LF behind the CR refills the buffer and meets the Ctrl-Z at its first byte. No
  // content counts from that block, so no empty second line appears.
  EXPECT_EQ(lines.size(), 1U);
}

TEST_F(TextFileTest, ReadingPastTheEndYieldsEmptyLines) {
  WriteFile("IN.TXT", "only\r\n");
  TextReader in;
  OpenRead(in, "IN.TXT", LineEnds::Cr);
  EXPECT_EQ(Str(ReadLine(in)), "only");
  EXPECT_TRUE(Eof(in));
  EXPECT_EQ(Str(ReadLine(in)), "");
  // Asked twice because the end has to last: once contentEnded is set, HasContent keeps answering
  // false without another read.
  EXPECT_EQ(Str(ReadLine(in)), "");
  Close(in);
}

TEST_F(TextFileTest, CopyLineCarriesALineWhole) {
  std::string huge(200000, 'q');
  WriteFile("IN.TXT", huge + "\rtail");
  TextReader in;
  TextWriter out;
  OpenRead(in, "IN.TXT", LineEnds::Cr);
  CreateWrite(out, "OUT.TXT");
  LineText held = CopyLine(in, out);
  CopyLine(in, out);
  Close(out);
  Close(in);
  // The returned text is capped at 255 characters while the copy gets all 200000. In the output
  // the bare CR has become CR LF, and "tail", which had no line end, has gained one.
  EXPECT_EQ(held.size, 255);
  EXPECT_EQ(ReadFile("OUT.TXT"), huge + "\r\ntail\r\n");
}

TEST_F(TextFileTest, CopyLinesReadsAtLeastOneLine) {
  WriteFile("EMPTY.TXT", "");
  WriteFile("FIVE.TXT", Crlf({"1", "2", "3", "4", "5"}));
  TextReader in;
  TextWriter out;
  CreateWrite(out, "OUT.TXT");
  OpenRead(in, "EMPTY.TXT", LineEnds::CrOrLf);
  // The limit of 4 is not reached here: the empty file gives its one empty line and the copy ends.
  CopyLines(in, out, 4);
  Close(in);
  OpenRead(in, "FIVE.TXT", LineEnds::CrOrLf);
  CopyLines(in, out, 4);
  Close(in);
  Close(out);
  EXPECT_EQ(ReadFile("OUT.TXT"), Crlf({"", "1", "2", "3", "4"}));
}

// CopyToEnd copies in runs; line by line with CopyLine is the rule it must
// keep, whatever the line ends and wherever the blocks end.
TEST_F(TextFileTest, CopyToEndGivesWhatLineByLineGives) {
  // One byte short of a full buffer, so the first character added behind it is the last of the
  // block. With "\r\n" the CR and LF are split between two blocks; with "b\r\n" both lie in the
  // second.
  const std::string block(kTextBufferSize - 1, 'b');
  // Lines of every length up to 40 with every kind of line end, so that the
  // ends fall on every place of a word and across words.
  std::string mixed;
  const char* endings[] = {"\r\n", "\r", "\n", "\r\n\r\n"};
  // The line end is picked by n % 4, so neighbouring lengths end differently: length 4 gets CR LF,
  // 5 a CR, 6 a LF and 7 an empty line behind it.
  for (std::size_t n = 0; n <= 40; ++n) mixed += std::string(n, 'x') + endings[n % 4];
  const std::string inputs[] = {
      mixed,
      mixed + "tail",
      "",
      "one",
      "one\r\ntwo\r\n",
      "one\rtwo\rthree",
      "a\nb\r\nc\n\n",
      "\r\n\r\r\n\n\r",
      "x\r\n\x1ay\r\n",
      block + "\r\nz\r\n",
      block + "\rz",
      block + "\nz\n",
      block + "b\r\nz",
      block.substr(1) + "\r\n\r\n",
      std::string(3 * kTextBufferSize + 7, 'c') + "\r\nend",
  };
  for (LineEnds ends : {LineEnds::Cr, LineEnds::CrOrLf}) {
    for (const std::string& input : inputs) {
      WriteFile("IN.TXT", input);
      TextReader in;
      TextWriter out;
      OpenRead(in, "IN.TXT", ends);
      CreateWrite(out, "LINES.TXT");
      do {
        CopyLine(in, out);
      } while (!Eof(in));
      Close(out);
      Close(in);
      OpenRead(in, "IN.TXT", ends);
      CreateWrite(out, "RUNS.TXT");
      CopyToEnd(in, out);
      EXPECT_TRUE(Eof(in));
      Close(out);
      Close(in);
      EXPECT_EQ(ReadFile("RUNS.TXT"), ReadFile("LINES.TXT"))
          << "input of " << input.size() << " bytes, ends " << static_cast<int>(ends);
      // Looking for a mark that no input carries changes nothing.
      OpenRead(in, "IN.TXT", ends);
      CreateWrite(out, "LOOK.TXT");
      EXPECT_FALSE(CopyToEndUnlessMark(in, out, {2, "GO_7+"}));
      EXPECT_TRUE(Eof(in));
      Close(out);
      Close(in);
      EXPECT_EQ(ReadFile("LOOK.TXT"), ReadFile("LINES.TXT"))
          << "input of " << input.size() << " bytes, ends " << static_cast<int>(ends);
    }
  }
}

TEST_F(TextFileTest, SkipToMarkStopsInFrontOfTheLine) {
  // With CR LF behind it this fills the buffer exactly, so the next line starts a new block. In
  // "mark across blocks" the second block then takes 4 + (kTextBufferSize - 8) + 2 bytes of whole
  // lines, which leaves room for only " g" of the marked line.
  const std::string block(kTextBufferSize - 2, 'p');
  const LineMark ack{1, "/ACK"};
  const LineMark sevenPlus{2, "GO_7+"};
  struct Case {
    const char* name;
    std::string text;
    LineMark mark;
    const char* found;  // the line read after the stop, or nullptr for none
  };
  // The marks are in capitals but also match small letters. In "LF inside a message line" the
  // reader uses LineEnds::Cr, so "/ACK" stands in the middle of a line and does not count.
  const Case cases[] = {
      {"next block", block + "\r\n/ack more\r\nab\r\n", ack, "/ack more"},
      {"mark across blocks", block + "\r\nxx\r\n" + std::string(kTextBufferSize - 8, 'q') + "\r\n go_7+ x", sevenPlus,
       " go_7+ x"},
      {"CR at a block's edge", std::string(kTextBufferSize - 1, 'r') + "\r\n/ACK", ack, "/ACK"},
      {"too short", "/AC\r\n/A\r\n", ack, nullptr},
      {"LF inside a message line", "x\n/ACK\r\n", ack, nullptr},
      {"behind a Ctrl-Z", "x\r\n\x1a/ACK\r\n", ack, nullptr},
      {"first line", "/ACKNOWLEDGE\r\n", ack, "/ACKNOWLEDGE"},
      {"empty file", "", ack, nullptr},
  };
  // The copy that looks for the mark on its way stops at the same line.
  for (bool copying : {false, true}) {
    for (const Case& c : cases) {
      WriteFile("IN.TXT", c.text);
      TextReader in;
      TextWriter out;
      OpenRead(in, "IN.TXT", LineEnds::Cr);
      CreateWrite(out, "OUT.TXT");
      bool found = copying ? CopyToEndUnlessMark(in, out, c.mark) : SkipToMark(in, c.mark);
      EXPECT_EQ(found, c.found != nullptr) << c.name << (copying ? ", copying" : "");
      if (found) {
        // Reading the whole line back shows that the stop used up none of it, not even the part
        // compared with the mark.
        EXPECT_EQ(Str(ReadLine(in)), c.found) << c.name;
      } else {
        EXPECT_TRUE(Eof(in)) << c.name;
      }
      Close(out);
      Close(in);
    }
  }
}

struct AppendCase {
  const char* name;
  std::string before;
  std::string after;
};

TEST_F(TextFileTest, AppendReplacesATrailingCtrlZ) {
  std::string far(200, 'f');
  // The search for a Ctrl-Z covers the last 128 bytes: one with 127 bytes behind it is found, one
  // with 128 behind it stays. The file is cut at the first one found, and whatever followed goes
  // too. No line end is put in at the cut, hence "anew".
  const AppendCase cases[] = {
      {"trailing Ctrl-Z", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"Ctrl-Z with bytes behind it", "old\r\n\x1ajunk", "old\r\nnew\r\n"},
      {"first of two Ctrl-Z",
       "a\x1a"
       "b\x1a",
       "anew\r\n"},
      {"Ctrl-Z too far back", "\x1a" + far, "\x1a" + far + "new\r\n"},
      {"Ctrl-Z 128 bytes before the end", "old\x1a" + std::string(127, 'f'), "oldnew\r\n"},
      {"Ctrl-Z 129 bytes before the end", "old\x1a" + std::string(128, 'f'),
       "old\x1a" + std::string(128, 'f') + "new\r\n"},
      {"no Ctrl-Z", "old\r\n", "old\r\nnew\r\n"},
      {"empty file", "", "new\r\n"},
  };
  for (const AppendCase& c : cases) {
    WriteFile("ACK.TXT", c.before);
    TextWriter out;
    OpenForAppend(out, "ACK.TXT");
    WriteLine(out, "new");
    Close(out);
    EXPECT_EQ(ReadFile("ACK.TXT"), c.after) << c.name;
  }
}

TEST_F(TextFileTest, OpenForAppendCreatesButNeverTruncates) {
  TextWriter out;
  OpenForAppend(out, "NEW.TXT");
  WriteLine(out, "one");
  Close(out);
  OpenForAppend(out, "NEW.TXT");
  WriteLine(out, "two");
  Close(out);
  EXPECT_EQ(ReadFile("NEW.TXT"), Crlf({"one", "two"}));
}

TEST_F(TextFileTest, FailuresStopWithTheirCode) {
  std::filesystem::create_directory("FOLDER");
  TextReader file;
  TextWriter appended;
  // EXPECT_EXIT runs the call in a child process, so a fatal stop there leaves this process
  // running and `file` unopened. The ReadLine check below relies on that for its code 103.
  EXPECT_EXIT(OpenRead(file, "MISSING.TXT", LineEnds::Cr), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(OpenRead(file, "NOWHERE/X.TXT", LineEnds::Cr), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(OpenRead(file, "FOLDER", LineEnds::Cr), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(OpenForAppend(appended, "FOLDER"), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(ReadLine(file), ::testing::ExitedWithCode(103), "");
  EXPECT_FALSE(TryOpenRead(file, "MISSING.TXT", LineEnds::Cr));
}

// A full disk while failures are held: nothing stops until the holding
// ends, and then the failure stops the program with its code.
TEST_F(TextFileTest, HeldWriteFailuresStopOnlyWhenTheHoldingEnds) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no device that is always full";
  // Longer than the buffer, so stores already fail during the copy and not just at Close.
  const std::string lines = std::string(3 * kTextBufferSize, 'x') + "\r\n";
  WriteFile("IN.TXT", lines);
  auto copyHeld = [](bool stopHolding) {
    TextReader in;
    TextWriter out;
    OpenRead(in, "IN.TXT", LineEnds::Cr);
    CreateWrite(out, "/dev/full");
    HoldFailures(out);
    CopyToEndUnlessMark(in, out, {1, "/ACK"});
    WriteLine(out, "more");
    if (stopHolding) StopHoldingFailures(out);
    Close(out);
    Close(in);
  };
  // Runs in the test process itself: a failure that was not held would end the whole test program
  // here.
  copyHeld(false);
  EXPECT_EXIT(copyHeld(true), ::testing::ExitedWithCode(101), "");
  TextWriter out;
  CreateWrite(out, "/dev/full");
  // So short a line does not fill the buffer. The stop comes within WriteLine because a device
  // gets its text at the end of every write.
  EXPECT_EXIT(WriteLine(out, "not held"), ::testing::ExitedWithCode(101), "");
}

}  // namespace
