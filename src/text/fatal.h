// fatal.h - the fatal-error rule: the file operations either succeed or stop the program.
//
// A failure ends the run with "Runtime error NNN at XXXX:XXXX." on standard
// output and the code as exit status; the location printed is that of the
// calling line, which every operation takes as its last argument.
#pragma once

#include <cstdint>
#include <source_location>

#include "platform/platform.h"

using Site = std::source_location;

// Writes "Runtime error NNN at XXXX:XXXX." and ends with status `code`.
[[noreturn]] void Fatal(platform::Status code, Site site = Site::current());
// An append that a fatal failure takes back: from the call until KeepOnFatal,
// the fatal-error path cuts `file` to `size` (the size it had when it was
// opened) and brings the cut to stable storage, so that a run that stops
// leaves no half and no whole text of its own behind for a retry to repeat.
// When the cut itself fails, the code shown is still the original failure's.
void TakeBackOnFatal(platform::File file, std::uint64_t size);
void KeepOnFatal();
// Fatal unless `status` is success.
void Check(platform::Status status, Site site);
// The location printed for a call site.
void FormatLocation(const Site& site, char (&out)[10]);
