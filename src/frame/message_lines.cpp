// message_lines.cpp - the lines of a message that the filter relies on.
#include "frame/message_lines.h"

namespace {

// True when the characters from position `at` on, uppercased, read `word`.
bool UpperAt(const LineText& line, std::size_t at, std::string_view word) {
  if (at < 1 || line.size < at - 1 + word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = line.chars[at - 1 + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

bool IsPrivate(const LineText& sendLine) { return UpperAt(sendLine, 2, "P"); }

// An acknowledgement's subject starts "...ack:", so neither the sending nor
// the receiving filter ever treats an acknowledgement again.
bool SubjectIsAck(const LineText& subject) { return View(UpperText(subject)).find("ACK:") != std::string_view::npos; }

bool IsAckRequest(const LineText& line) { return CharAt(line, 1) == '/' && UpperAt(line, 2, "ACK"); }

bool Is7PlusHeader(const LineText& line) { return UpperAt(line, 2, "GO_7+"); }

bool IsRoutingLine(const LineText& line) { return UpperAt(line, 1, "R:"); }

bool IsFromLine(const LineText& line) { return UpperAt(line, 1, "FROM:"); }
