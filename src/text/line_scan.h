// SPDX-License-Identifier: MIT
// line_scan.h - the byte scanning under the text files: line ends, Ctrl-Z, marks.
//
// These look at bytes where they lie in a buffer and never read beyond the
// size they are given; the text files decide what the bytes mean.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/line_text.h"

inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;
inline constexpr unsigned char kCtrlZ = 26;

enum class LineEnds {
  Cr,      // messages, written by the host: a bare LF is an ordinary character
  CrOrLf,  // files the operator edits: a bare LF ends a line too
};

inline bool IsLineEnd(unsigned char c, LineEnds ends) { return c == kCr || (c == kLf && ends == LineEnds::CrOrLf); }
inline char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// Whether the `word.size()` bytes at `bytes`, uppercased, are `word` (in capitals).
bool EqualUpper(const unsigned char* bytes, std::string_view word);

// The first line end within `size` bytes, or null.
const unsigned char* FindLineEnd(const unsigned char* from, std::size_t size, LineEnds ends);
// The first Ctrl-Z within `size` bytes, or null.
const unsigned char* FindCtrlZ(const unsigned char* from, std::size_t size);

// How many bytes from `from` on a copy can take as they are: up to the
// first CR that no LF follows (within `size`), or in a hand-written file
// the first LF that follows no CR.
std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends);

// A word that a line carries at a fixed place, in any letter case: the
// marks by which the filter knows a line ("/ACK" from position 1, "GO_7+"
// from position 2, ...).
struct LineMark {
  std::size_t at;         // counted from 1
  std::string_view word;  // in capitals
};
// Whether the line that starts at `line` (with `size` bytes readable)
// carries `mark`; a line too short to have it does not.
bool MarkAt(const unsigned char* line, std::size_t size, const LineMark& mark, LineEnds ends);
bool HasMark(const LineText& line, const LineMark& mark);
// Whether that line carries either mark.
bool CarriesEither(const unsigned char* line, std::size_t size, const LineMark& first, const LineMark& second,
                   LineEnds ends);

// Where a search through whole lines stopped, counted from its start.
struct MarkSearch {
  std::size_t stop = 0;  // the start of the line it stopped in front of
  bool found = false;    // that line carries a mark
  bool plain = true;     // every line passed over ended with CR LF (false when not watched)
};
// Passes over the lines from `from` (a line start, `size` bytes readable)
// until one carries `first` or `second`, or a line does not end inside the
// bytes, or, while `more` bytes may follow, lies too near their end to show
// a mark. Whether the lines end in CR LF is looked at only when `watchEnds`
// (a copy needs it, a search does not).
MarkSearch FindMarkedLine(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                          LineEnds ends, bool more, bool watchEnds);

// Where a pass over list lines stopped, counted from its start.
struct ListSearch {
  std::size_t stop = 0;  // the start of the line it stopped in front of
  bool found = false;    // a line passed over is, uppercased, `word`
};
// Passes over the lines from `from` (a line start, `size` bytes readable)
// up to one that starts with `stop` or one that does not end inside the
// bytes with a byte behind its end: the known list, read in place.
ListSearch SkipListLines(const unsigned char* from, std::size_t size, char stop, std::string_view word, LineEnds ends);

// The scans above in each of their paths, one file each (line_scan-*.cpp):
// the program runs the widest one that the build and the processor have
// (line_scan_choice.cpp chooses it), the tests run every one.
struct ScanPath {
  const char* name;
  const unsigned char* (*findLineEnd)(const unsigned char*, std::size_t, LineEnds);
  const unsigned char* (*findCtrlZ)(const unsigned char*, std::size_t);
  std::size_t (*plainPrefix)(const unsigned char*, std::size_t, LineEnds);
  MarkSearch (*findMarkedLine)(const unsigned char*, std::size_t, const LineMark&, const LineMark&, LineEnds, bool,
                               bool);
  ListSearch (*skipListLines)(const unsigned char*, std::size_t, char, std::string_view, LineEnds);
};
const ScanPath& PortableScan();
// The one that looks at 16 bytes at a time, or null in a build without it.
const ScanPath* VectorScan();
// The one that looks at 32 bytes at a time, or null where the build or the
// processor lacks it.
const ScanPath* WideScan();
// The one the program runs: the widest there is, chosen once.
const ScanPath& ChosenScan();
