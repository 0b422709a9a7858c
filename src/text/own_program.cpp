// SPDX-License-Identifier: MIT
// own_program.cpp - whether the compressor's file is the filter itself, and the mark a filter's compressor runs with.
#include "text/own_program.h"

#include <charconv>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = std::size_t{64} * 1024;
unsigned char gMine[kBlock];
unsigned char gTheirs[kBlock];

// Reads until `size` bytes are in or the file ends; gives the count.
std::size_t ReadFull(platform::File file, unsigned char* buffer, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    std::size_t got = 0;
    if (platform::Read(file, buffer + have, size - have, got) != platform::kOk || got == 0) break;
    have += got;
  }
  return have;
}

bool SameBytes(platform::File mine, platform::File theirs) {
  for (;;) {
    std::size_t a = ReadFull(mine, gMine, kBlock);
    std::size_t b = ReadFull(theirs, gTheirs, kBlock);
    if (a != b || std::memcmp(gMine, gTheirs, a) != 0) return false;
    if (a < kBlock) return true;
  }
}

}  // namespace

Sameness CompareWithRunningProgram(const char* name) {
  // Two looks at the names on every run; the files are read only where
  // they are of one size.
  platform::FileStamp other;
  if (platform::StampOf(name, other) != platform::kOk) return Sameness::Other;
  static char self[1024];
  platform::FileStamp own;
  if (platform::RunningProgramName(self, sizeof self) != platform::kOk ||
      platform::StampOf(self, own) != platform::kOk) {
    return Sameness::Other;
  }
  if (own.volume == other.volume && own.index == other.index) return Sameness::SameFile;
  // Only a plain file is opened: a FIFO under the name could make the
  // open wait for ever.
  if (own.size != other.size || !platform::Inspect(name).regular) return Sameness::Other;
  platform::File mine;
  if (platform::OpenRead(self, mine) != platform::kOk) return Sameness::Other;
  platform::File theirs;
  Sameness found = Sameness::Other;
  if (platform::OpenRead(name, theirs) == platform::kOk) {
    if (SameBytes(mine, theirs)) found = Sameness::SameContent;
    platform::Close(theirs);
  }
  platform::Close(mine);
  return found;
}

long FilterDepth() {
  char value[24];
  platform::EnvironmentValue(kDepthVariable, value, sizeof value);
  std::size_t size = std::strlen(value);
  if (size == 0) return 0;
  long depth = 0;
  std::from_chars_result read = std::from_chars(value, value + size, depth);
  // Anything else in the variable still says that a filter set it.
  return read.ec == std::errc{} && read.ptr == value + size && depth > 0 ? depth : 1;
}

void MarkChildDepth() {
  char value[24];
  std::to_chars_result end = std::to_chars(value, value + sizeof value - 1, FilterDepth() + 1);
  *end.ptr = '\0';
  // Where the variable cannot be set, the comparison of the files still
  // guards against the filter's own file and its copies.
  platform::SetEnvironmentValue(kDepthVariable, value);
}

bool HoldsFilterMark(const char* name) {
  platform::FileFacts facts = platform::Inspect(name);
  if (!facts.regular) return false;
  platform::File file;
  if (platform::OpenRead(name, file) != platform::kOk) return false;
  // Blocks overlap by the mark's length less one, so a mark across two
  // blocks is found.
  std::size_t keep = 0;
  bool found = false;
  for (;;) {
    std::size_t got = ReadFull(file, gTheirs + keep, kBlock - keep);
    std::string_view seen(reinterpret_cast<const char*>(gTheirs), keep + got);
    if (seen.find(kFilterMark) != std::string_view::npos) {
      found = true;
      break;
    }
    if (keep + got < kBlock) break;
    keep = kFilterMark.size() - 1;
    std::memmove(gTheirs, gTheirs + kBlock - keep, keep);
  }
  platform::Close(file);
  return found;
}
