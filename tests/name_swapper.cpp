// SPDX-License-Identifier: MIT
// name_swapper.cpp - another user of a shared station folder, racing the
// host's runs: exchanges each NAME with its DECOY (a symbolic link or a
// FIFO of the swapper's own) and back again, in a tight loop, until it is
// sent SIGTERM. Each exchange is atomic (renameat2 with RENAME_EXCHANGE),
// so at every moment one of the two names is the station's file and the
// other the decoy; between rounds both stand where they began. Prints the
// number of exchanges that took place, so that a race that never happened
// is not taken for one the program won.
//
// usage: name_swapper WINDOW_US NAME DECOY [NAME DECOY]...
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> gStop{false};

void OnTerm(int) { gStop = true; }

void Spin(std::chrono::microseconds window) {
  auto until = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < until) {
  }
}

bool Exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fputs("usage: name_swapper WINDOW_US NAME DECOY [NAME DECOY]...\n", stderr);
    return 2;
  }
  std::signal(SIGTERM, OnTerm);
  const std::chrono::microseconds window{std::atoll(argv[1])};
  unsigned long long exchanges = 0;
  while (!gStop) {
    for (int i = 2; i + 1 < argc; i += 2) {
      if (!Exchange(argv[i], argv[i + 1])) continue;
      ++exchanges;
      Spin(window);
      // Back at once: a name the run has since removed or renamed stays
      // as the run left it.
      if (Exchange(argv[i], argv[i + 1])) ++exchanges;
      Spin(window);
    }
  }
  std::printf("%llu\n", exchanges);
  return 0;
}
