// SPDX-License-Identifier: MIT
// measure.cpp - runs one command and reports its wall time and peak memory.
//
//   bench_measure [--steady] PROGRAM [ARGUMENTS...]
//
// prints "WALL_NS PEAK_RSS_KIB STATUS" on one line. The command's standard
// output goes to /dev/null, so that `cat` of a message costs what reading it
// costs. Opening /dev/null happens before the clock starts.
//
// The command is started with posix_spawn, which shares this helper's memory
// until the exec: the peak figure of any command is at least this helper's
// own resident size, so the benchmark shows it beside the empty program.
//
// With --steady the command runs on the processor this helper runs on, with
// its addresses not randomised; the benchmark reads peak memory from such
// runs only and its times from the others, which run as a station runs
// them. The kernel adds up its per-processor counts of resident pages only
// now and then, and the stack's and heap's places change which pages a run
// touches: either moves the peak figure of one and the same run by up to
// 128 KiB from one start to the next, more than the growth the benchmark
// looks for. Pinned and fixed, a run gives the same figure every time.
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/personality.h>
#endif
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const bool steady = argc > 1 && std::strcmp(argv[1], "--steady") == 0;
  if (steady) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: bench_measure [--steady] PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sink, STDOUT_FILENO);

#if defined(__linux__)
  // Both are inherited by the command and by what it runs in turn.
  if (int here = steady ? sched_getcpu() : -1; here >= 0) {
    personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(here), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
#endif
  std::int64_t start = NowNs();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  std::int64_t wall = NowNs() - start;

  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%lld %ld %d\n", static_cast<long long>(wall), usage.ru_maxrss, code);
  return 0;
}
