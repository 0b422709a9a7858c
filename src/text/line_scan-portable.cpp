// SPDX-License-Identifier: MIT
// line_scan-portable.cpp - the byte scans' portable path: a block of 64 bytes as eight words.
//
// Plain integer instructions only, so every build and every processor has
// this path.
#include "text/line_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/line_scan_generic.h"

namespace line_scan {
namespace {

// Eight bytes at a time: the mask has the top bit of every byte of `word`
// that is zero, and only of those.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
// Gathers bit 0 of each of the eight bytes into the top byte, byte 0 first.
constexpr std::uint64_t kGather = 0x0102040810204080ULL;

[[gnu::always_inline]] inline std::uint64_t ZeroBytes(std::uint64_t word) {
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// Eight bytes as a word whose lowest byte is the first one, on any machine.
[[gnu::always_inline]] inline std::uint64_t LoadLittle(const unsigned char* from) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The portable step: a block as eight words, counted here so that
// cppcheck, which takes no block size from the header, sees every word set.
constexpr std::size_t kWords = 8;
static_assert(kWords * 8 == kBlock);

struct WordLanes {
  struct Block {
    std::uint64_t words[kWords];
  };
  [[gnu::always_inline]] static Block Load(const unsigned char* from) {
    Block block;
    for (std::size_t i = 0; i < kWords; ++i) block.words[i] = LoadLittle(from + 8 * i);
    return block;
  }
  [[gnu::always_inline]] static std::uint64_t Equal(const Block& block, unsigned char c) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      std::uint64_t zeros = ZeroBytes(block.words[i] ^ (kOnes * c)) >> 7;
      mask |= ((zeros * kGather) >> 56) << (8 * i);
    }
    return mask;
  }
  // Whether any byte is `c`.
  [[gnu::always_inline]] static bool Has(const Block& block, unsigned char c) {
    std::uint64_t zeros = 0;
    for (const std::uint64_t word : block.words) zeros |= ZeroBytes(word ^ (kOnes * c));
    return zeros != 0;
  }
  // Byte-wise answers, kept in the block's own form (the top bit of each
  // byte that holds), so that several questions about one block are
  // joined before a single look at the result.
  [[gnu::always_inline]] static Block Splat(unsigned char c) {
    Block block;
    for (std::uint64_t& word : block.words) word = kOnes * c;
    return block;
  }
  // The bytes that, with bit 5 set, are `lower` (a byte that has bit 5).
  [[gnu::always_inline]] static Block FoldedIs(const Block& block, const Block& lower) {
    Block is;
    for (std::size_t i = 0; i < kWords; ++i) {
      is.words[i] = ZeroBytes((block.words[i] | (kOnes * 0x20)) ^ lower.words[i]);
    }
    return is;
  }
  [[gnu::always_inline]] static Block Is(const Block& block, const Block& wanted) {
    Block is;
    for (std::size_t i = 0; i < kWords; ++i) is.words[i] = ZeroBytes(block.words[i] ^ wanted.words[i]);
    return is;
  }
  [[gnu::always_inline]] static Block And(const Block& a, const Block& b) {
    Block both;
    for (std::size_t i = 0; i < kWords; ++i) both.words[i] = a.words[i] & b.words[i];
    return both;
  }
  [[gnu::always_inline]] static Block AndNot(const Block& a, const Block& b) {
    Block only;
    for (std::size_t i = 0; i < kWords; ++i) only.words[i] = a.words[i] & ~b.words[i];
    return only;
  }
  [[gnu::always_inline]] static Block Or(const Block& a, const Block& b) {
    Block either;
    for (std::size_t i = 0; i < kWords; ++i) either.words[i] = a.words[i] | b.words[i];
    return either;
  }
  [[gnu::always_inline]] static std::uint64_t Mask(const Block& block) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWords; ++i) mask |= ((((block.words[i] >> 7) & kOnes) * kGather) >> 56) << (8 * i);
    return mask;
  }
  [[gnu::always_inline]] static bool Any(const Block& block) {
    std::uint64_t any = 0;
    for (const std::uint64_t word : block.words) any |= word;
    return any != 0;
  }
  static MarkBlock NextMarkStarts(const unsigned char* from, std::size_t base, std::size_t end, const MarkBytes& marks,
                                  LineEnds ends, bool& plain) {
    return NextMarkStartsIn<WordLanes>(from, base, end, marks, ends, plain);
  }
  static bool PlainBlock(const unsigned char* from, std::size_t base, LineEnds ends) {
    return PlainBlockIn<WordLanes>(from, base, ends);
  }
  // The places whose byte, with bit 5 set, is `c` or `d` with bit 5 set:
  // every letter in either case, and a few other bytes beside.
  [[gnu::always_inline]] static std::uint64_t Folded(const Block& block, unsigned char c, unsigned char d) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      const std::uint64_t word = block.words[i] | (kOnes * 0x20);
      std::uint64_t zeros = (ZeroBytes(word ^ (kOnes * (c | 0x20))) | ZeroBytes(word ^ (kOnes * (d | 0x20)))) >> 7;
      mask |= ((zeros * kGather) >> 56) << (8 * i);
    }
    return mask;
  }
};

}  // namespace
}  // namespace line_scan

const ScanPath& PortableScan() {
  static constexpr ScanPath portable = line_scan::MakePath<line_scan::WordLanes>("portable");
  return portable;
}
