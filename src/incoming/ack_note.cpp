// SPDX-License-Identifier: MIT
// ack_note.cpp - the note of the last acknowledgement: its lines, reading,
// writing, and what the acknowledgement file shows against it.
#include "incoming/ack_note.h"

#include "platform/fnv_hash.h"
#include "text/run_log.h"

namespace {

void Add(AckNote& note, std::string_view piece) {
  note.size = AppendWithin(note.text, sizeof note.text, note.size, piece);
}

void AddNumber(AckNote& note, std::uint64_t number) {
  char digits[kMostDigits];
  Add(note, std::string_view(digits, WriteDigits(digits, number)));
}

// Sixteen hexadecimal digits.
void AddHex(AckNote& note, std::uint64_t number) {
  char digits[16];
  Add(note, std::string_view(digits, WriteDigits(digits, number, sizeof digits, kLowerHexDigits)));
}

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

// Whether a name that a setting or an argument gives leads to the note's
// file: by its last part, in any letter case (the note would be made
// there), or, where the note stands already, as the same file under
// another name.
bool NamesNote(const LineText& given, const platform::FileStamp* note) {
  const FileName name = ToFileName(given);
  std::string_view path = name.chars;
  if (path.empty()) return false;
  std::string_view last = TextFrom(path, path.find_last_of("/\\:") + 1);
  if (UpperText(MakeText(last)) == kAckNoteName) return true;
  platform::FileStamp stamp;
  return note != nullptr && platform::StampOf(name.chars, stamp) == platform::kOk && SameFile(stamp, *note);
}

}  // namespace

AckNote NoteHead(const LineText& decodedPath, const platform::FileStamp& stamp, const LineText& senderAddress,
                 const LineText& subject, const LineText& ackFile) {
  AckNote note;
  AddNumber(note, stamp.size);
  Add(note, " ");
  AddNumber(note, stamp.modified);
  Add(note, " ");
  auto hash = FnvHash<std::uint64_t>(View(senderAddress));
  hash = FnvHash(View(subject), FnvHash(std::string_view("\0", 1), hash));
  AddHex(note, hash);
  Add(note, " ");
  Add(note, View(decodedPath));
  Add(note, "\r\n");
  Add(note, View(ackFile));
  Add(note, "\r\n");
  return note;
}

FoundNote ReadAckNote(const AckNote& head, std::initializer_list<platform::FileStamp> others,
                      std::span<const LineText> named) {
  FoundNote found;
  platform::File file;
  platform::Status status = platform::OpenOwnRead(kAckNoteName, file);
  if (status == platform::kFileNotFound || status == platform::kAccessDenied) {
    // Nothing, or nothing a run wrote (a link, a FIFO): made anew if a
    // note is kept.
    found.exists = status != platform::kFileNotFound;
    for (const LineText& name : named) found.clashes = found.clashes || NamesNote(name, nullptr);
    return found;
  }
  found.exists = true;
  Check(status, Doing{.action = "opening", .file = kAckNoteName}, Site::current());
  platform::FileStamp stamp;
  XStamp(file, stamp, {.file = kAckNoteName});
  for (const platform::FileStamp& other : others) found.clashes = found.clashes || SameFile(stamp, other);
  for (const LineText& name : named) found.clashes = found.clashes || NamesNote(name, &stamp);
  char text[kAckNoteCapacity + 1] = {};
  const std::size_t got = XReadAt(file, 0, text, sizeof text, {.file = kAckNoteName});
  XClose(file, {.file = kAckNoteName});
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

bool NeedsComparison(const FoundNote& note, std::uint64_t size) {
  return !note.clashes && note.namesThis && size > note.appendedFrom;
}

Earlier JudgeNote(const FoundNote& note, std::uint64_t size, const Comparison& compared) {
  if (note.clashes) return Earlier::Unnoted;
  if (note.namesThis && size < note.appendedFrom) return Earlier::Taken;
  if (!NeedsComparison(note, size)) return Earlier::None;
  const std::uint64_t present = size - note.appendedFrom;
  if (compared.differs) return Earlier::None;
  if (!compared.zeros && present >= compared.length) return Earlier::Whole;
  // Bytes behind a length of ours belong to someone else: nothing is cut.
  return present <= compared.length ? Earlier::Torn : Earlier::None;
}

// Over the old note where it lies, then cut to size: one small write, on
// the disk before the acknowledgement follows.
void WriteAckNote(AckNote note, std::uint64_t appendedFrom, const platform::ClockReading& time) {
  AddNumber(note, appendedFrom);
  for (std::uint16_t field : {time.year, time.month, time.day, time.hour, time.minute, time.second}) {
    Add(note, " ");
    AddNumber(note, field);
  }
  Add(note, "\r\n");
  const Named noteFile{.file = kAckNoteName};
  platform::File file;
  // A station folder where the host's user may not make files still gets
  // its acknowledgements, as it did before runs kept a note: only the
  // guard against a second one after a kill is lost, and the run log says so.
  bool made = false;
  platform::Status status = platform::OpenOwnFile(kAckNoteName, file, made);
  if (status == platform::kAccessDenied || status == platform::kWriteProtected) {
    LogNote({"no note kept: ", kAckNoteName, " cannot be written"});
    return;
  }
  Check(status, Doing{.action = "opening", .file = kAckNoteName}, Site::current());
  XWrite(file, note.text, note.size, noteFile);
  XTruncate(file, note.size, noteFile);
  XSync(file, noteFile);
  XClose(file, noteFile);
  if (made) XSyncFolderOf(kAckNoteName, noteFile);
}
