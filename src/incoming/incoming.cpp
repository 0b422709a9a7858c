// SPDX-License-Identifier: MIT
// incoming.cpp - mode "D": acknowledging received private mail that asks for it.
//
// A received message is acknowledged when it carries a "/ACK" line, is no
// acknowledgement itself, is private, comes from a BBS the operator has not
// excluded, and is addressed to this station. The message is never changed.
// What keeps a retry from acknowledging it twice is the note of
// ack_note.cpp; this file decides and writes.
#include "incoming/incoming.h"

#include "address/packet_address.h"
#include "incoming/ack_note.h"
#include "text/message_lines.h"
#include "text/run_log.h"

namespace {

constexpr std::size_t kRecipientCapacity = 6;
constexpr int kAckLogoLines = 3;

TextFile gDecoded;
TextFile gAckFile;
TextFile gAckLogo;
// The acknowledgement a retry would write, compared with the one in the file.
TextFile gAckCompare;

// What one reading of the body tells: whether the message asks for an
// acknowledgement, and its "FROM:" header pair, if it has one. The header is
// looked for in the same pass as the request, so that a long message (a
// 7PLUS file of many megabytes) is read through once, not twice.
struct BodyFacts {
  bool request = false;
  bool headerFound = false;  // a "FROM:" line from line 3 on, and a line behind it
  LineText fromLine;
  LineText recipientLine;  // the line behind the "FROM:" line
};

BodyFacts ReadBody() {
  BodyFacts facts;
  bool fromSeen = false;
  while (!facts.request || !fromSeen) {
    bool found = facts.request ? SkipToMark(gDecoded, kFromMark)
                 : fromSeen    ? SkipToMark(gDecoded, kAckRequestMark)
                               : SkipToMarks(gDecoded, kAckRequestMark, kFromMark);
    if (!found) break;
    LineText line = ReadLine(gDecoded);
    if (IsAckRequest(line)) {
      facts.request = true;
      continue;
    }
    // The first "FROM:" line; the header pair is it and the line behind it.
    fromSeen = true;
    if (Eof(gDecoded)) continue;
    facts.headerFound = true;
    facts.fromLine = line;
    facts.recipientLine = ReadLine(gDecoded);
    if (IsAckRequest(facts.recipientLine)) facts.request = true;
  }
  return facts;
}

// Lines 1 and 2, then the body: nothing more is read when the subject shows
// an acknowledgement, which is never acknowledged.
bool AsksForAck(BodyFacts& facts) {
  ReadLine(gDecoded);
  if (SubjectIsAck(ReadLine(gDecoded))) {
    LogNote({"not acknowledged: an acknowledgement"});
    return false;
  }
  facts = ReadBody();
  if (!facts.request) LogNote({"not acknowledged: no \"/ACK\" request"});
  return facts.request;
}

// Setting 7 as written, before a logo that cannot be opened becomes
// NOLOGO: the note is never made under the name of a logo that is missing.
LineText gAckLogoName;
bool gAckFileCut = false;

void ReadIncomingSettings(Settings& settings) {
  settings.LastMessage = ReadSetting();
  settings.OwnCall = UpperText(ReadSetting());
  settings.AckFile = ReadSetting();
  gAckFileCut = Config().lineCut;
  settings.HeaderLogo = ReadSetting();
  settings.NewcomerLogo = ReadSetting();
  settings.KnownLogo = ReadSetting();
  settings.AckLogo = ReadSetting();
  gAckLogoName = settings.AckLogo;
  OpenLogo(settings.AckLogo, gAckLogo);
  settings.ListMode = ReadSetting();
  SkipKnownList();
}

// A full address never holds a blank or a "<", and both separate the parts
// of the host's send command: an address that the message supplies ends at
// the first of them, so that a sender cannot add a second origin or a
// bulletin identifier of his choice to the acknowledgement's send line. A
// control character counts as a blank, as it becomes one there. An address
// is ASCII: a byte of 128 or more ends it too, so that no C1 control or
// line separator of some other character set reaches the send line.
bool EndsAddress(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 127 || c == '<';
}

std::string_view CutAddress(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !EndsAddress(text[end])) ++end;
  return text.substr(0, end);
}

// The same, behind the blanks that may stand in front of the address.
std::string_view AddressPart(std::string_view text) { return CutAddress(TextFrom(text, text.find_first_not_of(' '))); }

// The text behind the first "<": the call sign of the sender.
LineText SenderCall(const LineText& sendLine) {
  std::string_view line = View(sendLine);
  std::size_t open = line.find('<');
  return open == std::string_view::npos ? LineText{} : MakeText(AddressPart(TextFrom(line, open + 1)));
}

// BBSs write "@:QY2BBS.#SAW..." as well as "@QY0GE.#SL..." in routing
// lines; only a ":" right behind the "@" is dropped.
LineText HomeBbs(const LineText& routingLine) {
  std::optional<std::size_t> at = FindAt(routingLine);
  if (!at) return From(routingLine, 7);
  std::string_view rest = TextFrom(View(routingLine), *at);
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  return MakeText(CutAddress(rest));
}

// Without a "FROM:" header the sender is the call sign of the send line at
// the BBS named by the last line of the first run of routing lines.
LineText SenderFromRouting() {
  Reopen(gDecoded);
  LineText senderCall = SenderCall(ReadLine(gDecoded));
  LineText routing;
  if (SkipToMark(gDecoded, kRoutingMark)) routing = ReadLine(gDecoded);
  while (!Eof(gDecoded)) {
    LineText next = ReadLine(gDecoded);
    if (!IsRoutingLine(next)) break;
    routing = next;
  }
  if (Eof(gDecoded)) return senderCall;
  if (!FindAt(routing)) return HomeBbs(routing);
  LineText sender = senderCall;
  Append(sender, "@");
  Append(sender, View(HomeBbs(routing)));
  return sender;
}

LineText RecipientText(const BodyFacts& facts) {
  if (facts.headerFound) return From(facts.recipientLine, 7);
  Reopen(gDecoded);
  LineText line = From(ReadLine(gDecoded), 3);
  return MakeText(View(line).substr(0, View(line).find('<')));
}

// Steps through the message once more to decide; fills the sender's full
// address and the subject for the acknowledgement.
bool ShouldAcknowledge(const Settings& settings, const BodyFacts& facts, LineText& senderAddress, LineText& subject) {
  Reopen(gDecoded);
  if (!IsPrivate(ReadLine(gDecoded))) {
    LogNote({"not acknowledged: not private"});
    return false;
  }
  subject = ReadLine(gDecoded);
  // A "FROM:" line with nothing behind it is no header pair. The address
  // stands behind "FROM:" and the one character after it.
  senderAddress = facts.headerFound ? MakeText(AddressPart(TextFrom(View(facts.fromLine), 6))) : SenderFromRouting();

  std::optional<std::size_t> at = FindAt(senderAddress);
  if (!at) {
    LogNote({"not acknowledged: sender \"", View(senderAddress), "\" without a BBS"});
    return false;
  }
  if (NoAckMatch(ParseAddress(TextFrom(View(senderAddress), *at)))) {
    LogNote({"not acknowledged: sender \"", View(senderAddress), "\" excluded by no-acknowledgement entry \"",
             View(MatchedNoAckEntry()), "\""});
    return false;
  }

  LineText recipientText = RecipientText(facts);
  std::string_view recipient = View(recipientText);
  recipient = recipient.substr(0, recipient.find('@')).substr(0, kRecipientCapacity);
  if (!(settings.OwnCall == recipient)) {
    LogNote(
        {"not acknowledged: addressed to \"", recipient, "\", not to this station \"", View(settings.OwnCall), "\""});
    return false;
  }
  return true;
}

// Text from a received message never starts a line of its own in the
// acknowledgement file: the host sends what it finds there line by line,
// so a LF in a subject could smuggle in a forged "/EX" and a new message.
LineText Printable(const LineText& text) {
  LineText safe = text;
  for (std::size_t i = 0; i < safe.size; ++i) {
    auto c = static_cast<unsigned char>(safe.chars[i]);
    if (c < 32 || c == 127) safe.chars[i] = ' ';
  }
  return safe;
}

struct OpenFiles {
  platform::FileStamp decoded;
  platform::FileStamp ackFile;
  platform::FileStamp ackLogo;
};

OpenFiles StampOpenFiles(const Settings& settings) {
  OpenFiles open;
  Check(platform::Stamp(gDecoded.file, open.decoded), Doing{"reading", gDecoded.name.chars}, Site::current());
  Check(platform::Stamp(gAckFile.file, open.ackFile), Doing{"appending to", gAckFile.name.chars}, Site::current());
  open.ackLogo = open.decoded;
  if (LogoInUse(settings.AckLogo)) {
    Check(platform::Stamp(gAckLogo.file, open.ackLogo), Doing{"reading", gAckLogo.name.chars}, Site::current());
  }
  return open;
}

// What the acknowledgement file holds from the noted size on, against the
// acknowledgement this run would have written at the noted time.
Comparison CompareWithFile(const FoundNote& note, Settings& settings, const LineText& senderAddress,
                           const LineText& subject) {
  StartComparing(gAckCompare, gAckFile, note.appendedFrom, gAckFile.appendedFrom - note.appendedFrom);
  WriteAckMessage(gAckCompare, senderAddress, subject, settings, gAckLogo, note.time);
  OpenLogo(settings.AckLogo, gAckLogo);
  return FinishComparing(gAckCompare);
}

// Every name a setting or an argument gives, as written and in capitals
// (the mode "E" opens its logos by those): the note is none of them.
constexpr std::size_t kNamedCapacity = 2 * 9 + 5;
LineText gNamed[kNamedCapacity];

std::span<const LineText> NamedFiles(const Settings& settings, std::span<const LineText> arguments) {
  std::size_t count = 0;
  for (const LineText* setting : std::initializer_list<const LineText*>{&settings.LastMessage, &settings.OwnCall, &settings.AckFile, &settings.HeaderLogo,
                                  &settings.NewcomerLogo, &settings.KnownLogo, &settings.AckLogo, &settings.ListMode,
                                  &gAckLogoName}) {
    gNamed[count++] = *setting;
    gNamed[count++] = UpperText(*setting);
  }
  for (const LineText& argument : arguments.first(std::min(arguments.size(), kNamedCapacity - count))) {
    gNamed[count++] = argument;
  }
  return {gNamed, count};
}

// Reads the note and acts on it before the append: cuts back a torn
// acknowledgement of this message (which then gets the noted time again),
// or notes the acknowledgement about to be written. Tells what it found.
Earlier ConsultNote(const LineText& decodedPath, std::span<const LineText> arguments, const OpenFiles& open,
                    Settings& settings, const LineText& senderAddress, const LineText& subject,
                    platform::ClockReading& now) {
  const AckNote head = NoteHead(decodedPath, open.decoded, senderAddress, subject, settings.AckFile);
  const FoundNote note = ReadAckNote(head, {open.decoded, open.ackFile, open.ackLogo}, NamedFiles(settings, arguments));
  Comparison compared;
  if (NeedsComparison(note, gAckFile.appendedFrom)) compared = CompareWithFile(note, settings, senderAddress, subject);
  const Earlier earlier = JudgeNote(note, gAckFile.appendedFrom, compared);
  if (earlier == Earlier::Unnoted || earlier == Earlier::Taken || earlier == Earlier::Whole) return earlier;
  if (earlier == Earlier::Torn) {
    // Nobody appends between the note and the acknowledgement it notes:
    // what stands behind the noted size is that acknowledgement's start.
    Check(platform::Truncate(gAckFile.file, note.appendedFrom), Doing{"appending to", gAckFile.name.chars},
          Site::current());
    gAckFile.appendedFrom = note.appendedFrom;
    now = note.time;
    LogNote({"the start of an acknowledgement of this message, cut short, taken back"});
    return earlier;
  }
  WriteAckNote(head, gAckFile.appendedFrom, now);
  return earlier;
}

}  // namespace

void ProcessIncoming(const LineText& decodedPath, std::span<const LineText> arguments) {
  // Standard input cannot be read again from its start.
  if (decodedPath.size == 0) {
    LogNote({"not acknowledged: no decoded message named"});
    return;
  }
  if (!TryOpenRead(gDecoded, ToFileName(decodedPath).chars, LineEnds::Cr)) {
    LogNote({"not acknowledged: no decoded message \"", View(decodedPath), "\""});
    return;
  }
  BodyFacts facts;
  if (!AsksForAck(facts)) return;

  Settings settings;
  RefuseUnsafeStationFolder();
  OpenConfig();
  ReadIncomingSettings(settings);
  if (UpperText(settings.AckFile) == "NOACK") {
    LogNote({"not acknowledged: acknowledgements off (NOACK)"});
    CloseConfig();
    return;
  }
  const FileName ackFilePath = ToFileName(settings.AckFile);
  // A cut name would be another file's.
  if (gAckFileCut) {
    Fatal(platform::kPathNotFound,
          Doing{"opening", ackFilePath.chars, nullptr, " to ", "the setting is longer than 255 characters"});
  }
  OpenForAppend(gAckFile, ackFilePath.chars);

  LineText senderAddress;
  LineText subject;
  bool acknowledge = ShouldAcknowledge(settings, facts, senderAddress, subject);
  // What tells this decoded message from another that the host may later
  // decode into the same name, and the files the note must not be.
  const bool noted = acknowledge && !gAckFile.file.device && !gDecoded.file.device;
  const OpenFiles open = noted ? StampOpenFiles(settings) : OpenFiles{};
  // Only the acknowledgement file is still to be written: the files that
  // were only read are closed first, so that from the first byte of the
  // acknowledgement on, any failure is one that takes it back whole. The
  // host runs the same command again after a failure, and the sender must
  // get one acknowledgement, not two.
  Close(gDecoded);
  CloseConfig();
  // The clock only for an acknowledgement: the C library loads the time
  // zone into heap memory at its first reading.
  platform::ClockReading now;
  if (acknowledge) now = platform::LocalTime();
  const std::string_view ackFileName = settings.AckFile.size == 0 ? "standard output" : View(settings.AckFile);
  if (noted) {
    const Earlier earlier = ConsultNote(decodedPath, arguments, open, settings, senderAddress, subject, now);
    if (earlier == Earlier::Whole || earlier == Earlier::Taken) {
      if (LogoInUse(settings.AckLogo)) Close(gAckLogo);
      // The interrupted run may have been stopped before its sync: this
      // run ends well, so the acknowledgement it found must last.
      if (earlier == Earlier::Whole) SyncWrite(gAckFile);
      Close(gAckFile);
      LogNote({"acknowledged to \"", View(senderAddress), "\" in ", ackFileName,
               earlier == Earlier::Whole ? " by an interrupted run of this message"
                                         : " by an interrupted run of this message (the host has taken it since)"});
      return;
    }
  }
  if (acknowledge) {
    TakeBackOnFailure(gAckFile);
    WriteAckMessage(gAckFile, senderAddress, subject, settings, gAckLogo, now);
    // The host may take the file at once; a power cut must not lose it.
    SyncWrite(gAckFile);
  }
  Close(gAckFile);
  KeepAppended();
  if (acknowledge) LogNote({"acknowledged to \"", View(senderAddress), "\" in ", ackFileName});
}

void WriteAckMessage(TextFile& out, const LineText& senderAddress, const LineText& subject, const Settings& settings,
                     TextFile& ackLogo, const platform::ClockReading& now) {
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
