// line_scan.cpp - the byte scanning under the text files: line ends, Ctrl-Z, marks.
//
// The scans look at 64 bytes at a time: one step turns a block of 64 bytes
// into a bit mask of the places that hold a given byte. Two builds of that
// step exist, a vector one (16 bytes per instruction, where the processor
// has the instructions and the build knows it) and a portable one (eight
// bytes per word); the scans are written once over either, and the build
// picks the vector one where it has it. Bytes that do not fill a block of
// 64 (the end of a buffer) are looked at one by one.
#include "text/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAGREPLY_VECTOR_SCAN 1
#endif

namespace {

constexpr std::size_t kBlock = 64;

// Eight bytes at a time: the mask has the top bit of every byte of `word`
// that is zero, and only of those.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
// Gathers bit 0 of each of the eight bytes into the top byte, byte 0 first.
constexpr std::uint64_t kGather = 0x0102040810204080ULL;

std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// Eight bytes as a word whose lowest byte is the first one, on any machine.
std::uint64_t LoadLittle(const unsigned char* from) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The portable step: a block as eight words.
struct WordLanes {
  struct Block {
    std::uint64_t words[kBlock / 8];
  };
  static Block Load(const unsigned char* from) {
    Block block;
    for (std::size_t i = 0; i < kBlock / 8; ++i) block.words[i] = LoadLittle(from + 8 * i);
    return block;
  }
  static std::uint64_t Equal(const Block& block, unsigned char c) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock / 8; ++i) {
      std::uint64_t zeros = ZeroBytes(block.words[i] ^ (kOnes * c)) >> 7;
      mask |= ((zeros * kGather) >> 56) << (8 * i);
    }
    return mask;
  }
};

#if defined(TAGREPLY_VECTOR_SCAN)
// The vector step: a block as four registers of 16 bytes.
struct VectorLanes {
  struct Block {
    __m128i parts[4];
  };
  static Block Load(const unsigned char* from) {
    Block block;
    for (std::size_t i = 0; i < 4; ++i) {
      block.parts[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
    }
    return block;
  }
  static std::uint64_t Equal(const Block& block, unsigned char c) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block.parts[i], wanted)));
      mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
  }
};
using BuildLanes = VectorLanes;
#else
using BuildLanes = WordLanes;
#endif

std::size_t Lowest(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }

template <class Lanes>
std::uint64_t LineEndMask(const typename Lanes::Block& block, LineEnds ends) {
  std::uint64_t mask = Lanes::Equal(block, kCr);
  if (ends == LineEnds::CrOrLf) mask |= Lanes::Equal(block, kLf);
  return mask;
}

template <class Lanes>
const unsigned char* FindByteIn(const unsigned char* from, std::size_t size, unsigned char c) {
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    if (std::uint64_t mask = Lanes::Equal(Lanes::Load(from + i), c)) return from + i + Lowest(mask);
  }
  for (; i < size; ++i) {
    if (from[i] == c) return from + i;
  }
  return nullptr;
}

template <class Lanes>
const unsigned char* FindLineEndIn(const unsigned char* from, std::size_t size, LineEnds ends) {
  if (ends == LineEnds::Cr) return FindByteIn<Lanes>(from, size, kCr);
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    if (std::uint64_t mask = LineEndMask<Lanes>(Lanes::Load(from + i), ends)) return from + i + Lowest(mask);
  }
  for (; i < size; ++i) {
    if (IsLineEnd(from[i], ends)) return from + i;
  }
  return nullptr;
}

template <class Lanes>
const unsigned char* FindCtrlZIn(const unsigned char* from, std::size_t size) {
  return FindByteIn<Lanes>(from, size, kCtrlZ);
}

template <class Lanes>
std::size_t PlainPrefixIn(const unsigned char* from, std::size_t size, LineEnds ends) {
  std::size_t i = 0;
  std::uint64_t carry = 0;  // bit 0: the byte before the block is a CR
  for (; i + kBlock <= size; i += kBlock) {
    const typename Lanes::Block block = Lanes::Load(from + i);
    const std::uint64_t cr = Lanes::Equal(block, kCr);
    const std::uint64_t lf = Lanes::Equal(block, kLf);
    const std::uint64_t behindCr = (cr << 1) | carry;
    // The place behind a CR that no LF follows, and a LF that follows no CR.
    const std::uint64_t loneCr = behindCr & ~lf;
    const std::uint64_t bareLf = ends == LineEnds::CrOrLf ? lf & ~behindCr : 0;
    if (const std::uint64_t stop = loneCr | bareLf) {
      const std::size_t at = i + Lowest(stop);
      return (loneCr & (stop & -stop)) != 0 ? at - 1 : at;
    }
    carry = cr >> 63;
  }
  // A CR that ends the last block taken: its LF is looked at below.
  if (carry != 0) --i;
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

bool CarriesEither(const unsigned char* line, std::size_t size, const LineMark& first, const LineMark& second,
                   LineEnds ends) {
  return MarkAt(line, size, first, ends) || MarkAt(line, size, second, ends);
}

// The line ends from a place on, a block of 64 at a time: each block's
// mask is made once, however many lines end in it.
template <class Lanes>
class LineEndCursor {
 public:
  LineEndCursor(const unsigned char* from, std::size_t size, LineEnds ends) : start_(from), size_(size), ends_(ends) {}

  // The first line end at or behind `at`, or null.
  const unsigned char* Next(std::size_t at) {
    while (true) {
      if (at < base_ || at >= base_ + kBlock) {
        if (at + kBlock > size_) return FindLineEndIn<Lanes>(start_ + at, size_ - at, ends_);
        base_ = at;
        mask_ = LineEndMask<Lanes>(Lanes::Load(start_ + at), ends_);
      }
      const std::uint64_t ahead = mask_ & (~std::uint64_t{0} << (at - base_));
      if (ahead != 0) return start_ + base_ + Lowest(ahead);
      at = base_ + kBlock;
    }
  }

 private:
  const unsigned char* start_;
  std::size_t size_;
  LineEnds ends_;
  std::size_t base_ = ~std::size_t{0} / 2;  // no block looked at yet
  std::uint64_t mask_ = 0;
};

template <class Lanes>
MarkSearch FindMarkedLineIn(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                            LineEnds ends, bool more) {
  const std::size_t reach = std::max(first.at - 1 + first.word.size(), second.at - 1 + second.word.size());
  MarkSearch search{0, false, true};
  LineEndCursor<Lanes> cursor(from, size, ends);
  std::size_t line = 0;
  while (line < size) {
    const std::size_t rest = size - line;
    if (rest < reach && more) break;
    if (CarriesEither(from + line, rest, first, second, ends)) {
      search.found = true;
      break;
    }
    const unsigned char* end = cursor.Next(line);
    if (end == nullptr || end + 1 >= from + size) break;
    line = static_cast<std::size_t>(end - from) + 1;
    if (*end == kCr && from[line] == kLf) {
      ++line;
    } else {
      search.plain = false;
    }
  }
  search.stop = line;
  return search;
}

template <class Lanes>
ListSearch SkipListLinesIn(const unsigned char* from, std::size_t size, char stop, std::string_view word,
                           LineEnds ends) {
  ListSearch search;
  LineEndCursor<Lanes> cursor(from, size, ends);
  std::size_t line = 0;
  while (line < size && from[line] != static_cast<unsigned char>(stop)) {
    const unsigned char* end = cursor.Next(line);
    if (end == nullptr || end + 1 >= from + size) break;
    if (static_cast<std::size_t>(end - from) - line == word.size() && EqualUpper(from + line, word)) {
      search.found = true;
    }
    line = static_cast<std::size_t>(end - from) + 1;
    if (*end == kCr && from[line] == kLf) ++line;
  }
  search.stop = line;
  return search;
}

template <class Lanes>
constexpr ScanPath MakePath(const char* name) noexcept {
  return {name,
          FindLineEndIn<Lanes>,
          FindCtrlZIn<Lanes>,
          PlainPrefixIn<Lanes>,
          FindMarkedLineIn<Lanes>,
          SkipListLinesIn<Lanes>};
}

}  // namespace

const ScanPath& PortableScan() {
  static constexpr ScanPath portable = MakePath<WordLanes>("portable");
  return portable;
}

const ScanPath* VectorScan() {
#if defined(TAGREPLY_VECTOR_SCAN)
  static constexpr ScanPath vector = MakePath<VectorLanes>("vector");
  return &vector;
#else
  return nullptr;
#endif
}

bool EqualUpper(const unsigned char* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(bytes[i]) != word[i]) return false;
  }
  return true;
}

const unsigned char* FindLineEnd(const unsigned char* from, std::size_t size, LineEnds ends) {
  return FindLineEndIn<BuildLanes>(from, size, ends);
}

const unsigned char* FindCtrlZ(const unsigned char* from, std::size_t size) {
  return FindCtrlZIn<BuildLanes>(from, size);
}

std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends) {
  return PlainPrefixIn<BuildLanes>(from, size, ends);
}

MarkSearch FindMarkedLine(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                          LineEnds ends, bool more) {
  return FindMarkedLineIn<BuildLanes>(from, size, first, second, ends, more);
}

ListSearch SkipListLines(const unsigned char* from, std::size_t size, char stop, std::string_view word, LineEnds ends) {
  return SkipListLinesIn<BuildLanes>(from, size, stop, word, ends);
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
