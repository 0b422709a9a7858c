// SPDX-License-Identifier: MIT
// message_lines.cpp - the lines of a message that the filter relies on.
#include "text/message_lines.h"

bool IsPrivate(const LineText& sendLine) { return HasMark(sendLine, {2, "P"}); }

// An acknowledgement's subject starts "...ack:", so neither the sending nor
// the receiving filter ever treats an acknowledgement again.
bool SubjectIsAck(const LineText& subject) { return View(UpperText(subject)).find("ACK:") != std::string_view::npos; }

bool IsAckRequest(const LineText& line) { return HasMark(line, kAckRequestMark); }

bool IsRoutingLine(const LineText& line) { return HasMark(line, kRoutingMark); }
