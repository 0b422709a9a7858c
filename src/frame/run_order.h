// SPDX-License-Identifier: MIT
// run_order.h - the filter's entry: the outgoing step, the compressor, the incoming step.
#pragma once

#include "text/line_text.h"
#include "text/station.h"

inline constexpr int kArgumentCount = 5;

struct Arguments {
  LineText words[kArgumentCount];  // an argument not given is the empty text
  bool cut[kArgumentCount] = {};   // longer than a LineText: its first 255 characters only
};

// The host passes a DOS command tail: arguments are separated by runs of
// characters of code 32 or less, and there is no quoting.
Arguments ParseArguments(int argc, const char* const* argv);

// Starts "TPK-COMP.EXE" from the current directory with the words of `tail`
// and waits for it. Gives the exit status the host would have had from the
// compressor itself: its own where it ran, or the code of why it did not
// start (2 missing, 5 refused, 8 no memory, 11 no program), with a line on
// standard error. The filter's own file, or a copy of it, is never started.
int RunCompressor(std::string_view tail);

// The two command lines that are no host's, each the whole command line:
// "--version" and "--help" (on Windows "/?" too) print their text and
// start nothing (true).
bool AnswerAlone(int argc, const char* const* argv);

// The whole run; returns the exit status of a run that did not stop early:
// the compressor's (RunCompressor).
int RunFilter(const Arguments& arguments);
