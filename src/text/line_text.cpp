// SPDX-License-Identifier: MIT
// line_text.cpp - the held text values: line texts, file names and the text helpers.
#include "text/line_text.h"

#include <algorithm>
#include <cstring>

LineText MakeText(std::string_view text) {
  LineText made;
  Append(made, text);
  return made;
}

std::string_view View(const LineText& text) { return {text.chars, text.size}; }

// Text beyond kLineTextCapacity is dropped without a sign to the caller, so a caller that must
// notice a cut has to compare sizes itself.
void Append(LineText& text, std::string_view more) {
  text.size = static_cast<std::uint8_t>(AppendWithin(text.chars, kLineTextCapacity, text.size, more));
}

// Returns the new size and writes no terminator. The size must not exceed the capacity, or the
// unsigned subtraction wraps and the bound is lost.
std::size_t AppendWithin(char* chars, std::size_t capacity, std::size_t size, std::string_view more) {
  std::size_t kept = std::min(capacity - size, more.size());
  // An empty view may point nowhere (the rest of a send line that ends at
  // its "@"), and memcpy must never be given that.
  if (kept == 0) return size;
  std::memcpy(chars + size, more.data(), kept);
  return size + kept;
}

bool operator==(const LineText& left, const LineText& right) { return View(left) == View(right); }
bool operator==(const LineText& left, std::string_view right) { return View(left) == right; }

// Places count from 1 here: from 3, "ABCD" gives "CD". Place 0 or one past the end gives an empty
// text.
LineText From(const LineText& text, std::size_t from) {
  if (from < 1 || from > text.size) return {};
  return MakeText(View(text).substr(from - 1));
}

// Places count from 0 here, unlike in From, and the result points into the caller's characters,
// which must outlive it.
std::string_view TextFrom(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  return {text.data() + at, text.size() - at};
}

int CharAt(const LineText& text, std::size_t at) {
  if (at < 1 || at > text.size) return -1;
  // Without the cast, a byte of 255 could come out as -1 where char is signed and pass for "no
  // such place".
  return static_cast<unsigned char>(text.chars[at - 1]);
}

FileName ToFileName(const LineText& text) {
  FileName name;
  std::memcpy(name.chars, text.chars, text.size);
  name.chars[text.size] = '\0';
  return name;
}

bool IsControl(char c) {
  // Where char is signed, bytes from 128 up would be negative and count as controls.
  auto byte = static_cast<unsigned char>(c);
  return byte < ' ' || byte == 127;
}

bool HoldsControl(std::string_view text) {
  for (char c : text) {
    if (IsControl(c)) return true;
  }
  return false;
}

LineText UpperText(const LineText& text) {
  LineText upper = text;
  for (std::size_t i = 0; i < upper.size; ++i) {
    char& c = upper.chars[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Malformed or out-of-range text gives 0, just as a written "0" does; one bad character behind
// good digits is enough.
std::int32_t StrToLong(const LineText& text) {
  std::string_view rest = View(text);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  if (rest.empty()) return 0;
  // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  const std::uint64_t limit = hex ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
  const int base = hex ? 16 : 10;
  std::uint64_t value = 0;
  for (char c : rest) {
    int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return 0;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow 64 bits.
    if (value > limit) return 0;
  }
  // A hexadecimal value is a two's-complement bit pattern ($FFFFFFFF is -1).
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = static_cast<std::uint32_t>(0U - bits);
  return static_cast<std::int32_t>(bits);
}

// Looks at the beginning only: "12x" passes here, though StrToLong gives 0 for it. Blank text
// passes too, but a sign alone does not.
bool BeginsAsNumber(const LineText& text) {
  std::string_view rest = View(text);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty()) return true;
  if (rest.front() == '+' || rest.front() == '-') rest.remove_prefix(1);
  if (rest.size() > 1 && rest.front() == '$') return HexValue(rest[1]) >= 0;
  return !rest.empty() && rest.front() >= '0' && rest.front() <= '9';
}

// The count of digit characters is the base. Width 0 writes as many digits as needed; any other
// width writes exactly that many, padding or dropping high digits, so 1234 at width 2 gives "34".
std::size_t WriteDigits(char* out, std::uint64_t number, std::size_t width, std::string_view digits) {
  if (width > kMostDigits) width = kMostDigits;
  char lowestFirst[kMostDigits];
  std::size_t count = 0;
  // The body runs before the test so that zero still yields one digit.
  do {
    lowestFirst[count++] = digits[number % digits.size()];
    number /= digits.size();
  } while (width == 0 ? number != 0 : count < width);
  for (std::size_t i = 0; i < count; ++i) out[i] = lowestFirst[count - 1 - i];
  return count;
}

LineText Decimal(std::uint16_t number) {
  LineText text;
  text.size = WriteDigits(text.chars, number);
  return text;
}

LineText TwoDigits(std::uint16_t number) {
  LineText text;
  // A fixed width of 2 would cut 123 to "23", so only numbers below 10 are padded: 7 gives "07".
  text.size = WriteDigits(text.chars, number, number < 10 ? 2 : 0);
  return text;
}
