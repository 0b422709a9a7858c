// SPDX-License-Identifier: MIT
// text_read.cpp - the station's text files: opening, closing and reading.
#include "text/text_reader.h"

#include <algorithm>
#include <cstring>

#include "text/text_file_parts.h"

using namespace text_file_parts;

namespace text_file_parts {

// Reads into the free room behind the buffer's content and returns how
// many bytes count. Nothing behind a Ctrl-Z is ever read, so the content
// simply ends there.
std::size_t ReadMore(TextReader& text, const Site& site) {
  unsigned char* room = text.buffer + text.filled;
  std::size_t got = 0;
  Check(platform::Read(text.file, room, sizeof text.buffer - text.filled, got), Doing{"reading", text.name.chars},
        site);
  if (got == 0) text.contentEnded = true;
  if (const unsigned char* stop = FindCtrlZ(room, got)) {
    got = static_cast<std::size_t>(stop - room);
    text.contentEnded = true;
  }
  text.filled += got;
  return got;
}

// Makes at least `wanted` bytes readable in one piece from the current
// position, unless the content ends first: the rest of the buffer moves to
// its front and the room behind it is filled.
void EnsureAhead(TextReader& text, std::size_t wanted, const Site& site) {
  if (!HasContent(text, site)) return;
  while (text.filled - text.position < wanted && !text.contentEnded) {
    std::memmove(text.buffer, text.buffer + text.position, text.filled - text.position);
    text.offset += text.position;
    text.filled -= text.position;
    text.position = 0;
    ReadMore(text, site);
  }
}

namespace {

// Lines are short and of every length: the library's copy beats the
// string instruction that the compiler would put in its place here.
[[gnu::noinline]] void CopyHeld(char* to, const unsigned char* from, std::size_t size) { std::memcpy(to, from, size); }

void Take(LineSink& sink, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (size == 0) return;
  if (sink.held != nullptr && sink.held->size + size > kLineTextCapacity) sink.cut = true;
  if (sink.held != nullptr && sink.held->size < kLineTextCapacity) {
    std::size_t room = kLineTextCapacity - sink.held->size;
    std::size_t kept = std::min(room, size);
    CopyHeld(sink.held->chars + sink.held->size, bytes, kept);
    sink.held->size = static_cast<std::uint8_t>(sink.held->size + kept);
  }
  if (sink.copy != nullptr) WriteBytes(*sink.copy, bytes, size, site);
}

}  // namespace

void ScanLine(TextReader& text, LineSink& sink, const Site& site) {
  while (HasContent(text, site)) {
    const unsigned char* start = text.buffer + text.position;
    std::size_t size = text.filled - text.position;
    const unsigned char* end = FindLineEnd(start, size, text.ends);
    if (end == nullptr) {
      Take(sink, start, size, site);
      text.position = text.filled;
      continue;
    }
    Take(sink, start, static_cast<std::size_t>(end - start), site);
    text.position = static_cast<std::size_t>(end - text.buffer) + 1;
    // A LF right behind the CR belongs to the line end, even when the CR
    // was the last byte of a block.
    if (*end == kCr && HasContent(text, site) && text.buffer[text.position] == kLf) ++text.position;
    break;
  }
  if (sink.copy != nullptr) WriteBytes(*sink.copy, reinterpret_cast<const unsigned char*>("\r\n"), 2, site);
}

void Name(FileName& kept, const char* name) {
  std::size_t size = std::min(std::strlen(name), sizeof kept.chars - 1);
  std::memcpy(kept.chars, name, size);
  kept.chars[size] = '\0';
}

}  // namespace text_file_parts

namespace {

void StartReading(TextReader& text, LineEnds ends) {
  text.open = true;
  text.ends = ends;
  text.contentEnded = false;
  text.position = 0;
  text.filled = 0;
  text.offset = 0;
}

// Opens `name` for reading into `text`; the platform's answer.
platform::Status StartRead(TextReader& text, const char* name, LineEnds ends) {
  Name(text.name, name);
  platform::Status status = platform::OpenNamedRead(name, text.file, text.linked);
  if (status == platform::kOk) StartReading(text, ends);
  return status;
}

}  // namespace

void OpenRead(TextReader& text, const char* name, LineEnds ends, Site site) {
  Check(StartRead(text, name, ends), Doing{"opening", name}, site);
}

void OpenReadHere(TextReader& text, const char* name, LineEnds ends, Site site) {
  platform::Status status = StartRead(text, name, ends);
  if (status == platform::kOk) return;
  static char folder[1024];
  platform::CurrentFolder(folder, sizeof folder);
  Fatal(status, Doing{"opening", name, folder[0] != '\0' ? folder : nullptr, " in "}, site);
}

bool TryOpenRead(TextReader& text, const char* name, LineEnds ends) {
  return StartRead(text, name, ends) == platform::kOk;
}

platform::Status OpenReadStatus(TextReader& text, const char* name, LineEnds ends) {
  return StartRead(text, name, ends);
}

bool OpenWorkFileUnlessMissing(TextReader& text, const char* name, Site site) {
  Name(text.name, name);
  platform::Status status = platform::OpenOwnRead(name, text.file, true);
  if (status == platform::kFileNotFound || status == platform::kAccessDenied) return false;
  Check(status, Doing{"opening", name}, site);
  StartReading(text, LineEnds::Cr);
  return true;
}

bool SkipByteOrderMark(TextReader& text, Site site) {
  EnsureAhead(text, kByteOrderMark.size(), site);
  std::string_view start(reinterpret_cast<const char*>(text.buffer + text.position), text.filled - text.position);
  if (text.offset + text.position != 0 || !start.starts_with(kByteOrderMark)) return false;
  text.position += kByteOrderMark.size();
  return true;
}

void Reopen(TextReader& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
  Check(platform::Rewind(text.file), Doing{"reading", text.name.chars}, site);
  StartReading(text, text.ends);
}

void Close(TextReader& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"closing", text.name.chars}, site);
  text.open = false;
  Check(platform::Close(text.file), Doing{"closing", text.name.chars}, site);
}

LineText ReadLine(TextReader& text, Site site) {
  LineText line;
  LineSink sink{&line, nullptr};
  ScanLine(text, sink, site);
  text.lineCut = sink.cut;
  return line;
}

void SkipLine(TextReader& text, Site site) {
  LineSink sink;
  ScanLine(text, sink, site);
}

bool Eof(TextReader& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
  return !HasContent(text, site);
}

namespace {

// Reads past the next line; true when, uppercased, it is exactly `word`.
bool SkipLineEqualUpper(TextReader& text, std::string_view word, const Site& site) {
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
void SkipListInPlace(TextReader& text, char stop, std::string_view word, bool& found) {
  ListSearch search = SkipListLines(text.buffer + text.position, text.filled - text.position, stop, word, text.ends);
  if (search.found) found = true;
  text.position += search.stop;
}

}  // namespace

bool SkipListTo(TextReader& text, char stop, std::string_view word, Site site) {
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

bool SkipToMark(TextReader& text, const LineMark& mark, Site site) { return SkipToMarks(text, mark, mark, site); }

namespace {

// Passes over the lines that lie whole inside the buffer, in place, until
// one carries a mark (true) or a line reaches the edge of the block.
bool SkipToMarksInPlace(TextReader& text, const LineMark& first, const LineMark& second) {
  MarkSearch search = FindMarkedLine(text.buffer + text.position, text.filled - text.position, first, second, text.ends,
                                     !text.contentEnded, false);
  text.position += search.stop;
  return search.found;
}

}  // namespace

bool SkipToMarks(TextReader& text, const LineMark& first, const LineMark& second, Site site) {
  const std::size_t reach = std::max(first.at - 1 + first.word.size(), second.at - 1 + second.word.size());
  while (HasContent(text, site)) {
    if (SkipToMarksInPlace(text, first, second)) return true;
    // A line at the edge of a block, or one too near it to show its mark,
    // goes the general way.
    if (!HasContent(text, site)) break;
    EnsureAhead(text, reach, site);
    if (CarriesEither(text.buffer + text.position, text.filled - text.position, first, second, text.ends)) return true;
    SkipLine(text, site);
  }
  return false;
}

int PeekLineStart(TextReader& text, Site site) {
  if (!HasContent(text, site)) return -1;
  unsigned char next = text.buffer[text.position];
  bool ends = next == kCr || (next == kLf && text.ends == LineEnds::CrOrLf);
  return ends ? kLineEndsHere : next;
}
