// SPDX-License-Identifier: MIT
// primitives.cpp - the cost of the file-system calls that bound a small run.
//
//   bench_primitives RUNS
//   bench_primitives RUNS MESSAGE
//
// In the current folder, times each call on its own, RUNS times, and prints
// one line per call: "NAME MEDIAN_NS FASTEST_NS SLOWEST_NS". Whatever a trial needs around the
// call (making and removing its files, bringing them to the disk first)
// happens outside the clock, so each figure is the call alone:
//
//   new-file-sync        a new file of 2 KiB written and brought to the disk
//   small-sync           an existing empty file given 11 bytes and brought there
//   folder-sync          the folder brought to the disk after a name was made
//                        (whose file was brought there already)
//   rename-over          a file renamed over another of 2 KiB, both on the disk
//                        (the other one's blocks are freed)
//   cut-line             those 11 bytes cut away again (their block is freed)
//   renamed-folder-sync  the folder brought to the disk after that rename in it
//   rename-into          a file renamed over one of 2 KiB in a folder below
//   idle-file-sync       new-file-sync after 3 ms without a write to the disk, as
//                        a run's first write comes after its start-up
//
// With MESSAGE (a long message in the current folder), what passing over
// it costs, each on a fresh copy of it made outside the clock, as every
// run of the benchmark finds its message freshly restored:
//
//   read-pass            read through a buffer of 64 KiB, each block looked
//                        at for a byte (the filter's reading)
//   mapped-pass          mapped in windows of 512 KiB, each window looked at
//                        for a byte and unmapped once passed
//   search-pass          read as in read-pass, each block searched as mode
//                        "D" searches a decoded message: for a Ctrl-Z, then
//                        for a line with "/ACK" or "FROM:" (the program's
//                        own scans)
//   copy                 copied to a new file by the kernel (what cp does)
//   replace-freeing      a small file renamed over it (its pages freed, as
//                        when a new text takes a message's place)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text/line_scan.h"

namespace {

constexpr int kMostRuns = 101;
constexpr int kCalls = 8;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool Check(bool ok, const char* what) {
  if (!ok) std::perror(what);
  return ok;
}

bool MakeFile(const char* name, std::size_t size) {
  static char bytes[2048];
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!Check(fd >= 0, name)) return false;
  bool ok = write(fd, bytes, size) == static_cast<ssize_t>(size) && fsync(fd) == 0;
  return Check(close(fd) == 0 && ok, name);
}

bool SyncFolder(const char* name = ".") {
  int dir = open(name, O_RDONLY | O_DIRECTORY);
  bool ok = dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  return Check(ok, name);
}

// A message in a folder of its own takes the place of another there.
bool RenameInto(std::int64_t& took) {
  if (!MakeFile("P-SUB/P-MSG.TMP", 2048) || !MakeFile("P-WORK.TMP", 2048)) return false;
  if (!SyncFolder("P-SUB") || !SyncFolder()) return false;
  std::int64_t start = NowNs();
  if (!Check(rename("P-WORK.TMP", "P-SUB/P-MSG.TMP") == 0, "rename")) return false;
  took = NowNs() - start;
  return Check(unlink("P-SUB/P-MSG.TMP") == 0, "unlink") && SyncFolder("P-SUB") && SyncFolder();
}

// One trial of each call; false when a call failed.
bool Trial(std::int64_t (&took)[kCalls]) {
  std::int64_t start = NowNs();
  if (!MakeFile("P-NEW.TMP", 2048)) return false;
  took[0] = NowNs() - start;

  if (!SyncFolder() || !MakeFile("P-SMALL.TMP", 0) || !SyncFolder()) return false;
  int fd = open("P-SMALL.TMP", O_WRONLY);
  if (!Check(fd >= 0, "P-SMALL.TMP")) return false;
  start = NowNs();
  bool ok = write(fd, "00101.MSG\r\n", 11) == 11 && fsync(fd) == 0;
  took[1] = NowNs() - start;
  if (!Check(ok, "P-SMALL.TMP")) return false;
  start = NowNs();
  ok = ftruncate(fd, 0) == 0;
  took[4] = NowNs() - start;
  if (!Check(close(fd) == 0 && ok, "P-SMALL.TMP")) return false;

  if (!MakeFile("P-NAME.TMP", 2048)) return false;
  start = NowNs();
  if (!SyncFolder()) return false;
  took[2] = NowNs() - start;

  if (!SyncFolder()) return false;
  start = NowNs();
  if (!Check(rename("P-NEW.TMP", "P-NAME.TMP") == 0, "rename")) return false;
  took[3] = NowNs() - start;
  start = NowNs();
  if (!SyncFolder()) return false;
  took[5] = NowNs() - start;
  if (!Check(unlink("P-NAME.TMP") == 0 && unlink("P-SMALL.TMP") == 0, "unlink") || !SyncFolder()) return false;
  if (!RenameInto(took[6])) return false;

  usleep(3000);
  start = NowNs();
  if (!MakeFile("P-IDLE.TMP", 2048)) return false;
  took[7] = NowNs() - start;
  return Check(unlink("P-IDLE.TMP") == 0, "unlink") && SyncFolder();
}

// ---- Passing over a long message ----

constexpr int kMessageCalls = 5;
constexpr const char* kFresh = "P-FRESH.MSG";
volatile std::size_t gSeen = 0;  // keeps the looks from being left out

// A fresh copy of `message`, made by the kernel.
bool CopyTo(const char* message, const char* to) {
  int from = open(message, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = from >= 0 && out >= 0;
  while (ok) {
    ssize_t moved = copy_file_range(from, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (moved == 0) break;
    ok = moved > 0;
  }
  if (from >= 0) close(from);
  if (out >= 0) ok = close(out) == 0 && ok;
  return Check(ok, to);
}

bool ReadPass(const char* name) {
  static unsigned char buffer[64 * 1024];
  int fd = open(name, O_RDONLY);
  if (!Check(fd >= 0, name)) return false;
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    gSeen = gSeen + (std::memchr(buffer, 26, static_cast<std::size_t>(got)) != nullptr ? 1 : 0);
  }
  close(fd);
  return Check(got == 0, name);
}

bool SearchPass(const char* name) {
  static unsigned char buffer[64 * 1024];
  const LineMark ack{1, "/ACK"};
  const LineMark from{1, "FROM:"};
  int fd = open(name, O_RDONLY);
  if (!Check(fd >= 0, name)) return false;
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    auto size = static_cast<std::size_t>(got);
    if (const unsigned char* stop = FindCtrlZ(buffer, size)) size = static_cast<std::size_t>(stop - buffer);
    const MarkSearch search = FindMarkedLine(buffer, size, ack, from, LineEnds::Cr, true, false);
    gSeen = gSeen + search.stop + (search.found ? 1 : 0);
  }
  close(fd);
  return Check(got == 0, name);
}

bool MappedPass(const char* name) {
  constexpr std::size_t kWindow = 512 * 1024;
  int fd = open(name, O_RDONLY);
  struct stat info {};
  if (!Check(fd >= 0 && fstat(fd, &info) == 0, name)) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  for (std::size_t at = 0; at < size; at += kWindow) {
    const std::size_t length = std::min(kWindow, size - at);
    void* window = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(at));
    if (!Check(window != MAP_FAILED, "mmap")) return false;
    gSeen = gSeen + (std::memchr(window, 26, length) != nullptr ? 1 : 0);
    munmap(window, length);
  }
  close(fd);
  return true;
}

bool MessageTrial(const char* message, std::int64_t (&took)[kMessageCalls]) {
  bool (*passes[])(const char*) = {ReadPass, MappedPass, SearchPass};
  for (int pass = 0; pass < 3; ++pass) {
    if (!CopyTo(message, kFresh)) return false;
    std::int64_t start = NowNs();
    if (!passes[pass](kFresh)) return false;
    took[pass] = NowNs() - start;
    if (!Check(unlink(kFresh) == 0, "unlink")) return false;
  }
  std::int64_t start = NowNs();
  if (!CopyTo(message, kFresh)) return false;
  took[3] = NowNs() - start;
  if (!MakeFile("P-NEW.TMP", 2048)) return false;
  start = NowNs();
  if (!Check(rename("P-NEW.TMP", kFresh) == 0, "rename")) return false;
  took[4] = NowNs() - start;
  return Check(unlink(kFresh) == 0, "unlink");
}

int MessageCalls(int runs, const char* message) {
  static std::int64_t times[kMessageCalls][kMostRuns];
  for (int run = 0; run < runs; ++run) {
    std::int64_t took[kMessageCalls] = {};
    if (!MessageTrial(message, took)) return 1;
    for (int call = 0; call < kMessageCalls; ++call) times[call][run] = took[call];
  }
  const char* names[kMessageCalls] = {"read-pass", "mapped-pass", "search-pass", "copy", "replace-freeing"};
  for (int call = 0; call < kMessageCalls; ++call) {
    std::sort(times[call], times[call] + runs);
    std::printf("%s %lld %lld %lld\n", names[call], static_cast<long long>(times[call][runs / 2]),
                static_cast<long long>(times[call][0]), static_cast<long long>(times[call][runs - 1]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc == 2 || argc == 3 ? std::atoi(argv[1]) : 0;
  if (runs < 1 || runs > kMostRuns) {
    std::fputs("usage: bench_primitives RUNS [MESSAGE] (RUNS 1 to 101)\n", stderr);
    return 2;
  }
  if (argc == 3) return MessageCalls(runs, argv[2]);
  if (mkdir("P-SUB", 0755) != 0 && errno != EEXIST) {
    std::perror("P-SUB");
    return 1;
  }
  static std::int64_t times[kCalls][kMostRuns];
  for (int run = 0; run < runs; ++run) {
    std::int64_t took[kCalls] = {};
    if (!Trial(took)) return 1;
    for (int call = 0; call < kCalls; ++call) times[call][run] = took[call];
  }
  const char* names[kCalls] = {"new-file-sync", "small-sync",          "folder-sync", "rename-over",
                               "cut-line",      "renamed-folder-sync", "rename-into", "idle-file-sync"};
  for (int call = 0; call < kCalls; ++call) {
    std::sort(times[call], times[call] + runs);
    std::printf("%s %lld %lld %lld\n", names[call], static_cast<long long>(times[call][runs / 2]),
                static_cast<long long>(times[call][0]), static_cast<long long>(times[call][runs - 1]));
  }
  return 0;
}
