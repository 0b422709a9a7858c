// SPDX-License-Identifier: MIT
// message_lines.h - the lines of a message that the filter relies on.
//
// A message is a text file: line 1 the send line ("SP" recipient "@" BBS
// address "<" sender), line 2 the subject, then the body. Every test that
// names a character position fails on a line too short to have it.
#pragma once

#include "text/line_scan.h"

// The marks of the lines the filter looks for in a whole message.
inline constexpr LineMark kAckRequestMark{1, "/ACK"};
inline constexpr LineMark kSevenPlusMark{2, "GO_7+"};
inline constexpr LineMark kRoutingMark{1, "R:"};
inline constexpr LineMark kFromMark{1, "FROM:"};

bool IsPrivate(const LineText& sendLine);
bool SubjectIsAck(const LineText& subject);
bool IsAckRequest(const LineText& line);
bool IsRoutingLine(const LineText& line);
