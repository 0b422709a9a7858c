// SPDX-License-Identifier: MIT
// incoming.cpp - mode "D": acknowledging received private mail that asks for it.
//
// A received message is acknowledged when it carries a "/ACK" line, is no
// acknowledgement itself, is private, comes from a BBS the operator has not
// excluded, and is addressed to this station. The message is never changed.
#include "incoming/incoming.h"

#include "address/packet_address.h"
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

void ReadIncomingSettings(Settings& settings) {
  settings.LastMessage = ReadSetting();
  settings.OwnCall = UpperText(ReadSetting());
  settings.AckFile = ReadSetting();
  settings.HeaderLogo = ReadSetting();
  settings.NewcomerLogo = ReadSetting();
  settings.KnownLogo = ReadSetting();
  settings.AckLogo = ReadSetting();
  OpenLogo(settings.AckLogo, gAckLogo);
  settings.ListMode = ReadSetting();
  SkipKnownList();
}

// A full address never holds a blank or a "<", and both separate the parts
// of the host's send command: an address that the message supplies ends at
// the first of them, so that a sender cannot add a second origin or a
// bulletin identifier of his choice to the acknowledgement's send line. A
// control character counts as a blank, as it becomes one there.
bool EndsAddress(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 127 || c == '<';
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
    LogNote({"not acknowledged: sender ", View(senderAddress), " without a BBS"});
    return false;
  }
  if (NoAckMatch(ParseAddress(TextFrom(View(senderAddress), *at)))) {
    LogNote({"not acknowledged: sender ", View(senderAddress), " excluded by no-acknowledgement entry ",
             View(MatchedNoAckEntry())});
    return false;
  }

  LineText recipientText = RecipientText(facts);
  std::string_view recipient = View(recipientText);
  recipient = recipient.substr(0, recipient.find('@')).substr(0, kRecipientCapacity);
  if (!(settings.OwnCall == recipient)) {
    LogNote({"not acknowledged: addressed to ", recipient.empty() ? "(no call sign)" : recipient,
             ", not to this station ", settings.OwnCall.size == 0 ? "(no call sign)" : View(settings.OwnCall)});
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

// ---- The note of the last acknowledgement ---------------------------------
//
// The host runs the same command again when a run has not ended well, and a
// run can be killed, or lose its power, after its acknowledgement has
// reached the acknowledgement file. So that the sender gets one
// acknowledgement and not two, a run notes in LASTACK.TMP which decoded
// message it acknowledges, where in the file its acknowledgement begins and
// the time it gives, and brings the note to stable storage before it
// appends:
//
//   <size> <time of last change> <sender and subject hash> <decoded message>
//   <acknowledgement file>
//   <size of the acknowledgement file before the append> <year> <month> <day> <hour> <minute> <second>
//
// each line ended with CR LF, the names as the command line and the
// configuration give them. The note is read and written only while the run
// holds the lock of the acknowledgement file, so runs that take turns there
// never see each other's note half made. A run whose decoded message is the
// one the note names (same name, size, time of change, sender and subject)
// and that appends to the same file writes, in thought, the acknowledgement
// of the noted time, and compares it with what stands in the file from the
// noted size on:
//
//   nothing          the acknowledgement never reached the file: appended.
//   less than that   the host has taken the file since, and the
//                    acknowledgement with it: nothing is appended.
//   the whole of it  it is already there: nothing is appended.
//   a start of it    (bytes a power cut left as zeros count as part of it,
//                    and nothing stands behind it): this run's own
//                    acknowledgement, torn; the file is cut back to the
//                    noted size and the acknowledgement appended anew.
//   anything else    not ours: it stays, and the acknowledgement is
//                    appended behind it.
//
// A decoded message of another identity (the host decodes each message
// into a name it chooses, and may choose one again) is acknowledged as
// always, and its note replaces the old one. Nothing of this happens when
// the acknowledgement file is standard output or another device, or when
// the station uses the name LASTACK.TMP for one of the files the run reads
// or writes: that file is never written over, and no note is kept.

constexpr const char* kAckNoteName = "LASTACK.TMP";
// Three lines: two numbers of up to 20 digits, a hash of 16 and a name; a
// name; seven numbers.
constexpr std::size_t kAckNoteCapacity =
    20 + 1 + 20 + 1 + 16 + 1 + kLineTextCapacity + 2 + kLineTextCapacity + 2 + 20 + 6 * std::size_t{6} + 2;

struct AckNote {
  char text[kAckNoteCapacity];
  std::size_t size = 0;
};

void Add(AckNote& note, std::string_view piece) {
  note.size = AppendWithin(note.text, sizeof note.text, note.size, piece);
}

void AddNumber(AckNote& note, std::uint64_t number) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Add(note, std::string_view(digits + sizeof digits - count, count));
}

// Sixteen hexadecimal digits.
void AddHex(AckNote& note, std::uint64_t number) {
  char digits[16];
  for (std::size_t i = sizeof digits; i-- > 0; number >>= 4) digits[i] = "0123456789abcdef"[number & 15];
  Add(note, std::string_view(digits, sizeof digits));
}

std::uint64_t Hash(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3U;
  }
  return hash;
}

// The first two lines: what the note says of the message and the file.
AckNote NoteHead(const LineText& decodedPath, const platform::FileStamp& stamp, const LineText& senderAddress,
                 const LineText& subject, const LineText& ackFile) {
  AckNote note;
  AddNumber(note, stamp.size);
  Add(note, " ");
  AddNumber(note, stamp.modified);
  Add(note, " ");
  std::uint64_t hash = Hash(0xcbf29ce484222325U, View(senderAddress));
  hash = Hash(Hash(hash, std::string_view("\0", 1)), View(subject));
  AddHex(note, hash);
  Add(note, " ");
  Add(note, View(decodedPath));
  Add(note, "\r\n");
  Add(note, View(ackFile));
  Add(note, "\r\n");
  return note;
}

struct FoundNote {
  bool exists = false;
  bool clashes = false;    // the name leads to a file of the station's own
  bool namesThis = false;  // the note names this message in this file; then:
  std::uint64_t appendedFrom = 0;
  platform::ClockReading time;
};

// The seven numbers of the last line, one blank between each two; false
// unless the line end behind them closes the note.
bool ReadNumbers(std::string_view text, std::uint64_t (&numbers)[7]) {
  std::size_t at = 0;
  for (std::uint64_t& number : numbers) {
    if (at != 0 && (at >= text.size() || text[at++] != ' ')) return false;
    std::size_t digits = 0;
    number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 19) {
      number = number * 10 + static_cast<unsigned>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0) return false;
  }
  return TextFrom(text, at) == "\r\n";
}

bool SameFile(const platform::FileStamp& one, const platform::FileStamp& other) {
  return one.volume == other.volume && one.index == other.index;
}

// `others` are the files the run has open: a note that is one of them (the
// station names its acknowledgement file, its decoded message or its logo
// "LASTACK.TMP") is never written over; the run then keeps no note.
FoundNote ReadAckNote(const AckNote& head, std::initializer_list<platform::FileStamp> others) {
  FoundNote found;
  platform::File file;
  platform::Status status = platform::OpenRead(kAckNoteName, file);
  if (status == platform::kFileNotFound) return found;
  found.exists = true;
  if (status == platform::kAccessDenied) return found;  // a note no run of this user wrote
  Check(status, Doing{"opening", kAckNoteName}, Site::current());
  platform::FileStamp stamp;
  Check(platform::Stamp(file, stamp), Doing{"reading", kAckNoteName}, Site::current());
  for (const platform::FileStamp& other : others) found.clashes = found.clashes || SameFile(stamp, other);
  char text[kAckNoteCapacity + 1];
  std::size_t got = 0;
  Check(platform::ReadAt(file, 0, text, sizeof text, got), Doing{"reading", kAckNoteName}, Site::current());
  Check(platform::Close(file), Doing{"closing", kAckNoteName}, Site::current());
  std::string_view note(text, got);
  if (found.clashes || note.substr(0, head.size) != std::string_view(head.text, head.size)) return found;
  std::uint64_t numbers[7];
  if (!ReadNumbers(TextFrom(note, head.size), numbers)) return found;
  found.namesThis = true;
  found.appendedFrom = numbers[0];
  std::uint16_t* fields[] = {&found.time.year, &found.time.month,  &found.time.day,
                             &found.time.hour, &found.time.minute, &found.time.second};
  for (int i = 0; i < 6; ++i) *fields[i] = static_cast<std::uint16_t>(numbers[i + 1]);
  return found;
}

// Over the old note where it lies, then cut to size: one small write, on
// the disk before the acknowledgement follows.
void WriteAckNote(AckNote note, std::uint64_t appendedFrom, const platform::ClockReading& time, bool isNew) {
  AddNumber(note, appendedFrom);
  for (std::uint16_t field : {time.year, time.month, time.day, time.hour, time.minute, time.second}) {
    Add(note, " ");
    AddNumber(note, field);
  }
  Add(note, "\r\n");
  const Doing doing{"writing", kAckNoteName};
  platform::File file;
  // A station folder where the host's user may not make files still gets
  // its acknowledgements, as it did before runs kept a note: only the
  // guard against a second one after a kill is lost, and the run log says so.
  platform::Status status = platform::OpenOverwrite(kAckNoteName, file);
  if (status == platform::kAccessDenied || status == platform::kWriteProtected) {
    LogNote({"no note kept: ", kAckNoteName, " cannot be written"});
    return;
  }
  Check(status, Doing{"opening", kAckNoteName}, Site::current());
  std::size_t stored = 0;
  Check(platform::Write(file, note.text, note.size, stored), doing, Site::current());
  if (stored != note.size) Fatal(platform::kDiskFull, doing);
  Check(platform::Truncate(file, note.size), doing, Site::current());
  Check(platform::Sync(file), doing, Site::current());
  Check(platform::Close(file), Doing{"closing", kAckNoteName}, Site::current());
  if (isNew) Check(platform::SyncFolderOf(kAckNoteName), doing, Site::current());
}

enum class Earlier { None, Taken, Whole, Torn, Unnoted };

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

// What the acknowledgement file holds from `from` on, against the
// acknowledgement this run would have written at `time`.
Earlier CompareWithFile(std::uint64_t from, Settings& settings, const LineText& senderAddress, const LineText& subject,
                        const platform::ClockReading& time) {
  const std::uint64_t present = gAckFile.appendedFrom - from;
  StartComparing(gAckCompare, gAckFile, from, present);
  WriteAckMessage(gAckCompare, senderAddress, subject, settings, gAckLogo, time);
  OpenLogo(settings.AckLogo, gAckLogo);
  const Comparison found = FinishComparing(gAckCompare);
  if (found.differs) return Earlier::None;
  if (!found.zeros && present >= found.length) return Earlier::Whole;
  // Bytes behind a length of ours belong to someone else: nothing is cut.
  return present <= found.length ? Earlier::Torn : Earlier::None;
}

// Reads the note and acts on it before the append: cuts back a torn
// acknowledgement of this message (which then gets the noted time again),
// or notes the acknowledgement about to be written. Tells what it found.
Earlier ConsultNote(const LineText& decodedPath, const OpenFiles& open, Settings& settings,
                    const LineText& senderAddress, const LineText& subject, platform::ClockReading& now) {
  const AckNote head = NoteHead(decodedPath, open.decoded, senderAddress, subject, settings.AckFile);
  const FoundNote note = ReadAckNote(head, {open.decoded, open.ackFile, open.ackLogo});
  if (note.clashes) return Earlier::Unnoted;
  const std::uint64_t size = gAckFile.appendedFrom;
  Earlier earlier = Earlier::None;
  if (note.namesThis && size < note.appendedFrom) return Earlier::Taken;
  if (note.namesThis && size > note.appendedFrom) {
    earlier = CompareWithFile(note.appendedFrom, settings, senderAddress, subject, note.time);
  }
  if (earlier == Earlier::Whole) return earlier;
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
  WriteAckNote(head, gAckFile.appendedFrom, now, !note.exists);
  return earlier;
}

}  // namespace

void ProcessIncoming(const LineText& decodedPath) {
  // Standard input cannot be read again from its start.
  if (decodedPath.size == 0) {
    LogNote({"not acknowledged: no decoded message named"});
    return;
  }
  if (!TryOpenRead(gDecoded, ToFileName(decodedPath).chars, LineEnds::Cr)) {
    LogNote({"not acknowledged: no decoded message ", View(decodedPath)});
    return;
  }
  BodyFacts facts;
  if (!AsksForAck(facts)) return;

  Settings settings;
  OpenConfig();
  ReadIncomingSettings(settings);
  if (UpperText(settings.AckFile) == "NOACK") {
    LogNote({"not acknowledged: acknowledgements off (NOACK)"});
    CloseConfig();
    return;
  }
  OpenForAppend(gAckFile, ToFileName(settings.AckFile).chars);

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
    const Earlier earlier = ConsultNote(decodedPath, open, settings, senderAddress, subject, now);
    if (earlier == Earlier::Whole || earlier == Earlier::Taken) {
      if (LogoInUse(settings.AckLogo)) Close(gAckLogo);
      // The interrupted run may have been stopped before its sync: this
      // run ends well, so the acknowledgement it found must last.
      if (earlier == Earlier::Whole) SyncWrite(gAckFile);
      Close(gAckFile);
      LogNote({"acknowledged to ", View(senderAddress), " in ", ackFileName,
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
  if (acknowledge) LogNote({"acknowledged to ", View(senderAddress), " in ", ackFileName});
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
