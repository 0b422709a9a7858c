// SPDX-License-Identifier: MIT
// ack_message.cpp - the acknowledgement that mode "D" appends for a received message.
#include "incoming/ack_message.h"

#include "text/message_lines.h"
#include "text/station.h"

namespace {

// Text from a received message never starts a line of its own in the
// acknowledgement file: the host sends what it finds there line by line,
// so a LF in a subject could smuggle in a forged "/EX" and a new message.
LineText Printable(const LineText& text) {
  LineText safe = text;
  for (std::size_t i = 0; i < safe.size; ++i) {
    if (IsControl(safe.chars[i])) safe.chars[i] = ' ';
  }
  return safe;
}

}  // namespace

void WriteAckMessage(TextWriter& out, const LineText& senderAddress, const LineText& subject, const Settings& settings,
                     TextReader& ackLogo, const platform::ClockReading& now) {
  WriteText(out, "SP");
  WriteText(out, View(Printable(senderAddress)));
  WriteText(out, "<");
  WriteLine(out, View(settings.OwnCall));
  WriteText(out, "QuilAck:");
  WriteLine(out, View(Printable(subject)));
  WriteLine(out, "");
  WriteLine(out, "  QuilAck Server v.6.95 by QX9ZZB @ QY7KMD .");
  WriteLine(out, "");
  WriteText(out, "  Message Received on ");
  WriteText(out, View(TwoDigits(now.day)));
  WriteText(out, "/");
  WriteText(out, View(TwoDigits(now.month)));
  WriteText(out, "/");
  WriteText(out, View(Decimal(now.year)));
  WriteText(out, " at local time ");
  WriteText(out, View(TwoDigits(now.hour)));
  WriteText(out, ":");
  WriteText(out, View(TwoDigits(now.minute)));
  WriteText(out, ":");
  WriteText(out, View(TwoDigits(now.second)));
  WriteLine(out, ".");
  WriteLine(out, "");
  if (LogoInUse(settings.AckLogo)) {
    CopyLines(ackLogo, out, kAckLogoLines);
    WriteLine(out, "");
    Close(ackLogo);
  }
  WriteLine(out, "/EX");
}
