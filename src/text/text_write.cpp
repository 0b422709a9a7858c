// SPDX-License-Identifier: MIT
// text_write.cpp - the station's text files: writing, appending, and the
// text that is compared with a file instead of written.
#include <algorithm>
#include <cstring>

#include "text/text_file_parts.h"
#include "text/text_writer.h"

using namespace text_file_parts;

namespace {

// Appending looks for a Ctrl-Z this far back from the end of the file.
constexpr std::size_t kCtrlZWindow = 128;

// The bytes of a text that compares with a file, in blocks of the file.
void Compare(TextComparison& comparison, const unsigned char* bytes, std::size_t size, const Site& site) {
  unsigned char block[4096];
  std::size_t done = 0;
  while (done < size && comparison.compared + done < comparison.size && !comparison.differs) {
    std::uint64_t left = comparison.size - (comparison.compared + done);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, sizeof block, left}));
    std::size_t got = 0;
    Check(platform::ReadAt(comparison.against, comparison.from + comparison.compared + done, block, want, got),
          Doing{"reading", comparison.text.name.chars}, site);
    if (got == 0) {
      comparison.size = comparison.compared + done;  // the file is shorter than it was
      break;
    }
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == bytes[done + i]) continue;
      if (block[i] == 0) {
        comparison.zeros = true;
      } else {
        comparison.differs = true;
      }
    }
    done += got;
  }
  comparison.compared += size;
}

void StartWriting(TextWriter& text) {
  text.open = true;
  text.failure.holding = false;
  text.failure.status = platform::kOk;
  text.appendedFrom = kNotAppending;
  text.comparison = nullptr;
  text.position = 0;
  text.stored = 0;
}

// Cuts the file at the first Ctrl-Z among its last 128 bytes, and notes
// where the appended text begins.
void CutTrailingCtrlZ(TextWriter& text, const Site& site) {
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

}  // namespace

namespace text_file_parts {

namespace {

// What a store came to. A text write that stores fewer bytes than asked
// means a full disk. An append that fails takes back what it had stored,
// so that the host, which sends what it finds in the acknowledgement file,
// never finds half a message.
void Stored(TextWriter& text, platform::Status status, std::size_t stored, std::size_t size, const Site& site) {
  if (status == platform::kOk && stored == size) {
    text.stored += size;
    return;
  }
  if (status == platform::kOk) status = platform::kDiskFull;
  if (text.failure.holding) {
    text.failure.status = status;
    text.failure.site = site;
    return;
  }
  if (text.appendedFrom != kNotAppending) platform::Truncate(text.file, text.appendedFrom);
  Fatal(status, Doing{"writing", text.name.chars}, site);
}

}  // namespace

void Store(TextWriter& text, const unsigned char* bytes, std::size_t size, const Site& site) {
  if (text.failure.status != platform::kOk) return;
  if (text.comparison != nullptr) {
    Compare(*text.comparison, bytes, size, site);
    text.stored += size;
    return;
  }
  std::size_t stored = 0;
  const platform::Status status = platform::Write(text.file, bytes, size, stored);
  Stored(text, status, stored, size, site);
}

void StoreTwo(TextWriter& text, const unsigned char* first, std::size_t firstSize, const unsigned char* second,
              std::size_t secondSize, const Site& site) {
  if (text.failure.status != platform::kOk) return;
  if (text.comparison != nullptr) {
    Compare(*text.comparison, first, firstSize, site);
    Compare(*text.comparison, second, secondSize, site);
    text.stored += firstSize + secondSize;
    return;
  }
  std::size_t stored = 0;
  const platform::Status status = platform::WriteTwo(text.file, first, firstSize, second, secondSize, stored);
  Stored(text, status, stored, firstSize + secondSize, site);
}

}  // namespace text_file_parts

void CreateWrite(TextWriter& text, const char* name, Site site) {
  Name(text.name, name);
  Check(platform::CreateWrite(name, text.file), Doing{"creating", name}, site);
  StartWriting(text);
}

void CreateWorkFile(TextWriter& text, const char* name, Site site) {
  Name(text.name, name);
  Check(platform::CreateOwnFile(name, text.file), Doing{"creating", name}, site);
  StartWriting(text);
}

void OpenForAppend(TextWriter& text, const char* name, Site site) {
  Name(text.name, name);
  // Only a file that does not exist is created. One that exists but will
  // not open still holds acknowledgements the host has not sent yet. The
  // host takes acknowledgements from it once the run has ended: a new
  // name survives a power cut as its text does.
  bool made = false;
  Check(platform::OpenNamedAppend(name, text.file, made), Doing{"opening", name}, site);
  StartWriting(text);
  // Runs that start together append one after the other, and each
  // acknowledgement reaches the file in one write when it is closed.
  if (!text.file.device) Check(platform::LockExclusive(text.file), Doing{"locking", name}, site);
  CutTrailingCtrlZ(text, site);
}

void TakeBackOnFailure(const TextWriter& text) {
  if (text.file.device || text.appendedFrom == kNotAppending) return;
  TakeBackOnFatal(text.file, text.appendedFrom);
}

void KeepAppended() { KeepOnFatal(); }

void StartComparing(TextComparison& comparison, platform::File with, const FileName& name, std::uint64_t from,
                    std::uint64_t size) {
  TextWriter& text = comparison.text;
  Name(text.name, name.chars);
  text.file = platform::File{};
  StartWriting(text);
  text.comparison = &comparison;
  comparison.against = with;
  comparison.from = from;
  comparison.size = size;
  comparison.compared = 0;
  comparison.differs = false;
  comparison.zeros = false;
}

Comparison FinishComparing(TextComparison& comparison, Site site) {
  Flush(comparison.text, site);
  comparison.text.open = false;
  return {comparison.compared, comparison.differs, comparison.zeros};
}

void Close(TextWriter& text, Site site) {
  if (!text.open) Fatal(platform::kFileNotOpen, Doing{"closing", text.name.chars}, site);
  Flush(text, site);
  text.open = false;
  Check(platform::Close(text.file), Doing{"closing", text.name.chars}, site);
}

void SyncWrite(TextWriter& text, Site site) {
  Flush(text, site);
  Check(platform::Sync(text.file), Doing{"writing", text.name.chars}, site);
}

void WriteText(TextWriter& text, std::string_view piece, Site site) {
  WriteBytes(text, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), site);
  EndWrite(text, site);
}

void WriteLine(TextWriter& text, std::string_view line, Site site) {
  WriteBytes(text, reinterpret_cast<const unsigned char*>(line.data()), line.size(), site);
  WriteBytes(text, reinterpret_cast<const unsigned char*>("\r\n"), 2, site);
  EndWrite(text, site);
}

void HoldFailures(TextWriter& text) { text.failure.holding = true; }

void StopHoldingFailures(TextWriter& text) {
  text.failure.holding = false;
  if (text.failure.status != platform::kOk)
    Fatal(text.failure.status, Doing{"writing", text.name.chars}, text.failure.site);
}
