// SPDX-License-Identifier: MIT
// copy_sync.cpp - the disk baseline: copies a file to a new one and brings the copy to stable storage.
//
//   bench_copy_sync FROM TO
//
// does what `cp FROM TO` does (the kernel's own copy where it has one,
// else reads and writes) and then an fsync of TO: the least a program that
// leaves a file safely on the disk has to do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool CopyByHand(int from, int to) {
  static char buffer[128 * 1024];
  while (true) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_copy_sync FROM TO\n", stderr);
    return 2;
  }
  int from = open(argv[1], O_RDONLY | O_CLOEXEC);
  int to = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (from < 0 || to < 0) {
    std::perror("bench_copy_sync");
    return 1;
  }
  bool copied = true;
  bool byHand = false;
  while (true) {
    ssize_t moved = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (moved == 0) break;
    if (moved < 0) {
      byHand = true;
      break;
    }
  }
  if (byHand) copied = CopyByHand(from, to);
  if (!copied || fsync(to) != 0 || close(to) != 0) {
    std::perror("bench_copy_sync");
    return 1;
  }
  close(from);
  return 0;
}
