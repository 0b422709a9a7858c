// SPDX-License-Identifier: MIT
// line_scan.cpp - what a line carries: a word in capitals, a mark at its place.
//
// Shared by the text files, the message lines and every path of the scans
// (line_scan-*.cpp), which asks them only where a block may hold a mark or
// an entry of the known list.
#include "text/line_scan.h"

bool EqualUpper(const unsigned char* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(bytes[i]) != word[i]) return false;
  }
  return true;
}

bool MarkAt(const unsigned char* line, std::size_t size, const LineMark& mark, LineEnds ends) {
  const std::size_t from = mark.at - 1;
  if (mark.at < 1 || size < from + mark.word.size()) return false;
  // The word first: most lines fail at its first letter. A line end inside
  // it fails the comparison by itself, since no mark holds CR or LF.
  for (std::size_t i = 0; i < mark.word.size(); ++i) {
    if (Upper(line[from + i]) != mark.word[i]) return false;
  }
  for (std::size_t i = 0; i < from; ++i) {
    if (IsLineEnd(line[i], ends)) return false;
  }
  return true;
}

bool HasMark(const LineText& line, const LineMark& mark) {
  // A held line has no line end in it, whichever rule read it.
  return MarkAt(reinterpret_cast<const unsigned char*>(line.chars), line.size, mark, LineEnds::Cr);
}

bool CarriesEither(const unsigned char* line, std::size_t size, const LineMark& first, const LineMark& second,
                   LineEnds ends) {
  return MarkAt(line, size, first, ends) || MarkAt(line, size, second, ends);
}
