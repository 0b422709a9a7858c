// SPDX-License-Identifier: MIT
// text_copy.cpp - the station's text files: copying lines and whole files.
#include <cstring>

#include "text/text_file.h"
#include "text/text_file_parts.h"

using namespace text_file_parts;

LineText CopyLine(TextReader& from, TextWriter& to, Site site) {
  LineText line;
  LineSink sink{&line, &to};
  ScanLine(from, sink, site);
  EndWrite(to, site);
  return line;
}

namespace {

// A run this long goes to the system from where it lies, not through the
// buffer of the file it is written to.
constexpr std::size_t kDirectRun = 4096;
// Where a long copy's writes end in the file. On a disk a write that ends
// inside one of the file's large blocks, which the next write then goes
// on filling, costs far more than one that fills its blocks whole (a 64
// MiB message took half as long again to write): so the held bytes and
// the run's front go out together, up to such a boundary, and the rest of
// the run waits in the buffer for the next.
constexpr std::size_t kStoreBoundary = kTextBufferSize;
static_assert(kStoreBoundary <= kTextBufferSize, "the rest of a run behind a boundary must fit in the buffer");

void WriteRun(TextWriter& to, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (size < kDirectRun) {
    WriteBytes(to, bytes, size, site);
    return;
  }
  if (!to.open) Fatal(platform::kFileNotOpen, Doing{"writing", to.name.chars}, site);
  const std::uint64_t at = to.stored + to.position;  // where the run begins in the file
  const std::uint64_t end = at + size;
  const std::uint64_t boundary = end - end % kStoreBoundary;
  if (boundary <= to.stored) {
    // No boundary beyond what is stored: the held bytes and the run lie
    // short of the next one, so they fit in the buffer together.
    std::memcpy(to.buffer + to.position, bytes, size);
    to.position += size;
    return;
  }
  if (boundary <= at) {
    // The held bytes alone reach past the boundary (many short lines in
    // front): they go out as they are, and the next run is back on it.
    Flush(to, site);
    Store(to, bytes, size, site);
    return;
  }
  const auto front = static_cast<std::size_t>(boundary - at);
  StoreTwo(to, to.buffer, to.position, bytes, front, site);
  to.position = size - front;
  std::memcpy(to.buffer, bytes + front, to.position);
}

}  // namespace

// Copies the rest of the file in runs as long as its lines already end in
// CR LF, and writes a CR LF only where a line ends otherwise (a CR alone, a
// bare LF in a hand-written file, the last line without an end): the same
// text that copying line by line gives, at the speed of a block copy.
void CopyToEnd(TextReader& from, TextWriter& to, Site site) {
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
    WriteRun(to, run, rest, site);
    from.position = from.filled;
    // Whether a LF follows a CR that ends the block shows only in the next
    // block; it belongs to the line end already written.
    if (crAtBlockEnd && HasContent(from, site) && from.buffer[from.position] == kLf) ++from.position;
  }
  if (midLine) WriteBytes(to, kLineEnd, 2, site);
  EndWrite(to, site);
}

namespace {

// Whole lines, each written with CR LF whatever its own line end was.
void WriteLinesWithCrLf(TextWriter& to, const unsigned char* run, const unsigned char* stop, LineEnds ends,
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

bool CopyToEndUnlessMark(TextReader& from, TextWriter& to, const LineMark& mark, Site site) {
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
    // The line at the edge of the block goes to the front of the buffer,
    // the next block behind it, and is written with that block's lines: a
    // long message goes out in one write a block, not two. One that still
    // reaches the edge there (longer than the buffer), or lies too near the
    // end to show the mark, goes the general way.
    if (search.stop > 0 && from.position < from.filled && !from.contentEnded) {
      EnsureAhead(from, from.filled - from.position + 1, site);
      continue;
    }
    if (!HasContent(from, site)) break;
    EnsureAhead(from, reach, site);
    if (MarkAt(from.buffer + from.position, from.filled - from.position, mark, from.ends)) return true;
    LineSink sink{nullptr, &to};
    ScanLine(from, sink, site);
  }
  EndWrite(to, site);
  return false;
}

void CopyLines(TextReader& from, TextWriter& to, int most, Site site) {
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
  // The work file is one of the program's own: never read through a link.
  Check(platform::OpenOwnRead(from, source, true), Doing{"opening", from}, site);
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
