// SPDX-License-Identifier: MIT
// value_kinds.cpp - what a value of the configuration looks like, and what stands behind it.
#include "check/value_kinds.h"

#include "address/packet_address.h"
#include "check/check_report.h"
#include "platform/platform_check.h"

namespace {

// Takes only capitals and digits, so callers pass upper-cased text. At least one digit is
// required: "AB1C" passes, "HELLO" does not. Digits alone pass too, which is why KindOf tries
// IsNumber first.
bool IsCallSign(std::string_view text) {
  if (text.empty() || text.size() > kCallCapacity) return false;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c < 'A' || c > 'Z') {
      return false;
    }
  }
  return digit;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  // A sign or "$" with nothing after it is no number: "-$1F" passes, "+" and "$" fail.
  if (text.empty()) return false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && letter)) return false;
  }
  return true;
}

Kind KindOf(const LineText& value) {
  LineText upper = UpperText(value);
  std::string_view text = View(upper);
  if (text.empty()) return Kind::Empty;
  if (text == "A" || text == "M") return Kind::ListMode;
  if (IsNumber(text)) return Kind::Number;
  // These keywords have neither a digit nor a dot, so the tests below would make them Other.
  if (text == "NOLOGO" || text == "NOACK") return Kind::FileName;
  if (IsCallSign(text)) return Kind::Call;
  if (text.find('.') != std::string_view::npos && text.find(' ') == std::string_view::npos) return Kind::FileName;
  return Kind::Other;
}

std::string_view KindWords(Kind kind) {
  switch (kind) {
    case Kind::Number:
      return "a message number";
    case Kind::ListMode:
      return "a list mode";
    case Kind::Call:
      return "a call sign";
    case Kind::FileName:
      return "a file name";
    default:
      return "something else";
  }
}

Tail TailOf(std::string_view value, bool name) {
  Tail tail;
  tail.keep = value.size();
  // Starts at 1 because a "#" opens a comment only after a blank: "AB#1" stays whole. The first
  // such "#" ends the search.
  for (std::size_t i = 1; i < value.size() && !tail.comment; ++i) {
    if (value[i] != '#' || !IsBlank(value[i - 1])) continue;
    std::size_t start = i;
    while (start > 0 && IsBlank(value[start - 1])) --start;
    // Only blanks stand before the "#", so there is no value to keep and no comment is recorded.
    if (start == 0) break;
    tail.keep = start;
    tail.blanks = i - start;
    tail.comment = true;
  }
  if (!tail.comment && (!name || platform::NamesKeepTrailingBlanks())) {
    std::size_t end = value.find_last_not_of(" \t");
    // A value of blanks alone keeps its full size and reports no tail.
    if (end != std::string_view::npos) {
      tail.keep = end + 1;
      tail.blanks = value.size() - end - 1;
    }
  }
  if (!tail.Found()) return tail;
  // For "AB1C  # x" the "#" is at 6 and the blanks start at 4, so keep is 4, blanks is 2 and the
  // words read "2 blanks and a comment".
  Number count(static_cast<long long>(tail.blanks));
  std::size_t& size = tail.wordsSize;
  size = AppendWithin(tail.words, sizeof tail.words, 0, tail.blanks == 1 ? "a" : count.View());
  size = AppendWithin(tail.words, sizeof tail.words, size, tail.blanks == 1 ? " blank" : " blanks");
  if (tail.comment) size = AppendWithin(tail.words, sizeof tail.words, size, " and a comment");
  return tail;
}
