// line_scan.cpp - the byte scanning under the text files: line ends, Ctrl-Z, marks.
#include "text/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// A file the operator edits ends its lines with CR LF or with LF alone.
// Both searches stay within a window, so that in a file of LF lines the
// search for a CR does not run to the end of the buffer on every line.
constexpr std::size_t kLineEndWindow = 256;

// Lines of a configuration are mostly short call signs: a look at the
// first words finds their end sooner than two searches would.
constexpr std::size_t kShortLine = 32;

// Eight bytes at a time: the mask has the top bit of every byte of `word`
// that is zero, and only of those.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

std::uint64_t Load(const unsigned char* from) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  return word;
}

}  // namespace

bool EqualUpper(const unsigned char* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(bytes[i]) != word[i]) return false;
  }
  return true;
}

const unsigned char* FindLineEnd(const unsigned char* from, std::size_t size, LineEnds ends) {
  if (ends == LineEnds::Cr) return static_cast<const unsigned char*>(std::memchr(from, kCr, size));
  const std::size_t near = std::min(size, kShortLine);
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    for (; i + 8 <= near; i += 8) {
      std::uint64_t word = Load(from + i);
      std::uint64_t ends8 = ZeroBytes(word ^ (kOnes * kCr)) | ZeroBytes(word ^ (kOnes * kLf));
      if (ends8 != 0) return from + i + static_cast<std::size_t>(std::countr_zero(ends8)) / 8;
    }
  }
  for (; i < near; ++i) {
    if (from[i] == kCr || from[i] == kLf) return from + i;
  }
  for (std::size_t done = near; done < size; done += kLineEndWindow) {
    std::size_t window = std::min(kLineEndWindow, size - done);
    const auto* cr = static_cast<const unsigned char*>(std::memchr(from + done, kCr, window));
    std::size_t before = cr != nullptr ? static_cast<std::size_t>(cr - (from + done)) : window;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(from + done, kLf, before));
    if (lf != nullptr) return lf;
    if (cr != nullptr) return cr;
  }
  return nullptr;
}

const unsigned char* FindCtrlZ(const unsigned char* from, std::size_t size) {
  return static_cast<const unsigned char*>(std::memchr(from, kCtrlZ, size));
}

std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends) {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    std::uint64_t carry = 0;  // the top bit of byte 0: the byte before the word is a CR
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = Load(from + i);
      std::uint64_t cr = ZeroBytes(word ^ (kOnes * kCr));
      std::uint64_t lf = ZeroBytes(word ^ (kOnes * kLf));
      std::uint64_t behindCr = (cr << 8) | carry;
      bool plain = (behindCr & ~lf) == 0 && (ends == LineEnds::Cr || (lf & ~behindCr) == 0);
      if (!plain) break;
      carry = cr >> 56;
    }
    // A CR that ends the last word taken: its LF is looked at below.
    if (carry != 0) --i;
  }
  while (i < size) {
    if (from[i] == kCr) {
      if (i + 1 < size && from[i + 1] == kLf) {
        i += 2;
        continue;
      }
      break;
    }
    if (from[i] == kLf && ends == LineEnds::CrOrLf) break;
    ++i;
  }
  return i;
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
