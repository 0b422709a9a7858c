// SPDX-License-Identifier: MIT
// run_log.h - the station's opt-in run log "TAGREPLY.LOG": one line per run.
//
// When the station folder holds a file "TAGREPLY.LOG", every run of the
// filter appends one line to it: the local date and time, the arguments,
// and what the run did and why, in parts separated by "; ". The operator
// switches it on by creating the file and off by removing it. The log never
// changes what a run does: a log that cannot be written is skipped, and the
// line goes out in one write, so runs that end together do not interleave.
#pragma once

#include <initializer_list>
#include <string_view>

#include "text/station.h"

// Begins the run's line with the arguments as given; notes before it, and
// in programs that never begin one, go nowhere. Also has a fatal stop
// finish the line with its error.
void LogStart(std::string_view arguments);
// Begins a new part of the line with these words.
void LogNote(std::initializer_list<std::string_view> words);
// Goes on with the current part.
void LogMore(std::initializer_list<std::string_view> words);
// Appends the line to the log, if the station has one; then nothing more
// is noted until the next LogStart.
void LogFinish();
// One line for the operator on standard error, "tagreply: warning: " and
// the words: what the host cannot see but the run did without (a logo it
// refused). Never changes what the run does.
void WarnOperator(std::initializer_list<std::string_view> words);
// The line as it stands, without date, time and line end (for the tests).
std::string_view LogLine();
