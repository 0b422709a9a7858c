// SPDX-License-Identifier: MIT
// incoming.cpp - mode "D": acknowledging received private mail that asks for it.
//
// A received message is acknowledged when it carries a "/ACK" line, is no
// acknowledgement itself, is private, comes from a BBS the operator has not
// excluded, and is addressed to this station. The message is never changed.
// What keeps a retry from acknowledging it twice is the note of
// ack_note.cpp; this file decides and writes.
#include "incoming/incoming.h"

#include <algorithm>
#include <optional>

#include "address/packet_address.h"
#include "incoming/ack_message.h"
#include "incoming/ack_note.h"
#include "text/message_lines.h"
#include "text/run_log.h"
#include "text/station.h"

namespace {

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

// Whom the acknowledgement goes back to, and the subject it repeats.
struct Reply {
  LineText senderAddress;
  LineText subject;
};

// What Decide found, for AppendOnce to carry out.
struct Decision {
  Settings settings;
  LineText ackLogoWritten;  // setting 7 as written
  bool acknowledge = false;
  Reply reply;  // when it acknowledges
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

// The settings, the acknowledgement logo open, and the configuration at
// the no-acknowledgement list. Setting 7 is kept as written as well, before
// a logo that cannot be opened becomes NOLOGO: the note is never made under
// the name of a logo that is missing. None when acknowledgements are off.
bool ReadIncomingSettings(TextReader& config, Decision& decision) {
  Settings& settings = decision.settings;
  const SettingCuts cuts = ReadSettings(config, settings);
  settings.OwnCall = UpperText(settings.OwnCall);
  decision.ackLogoWritten = settings.AckLogo;
  OpenLogo(settings.AckLogo, gAckLogo);
  SkipKnownList(config);
  if (UpperText(settings.AckFile) == "NOACK") {
    LogNote({"not acknowledged: acknowledgements off (NOACK)"});
    CloseConfig();
    return false;
  }
  // The own call goes into the acknowledgement's send line as it stands,
  // and the host reads a control character there as the line's end or as
  // a command of its own.
  if (HoldsControl(View(settings.OwnCall))) {
    Fatal(platform::kInvalidData,
          Doing{.action = "reading", .file = kConfigName, .why = "setting 2, the own call, holds a control character"});
  }
  // A cut name would be another file's.
  if (cuts.cut[RowOf(&Settings::AckFile)]) {
    Fatal(platform::kPathNotFound, Doing{.action = "opening",
                                         .file = ToFileName(settings.AckFile).chars,
                                         .why = "the setting is longer than 255 characters"});
  }
  return true;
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

// Steps through the message once more to decide, with the
// no-acknowledgement list read from where `config` stands; gives the
// sender's full address and the subject for the acknowledgement.
std::optional<Reply> ShouldAcknowledge(const Settings& settings, TextReader& config, const BodyFacts& facts) {
  Reopen(gDecoded);
  if (!IsPrivate(ReadLine(gDecoded))) {
    LogNote({"not acknowledged: not private"});
    return std::nullopt;
  }
  Reply reply;
  reply.subject = ReadLine(gDecoded);
  Sender sender;
  if (!(facts.headerFound ? SenderFromHeader(facts, sender) : SenderFromRouting(sender))) return std::nullopt;
  reply.senderAddress = sender.address;
  if (std::optional<LineText> entry = NoAckMatch(ParseAddress(View(sender.bbs)), config)) {
    LogNote({"not acknowledged: sender \"", View(reply.senderAddress), "\" excluded by no-acknowledgement entry \"",
             View(*entry), "\""});
    return std::nullopt;
  }

  LineText recipientText = RecipientText(facts);
  std::string_view recipient = View(recipientText);
  recipient = recipient.substr(0, recipient.find('@')).substr(0, kCallCapacity);
  if (!(settings.OwnCall == recipient)) {
    LogNote(
        {"not acknowledged: addressed to \"", recipient, "\", not to this station \"", View(settings.OwnCall), "\""});
    return std::nullopt;
  }
  return reply;
}

struct OpenFiles {
  platform::FileStamp decoded;
  platform::FileStamp ackFile;
  platform::FileStamp ackLogo;
};

OpenFiles StampOpenFiles(const Settings& settings) {
  OpenFiles open;
  XStamp(gDecoded.file, open.decoded, {.file = gDecoded.name.chars});
  XStamp(gAckFile.file, open.ackFile, {.file = gAckFile.name.chars, .action = "appending to"});
  open.ackLogo = open.decoded;
  if (LogoInUse(settings.AckLogo)) {
    XStamp(gAckLogo.file, open.ackLogo, {.file = gAckLogo.name.chars});
  }
  return open;
}

// What the acknowledgement file holds from the noted size on, against the
// acknowledgement this run would have written at the noted time.
Comparison CompareWithFile(const FoundNote& note, Decision& decision) {
  StartComparing(gAckCompare, gAckFile, note.appendedFrom, gAckFile.appendedFrom - note.appendedFrom);
  WriteAckMessage(gAckCompare.text, decision.reply.senderAddress, decision.reply.subject, decision.settings, gAckLogo,
                  note.time);
  OpenLogo(decision.settings.AckLogo, gAckLogo);
  return FinishComparing(gAckCompare);
}

// The command line's words, given once before the run.
LineText gArguments[kArgumentWords];
std::size_t gArgumentCount = 0;

// Every name a setting or an argument gives, as written and in capitals
// (the mode "E" opens its logos by those): the note is none of them.
constexpr std::size_t kNamedCapacity = 2 * static_cast<std::size_t>(kSettingCount + 1) + kArgumentWords;
LineText gNamed[kNamedCapacity];

std::span<const LineText> NamedFiles(const Decision& decision) {
  std::size_t count = 0;
  auto name = [&count](const LineText& setting) {
    gNamed[count++] = setting;
    gNamed[count++] = UpperText(setting);
  };
  for (const SettingRow& row : kSettingRows) name(decision.settings.*row.field);
  name(decision.ackLogoWritten);
  for (std::size_t i = 0; i < gArgumentCount; ++i) gNamed[count++] = gArguments[i];
  return {gNamed, count};
}

// Reads the note and acts on it before the append: cuts back a torn
// acknowledgement of this message (which then gets the noted time again),
// or notes the acknowledgement about to be written. Tells what it found.
Earlier ConsultNote(const LineText& decodedPath, const OpenFiles& open, Decision& decision,
                    platform::ClockReading& now) {
  const Reply& reply = decision.reply;
  const AckNote head =
      NoteHead(decodedPath, open.decoded, reply.senderAddress, reply.subject, decision.settings.AckFile);
  const FoundNote note = ReadAckNote(head, {open.decoded, open.ackFile, open.ackLogo}, NamedFiles(decision));
  Comparison compared;
  if (NeedsComparison(note, gAckFile.appendedFrom)) compared = CompareWithFile(note, decision);
  const Earlier earlier = JudgeNote(note, gAckFile.appendedFrom, compared);
  if (earlier == Earlier::Unnoted || earlier == Earlier::Taken || earlier == Earlier::Whole) return earlier;
  if (earlier == Earlier::Torn) {
    // Nobody appends between the note and the acknowledgement it notes:
    // what stands behind the noted size is that acknowledgement's start.
    XTruncate(gAckFile.file, note.appendedFrom, {.file = gAckFile.name.chars, .action = "appending to"});
    gAckFile.appendedFrom = note.appendedFrom;
    now = note.time;
    LogNote({"the start of an acknowledgement of this message, cut short, taken back"});
    return earlier;
  }
  WriteAckNote(head, gAckFile.appendedFrom, now);
  return earlier;
}

// The decoded message open and asking for an acknowledgement.
bool OpenAsking(const LineText& decodedPath, BodyFacts& facts) {
  // Standard input cannot be read again from its start.
  if (decodedPath.size == 0) {
    LogNote({"not acknowledged: no decoded message named"});
    return false;
  }
  if (!TryOpenRead(gDecoded, ToFileName(decodedPath).chars, LineEnds::Cr)) {
    LogNote({"not acknowledged: no decoded message \"", View(decodedPath), "\""});
    return false;
  }
  return AsksForAck(facts);
}

// Whether and how the message is acknowledged; none when nothing of the
// station's is to be touched. With a decision, the acknowledgement file is
// open for the append.
std::optional<Decision> Decide(const LineText& decodedPath) {
  BodyFacts facts;
  if (!OpenAsking(decodedPath, facts)) return std::nullopt;
  Decision decision;
  RefuseUnsafeStationFolder();
  TextReader& config = OpenConfig();
  if (!ReadIncomingSettings(config, decision)) return std::nullopt;
  OpenForAppend(gAckFile, ToFileName(decision.settings.AckFile).chars);
  if (std::optional<Reply> reply = ShouldAcknowledge(decision.settings, config, facts)) {
    decision.acknowledge = true;
    decision.reply = *reply;
  }
  return decision;
}

std::string_view AckFileName(const Settings& settings) {
  return settings.AckFile.size == 0 ? "standard output" : View(settings.AckFile);
}

// An acknowledgement that an interrupted run of this message appended
// already is kept, and none is added.
void KeepEarlier(const Decision& decision, Earlier earlier) {
  if (LogoInUse(decision.settings.AckLogo)) Close(gAckLogo);
  // The interrupted run may have been stopped before its sync: this run
  // ends well, so the acknowledgement it found must last.
  if (earlier == Earlier::Whole) SyncWrite(gAckFile);
  Close(gAckFile);
  LogNote({"acknowledged to \"", View(decision.reply.senderAddress), "\" in ", AckFileName(decision.settings),
           earlier == Earlier::Whole ? " by an interrupted run of this message"
                                     : " by an interrupted run of this message (the host has taken it since)"});
}

// Carries the decision out: the acknowledgement is in the file once, even
// when the host runs the same command again after a failure.
void AppendOnce(const LineText& decodedPath, Decision& decision) {
  // What tells this decoded message from another that the host may later
  // decode into the same name, and the files the note must not be.
  const bool acknowledge = decision.acknowledge;
  const bool noted = acknowledge && !gAckFile.file.device && !gDecoded.file.device;
  const OpenFiles open = noted ? StampOpenFiles(decision.settings) : OpenFiles{};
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
  if (noted) {
    const Earlier earlier = ConsultNote(decodedPath, open, decision, now);
    if (earlier == Earlier::Whole || earlier == Earlier::Taken) return KeepEarlier(decision, earlier);
  }
  if (acknowledge) {
    TakeBackOnFailure(gAckFile);
    WriteAckMessage(gAckFile, decision.reply.senderAddress, decision.reply.subject, decision.settings, gAckLogo, now);
    // The host may take the file at once; a power cut must not lose it.
    SyncWrite(gAckFile);
  }
  Close(gAckFile);
  KeepAppended();
  if (acknowledge) {
    LogNote({"acknowledged to \"", View(decision.reply.senderAddress), "\" in ", AckFileName(decision.settings)});
  }
}

}  // namespace

void NameRunArguments(std::span<const LineText> words) {
  gArgumentCount = std::min(words.size(), kArgumentWords);
  std::copy_n(words.begin(), gArgumentCount, gArguments);
}

void ProcessIncoming(const LineText& decodedPath) {
  if (std::optional<Decision> decision = Decide(decodedPath)) AppendOnce(decodedPath, *decision);
}
