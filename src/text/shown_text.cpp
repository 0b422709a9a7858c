// SPDX-License-Identifier: MIT
// shown_text.cpp - a text from a station file or a message, in the form that is safe to show a sysop.
#include "text/shown_text.h"

namespace {

bool IsHidden(unsigned char byte) { return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F); }

// The length of a line or paragraph separator at the start of `text`, or 0.
std::size_t SeparatorAt(std::string_view text) {
  if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2 || static_cast<unsigned char>(text[1]) != 0x80) {
    return 0;
  }
  auto last = static_cast<unsigned char>(text[2]);
  return last == 0xA8 || last == 0xA9 ? 3 : 0;
}

}  // namespace

std::size_t AppendShown(char* out, std::size_t capacity, std::size_t size, std::string_view text, char standIn) {
  std::size_t at = 0;
  while (at < text.size() && size < capacity) {
    std::size_t separator = SeparatorAt(text.substr(at));
    if (separator > 0) {
      out[size++] = standIn;
      at += separator;
      continue;
    }
    char c = text[at++];
    out[size++] = IsHidden(static_cast<unsigned char>(c)) ? standIn : c;
  }
  return size;
}
