// SPDX-License-Identifier: MIT
// own_program.h - whether the compressor's file is the filter itself, and the mark a filter's compressor runs with.
//
// A filter copied or linked over "TPK-COMP.EXE" would start itself again
// and again, each run waiting for the next, until the system runs out of
// processes. Two guards stop it at the first step: the filter never starts
// a program file that is its own file or holds the same bytes, and every
// program it starts runs with a variable in its environment that tells a
// filter started so (a copy of another version, or one behind a wrapper)
// that it was, so that it starts nothing either.
#pragma once

#include <string_view>

inline constexpr const char* kDepthVariable = "TAGREPLY_DEPTH";

// A sentence of the filter's help text that no compressor holds; every
// version of the filter carries it, so the station check knows the filter
// by it whatever its version.
inline constexpr std::string_view kFilterMark = "in place of its message compressor TPK-COMP.EXE";

enum class Sameness { Other, SameFile, SameContent };

// What the program file `name` is to the running program: its very file
// (the same volume and index), a copy (the same bytes), or another file,
// also where either cannot be read.
Sameness CompareWithRunningProgram(const char* name);

// How many filters stand above this run: 0 for a run the host started.
long FilterDepth();
// Marks the environment of the programs this run starts with its own
// depth plus one.
void MarkChildDepth();

// Whether the program file `name` holds kFilterMark: a filter of any
// version. Read whole; false where it cannot be read.
bool HoldsFilterMark(const char* name);
