// SPDX-License-Identifier: MIT
// config_lines.cpp - where each line of "TAGREPLY.CFG" stands, for the findings that name it.
#include "check/config_lines.h"

#include "config/config_file.h"

namespace {

// The configuration's reader counts no lines, so a file of its own counts
// the line ends in front of the reader's position, as the reader ends its
// lines: at CR, at LF, at CR LF as one, up to a Ctrl-Z.
struct LineCounter {
  platform::File file;
  std::uint64_t at = 0;
  long ends = 0;
  bool pendingCr = false;
  bool stopped = false;
  unsigned char last = 0;
  unsigned char bytes[4096];
};
LineCounter gLines;

void CountTo(std::uint64_t to) {
  while (gLines.at < to && !gLines.stopped) {
    std::size_t want =
        to - gLines.at < sizeof gLines.bytes ? static_cast<std::size_t>(to - gLines.at) : sizeof gLines.bytes;
    std::size_t got = 0;
    if (platform::ReadAt(gLines.file, gLines.at, gLines.bytes, want, got) != platform::kOk || got == 0) return;
    for (std::size_t i = 0; i < got && !gLines.stopped; ++i) {
      unsigned char c = gLines.bytes[i];
      gLines.stopped = c == kCtrlZ;
      if (gLines.stopped) break;
      bool secondOfPair = gLines.pendingCr && c == '\n';
      gLines.pendingCr = c == '\r';
      if (!secondOfPair && (c == '\r' || c == '\n')) ++gLines.ends;
      gLines.last = c;
    }
    gLines.at += got;
  }
}

}  // namespace

void StartCounting() {
  if (gLines.file.value != platform::kNoFile) platform::Close(gLines.file);
  platform::File file;
  static_cast<void>(platform::OpenRead(kConfigName, file));
  gLines.file = file;
  gLines.at = 0;
  gLines.ends = 0;
  gLines.pendingCr = gLines.stopped = false;
  gLines.last = 0;
}

void StopCounting() {
  if (gLines.file.value != platform::kNoFile) platform::Close(gLines.file);
}

long LineOfLastRead() {
  const TextReader& config = Config();
  CountTo(config.offset + config.position);
  bool ended = gLines.last == '\r' || gLines.last == '\n';
  return ended ? gLines.ends : gLines.ends + 1;
}
