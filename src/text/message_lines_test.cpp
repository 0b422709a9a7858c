// SPDX-License-Identifier: MIT
// message_lines_test.cpp - the six tests on message lines.
#include "text/message_lines.h"

#include "test_support.h"

namespace {

struct LineCase {
  const char* test;
  bool (*check)(const LineText&);
  const char* line;
  bool expected;
};

TEST(MessageLines, Tests) {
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
      {"Is7PlusHeader", Is7PlusHeader, " go_7+. 001 of 003 PICTURE.ZIP", true},
      {"Is7PlusHeader", Is7PlusHeader, "xGO_7+", true},
      {"Is7PlusHeader", Is7PlusHeader, "go_7+. 001", false},
      {"Is7PlusHeader", Is7PlusHeader, " go_7", false},
      {"IsRoutingLine", IsRoutingLine, "R:231004/1739Z @:QY2BBS.#SAW.SAA.DEU.EU", true},
      {"IsRoutingLine", IsRoutingLine, "r:x", true},
      {"IsRoutingLine", IsRoutingLine, "R", false},
      {"IsRoutingLine", IsRoutingLine, " R:", false},
      {"IsFromLine", IsFromLine, "FROM: QX1ABC@QY7KMD", true},
      {"IsFromLine", IsFromLine, "from:", true},
      {"IsFromLine", IsFromLine, "FROM", false},
      {"IsFromLine", IsFromLine, "From ", false},
  };
  for (const LineCase& c : cases) EXPECT_EQ(c.check(MakeText(c.line)), c.expected) << c.test << " \"" << c.line << '"';
}

}  // namespace
