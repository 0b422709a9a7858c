// SPDX-License-Identifier: MIT
// line_scan_generic.h - the byte scans, written once over the lanes of a path.
//
// The scans look at 64 bytes at a time: one step turns a block of 64 bytes
// into a bit mask of the places that hold a given byte. Each path's file
// (line_scan-portable.cpp, line_scan-sse2.cpp, line_scan-avx2.cpp) gives
// that step as the lanes of its instructions and builds the scans below
// over them; line_scan_choice.cpp picks the path the program runs. Bytes that do
// not fill a block of 64 (the end of a buffer) are looked at one by one.
//
// A path's lanes are a struct of static functions over its `Block` (64
// bytes as its registers or words hold them):
//   Load(from)                  the 64 bytes at `from`
//   Equal(block, c)             the mask of the places that hold `c`
//   Folded(block, c, d)         the mask of the places that hold `c` or `d`, in either letter case
//   Has(block, c)               whether any byte is `c`
//   Splat(c), Is(block, wanted), FoldedIs(block, lower), And, AndNot, Or
//                               byte-wise answers, kept in the block's own form so that several
//                               questions about one block are joined before a single look
//   Mask(block), Any(block)     that look: the mask of the bytes that hold, whether any does
//   NextMarkStarts(from, base, end, marks, ends, plain), PlainBlock(from, base, ends)
//                               a search's pass over the blocks and its question about one
//                               block's line ends (below), each the path's own entry to
//                               them, built for its instructions
// Every scan is made from these alone, so the paths differ in nothing else.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/line_scan.h"

// Internal to the scans: the lane files build them, nothing else calls them.
namespace line_scan {

constexpr std::size_t kBlock = 64;

// One byte of each of up to two marks, for the question put to every block
// of a search: could a line that starts here carry a mark? Asked only of
// the places behind a CR or a LF, where lines start, the question lets few
// places through however the text reads; of a mark's bytes it asks about
// the one least common in text (a sign before a digit, a digit before a
// letter), which lets fewer through still. A letter is asked about in
// either case (with bit 5 set), any other byte as it is.
struct MarkBytes {
  std::size_t place[2] = {0, 0};  // from the line start, counted from 0
  unsigned char byte[2] = {0, 0};
  bool folded[2] = {false, false};  // a letter, compared with bit 5 set
  int count = 1;
};

// How common a byte of a mark is in text, the least common first.
inline int Commonness(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 2;
  if (c >= '0' && c <= '9') return 1;
  return c == ' ' ? 3 : 0;
}

inline MarkBytes BytesOf(const LineMark& first, const LineMark& second) {
  MarkBytes marks;
  const LineMark* both[2] = {&first, &second};
  marks.count = first.at == second.at && first.word == second.word ? 1 : 2;
  for (int i = 0; i < marks.count; ++i) {
    const LineMark& mark = *both[i];
    std::size_t chosen = 0;
    for (std::size_t k = 1; k < mark.word.size(); ++k) {
      const auto byte = static_cast<unsigned char>(mark.word[k]);
      if (Commonness(byte) < Commonness(static_cast<unsigned char>(mark.word[chosen]))) chosen = k;
    }
    const auto byte = static_cast<unsigned char>(mark.word[chosen]);
    marks.place[i] = mark.at - 1 + chosen;
    marks.folded[i] = byte >= 'A' && byte <= 'Z';
    marks.byte[i] = marks.folded[i] ? static_cast<unsigned char>(byte | 0x20) : byte;
  }
  return marks;
}

// The block question of a search, written once over any lanes: the places
// of the block at `base` behind a CR or a LF (and its first byte when it
// is the first block) where a line that started there would hold a mark's
// byte.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Block BytePlaces(const unsigned char* block, const MarkBytes& marks,
                                                               int i) {
  const typename Lanes::Block bytes = Lanes::Load(block + marks.place[i]);
  const typename Lanes::Block wanted = Lanes::Splat(marks.byte[i]);
  return marks.folded[i] ? Lanes::FoldedIs(bytes, wanted) : Lanes::Is(bytes, wanted);
}

template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t MarkStartsIn(const unsigned char* from, std::size_t base,
                                                         const MarkBytes& marks) {
  const unsigned char* block = from + base;
  typename Lanes::Block places = BytePlaces<Lanes>(block, marks, 0);
  if (marks.count == 2) places = Lanes::Or(places, BytePlaces<Lanes>(block, marks, 1));
  if (base == 0) {
    const typename Lanes::Block bytes = Lanes::Load(block);
    const std::uint64_t ends =
        Lanes::Mask(Lanes::Or(Lanes::Is(bytes, Lanes::Splat(kCr)), Lanes::Is(bytes, Lanes::Splat(kLf))));
    return ((ends << 1) | 1) & Lanes::Mask(places);
  }
  // The byte in front of each place, loaded one place earlier.
  const typename Lanes::Block before = Lanes::Load(block - 1);
  const typename Lanes::Block behindEnd =
      Lanes::Or(Lanes::Is(before, Lanes::Splat(kCr)), Lanes::Is(before, Lanes::Splat(kLf)));
  return Lanes::Mask(Lanes::And(behindEnd, places));
}

// Whether a line of the block at `base` (not the first block) ends other
// than with CR LF; the byte behind the block is readable.
template <class Lanes>
[[gnu::always_inline]] inline bool AnyOddEndIn(const unsigned char* from, std::size_t base, LineEnds ends) {
  const typename Lanes::Block block = Lanes::Load(from + base);
  const typename Lanes::Block cr = Lanes::Splat(kCr);
  const typename Lanes::Block lf = Lanes::Splat(kLf);
  typename Lanes::Block odd = Lanes::AndNot(Lanes::Is(block, cr), Lanes::Is(Lanes::Load(from + base + 1), lf));
  if (ends == LineEnds::CrOrLf) {
    odd = Lanes::Or(odd, Lanes::AndNot(Lanes::Is(block, lf), Lanes::Is(Lanes::Load(from + base - 1), cr)));
  }
  return Lanes::Any(odd);
}

inline std::size_t Lowest(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }

template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t LineEndMask(const typename Lanes::Block& block, LineEnds ends) {
  std::uint64_t mask = Lanes::Equal(block, kCr);
  if (ends == LineEnds::CrOrLf) mask |= Lanes::Equal(block, kLf);
  return mask;
}

template <class Lanes>
const unsigned char* FindByteIn(const unsigned char* from, std::size_t size, unsigned char c) {
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    const typename Lanes::Block block = Lanes::Load(from + i);
    if (Lanes::Has(block, c)) return from + i + Lowest(Lanes::Equal(block, c));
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

inline std::size_t Highest(std::uint64_t mask) { return 63 - static_cast<std::size_t>(std::countl_zero(mask)); }

// The line starts of one block of 64 after another, from their masks of
// line ends; the walk begins at a line start.
struct BlockStarts {
  std::uint64_t next = 1;     // the starts of the next block, bit 0 its first byte
  std::uint64_t crCarry = 0;  // bit 0: the byte before the next block is a CR

  // The starts of the block at `at`, whose byte behind it is readable.
  template <class Lanes>
  [[gnu::always_inline]] std::uint64_t Take(const typename Lanes::Block& block, const unsigned char* at,
                                            LineEnds ends) {
    const std::uint64_t cr = Lanes::Equal(block, kCr);
    const std::uint64_t lf = Lanes::Equal(block, kLf);
    // Bit i: byte i + 1 is a LF.
    const std::uint64_t lfBehind = (lf >> 1) | (static_cast<std::uint64_t>(at[kBlock] == kLf) << 63);
    std::uint64_t lineEnds = cr;
    if (ends == LineEnds::CrOrLf) {
      // A LF right behind a CR belongs to that line end.
      lineEnds |= lf & ~((cr << 1) | crCarry);
      crCarry = cr >> 63;
    }
    const std::uint64_t crLf = cr & lfBehind;
    const std::uint64_t single = lineEnds & ~crLf;  // line ends other than CR LF
    const std::uint64_t starts = next | (single << 1) | (crLf << 2);
    next = (single >> 63) | (crLf >> 62);
    return starts;
  }
};

// The line starts inside the block at `base`, made from the bytes around
// it alone (the bytes are a line start at 0): a line starts behind a CR
// that no LF follows, and behind a LF that ends a line.
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t StartsIn(const unsigned char* from, std::size_t base, LineEnds ends) {
  const typename Lanes::Block block = Lanes::Load(from + base);
  const std::uint64_t cr = Lanes::Equal(block, kCr);
  const std::uint64_t lf = Lanes::Equal(block, kLf);
  // The bytes in front of the block, as far as there are any.
  const auto crInFront = static_cast<std::uint64_t>(base >= 1 && from[base - 1] == kCr);
  const auto lfInFront = static_cast<std::uint64_t>(base >= 1 && from[base - 1] == kLf);
  const std::uint64_t crBefore = (cr << 1) | crInFront;
  std::uint64_t lineLf = (lf << 1) | lfInFront;
  if (ends == LineEnds::Cr) {
    // A LF ends a line only as the second byte of a CR LF.
    const auto crTwoInFront = static_cast<std::uint64_t>(base >= 2 && from[base - 2] == kCr);
    lineLf &= (cr << 2) | (crInFront << 1) | crTwoInFront;
  }
  return (base == 0 ? 1 : 0) | lineLf | (crBefore & ~lf);
}

// The line ends of the block at `base` other than CR LF (the byte behind
// the block is readable).
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t OddEndsIn(const unsigned char* from, std::size_t base, LineEnds ends) {
  const typename Lanes::Block block = Lanes::Load(from + base);
  const std::uint64_t cr = Lanes::Equal(block, kCr);
  const typename Lanes::Block behind = Lanes::Load(from + base + 1);
  const std::uint64_t lfBehind = Lanes::Equal(behind, kLf);
  std::uint64_t odd = cr & ~lfBehind;
  if (ends == LineEnds::CrOrLf) {
    const std::uint64_t crBefore = (cr << 1) | static_cast<std::uint64_t>(base != 0 && from[base - 1] == kCr);
    odd |= Lanes::Equal(block, kLf) & ~crBefore;
  }
  return odd;
}

// Whether a line starts at `at` of the bytes from `from` (a line start).
inline bool StartsAt(const unsigned char* from, std::size_t at, LineEnds ends) {
  if (at == 0) return true;
  const unsigned char before = from[at - 1];
  if (before == kLf) return ends == LineEnds::CrOrLf || (at >= 2 && from[at - 2] == kCr);
  return before == kCr && from[at] != kLf;
}

// Whether every line of the block at `base` ends with CR LF (the byte
// behind the block is readable).
template <class Lanes>
[[gnu::always_inline]] inline bool PlainBlockIn(const unsigned char* from, std::size_t base, LineEnds ends) {
  return base == 0 ? OddEndsIn<Lanes>(from, 0, ends) == 0 : !AnyOddEndIn<Lanes>(from, base, ends);
}

// The first block from `base` on (of those that start in front of `end`)
// where a line may carry a mark, or the first block at or behind `end`
// with no places when there is none; `plain` follows the line ends of the
// blocks passed over. Each path has its own entry to it, built for its
// instructions, so that a block never passes between functions built for
// different instructions. It calls nothing, so the compiler keeps the
// spread bytes in registers from block to block: with a call in the loop
// it spread them anew for every block.
struct MarkBlock {
  std::size_t base = 0;
  std::uint64_t places = 0;
};
template <class Lanes>
[[gnu::always_inline]] inline MarkBlock NextMarkStartsIn(const unsigned char* from, std::size_t base, std::size_t end,
                                                         const MarkBytes& marks, LineEnds ends, bool& plain) {
  for (; base < end; base += kBlock) {
    if (const std::uint64_t places = MarkStartsIn<Lanes>(from, base, marks)) return {base, places};
    plain = plain && PlainBlockIn<Lanes>(from, base, ends);
  }
  return {base, 0};
}

// The blocks of 64 that lie whole in the bytes (with the few bytes behind
// them that a mark needs). A block is only asked where a line may start
// with a mark's byte in place and, while every line so far ended with CR
// LF, whether one of its lines ends otherwise; only such places are looked
// at byte by byte. Gives the last line start before the bytes that were
// not looked at, and marks `search` found where a line in the blocks
// carries a mark.
template <class Lanes>
std::size_t PassMarkBlocks(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                           LineEnds ends, bool watchEnds, MarkSearch& search) {
  // Every place a block asks about has room behind it for either mark,
  // and every line end one byte behind it.
  const std::size_t behind =
      std::max({first.at - 1 + first.word.size(), second.at - 1 + second.word.size(), std::size_t{1}});
  const MarkBytes marks = BytesOf(first, second);
  bool plain = watchEnds;  // every line end of the blocks before this one is a CR LF
  // The blocks that start in front of `end` lie whole in the bytes.
  const std::size_t end = size >= kBlock + behind ? size - kBlock - behind + 1 : 0;
  std::size_t base = 0;
  while (base < end) {
    const MarkBlock block = Lanes::NextMarkStarts(from, base, end, marks, ends, plain);
    base = block.base;
    for (std::uint64_t places = block.places; places != 0; places &= places - 1) {
      const std::size_t at = base + Lowest(places);
      if (StartsAt(from, at, ends) && CarriesEither(from + at, size - at, first, second, ends)) {
        const std::uint64_t before = (std::uint64_t{1} << (at - base)) - 1;
        if (!plain || (OddEndsIn<Lanes>(from, base, ends) & before) != 0) search.plain = false;
        search.found = true;
        return at;
      }
    }
    if (block.places != 0) {
      plain = plain && Lanes::PlainBlock(from, base, ends);
      base += kBlock;
    }
  }
  if (!plain) search.plain = false;
  // The last line start at or before the first byte not looked at: that
  // byte itself, or the last start of a block in front of it.
  if (StartsAt(from, base, ends)) return base;
  while (base > 0) {
    base -= kBlock;
    if (const std::uint64_t starts = StartsIn<Lanes>(from, base, ends)) {
      return base + Highest(starts);
    }
  }
  return 0;
}

template <class Lanes>
MarkSearch FindMarkedLineIn(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                            LineEnds ends, bool more, bool watchEnds) {
  const std::size_t reach = std::max(first.at - 1 + first.word.size(), second.at - 1 + second.word.size());
  MarkSearch search{0, false, watchEnds};
  std::size_t line = 0;
  if (first.at >= 1 && second.at >= 1 && !first.word.empty() && !second.word.empty()) {
    line = PassMarkBlocks<Lanes>(from, size, first, second, ends, watchEnds, search);
    if (search.found) {
      search.stop = line;
      return search;
    }
  }
  LineEndCursor<Lanes> cursor(from, size, ends);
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

// The known list's blocks, the same way: only a start that holds the stop
// byte or the word's first letter is looked at. Gives the line start to go
// on from.
template <class Lanes>
std::size_t PassListBlocks(const unsigned char* from, std::size_t size, char stop, std::string_view word, LineEnds ends,
                           ListSearch& search) {
  const auto stopByte = static_cast<unsigned char>(stop);
  const auto letter = static_cast<unsigned char>(word[0]);
  std::size_t line = 0;
  BlockStarts walk;
  std::size_t base = 0;
  for (; base + kBlock + 1 <= size; base += kBlock) {
    const typename Lanes::Block block = Lanes::Load(from + base);
    const std::uint64_t starts = walk.Take<Lanes>(block, from + base, ends);
    std::uint64_t candidates = starts & (Lanes::Equal(block, stopByte) | Lanes::Folded(block, letter, letter));
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t at = base + Lowest(candidates);
      // The stop, or a line whose end is too near the end of the bytes: the
      // walk line by line goes on from here.
      if (from[at] == stopByte || at + word.size() + 1 >= size) return at;
      if (EqualUpper(from + at, word) && IsLineEnd(from[at + word.size()], ends)) search.found = true;
    }
    if (starts != 0) line = base + Highest(starts);
  }
  if (walk.next != 0) line = base + Highest(walk.next);
  return line;
}

template <class Lanes>
ListSearch SkipListLinesIn(const unsigned char* from, std::size_t size, char stop, std::string_view word,
                           LineEnds ends) {
  ListSearch search;
  std::size_t line = word.empty() ? 0 : PassListBlocks<Lanes>(from, size, stop, word, ends, search);
  LineEndCursor<Lanes> cursor(from, size, ends);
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

}  // namespace line_scan
