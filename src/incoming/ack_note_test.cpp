// SPDX-License-Identifier: MIT
// ack_note_test.cpp - the note of the last acknowledgement, on the in-memory file system.
#include "incoming/ack_note.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform-memory.h"

namespace {

namespace memory = platform::memory;

// The size the acknowledgement file has before the append. It is noted as the first number of the
// note's last line, and the judging test puts exactly this many bytes in front of the
// acknowledgement.
constexpr std::uint64_t kNotedSize = 100;

// What the decoded message looked like to the run that wrote the note.
const platform::FileStamp kDecoded{2048, 1234567, 1, 7};

// With the defaults this gives the same bytes on every call, so a note from Written() matches.
// Another stamp changes the leading numbers, another subject the hash.
AckNote Head(const platform::FileStamp& decoded = kDecoded, const char* subject = "Meeting") {
  return NoteHead(MakeText("04711.TXT"), decoded, MakeText("QX9ZZB@QY7KMD.ITA.EU"), MakeText(subject),
                  MakeText("ACKS.IMP"));
}

platform::ClockReading Noon() {
  platform::ClockReading time;
  time.year = 2026;
  time.month = 12;
  time.day = 24;
  time.hour = 12;
  time.minute = 0;
  time.second = 7;
  return time;
}

class AckNoteTest : public ::testing::Test {
 protected:
  void SetUp() override { memory::Reset(); }

  static std::string Written() {
    EXPECT_EQ(memory::RunUntilExit([] {
                WriteAckNote(Head(), kNotedSize, Noon());
                return 0;
              }),
              0);
    return std::string(memory::FileContent(kAckNoteName));
  }

  // With no open files and no names given, nothing can clash here, so namesThis hangs on the
  // note's text alone.
  static FoundNote Read(const AckNote& head) {
    FoundNote found;
    EXPECT_EQ(memory::RunUntilExit([&] {
                found = ReadAckNote(head, {}, {});
                return 0;
              }),
              0);
    return found;
  }
};

TEST_F(AckNoteTest, ReadsBackWhatItNoted) {
  const std::string note = Written();
  // The search starts at size - 3 to pass over the note's own closing CR LF, which begins at size
  // - 2. It finds the line end before that, and + 2 steps to the start of the last line.
  EXPECT_EQ(note.substr(note.rfind("\r\n", note.size() - 3) + 2), "100 2026 12 24 12 0 7\r\n");
  const FoundNote found = Read(Head());
  EXPECT_TRUE(found.exists);
  EXPECT_FALSE(found.clashes);
  // Stops the test here on failure, as the noted size and time are filled in only when namesThis
  // is set.
  ASSERT_TRUE(found.namesThis);
  EXPECT_EQ(found.appendedFrom, kNotedSize);
  EXPECT_EQ(found.time.year, 2026);
  EXPECT_EQ(found.time.day, 24);
  EXPECT_EQ(found.time.second, 7);
}

// A note names this run's message only when every line of it is whole and
// every fact of the message matches; anything else is another run's note.
TEST_F(AckNoteTest, NamesOnlyThisMessage) {
  struct Case {
    const char* name;
    bool noteThere;
    std::string (*change)(const std::string&);
    AckNote head;
    bool namesThis;
  };
  platform::FileStamp changed = kDecoded;
  changed.modified += 1;
  // The damaged last lines fail at different steps of ReadNumbers. Cutting three bytes takes "7"
  // and CR LF, so the seventh number has no digits; cutting two leaves nothing where CR LF must
  // follow; dropping " 7" puts a CR where a blank must stand.
  const Case cases[] = {
      {"the note as written", true, [](const std::string& n) { return n; }, Head(), true},
      {"no note", false, [](const std::string& n) { return n; }, Head(), false},
      {"the message changed since", true, [](const std::string& n) { return n; }, Head(changed), false},
      {"another subject", true, [](const std::string& n) { return n; }, Head(kDecoded, "Meeting 2"), false},
      {"its last line cut short", true, [](const std::string& n) { return n.substr(0, n.size() - 3); }, Head(), false},
      {"without its last line end", true, [](const std::string& n) { return n.substr(0, n.size() - 2); }, Head(),
       false},
      {"a byte behind it", true, [](const std::string& n) { return n + "x"; }, Head(), false},
      {"a number of the last line missing", true,
       [](const std::string& n) { return n.substr(0, n.rfind(' ')) + "\r\n"; }, Head(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory::Reset();
    const std::string note = Written();
    // Takes away the note just written, so that the case without a note finds none.
    memory::Reset();
    if (c.noteThere) memory::PutFile(kAckNoteName, c.change(note));
    const FoundNote found = Read(c.head);
    EXPECT_EQ(found.exists, c.noteThere);
    EXPECT_EQ(found.namesThis, c.namesThis);
  }
}

// The station may use the note's name for a file the run has open: the
// note is then no note, and nothing is written over it.
TEST_F(AckNoteTest, AFileTheRunHasOpenIsNoNote) {
  const std::string held = Written();
  FoundNote found;
  ASSERT_EQ(memory::RunUntilExit([&] {
              platform::File file;
              platform::FileStamp stamp;
              if (platform::OpenRead(kAckNoteName, file) != platform::kOk) return 1;
              platform::Stamp(file, stamp);
              platform::Close(file);
              // The head matches the note, so only the second stamp, the note's own, keeps
              // namesThis false.
              found = ReadAckNote(Head(), {kDecoded, stamp}, {});
              return 0;
            }),
            0);
  EXPECT_TRUE(found.clashes);
  EXPECT_FALSE(found.namesThis);
  EXPECT_EQ(JudgeNote(found, kNotedSize, Comparison{}), Earlier::Unnoted);
  EXPECT_EQ(memory::FileContent(kAckNoteName), held);
}

// What the acknowledgement file holds from the noted size on, compared with
// the acknowledgement of the noted time, as a retry of the message sees it.
TEST_F(AckNoteTest, JudgesWhatTheFileHolds) {
  const std::string ack = "SPQX9ZZB@QY7KMD.ITA.EU<QX1ABC\r\nQuilAck:Meeting\r\n\r\n/EX\r\n";
  const std::string before(kNotedSize, 'o');
  struct Case {
    const char* name;
    std::string file;
    Earlier earlier;
  };
  // The acknowledgement is 55 bytes long. Twelve bytes of it behind the noted 100 are torn; five
  // foreign bytes behind the whole of it make 60, still whole. Behind 55 zeros the same five make
  // it None, since cutting back would lose them. The last text is shorter than 55 bytes, so only
  // its difference keeps it from counting as torn.
  const Case cases[] = {
      {"nothing behind the noted size", before, Earlier::None},
      {"the host has taken the file", before.substr(0, 40), Earlier::Taken},
      {"the file emptied", "", Earlier::Taken},
      {"the acknowledgement whole", before + ack, Earlier::Whole},
      {"whole, and another run's text behind it", before + ack + "SPQX2", Earlier::Whole},
      {"its start", before + ack.substr(0, 12), Earlier::Torn},
      {"its start, the rest zeros of a power cut", before + ack.substr(0, 12) + std::string(ack.size() - 12, '\0'),
       Earlier::Torn},
      {"zeros, and bytes behind its length", before + std::string(ack.size(), '\0') + "SPQX2", Earlier::None},
      {"another text", before + "SPQX7ABC@QY2BBS\r\n", Earlier::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory::Reset();
    Written();
    memory::PutFile("ACKS.IMP", c.file);
    Earlier earlier = Earlier::None;
    // A run that ended early would leave None in place, which some cases expect, so the exit code
    // is asserted first.
    ASSERT_EQ(memory::RunUntilExit([&] {
                const FoundNote note = ReadAckNote(Head(), {}, {});
                static TextReader file;
                static TextComparison compare;
                OpenRead(file, "ACKS.IMP", LineEnds::Cr);
                std::uint64_t size = 0;
                platform::Size(file.file, size);
                Comparison compared;
                // Also guards the subtraction below: for the file of 40 bytes, 40 - 100 would wrap
                // around in unsigned arithmetic.
                if (NeedsComparison(note, size)) {
                  StartComparing(compare, file.file, file.name, note.appendedFrom, size - note.appendedFrom);
                  WriteText(compare.text, ack);
                  compared = FinishComparing(compare);
                }
                earlier = JudgeNote(note, size, compared);
                Close(file);
                return 0;
              }),
              0);
    EXPECT_EQ(earlier, c.earlier);
  }
}

}  // namespace
