// SPDX-License-Identifier: MIT
// message_lines_test.cpp - the six tests on message lines.
#include "text/message_lines.h"

#include "test_support.h"

namespace {

// Runs single message lines through yes-or-no checks held in one table. Each row pairs a check
// with a line and the answer expected, and one loop turns the line into a LineText and calls the
// check. Marks that have no function of their own in message_lines.h go through small wrappers
// here, so they fit the same table.
struct LineCase {
  const char* test;
  // A plain pointer, so library functions and the local wrappers serve alike; a check must take
  // one LineText and return bool.
  bool (*check)(const LineText&);
  const char* line;
  bool expected;
};

// The marks the filter finds with the byte scans, held to a single line.
bool HasSevenPlusMark(const LineText& line) { return HasMark(line, kSevenPlusMark); }
bool HasFromMark(const LineText& line) { return HasMark(line, kFromMark); }

TEST(MessageLines, Tests) {
  // Positions count from 1: in " go_7+" the blank is position 1 and the mark starts at 2, while
  // "go_7+. 001" has "o" there and fails.
  const LineCase cases[] = {
      {"IsPrivate", IsPrivate, "SP QX1ABC@QY7KMD", true},
      {"IsPrivate", IsPrivate, "sp qx1abc", true},
      {"IsPrivate", IsPrivate, "SB ALL@EU", false},
      {"IsPrivate", IsPrivate, "S", false},
      {"IsPrivate", IsPrivate, "", false},
      {"SubjectIsAck", SubjectIsAck, "QuilAck:Hello", true},
      {"SubjectIsAck", SubjectIsAck, "re: ack: got it", true},
      {"SubjectIsAck", SubjectIsAck, "Please ACK", false},
      {"SubjectIsAck", SubjectIsAck, "AC K:", false},
      {"SubjectIsAck", SubjectIsAck, "", false},
      {"IsAckRequest", IsAckRequest, "/ACK", true},
      {"IsAckRequest", IsAckRequest, "/ack", true},
      {"IsAckRequest", IsAckRequest, "/ACKNOWLEDGE", true},
      {"IsAckRequest", IsAckRequest, " /ACK", false},
      {"IsAckRequest", IsAckRequest, "/AC", false},
      {"IsAckRequest", IsAckRequest, "ACK", false},
      {"IsAckRequest", IsAckRequest, "Back soon", false},
      {"kSevenPlusMark", HasSevenPlusMark, " go_7+. 001 of 003 PICTURE.ZIP", true},
      {"kSevenPlusMark", HasSevenPlusMark, "xGO_7+", true},
      {"kSevenPlusMark", HasSevenPlusMark, "go_7+. 001", false},
      {"kSevenPlusMark", HasSevenPlusMark, " go_7", false},
      {"IsRoutingLine", IsRoutingLine, "R:231004/1739Z @:QY2BBS.#SAW.SAA.DEU.EU", true},
      {"IsRoutingLine", IsRoutingLine, "r:x", true},
      {"IsRoutingLine", IsRoutingLine, "R", false},
      {"IsRoutingLine", IsRoutingLine, " R:", false},
      {"kFromMark", HasFromMark, "FROM: QX1ABC@QY7KMD", true},
      {"kFromMark", HasFromMark, "from:", true},
      {"kFromMark", HasFromMark, "FROM", false},
      {"kFromMark", HasFromMark, "From ", false},
  };
  // EXPECT_EQ alone would print two bare booleans, so the check's name and line are added.
  for (const LineCase& c : cases) EXPECT_EQ(c.check(MakeText(c.line)), c.expected) << c.test << " \"" << c.line << '"';
}

}  // namespace
