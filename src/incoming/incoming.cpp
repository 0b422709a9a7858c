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

TextReader gDecoded;
TextWriter gAckFile;
TextReader gAckLogo;
// The acknowledgement a retry would write, compared with the one in the file.
TextComparison gAckCompare;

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
// of the host's send command: the call sign of the send line and the
// address of a "FROM:" header end at the first of them, so that a sender
// cannot add a second origin or a bulletin identifier of his choice to the
// acknowledgement's send line. A control character counts as a blank, as
// it becomes one there. An address is ASCII: a byte of 128 or more ends it
// too, so that no C1 control or line separator of some other character set
// reaches the send line. (The home BBS's address behind the "@" is held to
// the narrower rule of HomeBbsAddress.)
bool EndsAddress(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 127 || c == '<';
}

std::string_view WithoutBlanks(std::string_view text) { return TextFrom(text, text.find_first_not_of(' ')); }

// The address part at the front of `text`, behind the blanks that may
// stand in front of it.
std::string_view AddressPart(std::string_view text) {
  text = WithoutBlanks(text);
  std::size_t end = 0;
  while (end < text.size() && !EndsAddress(text[end])) ++end;
  return text.substr(0, end);
}

// The text behind the first "<": the call sign of the sender.
LineText SenderCall(const LineText& sendLine) {
  std::string_view line = View(sendLine);
  std::size_t open = line.find('<');
  return open == std::string_view::npos ? LineText{} : MakeText(AddressPart(TextFrom(line, open + 1)));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::size_t DigitsAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

// The length of the date stamp at the front of `text`: digits, "/", digits
// and the letter of the time zone, as in "231004/1745Z"; 0 for anything
// else, as for the subject "R:Meet @club at 8".
std::size_t DateStampSize(std::string_view text) {
  std::size_t size = DigitsAt(text, 0);
  if (size == 0 || size >= text.size() || text[size] != '/') return 0;
  std::size_t time = DigitsAt(text, size + 1);
  if (time == 0) return 0;
  size += 1 + time;
  if (size < text.size() && IsLetter(text[size])) ++size;
  return size;
}

// A routing line names the BBS it was written by in the field right behind
// its date stamp (blanks allowed in front of the stamp): "@:QY2BBS.#SAW...",
// "@QY0GE.#SL..." or, behind the message number there, "2620@QY5BBS...",
// with blanks allowed behind the marker. Gives the text behind the marker
// and those blanks, or none when that field names no BBS. An "@" further
// on stands in a location ("[info@club]"), a bulletin identifier
// ("$:77@QY2") or some other program's field, and never names the
// sender's BBS.
std::optional<std::string_view> HomeBbsField(const LineText& routingLine) {
  std::string_view rest = WithoutBlanks(TextFrom(View(routingLine), kRoutingMark.word.size()));
  std::size_t stamp = DateStampSize(rest);
  if (stamp == 0) return std::nullopt;
  rest = WithoutBlanks(TextFrom(rest, stamp));
  rest = TextFrom(rest, DigitsAt(rest, 0));
  if (rest.empty() || rest.front() != '@') return std::nullopt;
  rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  return WithoutBlanks(rest);
}

// The sender as the acknowledgement addresses it, and the address of its
// home BBS, which the no-acknowledgement list is tested with.
struct Sender {
  LineText address;  // call sign "@" home BBS
  LineText bbs;
};

// From a "FROM:" header pair: the address behind "FROM:" and the one
// character after it (a line with nothing behind it is no header pair).
bool SenderFromHeader(const BodyFacts& facts, Sender& sender) {
  const LineText written = MakeText(AddressPart(TextFrom(View(facts.fromLine), 6)));
  std::optional<std::size_t> at = FindAt(written);
  if (!at) {
    LogNote({"not acknowledged: sender \"", View(written), "\" without a BBS"});
    return false;
  }
  sender.bbs = HomeBbsAddress(TextFrom(View(written), *at));
  if (sender.bbs.size == 0) {
    LogNote({"not acknowledged: sender \"", View(written), "\" with an empty BBS address"});
    return false;
  }
  sender.address = MakeText(View(written).substr(0, *at));
  Append(sender.address, View(sender.bbs));
  return true;
}

// Without a "FROM:" header the sender is the call sign of the send line at
// the BBS named by the last line of the first run of routing lines.
bool SenderFromRouting(Sender& sender) {
  Reopen(gDecoded);
  const LineText call = SenderCall(ReadLine(gDecoded));
  LineText routing;
  if (SkipToMark(gDecoded, kRoutingMark)) routing = ReadLine(gDecoded);
  while (!Eof(gDecoded)) {
    LineText next = ReadLine(gDecoded);
    if (!IsRoutingLine(next)) break;
    routing = next;
  }
  if (Eof(gDecoded)) {
    LogNote({"not acknowledged: sender \"", View(call), "\" without a BBS"});
    return false;
  }
  std::optional<std::string_view> field = HomeBbsField(routing);
  if (!field) {
    LogNote({"not acknowledged: sender \"", View(call), "\" without a BBS: routing line \"", View(routing),
             "\" names none behind its date"});
    return false;
  }
  sender.bbs = HomeBbsAddress(*field);
  if (sender.bbs.size == 0) {
    LogNote({"not acknowledged: sender \"", View(call), "\" with an empty BBS address in routing line \"",
             View(routing), "\""});
    return false;
  }
  sender.address = call;
  Append(sender.address, "@");
  Append(sender.address, View(sender.bbs));
  return true;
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
  Sender sender;
  if (!(facts.headerFound ? SenderFromHeader(facts, sender) : SenderFromRouting(sender))) return false;
  senderAddress = sender.address;
  if (NoAckMatch(ParseAddress(View(sender.bbs)))) {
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
    if (IsControl(safe.chars[i])) safe.chars[i] = ' ';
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
  WriteAckMessage(gAckCompare.text, senderAddress, subject, settings, gAckLogo, note.time);
  OpenLogo(settings.AckLogo, gAckLogo);
  return FinishComparing(gAckCompare);
}

// Every name a setting or an argument gives, as written and in capitals
// (the mode "E" opens its logos by those): the note is none of them.
constexpr std::size_t kNamedCapacity = 2 * 9 + 5;
LineText gNamed[kNamedCapacity];

std::span<const LineText> NamedFiles(const Settings& settings, std::span<const LineText> arguments) {
  std::size_t count = 0;
  for (const LineText* setting : std::initializer_list<const LineText*>{
           &settings.LastMessage, &settings.OwnCall, &settings.AckFile, &settings.HeaderLogo, &settings.NewcomerLogo,
           &settings.KnownLogo, &settings.AckLogo, &settings.ListMode, &gAckLogoName}) {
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
  // The own call goes into the acknowledgement's send line as it stands,
  // and the host reads a control character there as the line's end or as
  // a command of its own.
  if (HoldsControl(View(settings.OwnCall))) {
    Fatal(platform::kInvalidData,
          Doing{"reading", kConfigName, nullptr, " to ", "setting 2, the own call, holds a control character"});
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
