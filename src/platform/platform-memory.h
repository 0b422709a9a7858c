// SPDX-License-Identifier: MIT
// platform-memory.h - control of the in-memory platform, for the fuzz targets and the tests.
//
// platform-memory.cpp implements every call of platform.h over a small file
// system held in fixed static tables: a station folder with a handful of
// files and folders, standard input and output, a clock and a compressor
// that only records how it was called. Nothing reaches the real disk, so a
// test can build a station, run the filter on it many thousand times a
// second, and look at every file afterwards.
//
// The file system behaves as the POSIX one does for everything the filter
// relies on: open files keep their content when their name is removed or
// replaced, Replace is one atomic step, appending writes at the end, a
// folder cannot be opened as a file, a name in a missing folder is
// kPathNotFound. It adds two knobs a real disk has but a test cannot set:
// the free space left (a write beyond it stores what fits, then fails with
// kDiskFull, as a full disk does) and the most bytes one Read delivers (as
// a pipe or a slow device does).
//
// platform::Exit does not end the process: it jumps back to the RunUntilExit
// that started the run, which returns the exit status. That is safe because
// everything the filter keeps is plain static records without destructors,
// and every run opens afresh what it uses; handles left open by a run that
// stopped early are void after the next Reset.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace platform::memory {

inline constexpr std::size_t kFileCapacity = std::size_t{256} * 1024;  // bytes in one file
inline constexpr std::size_t kNameCapacity = 255;                      // characters in one name

// An empty station folder, no standard input, nothing printed yet, the clock
// at 24/12/1995 18:30:05, all the space of the tables free, Read unlimited.
void Reset();

// Puts a file, creating the folders on its path; false when the tables
// are full or the name is not one the file system can hold.
bool PutFile(std::string_view name, std::string_view bytes);
bool PutFolder(std::string_view name);
// The content of a file, empty when there is none.
std::string_view FileContent(std::string_view name);
bool FileExists(std::string_view name);
// The names in the folder, in no particular order; index from 0 up until
// it gives the empty view.
std::string_view NameAt(std::size_t index);

void SetStandardInput(std::string_view bytes);
// How often the run opened standard input since SetStandardInput.
int StandardInputOpens();
// What the program wrote to standard output (the first kFileCapacity bytes).
std::string_view StandardOutput();
// What it wrote to standard error (the first 4096 bytes).
std::string_view StandardError();
// Bytes that writes may still add to the file system in all.
void SetFreeSpace(std::size_t bytes);
// The most bytes one Read gives; 0 for no limit.
void SetReadLimit(std::size_t bytes);
// Where the index-th (from 0) of the first 64 writes into files since
// Reset ended (PutFile's aside): the offset behind its last byte; false
// past them. A WriteTwo is one write.
bool StoreEnd(std::size_t index, std::uint64_t& end);

// The compressor runs: how often, and the command tail of the last one.
int ProgramRuns();
std::string_view LastProgramTail();
// How the next compressor runs end (from Reset: they run, with status 0).
// One that is not started is not counted.
void SetProgramEnd(const ProgramEnd& end);
// The run's own environment, which EnvironmentValue reads (from Reset:
// empty), and the value of a variable that SetEnvironmentValue handed on
// to the programs the run starts (empty when none was).
void SetEnvironment(std::string_view name, std::string_view value);
std::string_view HandedOn(std::string_view name);
// The file of the station's that RunningProgramName names (from Reset:
// none, so the running program's file is not known). The current folder
// is "/station".
void SetRunningProgram(std::string_view name);

// The contents a name held when Replace moved them onto it or Remove took
// them away, since the Reset: a hash (FNV-1a, 64 bits) of the bytes, oldest
// first; index until it gives 0. A rewrite of the configuration or the
// work file of a run shows here though it leaves no trace in the folder.
std::uint64_t LoggedContent(std::string_view name, std::size_t index);
std::uint64_t ContentHash(std::string_view bytes);

// Runs `body` (a function returning the exit status) until it returns or
// calls platform::Exit; gives the status either way.
std::jmp_buf& ExitTarget();
void ArmExit(bool armed);
int ExitStatus();

template <typename Body>
int RunUntilExit(Body&& body) {
  if (setjmp(ExitTarget()) != 0) {  // NOLINT(cert-err52-cpp): see Exit in platform-memory.cpp
    ArmExit(false);
    return ExitStatus();
  }
  ArmExit(true);
  int status = body();
  ArmExit(false);
  return status;
}

}  // namespace platform::memory
