// SPDX-License-Identifier: MIT
// fatal.h - the fatal-error rule: the file operations either succeed or stop the program.
//
// A failure ends the run with "Runtime error NNN at XXXX:XXXX." on standard
// output and the code as exit status; the location printed is that of the
// calling line, which every operation takes as its last argument. Beside
// it, for the station's operator, one line on standard error names the
// code, what the program was doing with which file, and the system's own
// reason, in words that say what is wrong: "tagreply: error 003 (path not
// found) opening out/ACKS.IMP: no such folder".
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/platform.h"

using Site = std::source_location;

// What a failed operation was doing, and with which files.
struct Doing {
  const char* action = nullptr;  // "opening", "reading", ...; none: only the code is named
  const char* file = nullptr;    // the file's name as the program used it
  const char* other = nullptr;   // the second file of a copy or a replacement
  const char* joint = " to ";    // what stands between the two
  const char* why = nullptr;     // the program's own reason, where the system gave none
};

// Writes "Runtime error NNN at XXXX:XXXX.", the line on standard error, and
// ends with status `code`.
[[noreturn]] void Fatal(platform::Status code, const Doing& doing, Site site = Site::current());
[[noreturn]] void Fatal(platform::Status code, Site site = Site::current());
// An append that a fatal failure takes back: from the call until KeepOnFatal,
// the fatal-error path cuts `file` to `size` (the size it had when it was
// opened) and brings the cut to stable storage, so that a run that stops
// leaves no half and no whole text of its own behind for a retry to repeat.
// When the cut itself fails, the code shown is still the original failure's.
void TakeBackOnFatal(platform::File file, std::uint64_t size);
void KeepOnFatal();
// Fatal unless `status` is success.
void Check(platform::Status status, const Doing& doing, Site site);
void Check(platform::Status status, Site site);

// The checked calls: each does its platform call or stops the run with the
// fatal-error line for the calling line, naming the file as `named.file`
// and, unless `named.action` says otherwise, the call's own action.
struct Named {
  const char* file = nullptr;
  const char* action = nullptr;
};
void XRemove(const char* name, Site site = Site::current());                                        // removing
void XSync(platform::File file, Named named, Site site = Site::current());                          // writing
void XSyncFolderOf(const char* path, Named named, Site site = Site::current());                     // writing
void XClose(platform::File& file, Named named, Site site = Site::current());                        // closing
void XSeekTo(platform::File file, std::uint64_t offset, Named named, Site site = Site::current());  // writing
void XTruncate(platform::File file, std::uint64_t size, Named named, Site site = Site::current());  // writing
// All of `size` bytes, else the disk is full.
void XWrite(platform::File file, const char* data, std::size_t size, Named named,
            Site site = Site::current());  // writing
// Gives the number of bytes read.
std::size_t XReadAt(platform::File file, std::uint64_t offset, void* out, std::size_t capacity, Named named,
                    Site site = Site::current());                                                        // reading
void XStamp(platform::File file, platform::FileStamp& stamp, Named named, Site site = Site::current());  // reading
void XSize(platform::File file, std::uint64_t& size, Named named, Site site = Site::current());          // reading
void XCopyAccess(const char* from, platform::File to, Named named, Site site = Site::current());         // writing
void XReplace(const char* from, const char* to, Site site = Site::current());  // replacing `to` with `from`
// The location printed for a call site.
void FormatLocation(const Site& site, char (&out)[10]);

// What a code means, in the words of the manual page: "file not found".
std::string_view CodeMeaning(platform::Status code);
// What is wrong where the system gave no words of its own for the code:
// "no such folder".
std::string_view CodeReason(platform::Status code);
// "error 002 (file not found) opening TAGREPLY.CFG: no such file or
// folder"; cut to fit `capacity`, ended with a NUL. Gives the length.
std::size_t DescribeFailure(platform::Status code, const Doing& doing, char* out, std::size_t capacity);
// The name in front of the line on standard error; "tagreply" unless set.
void SetProgramName(const char* name);
// Called on the way out, after the lines are written: the run log's turn.
using FatalHook = void (*)(platform::Status code, const Doing& doing);
void SetFatalHook(FatalHook hook);
