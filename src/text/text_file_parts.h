// SPDX-License-Identifier: MIT
// text_file_parts.h - what the text-file sources share: the refill of the
// reader's buffer, the scan of one line and the writer's buffered store.
//
// Reading (text_read.cpp), writing (text_write.cpp) and copying
// (text_copy.cpp) meet in these calls; the ones made once a line or once a
// block stay inline here, so the copy loops cost what they did in one file.
#pragma once

#include <cstring>

#include "text/text_file.h"

namespace text_file_parts {

std::size_t ReadMore(TextReader& text, const Site& site);

// Refills the buffer when it is used up. Returns false when no content is
// left: the file has ended, or a Ctrl-Z has ended its readable content.
inline bool HasContent(TextReader& text, const Site& site) {
  if (text.position < text.filled) return true;
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"reading", text.name.chars}, site);
  if (text.contentEnded) return false;
  text.offset += text.filled;
  text.position = 0;
  text.filled = 0;
  return ReadMore(text, site) > 0;
}

// Makes at least `wanted` bytes readable in one piece from the current
// position, unless the content ends first.
void EnsureAhead(TextReader& text, std::size_t wanted, const Site& site);

// Where the bytes of a line go while it is read.
struct LineSink {
  LineText* held = nullptr;    // keeps the first 255 characters
  TextWriter* copy = nullptr;  // receives the whole line
  bool cut = false;            // the line had more than `held` keeps
};

// Reads one line up to and including its line end. Reading when no content
// is left yields the empty line.
void ScanLine(TextReader& text, LineSink& sink, const Site& site);

// A text write that stores fewer bytes than asked means a full disk.
void Store(TextWriter& text, const unsigned char* bytes, std::size_t size, const Site& site);
// Two pieces in one write, the first in front of the second.
void StoreTwo(TextWriter& text, const unsigned char* first, std::size_t firstSize, const unsigned char* second,
              std::size_t secondSize, const Site& site);

inline void Flush(TextWriter& text, const Site& site) {
  if (text.position == 0) return;
  Store(text, text.buffer, text.position, site);
  text.position = 0;
}

// The buffer goes out full, so that writes keep ending where a full one
// ends (see WriteRun in text_copy.cpp for why that counts on a disk).
inline void WriteBytes(TextWriter& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"writing", text.name.chars}, site);
  if (size >= sizeof text.buffer) {
    Flush(text, site);
    Store(text, bytes, size, site);
    return;
  }
  if (size > sizeof text.buffer - text.position) {
    const std::size_t room = sizeof text.buffer - text.position;
    std::memcpy(text.buffer + text.position, bytes, room);
    text.position = sizeof text.buffer;
    Flush(text, site);
    bytes += room;
    size -= room;
  }
  std::memcpy(text.buffer + text.position, bytes, size);
  text.position += size;
}

// A console or pipe gets its text at the end of every write.
inline void EndWrite(TextWriter& text, const Site& site) {
  if (text.file.device) Flush(text, site);
}

// Keeps the name as opened, for the line that names a failure.
void Name(FileName& kept, const char* name);

}  // namespace text_file_parts
