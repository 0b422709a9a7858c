// fatal.h - the fatal-error rule: the file operations either succeed or stop the program.
//
// A failure ends the run with "Runtime error NNN at XXXX:XXXX." on standard
// output and the code as exit status; the location printed is that of the
// calling line, which every operation takes as its last argument.
#pragma once

#include <source_location>

#include "platform/platform.h"

using Site = std::source_location;

// Writes "Runtime error NNN at XXXX:XXXX." and ends with status `code`.
[[noreturn]] void Fatal(platform::Status code, Site site = Site::current());
// Fatal unless `status` is success.
void Check(platform::Status status, Site site);
// The location printed for a call site.
void FormatLocation(const Site& site, char (&out)[10]);
