// SPDX-License-Identifier: MIT
// value_kinds.h - what a value of the configuration looks like, and what stands behind it.
//
// The check tells a setting that moved to another's place by what its
// value looks like, and a name or call with blanks or a comment behind it,
// which the filter takes whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/line_text.h"

// The texts StrToLong reads as a number: blanks, a sign, then decimal
// digits or "$" and hexadecimal ones, to the end. Anything else counts as 0.
bool IsNumber(std::string_view text);

enum class Kind { Number, ListMode, Call, FileName, Empty, Other };
Kind KindOf(const LineText& value);
std::string_view KindWords(Kind kind);

// Blanks behind a value, or blanks and a comment ("# ..."): the filter
// takes a setting's and a known entry's whole line, so they are part of
// the name or the call.
struct Tail {
  std::size_t keep = 0;  // the value without them
  std::size_t blanks = 0;
  bool comment = false;
  char words[40] = {};  // "4 blanks and a comment"
  std::size_t wordsSize = 0;
  [[nodiscard]] bool Found() const { return blanks > 0; }
  [[nodiscard]] std::string_view Words() const { return {words, wordsSize}; }
  [[nodiscard]] std::string_view Remedy() const {
    return comment       ? "put the comment on a line of its own above the setting"
           : blanks == 1 ? "remove the blank"
                         : "remove the blanks";
  }
};

// `name`: the value is a file name, whose trailing blanks a system that
// drops them (Windows) never sees.
Tail TailOf(std::string_view value, bool name);
