// text_file.cpp - line texts, the station's text-file rules and the text helpers.
#include "frame/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCtrlZ = 26;
// Appending looks for a Ctrl-Z this far back from the end of the file.
constexpr std::size_t kCtrlZWindow = 128;

// ---- Reading --------------------------------------------------------------

// Reads into the free room behind the buffer's content and returns how
// many bytes count. Nothing behind a Ctrl-Z is ever read, so the content
// simply ends there.
std::size_t ReadMore(TextFile& text, const Site& site) {
  unsigned char* room = text.buffer + text.filled;
  std::size_t got = 0;
  Check(platform::Read(text.file, room, sizeof text.buffer - text.filled, got), site);
  if (got == 0) text.contentEnded = true;
  if (const void* stop = std::memchr(room, kCtrlZ, got)) {
    got = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - room);
    text.contentEnded = true;
    text.cutAtCtrlZ = true;
  }
  text.filled += got;
  return got;
}

// Refills the buffer when it is used up. Returns false when no content is
// left: the file has ended, or a Ctrl-Z has ended its readable content.
bool HasContent(TextFile& text, const Site& site) {
  if (text.position < text.filled) return true;
  if (!text.open) Fatal(platform::kFileNotOpen, site);
  if (text.contentEnded) return false;
  text.offset += text.filled;
  text.position = 0;
  text.filled = 0;
  return ReadMore(text, site) > 0;
}

// Makes at least `wanted` bytes readable in one piece from the current
// position, unless the content ends first: the rest of the buffer moves to
// its front and the room behind it is filled.
void EnsureAhead(TextFile& text, std::size_t wanted, const Site& site) {
  if (!HasContent(text, site)) return;
  while (text.filled - text.position < wanted && !text.contentEnded) {
    std::memmove(text.buffer, text.buffer + text.position, text.filled - text.position);
    text.offset += text.position;
    text.filled -= text.position;
    text.position = 0;
    ReadMore(text, site);
  }
}

bool IsLineEnd(unsigned char c, LineEnds ends) { return c == kCr || (c == kLf && ends == LineEnds::CrOrLf); }

char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool EqualUpper(const unsigned char* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(bytes[i]) != word[i]) return false;
  }
  return true;
}

// Whether the line that starts at `line` (with `size` bytes readable)
// carries `mark`; a line too short to have it does not.
bool MarkAt(const unsigned char* line, std::size_t size, const LineMark& mark, LineEnds ends) {
  const std::size_t from = mark.at - 1;
  if (mark.at < 1 || size < from + mark.word.size()) return false;
  // The word first: most lines fail at its first letter. A line end inside
  // it fails the comparison by itself, since no mark holds CR or LF.
  for (std::size_t i = 0; i < mark.word.size(); ++i) {
    if (Upper(line[from + i]) != mark.word[i]) return false;
  }
  for (std::size_t i = 0; i < from; ++i) {
    if (IsLineEnd(line[i], ends)) return false;
  }
  return true;
}

// A file the operator edits ends its lines with CR LF or with LF alone.
// Both searches stay within a window, so that in a file of LF lines the
// search for a CR does not run to the end of the buffer on every line.
constexpr std::size_t kLineEndWindow = 256;

// Lines of a configuration are mostly short call signs: a look at the
// first words finds their end sooner than two searches would.
constexpr std::size_t kShortLine = 32;

// Eight bytes at a time: the mask has the top bit of every byte of `word`
// that is zero, and only of those.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

std::uint64_t Load(const unsigned char* from) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  return word;
}

const unsigned char* FindLineEnd(const unsigned char* from, std::size_t size, LineEnds ends) {
  if (ends == LineEnds::Cr) return static_cast<const unsigned char*>(std::memchr(from, kCr, size));
  const std::size_t near = std::min(size, kShortLine);
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    for (; i + 8 <= near; i += 8) {
      std::uint64_t word = Load(from + i);
      std::uint64_t ends8 = ZeroBytes(word ^ (kOnes * kCr)) | ZeroBytes(word ^ (kOnes * kLf));
      if (ends8 != 0) return from + i + static_cast<std::size_t>(std::countr_zero(ends8)) / 8;
    }
  }
  for (; i < near; ++i) {
    if (from[i] == kCr || from[i] == kLf) return from + i;
  }
  for (std::size_t done = near; done < size; done += kLineEndWindow) {
    std::size_t window = std::min(kLineEndWindow, size - done);
    const auto* cr = static_cast<const unsigned char*>(std::memchr(from + done, kCr, window));
    std::size_t before = cr != nullptr ? static_cast<std::size_t>(cr - (from + done)) : window;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(from + done, kLf, before));
    if (lf != nullptr) return lf;
    if (cr != nullptr) return cr;
  }
  return nullptr;
}

// How many bytes from `from` on a copy can take as they are: up to the
// first CR that no LF follows (within `size`), or in a hand-written file
// the first LF that follows no CR.
std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends) {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    std::uint64_t carry = 0;  // the top bit of byte 0: the byte before the word is a CR
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = Load(from + i);
      std::uint64_t cr = ZeroBytes(word ^ (kOnes * kCr));
      std::uint64_t lf = ZeroBytes(word ^ (kOnes * kLf));
      std::uint64_t behindCr = (cr << 8) | carry;
      bool plain = (behindCr & ~lf) == 0 && (ends == LineEnds::Cr || (lf & ~behindCr) == 0);
      if (!plain) break;
      carry = cr >> 56;
    }
    // A CR that ends the last word taken: its LF is looked at below.
    if (carry != 0) --i;
  }
  while (i < size) {
    if (from[i] == kCr) {
      if (i + 1 < size && from[i + 1] == kLf) {
        i += 2;
        continue;
      }
      break;
    }
    if (from[i] == kLf && ends == LineEnds::CrOrLf) break;
    ++i;
  }
  return i;
}

// Where the bytes of a line go while it is read.
struct LineSink {
  LineText* held = nullptr;  // keeps the first 255 characters
  TextFile* copy = nullptr;  // receives the whole line
};

void WriteBytes(TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site);

// Lines are short and of every length: the library's copy beats the
// string instruction that the compiler would put in its place here.
[[gnu::noinline]] void CopyHeld(char* to, const unsigned char* from, std::size_t size) { std::memcpy(to, from, size); }

void Take(LineSink& sink, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (size == 0) return;
  if (sink.held != nullptr && sink.held->size < kLineTextCapacity) {
    std::size_t room = kLineTextCapacity - sink.held->size;
    std::size_t kept = std::min(room, size);
    CopyHeld(sink.held->chars + sink.held->size, bytes, kept);
    sink.held->size = static_cast<std::uint8_t>(sink.held->size + kept);
  }
  if (sink.copy != nullptr) WriteBytes(*sink.copy, bytes, size, site);
}

// Reads one line up to and including its line end. Reading when no content
// is left yields the empty line.
void ScanLine(TextFile& text, LineSink& sink, const Site& site) {
  bool ended = false;
  bool taken = false;
  while (HasContent(text, site)) {
    const unsigned char* start = text.buffer + text.position;
    std::size_t size = text.filled - text.position;
    const unsigned char* end = FindLineEnd(start, size, text.ends);
    taken = true;
    if (end == nullptr) {
      Take(sink, start, size, site);
      text.position = text.filled;
      continue;
    }
    Take(sink, start, static_cast<std::size_t>(end - start), site);
    text.position = static_cast<std::size_t>(end - text.buffer) + 1;
    // A LF right behind the CR belongs to the line end, even when the CR
    // was the last byte of a block.
    if (*end == kCr && HasContent(text, site) && text.buffer[text.position] == kLf) {
      ++text.position;
      ended = true;
    }
    break;
  }
  if (taken && !ended) text.plainLineEnds = false;
  if (sink.copy != nullptr) WriteBytes(*sink.copy, reinterpret_cast<const unsigned char*>("\r\n"), 2, site);
}

// ---- Writing --------------------------------------------------------------

// A text write that stores fewer bytes than asked means a full disk. An
// append that fails takes back what it had stored, so that the host, which
// sends what it finds in the acknowledgement file, never finds half a message.
void Store(const TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  std::size_t stored = 0;
  platform::Status status = platform::Write(text.file, bytes, size, stored);
  if (status == platform::kOk && stored == size) return;
  if (status == platform::kOk) status = platform::kDiskFull;
  if (text.appendedFrom != kNotAppending) platform::Truncate(text.file, text.appendedFrom);
  Fatal(status, site);
}

void Flush(TextFile& text, const Site& site) {
  if (text.position == 0) return;
  Store(text, text.buffer, text.position, site);
  text.position = 0;
}

void WriteBytes(TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (!text.open || !text.writing) Fatal(platform::kFileNotOpen, site);
  if (size > sizeof text.buffer - text.position) {
    Flush(text, site);
    if (size >= sizeof text.buffer) {
      Store(text, bytes, size, site);
      return;
    }
  }
  std::memcpy(text.buffer + text.position, bytes, size);
  text.position += size;
}

// A console or pipe gets its text at the end of every write.
void EndWrite(TextFile& text, const Site& site) {
  if (text.file.device) Flush(text, site);
}

// The whole buffer is taken into memory when a file is opened, not block
// by block as a long file fills it: the program then needs the same memory
// for a two-line message as for a 7PLUS file of many megabytes.
void TakeBuffer(TextFile& text) { std::memset(text.buffer, 0, sizeof text.buffer); }

void StartReading(TextFile& text, LineEnds ends) {
  TakeBuffer(text);
  text.open = true;
  text.writing = false;
  text.ends = ends;
  text.contentEnded = false;
  text.position = 0;
  text.filled = 0;
  text.offset = 0;
  text.cutAtCtrlZ = false;
  text.plainLineEnds = true;
}

void StartWriting(TextFile& text) {
  TakeBuffer(text);
  text.open = true;
  text.writing = true;
  text.appendedFrom = kNotAppending;
  text.contentEnded = false;
  text.position = 0;
  text.filled = 0;
}

// Cuts the file at the first Ctrl-Z among its last 128 bytes, and notes
// where the appended text begins.
void CutTrailingCtrlZ(TextFile& text, const Site& site) {
  if (text.file.device) return;
  std::uint64_t size = 0;
  Check(platform::Size(text.file, size), site);
  text.appendedFrom = size;
  auto window = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCtrlZWindow));
  if (window == 0) return;
  unsigned char tail[kCtrlZWindow];
  std::size_t got = 0;
  Check(platform::ReadAt(text.file, size - window, tail, window, got), site);
  if (const void* stop = std::memchr(tail, kCtrlZ, got)) {
    auto at = static_cast<std::uint64_t>(static_cast<const unsigned char*>(stop) - tail);
    text.appendedFrom = size - window + at;
    Check(platform::Truncate(text.file, text.appendedFrom), site);
  }
}

}  // namespace

// ---- LineText -------------------------------------------------------------

LineText MakeText(std::string_view text) {
  LineText made;
  Append(made, text);
  return made;
}

std::string_view View(const LineText& text) { return {text.chars, text.size}; }

void Append(LineText& text, std::string_view more) {
  std::size_t kept = std::min(kLineTextCapacity - text.size, more.size());
  // An empty view may point nowhere (the rest of a send line that ends at
  // its "@"), and memcpy must never be given that.
  if (kept == 0) return;
  std::memcpy(text.chars + text.size, more.data(), kept);
  text.size = static_cast<std::uint8_t>(text.size + kept);
}

bool operator==(const LineText& left, const LineText& right) { return View(left) == View(right); }
bool operator==(const LineText& left, std::string_view right) { return View(left) == right; }

LineText From(const LineText& text, std::size_t from) {
  if (from < 1 || from > text.size) return {};
  return MakeText(View(text).substr(from - 1));
}

std::string_view TextFrom(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  return {text.data() + at, text.size() - at};
}

bool HasMark(const LineText& line, const LineMark& mark) {
  // A held line has no line end in it, whichever rule read it.
  return MarkAt(reinterpret_cast<const unsigned char*>(line.chars), line.size, mark, LineEnds::Cr);
}

int CharAt(const LineText& text, std::size_t at) {
  if (at < 1 || at > text.size) return -1;
  return static_cast<unsigned char>(text.chars[at - 1]);
}

FileName ToFileName(const LineText& text) {
  FileName name;
  std::memcpy(name.chars, text.chars, text.size);
  name.chars[text.size] = '\0';
  return name;
}

LineText UpperText(const LineText& text) {
  LineText upper = text;
  for (std::size_t i = 0; i < upper.size; ++i) {
    char& c = upper.chars[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToLong(const LineText& text) {
  std::string_view rest = View(text);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  if (rest.empty()) return 0;
  const std::uint64_t limit = hex ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
  const int base = hex ? 16 : 10;
  std::uint64_t value = 0;
  for (char c : rest) {
    int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return 0;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return 0;
  }
  // A hexadecimal value is a two's-complement bit pattern ($FFFFFFFF is -1).
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = static_cast<std::uint32_t>(0U - bits);
  return static_cast<std::int32_t>(bits);
}

LineText Decimal(std::uint16_t number) {
  char digits[5];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number = static_cast<std::uint16_t>(number / 10);
  } while (number != 0);
  LineText text;
  while (count > 0) text.chars[text.size++] = digits[--count];
  return text;
}

LineText TwoDigits(std::uint16_t number) {
  LineText text = Decimal(number);
  if (text.size > 1) return text;
  LineText padded = MakeText("0");
  Append(padded, View(text));
  return padded;
}

// ---- Text files -----------------------------------------------------------

void OpenRead(TextFile& text, const char* name, LineEnds ends, Site site) {
  Check(platform::OpenRead(name, text.file), site);
  StartReading(text, ends);
}

bool TryOpenRead(TextFile& text, const char* name, LineEnds ends) {
  if (platform::OpenRead(name, text.file) != platform::kOk) return false;
  StartReading(text, ends);
  return true;
}

void CreateWrite(TextFile& text, const char* name, Site site) {
  Check(platform::CreateWrite(name, text.file), site);
  StartWriting(text);
}

void OpenAppend(TextFile& text, const char* name, Site site) {
  Check(platform::OpenAppend(name, text.file), site);
  StartWriting(text);
  CutTrailingCtrlZ(text, site);
}

void OpenForAppend(TextFile& text, const char* name, Site site) {
  platform::Status status = platform::OpenAppend(name, text.file);
  // Only a file that does not exist is created. One that exists but will
  // not open still holds acknowledgements the host has not sent yet.
  if (status == platform::kFileNotFound) {
    status = platform::CreateNew(name, text.file);
    if (status == platform::kFileExists) status = platform::OpenAppend(name, text.file);
  }
  Check(status, site);
  StartWriting(text);
  // Runs that start together append one after the other, and each
  // acknowledgement reaches the file in one write when it is closed.
  if (!text.file.device) Check(platform::LockExclusive(text.file), site);
  CutTrailingCtrlZ(text, site);
}

void Reopen(TextFile& text, Site site) {
  if (!text.open || text.writing) Fatal(platform::kFileNotOpen, site);
  Check(platform::Rewind(text.file), site);
  StartReading(text, text.ends);
}

void Close(TextFile& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, site);
  if (text.writing) Flush(text, site);
  text.open = false;
  Check(platform::Close(text.file), site);
}

void SyncWrite(TextFile& text, Site site) {
  Flush(text, site);
  Check(platform::Sync(text.file), site);
}

LineText ReadLine(TextFile& text, Site site) {
  LineText line;
  LineSink sink{&line, nullptr};
  ScanLine(text, sink, site);
  return line;
}

LineText CopyLine(TextFile& from, TextFile& to, Site site) {
  LineText line;
  LineSink sink{&line, &to};
  ScanLine(from, sink, site);
  EndWrite(to, site);
  return line;
}

void SkipLine(TextFile& text, Site site) {
  LineSink sink;
  ScanLine(text, sink, site);
}

bool Eof(TextFile& text, Site site) {
  if (!text.open || text.writing) Fatal(platform::kFileNotOpen, site);
  return !HasContent(text, site);
}

namespace {

// Reads past the next line; true when, uppercased, it is exactly `word`.
bool SkipLineEqualUpper(TextFile& text, std::string_view word, const Site& site) {
  EnsureAhead(text, word.size() + 1, site);
  const unsigned char* line = text.buffer + text.position;
  const std::size_t size = text.filled - text.position;
  bool equal = size >= word.size();
  for (std::size_t i = 0; equal && i < word.size(); ++i)
    equal = Upper(line[i]) == word[i] && !IsLineEnd(line[i], text.ends);
  if (equal && size > word.size()) equal = IsLineEnd(line[word.size()], text.ends);
  SkipLine(text, site);
  return equal;
}

// Takes the whole lines that lie inside the buffer in place, up to one that
// starts with `stop` or one at the edge of the block.
void SkipListInPlace(TextFile& text, char stop, std::string_view word, bool& found) {
  const unsigned char* line = text.buffer + text.position;
  const unsigned char* edge = text.buffer + text.filled;
  while (line < edge && *line != static_cast<unsigned char>(stop)) {
    const unsigned char* end = FindLineEnd(line, static_cast<std::size_t>(edge - line), text.ends);
    if (end == nullptr || end + 1 >= edge) break;
    if (static_cast<std::size_t>(end - line) == word.size() && EqualUpper(line, word)) found = true;
    line = end + 1;
    if (*end == kCr && *line == kLf) ++line;
  }
  text.position = static_cast<std::size_t>(line - text.buffer);
}

}  // namespace

bool SkipListTo(TextFile& text, char stop, std::string_view word, Site site) {
  bool found = false;
  while (HasContent(text, site)) {
    SkipListInPlace(text, stop, word, found);
    // A line at the edge of a block goes the general way.
    if (!HasContent(text, site)) break;
    if (PeekLineStart(text, site) == static_cast<unsigned char>(stop)) {
      SkipLine(text, site);
      break;
    }
    if (SkipLineEqualUpper(text, word, site)) found = true;
  }
  return found;
}

bool SkipToMark(TextFile& text, const LineMark& mark, Site site) { return SkipToMarks(text, mark, mark, site); }

namespace {

// Passes over the lines that lie whole inside the buffer, in place, until
// one carries a mark (true) or a line reaches the edge of the block.
bool CarriesEither(const TextFile& text, const unsigned char* line, std::size_t size, const LineMark& first,
                   const LineMark& second) {
  return MarkAt(line, size, first, text.ends) || MarkAt(line, size, second, text.ends);
}

bool SkipToMarksInPlace(TextFile& text, const LineMark& first, const LineMark& second, std::size_t reach) {
  const unsigned char* line = text.buffer + text.position;
  const unsigned char* edge = text.buffer + text.filled;
  bool found = false;
  while (line < edge) {
    const auto size = static_cast<std::size_t>(edge - line);
    if (size < reach && !text.contentEnded) break;
    if (CarriesEither(text, line, size, first, second)) {
      found = true;
      break;
    }
    const unsigned char* end = FindLineEnd(line, size, text.ends);
    if (end == nullptr || end + 1 >= edge) break;
    line = end + 1;
    if (*end == kCr && *line == kLf) {
      ++line;
    } else {
      text.plainLineEnds = false;
    }
  }
  text.position = static_cast<std::size_t>(line - text.buffer);
  return found;
}

}  // namespace

bool SkipToMarks(TextFile& text, const LineMark& first, const LineMark& second, Site site) {
  const std::size_t reach = std::max(first.at - 1 + first.word.size(), second.at - 1 + second.word.size());
  while (HasContent(text, site)) {
    if (SkipToMarksInPlace(text, first, second, reach)) return true;
    // A line at the edge of a block, or one too near it to show its mark,
    // goes the general way.
    if (!HasContent(text, site)) break;
    EnsureAhead(text, reach, site);
    if (CarriesEither(text, text.buffer + text.position, text.filled - text.position, first, second)) return true;
    SkipLine(text, site);
  }
  return false;
}

int PeekLineStart(TextFile& text, Site site) {
  if (!HasContent(text, site)) return -1;
  unsigned char next = text.buffer[text.position];
  bool ends = next == kCr || (next == kLf && text.ends == LineEnds::CrOrLf);
  return ends ? kLineEndsHere : next;
}

void WriteText(TextFile& text, std::string_view piece, Site site) {
  WriteBytes(text, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), site);
  EndWrite(text, site);
}

void WriteLine(TextFile& text, std::string_view line, Site site) {
  WriteBytes(text, reinterpret_cast<const unsigned char*>(line.data()), line.size(), site);
  WriteBytes(text, reinterpret_cast<const unsigned char*>("\r\n"), 2, site);
  EndWrite(text, site);
}

// Copies the rest of the file in runs as long as its lines already end in
// CR LF, and writes a CR LF only where a line ends otherwise (a CR alone, a
// bare LF in a hand-written file, the last line without an end): the same
// text that copying line by line gives, at the speed of a block copy.
void CopyToEnd(TextFile& from, TextFile& to, Site site) {
  static const unsigned char kLineEnd[] = {kCr, kLf};
  if (!HasContent(from, site)) {
    WriteBytes(to, kLineEnd, 2, site);  // an exhausted file still gives its empty line
    EndWrite(to, site);
    return;
  }
  bool midLine = false;  // bytes of a line whose end is still to come were copied
  while (HasContent(from, site)) {
    const unsigned char* run = from.buffer + from.position;
    const unsigned char* stop = from.buffer + from.filled;
    bool crAtBlockEnd = false;
    for (const unsigned char* end = run + PlainPrefix(run, static_cast<std::size_t>(stop - run), from.ends); end < stop;
         end = run + PlainPrefix(run, static_cast<std::size_t>(stop - run), from.ends)) {
      // A line end that a copy does not take as it is: a CR alone, a bare
      // LF in a hand-written file, or a CR whose LF is in the next block.
      WriteBytes(to, run, static_cast<std::size_t>(end - run), site);
      WriteBytes(to, kLineEnd, 2, site);
      run = end + 1;
      crAtBlockEnd = *end == kCr && run == stop;
    }
    // Bytes behind the last line end belong to a line that goes on.
    const auto rest = static_cast<std::size_t>(stop - run);
    const bool endsWithLineEnd = rest >= 2 && stop[-2] == kCr && stop[-1] == kLf;
    midLine = rest > 0 && !endsWithLineEnd;
    WriteBytes(to, run, rest, site);
    from.position = from.filled;
    // Whether a LF follows a CR that ends the block shows only in the next
    // block; it belongs to the line end already written.
    if (crAtBlockEnd && HasContent(from, site) && from.buffer[from.position] == kLf) ++from.position;
  }
  if (midLine) WriteBytes(to, kLineEnd, 2, site);
  EndWrite(to, site);
}

void CopyRestAsItIs(TextFile& from, TextFile& to, Site site) {
  if (!HasContent(from, site)) {
    CopyToEnd(from, to, site);  // an exhausted file still gives its empty line
    return;
  }
  Flush(to, site);
  Check(platform::SeekTo(from.file, from.offset + from.position), site);
  Check(platform::CopyRest(from.file, to.file), site);
  from.position = from.filled;
  from.contentEnded = true;
}

void CopyLines(TextFile& from, TextFile& to, int most, Site site) {
  int copied = 0;
  do {
    CopyLine(from, to, site);
    ++copied;
  } while ((most == 0 || copied < most) && !Eof(from, site));
}

void CopyFile(const char* from, const char* to, Site site) {
  platform::File source;
  platform::File target;
  Check(platform::OpenRead(from, source), site);
  // The new text goes over the old one where it lies and the file is cut
  // to its new size after: on a RAM disk that halves the cost of the copy,
  // which would otherwise free every block and take it anew.
  Check(platform::OpenOverwrite(to, target), site);
  Check(platform::CopyRest(source, target), site);
  if (!target.device) {
    std::uint64_t size = 0;
    Check(platform::Size(source, size), site);
    Check(platform::Truncate(target, size), site);
  }
  Check(platform::Sync(target), site);
  Check(platform::Close(target), site);
  Check(platform::Close(source), site);
}

// ---- The fatal-error rule -------------------------------------------------

void FormatLocation(const Site& site, char (&out)[10]) {
  // The unit is a hash of the source file's own name (no folders, so the
  // location does not depend on where the tree was built); the point is
  // the line. Both are fixed for a given build.
  std::string_view file = site.file_name();
  if (std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261U;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  auto unit = static_cast<std::uint16_t>(hash ^ (hash >> 16));
  auto point = static_cast<std::uint16_t>(site.line());
  const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    out[i] = hex[(unit >> (12 - 4 * i)) & 15];
    out[5 + i] = hex[(point >> (12 - 4 * i)) & 15];
  }
  out[4] = ':';
  out[9] = '\0';
}

void Fatal(platform::Status code, Site site) {
  char line[40] = "Runtime error 000 at ";
  line[14] = static_cast<char>('0' + code / 100 % 10);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  char location[10];
  FormatLocation(site, location);
  std::memcpy(line + 21, location, 9);
  std::memcpy(line + 30, ".\r\n", 4);  // with its NUL, though only the 33 bytes go out
  platform::WriteStandardOutput(line, 33);
  platform::Exit(code);
}

void Check(platform::Status status, Site site) {
  if (status != platform::kOk) Fatal(status, site);
}
