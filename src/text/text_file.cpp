// SPDX-License-Identifier: MIT
// text_file.cpp - the station's text files: open, read, copy, write.
#include "text/text_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Appending looks for a Ctrl-Z this far back from the end of the file.
constexpr std::size_t kCtrlZWindow = 128;

// ---- Reading --------------------------------------------------------------

// Reads into the free room behind the buffer's content and returns how
// many bytes count. Nothing behind a Ctrl-Z is ever read, so the content
// simply ends there.
std::size_t ReadMore(TextFile& text, const Site& site) {
  unsigned char* room = text.buffer + text.filled;
  std::size_t got = 0;
  Check(platform::Read(text.file, room, sizeof text.buffer - text.filled, got), Doing{"reading", text.name.chars},
        site);
  if (got == 0) text.contentEnded = true;
  if (const unsigned char* stop = FindCtrlZ(room, got)) {
    got = static_cast<std::size_t>(stop - room);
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
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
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

// ---- Writing --------------------------------------------------------------

// The bytes of a text that compares with a file, in blocks of the file.
void Compare(TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  unsigned char block[4096];
  std::size_t done = 0;
  while (done < size && text.compared + done < text.againstSize && !text.differs) {
    std::uint64_t left = text.againstSize - (text.compared + done);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, sizeof block, left}));
    std::size_t got = 0;
    Check(platform::ReadAt(text.against, text.againstFrom + text.compared + done, block, want, got),
          Doing{"reading", text.name.chars}, site);
    if (got == 0) {
      text.againstSize = text.compared + done;  // the file is shorter than it was
      break;
    }
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == bytes[done + i]) continue;
      if (block[i] == 0) {
        text.zeros = true;
      } else {
        text.differs = true;
      }
    }
    done += got;
  }
  text.compared += size;
}

// A text write that stores fewer bytes than asked means a full disk. An
// append that fails takes back what it had stored, so that the host, which
// sends what it finds in the acknowledgement file, never finds half a message.
void Store(TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (text.heldFailure != platform::kOk) return;
  if (text.comparing) {
    Compare(text, bytes, size, site);
    return;
  }
  std::size_t stored = 0;
  platform::Status status = platform::Write(text.file, bytes, size, stored);
  if (status == platform::kOk && stored == size) return;
  if (status == platform::kOk) status = platform::kDiskFull;
  if (text.holdingFailures) {
    text.heldFailure = status;
    text.heldSite = site;
    return;
  }
  if (text.appendedFrom != kNotAppending) platform::Truncate(text.file, text.appendedFrom);
  Fatal(status, Doing{"writing", text.name.chars}, site);
}

void Flush(TextFile& text, const Site& site) {
  if (text.position == 0) return;
  Store(text, text.buffer, text.position, site);
  text.position = 0;
}

void WriteBytes(TextFile& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (!text.open || !text.writing) Fatal(platform::kFileNotOpen, Doing{"writing", text.name.chars}, site);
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

void StartReading(TextFile& text, LineEnds ends) {
  text.open = true;
  text.writing = false;
  text.ends = ends;
  text.contentEnded = false;
  text.position = 0;
  text.filled = 0;
  text.offset = 0;
  text.cutAtCtrlZ = false;
}

void StartWriting(TextFile& text) {
  text.open = true;
  text.writing = true;
  text.holdingFailures = false;
  text.heldFailure = platform::kOk;
  text.appendedFrom = kNotAppending;
  text.comparing = false;
  text.contentEnded = false;
  text.position = 0;
  text.filled = 0;
}

// Cuts the file at the first Ctrl-Z among its last 128 bytes, and notes
// where the appended text begins.
void CutTrailingCtrlZ(TextFile& text, const Site& site) {
  if (text.file.device) return;
  std::uint64_t size = 0;
  const Doing appending{"appending to", text.name.chars};
  Check(platform::Size(text.file, size), appending, site);
  text.appendedFrom = size;
  auto window = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCtrlZWindow));
  if (window == 0) return;
  unsigned char tail[kCtrlZWindow];
  std::size_t got = 0;
  Check(platform::ReadAt(text.file, size - window, tail, window, got), appending, site);
  if (const void* stop = std::memchr(tail, kCtrlZ, got)) {
    auto at = static_cast<std::uint64_t>(static_cast<const unsigned char*>(stop) - tail);
    text.appendedFrom = size - window + at;
    Check(platform::Truncate(text.file, text.appendedFrom), appending, site);
  }
}

void Name(TextFile& text, const char* name) {
  std::size_t size = std::min(std::strlen(name), sizeof text.name.chars - 1);
  std::memcpy(text.name.chars, name, size);
  text.name.chars[size] = '\0';
}

}  // namespace

// ---- Text files -----------------------------------------------------------

namespace {

// Opens `name` for reading into `text`; the platform's answer.
platform::Status StartRead(TextFile& text, const char* name, LineEnds ends) {
  Name(text, name);
  platform::Status status = platform::OpenRead(name, text.file);
  if (status == platform::kOk) StartReading(text, ends);
  return status;
}

}  // namespace

void OpenRead(TextFile& text, const char* name, LineEnds ends, Site site) {
  Check(StartRead(text, name, ends), Doing{"opening", name}, site);
}

bool TryOpenRead(TextFile& text, const char* name, LineEnds ends) {
  return StartRead(text, name, ends) == platform::kOk;
}

bool OpenReadUnlessMissing(TextFile& text, const char* name, LineEnds ends, Site site) {
  platform::Status status = StartRead(text, name, ends);
  if (status == platform::kFileNotFound) return false;
  Check(status, Doing{"opening", name}, site);
  return true;
}

void CreateWrite(TextFile& text, const char* name, Site site) {
  Name(text, name);
  Check(platform::CreateWrite(name, text.file), Doing{"creating", name}, site);
  StartWriting(text);
}

void OpenAppend(TextFile& text, const char* name, Site site) {
  Name(text, name);
  Check(platform::OpenAppend(name, text.file), Doing{"opening", name}, site);
  StartWriting(text);
  CutTrailingCtrlZ(text, site);
}

void OpenForAppend(TextFile& text, const char* name, Site site) {
  Name(text, name);
  platform::Status status = platform::OpenAppend(name, text.file);
  // Only a file that does not exist is created. One that exists but will
  // not open still holds acknowledgements the host has not sent yet.
  if (status == platform::kFileNotFound) {
    status = platform::CreateNew(name, text.file);
    if (status == platform::kFileExists) {
      status = platform::OpenAppend(name, text.file);
    } else if (status == platform::kOk) {
      // The host takes acknowledgements from this file once the run has
      // ended: its new name must survive a power cut as its text does.
      Check(platform::SyncFolderOf(name), site);
    }
  }
  Check(status, Doing{"opening", name}, site);
  StartWriting(text);
  // Runs that start together append one after the other, and each
  // acknowledgement reaches the file in one write when it is closed.
  if (!text.file.device) Check(platform::LockExclusive(text.file), Doing{"locking", name}, site);
  CutTrailingCtrlZ(text, site);
}

void TakeBackOnFailure(const TextFile& text) {
  if (text.file.device || text.appendedFrom == kNotAppending) return;
  TakeBackOnFatal(text.file, text.appendedFrom);
}

void KeepAppended() { KeepOnFatal(); }

void StartComparing(TextFile& text, const TextFile& with, std::uint64_t from, std::uint64_t size) {
  Name(text, with.name.chars);
  text.file = platform::File{};
  StartWriting(text);
  text.comparing = true;
  text.against = with.file;
  text.againstFrom = from;
  text.againstSize = size;
  text.compared = 0;
  text.differs = false;
  text.zeros = false;
}

Comparison FinishComparing(TextFile& text, Site site) {
  Flush(text, site);
  text.open = false;
  return {text.compared, text.differs, text.zeros};
}

void Reopen(TextFile& text, Site site) {
  if (!text.open || text.writing) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
  Check(platform::Rewind(text.file), Doing{"reading", text.name.chars}, site);
  StartReading(text, text.ends);
}

void Close(TextFile& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"closing", text.name.chars}, site);
  if (text.writing) Flush(text, site);
  text.open = false;
  Check(platform::Close(text.file), Doing{"closing", text.name.chars}, site);
}

void SyncWrite(TextFile& text, Site site) {
  Flush(text, site);
  Check(platform::Sync(text.file), Doing{"writing", text.name.chars}, site);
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
  if (!text.open || text.writing) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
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
  ListSearch search = SkipListLines(text.buffer + text.position, text.filled - text.position, stop, word, text.ends);
  if (search.found) found = true;
  text.position += search.stop;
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
bool SkipToMarksInPlace(TextFile& text, const LineMark& first, const LineMark& second) {
  MarkSearch search = FindMarkedLine(text.buffer + text.position, text.filled - text.position, first, second, text.ends,
                                     !text.contentEnded, false);
  text.position += search.stop;
  return search.found;
}

}  // namespace

bool SkipToMarks(TextFile& text, const LineMark& first, const LineMark& second, Site site) {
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
  const Doing copying{"copying", from.name.chars, to.name.chars};
  Check(platform::SeekTo(from.file, from.offset + from.position), copying, site);
  Check(platform::CopyRest(from.file, to.file), copying, site);
  from.position = from.filled;
  from.contentEnded = true;
}

namespace {

// A run this long goes to the system from where it lies, not through the
// buffer of the file it is written to.
constexpr std::size_t kDirectRun = 4096;

void WriteRun(TextFile& to, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (size < kDirectRun) {
    WriteBytes(to, bytes, size, site);
    return;
  }
  if (!to.open || !to.writing) Fatal(platform::kFileNotOpen, Doing{"writing", to.name.chars}, site);
  Flush(to, site);
  Store(to, bytes, size, site);
}

// Whole lines, each written with CR LF whatever its own line end was.
void WriteLinesWithCrLf(TextFile& to, const unsigned char* run, const unsigned char* stop, LineEnds ends,
                        const Site& site) {
  static const unsigned char kLineEnd[] = {kCr, kLf};
  while (run < stop) {
    const unsigned char* end = run + PlainPrefix(run, static_cast<std::size_t>(stop - run), ends);
    WriteRun(to, run, static_cast<std::size_t>(end - run), site);
    if (end == stop) break;
    WriteBytes(to, kLineEnd, 2, site);
    run = end + 1;
  }
}

}  // namespace

bool CopyToEndUnlessMark(TextFile& from, TextFile& to, const LineMark& mark, Site site) {
  static const unsigned char kLineEnd[] = {kCr, kLf};
  if (!HasContent(from, site)) {
    WriteBytes(to, kLineEnd, 2, site);  // an exhausted file still gives its empty line
    EndWrite(to, site);
    return false;
  }
  const std::size_t reach = mark.at - 1 + mark.word.size();
  while (HasContent(from, site)) {
    const unsigned char* start = from.buffer + from.position;
    const MarkSearch search =
        FindMarkedLine(start, from.filled - from.position, mark, mark, from.ends, !from.contentEnded, true);
    if (search.found) {
      from.position += search.stop;
      return true;
    }
    if (search.plain) {
      WriteRun(to, start, search.stop, site);
    } else {
      WriteLinesWithCrLf(to, start, start + search.stop, from.ends, site);
    }
    from.position += search.stop;
    // A line at the edge of a block, or one too near it to show the mark,
    // goes the general way.
    if (!HasContent(from, site)) break;
    EnsureAhead(from, reach, site);
    if (MarkAt(from.buffer + from.position, from.filled - from.position, mark, from.ends)) return true;
    LineSink sink{nullptr, &to};
    ScanLine(from, sink, site);
  }
  EndWrite(to, site);
  return false;
}

void HoldFailures(TextFile& text) { text.holdingFailures = true; }

void StopHoldingFailures(TextFile& text) {
  text.holdingFailures = false;
  if (text.heldFailure != platform::kOk) Fatal(text.heldFailure, Doing{"writing", text.name.chars}, text.heldSite);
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
  const Doing copying{"copying", from, to};
  Check(platform::OpenRead(from, source), Doing{"opening", from}, site);
  // The new text goes over the old one where it lies and the file is cut
  // to its new size after: on a RAM disk that halves the cost of the copy,
  // which would otherwise free every block and take it anew.
  Check(platform::OpenOverwrite(to, target), Doing{"opening", to}, site);
  Check(platform::CopyRest(source, target), copying, site);
  if (!target.device) {
    std::uint64_t size = 0;
    Check(platform::Size(source, size), copying, site);
    Check(platform::Truncate(target, size), copying, site);
  }
  Check(platform::Sync(target), copying, site);
  Check(platform::Close(target), Doing{"closing", to}, site);
  Check(platform::Close(source), Doing{"closing", from}, site);
}
