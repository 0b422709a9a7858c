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
