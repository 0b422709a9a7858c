// SPDX-License-Identifier: MIT
// line_text.h - the held text values: line texts, file names and the text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A text of at most 255 eight-bit characters: every value the program holds
// and examines (settings, list entries, call signs, arguments) is one.
inline constexpr std::size_t kLineTextCapacity = 255;

struct LineText {
  std::uint8_t size = 0;
  char chars[kLineTextCapacity];  // only the first `size` bytes are ever read
};

LineText MakeText(std::string_view text);  // keeps the first 255 characters
std::string_view View(const LineText& text);
void Append(LineText& text, std::string_view more);  // cut at 255 as well
// Adds `more` behind the `size` bytes held in `chars` (room for
// `capacity`) and gives the new size; what does not fit is left out. For
// the longer texts that are built in a buffer of their own: the run log's
// line, a fatal error's words, the note of an acknowledgement, the station
// check's report.
std::size_t AppendWithin(char* chars, std::size_t capacity, std::size_t size, std::string_view more);
bool operator==(const LineText& left, const LineText& right);
bool operator==(const LineText& left, std::string_view right);
// The text from character position `from` (counted from 1) on.
LineText From(const LineText& text, std::size_t from);
// The text from byte offset `at` (counted from 0) on; empty past its end.
// Unlike substr it cannot throw: the program links no exception support,
// which would take heap memory at every start.
std::string_view TextFrom(std::string_view text, std::size_t at);
// Character at position `at` (counted from 1), or -1 beyond the text.
int CharAt(const LineText& text, std::size_t at);

// A text as a file name for the system; a NUL byte inside it ends the name.
struct FileName {
  char chars[kLineTextCapacity + 1] = {};
};
FileName ToFileName(const LineText& text);

// A C0 control character or DEL: what a line of the host's may not hold.
bool IsControl(char c);
bool HoldsControl(std::string_view text);

// Letters a to z become A to Z; every other byte stays, those above 127 too.
LineText UpperText(const LineText& text);
// Signed 32-bit number, decimal or "$" hexadecimal; 0 for anything else.
std::int32_t StrToLong(const LineText& text);
// Whether `text`, behind blanks and tabs, begins as a number StrToLong
// reads (a sign, then a decimal digit or "$" and a hexadecimal one), or
// holds nothing else: what a message number's setting may hold. Text
// behind the number still makes StrToLong give 0.
bool BeginsAsNumber(const LineText& text);
// The digits of a number, lowest first: decimal, or hexadecimal in either
// case. Their count is the base.
inline constexpr std::string_view kDecimalDigits = "0123456789";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::size_t kMostDigits = 20;  // of a 64-bit number in decimal
// Writes `number` to `out` in `digits`: exactly `width` of its lowest digits
// (up to kMostDigits), with zeros in front; or, for a width of 0, as many as
// it needs. Returns how many it wrote.
std::size_t WriteDigits(char* out, std::uint64_t number, std::size_t width = 0,
                        std::string_view digits = kDecimalDigits);
// Decimal, without leading zeros.
LineText Decimal(std::uint16_t number);
// Decimal, at least two digits: 7 gives 07, 1995 gives 1995.
LineText TwoDigits(std::uint16_t number);
