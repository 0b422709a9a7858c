// SPDX-License-Identifier: MIT
// line_scan.cpp - the byte scanning under the text files: line ends, Ctrl-Z, marks.
//
// The scans look at 64 bytes at a time: one step turns a block of 64 bytes
// into a bit mask of the places that hold a given byte. Three builds of
// that step exist: a portable one (eight bytes per word), a vector one (16
// bytes per instruction, where the build targets a processor that has them)
// and a wide one (32 bytes per instruction, on x86-64 processors that have
// them, which the program asks the processor about once). The scans are
// written once over any of them; the program takes the widest the build and
// the processor allow. Bytes that do not fill a block of 64 (the end of a
// buffer) are looked at one by one.
#include "text/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAGREPLY_VECTOR_SCAN 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAGREPLY_WIDE_SCAN 1
#if !defined(__clang__)
// The wide blocks pass between functions built for the wider instructions
// only; the note about their calling convention concerns no caller here.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#endif

namespace {

constexpr std::size_t kBlock = 64;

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

// The first three letters of up to two marks, as plain bytes (with bit 5
// set), for the question put to every block of a search: could a line that
// starts in it carry a mark? A shorter mark asks about its last letter again.
struct MarkLetters {
  static constexpr int kLetters = 3;
  std::size_t at[2] = {0, 0};  // from the line start, counted from 0
  std::size_t offset[2][kLetters] = {};
  unsigned char letter[2][kLetters] = {};
  int count = 1;
  bool together = false;  // two marks whose letters stand at the same places
};

// The block questions of a search, written once over any step. Each step
// has its own entry to them, built for its instructions, so that a block
// never passes between functions built for different instructions.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::Block LetterPlaces(const unsigned char* block, const MarkLetters& marks,
                                                                 int i) {
  const unsigned char* place = block + marks.at[i];
  typename Lanes::Block is = Lanes::FoldedIs(Lanes::Load(place), Lanes::Splat(marks.letter[i][0]));
  for (int k = 1; k < MarkLetters::kLetters; ++k) {
    is = Lanes::And(is, Lanes::FoldedIs(Lanes::Load(place + marks.offset[i][k]), Lanes::Splat(marks.letter[i][k])));
  }
  return is;
}

template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t LettersMaskIn(const unsigned char* block, const MarkLetters& marks) {
  if (marks.together) {
    // Each place is loaded once and asked about both marks' letters.
    const typename Lanes::Block bit5 = Lanes::Splat(0x20);
    const unsigned char* place = block + marks.at[0];
    const typename Lanes::Block folded = Lanes::Or(Lanes::Load(place), bit5);
    typename Lanes::Block one = Lanes::Is(folded, Lanes::Splat(marks.letter[0][0]));
    typename Lanes::Block other = Lanes::Is(folded, Lanes::Splat(marks.letter[1][0]));
    for (int k = 1; k < MarkLetters::kLetters; ++k) {
      const typename Lanes::Block next = Lanes::Or(Lanes::Load(place + k), bit5);
      one = Lanes::And(one, Lanes::Is(next, Lanes::Splat(marks.letter[0][k])));
      other = Lanes::And(other, Lanes::Is(next, Lanes::Splat(marks.letter[1][k])));
    }
    return Lanes::Mask(Lanes::Or(one, other));
  }
  std::uint64_t mask = Lanes::Mask(LetterPlaces<Lanes>(block, marks, 0));
  if (marks.count == 2) mask |= Lanes::Mask(LetterPlaces<Lanes>(block, marks, 1));
  return mask;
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

// The portable step: a block as eight words.
struct WordLanes {
  struct Block {
    std::uint64_t words[kBlock / 8];
  };
  [[gnu::always_inline]] static Block Load(const unsigned char* from) {
    Block block;
    for (std::size_t i = 0; i < kBlock / 8; ++i) block.words[i] = LoadLittle(from + 8 * i);
    return block;
  }
  [[gnu::always_inline]] static std::uint64_t Equal(const Block& block, unsigned char c) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock / 8; ++i) {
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
    for (std::size_t i = 0; i < kBlock / 8; ++i) {
      is.words[i] = ZeroBytes((block.words[i] | (kOnes * 0x20)) ^ lower.words[i]);
    }
    return is;
  }
  [[gnu::always_inline]] static Block Is(const Block& block, const Block& wanted) {
    Block is;
    for (std::size_t i = 0; i < kBlock / 8; ++i) is.words[i] = ZeroBytes(block.words[i] ^ wanted.words[i]);
    return is;
  }
  [[gnu::always_inline]] static Block And(const Block& a, const Block& b) {
    Block both;
    for (std::size_t i = 0; i < kBlock / 8; ++i) both.words[i] = a.words[i] & b.words[i];
    return both;
  }
  [[gnu::always_inline]] static Block AndNot(const Block& a, const Block& b) {
    Block only;
    for (std::size_t i = 0; i < kBlock / 8; ++i) only.words[i] = a.words[i] & ~b.words[i];
    return only;
  }
  [[gnu::always_inline]] static Block Or(const Block& a, const Block& b) {
    Block either;
    for (std::size_t i = 0; i < kBlock / 8; ++i) either.words[i] = a.words[i] | b.words[i];
    return either;
  }
  [[gnu::always_inline]] static std::uint64_t Mask(const Block& block) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock / 8; ++i) mask |= ((((block.words[i] >> 7) & kOnes) * kGather) >> 56) << (8 * i);
    return mask;
  }
  [[gnu::always_inline]] static bool Any(const Block& block) {
    std::uint64_t any = 0;
    for (const std::uint64_t word : block.words) any |= word;
    return any != 0;
  }
  static std::uint64_t LettersMask(const unsigned char* block, const MarkLetters& marks) {
    return LettersMaskIn<WordLanes>(block, marks);
  }
  static bool AnyOddEnd(const unsigned char* from, std::size_t base, LineEnds ends) {
    return AnyOddEndIn<WordLanes>(from, base, ends);
  }
  // The places whose byte, with bit 5 set, is `c` or `d` with bit 5 set:
  // every letter in either case, and a few other bytes beside.
  [[gnu::always_inline]] static std::uint64_t Folded(const Block& block, unsigned char c, unsigned char d) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock / 8; ++i) {
      const std::uint64_t word = block.words[i] | (kOnes * 0x20);
      std::uint64_t zeros = (ZeroBytes(word ^ (kOnes * (c | 0x20))) | ZeroBytes(word ^ (kOnes * (d | 0x20)))) >> 7;
      mask |= ((zeros * kGather) >> 56) << (8 * i);
    }
    return mask;
  }
};

#if defined(TAGREPLY_VECTOR_SCAN)
// The vector step: a block as four registers of 16 bytes.
struct VectorLanes {
  struct Block {
    __m128i a, b, c, d;
  };
  [[gnu::always_inline]] static Block Load(const unsigned char* from) {
    const auto* at = reinterpret_cast<const __m128i*>(from);
    return {_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)};
  }
  [[gnu::always_inline]] static std::uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d) {
    const auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
                                                (static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16));
    const auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(c)) |
                                                 (static_cast<std::uint32_t>(_mm_movemask_epi8(d)) << 16));
    return low | (high << 32);
  }
  [[gnu::always_inline]] static std::uint64_t Equal(const Block& block, unsigned char c) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    return Bits(_mm_cmpeq_epi8(block.a, wanted), _mm_cmpeq_epi8(block.b, wanted), _mm_cmpeq_epi8(block.c, wanted),
                _mm_cmpeq_epi8(block.d, wanted));
  }
  [[gnu::always_inline]] static Block Splat(unsigned char c) {
    const __m128i all = _mm_set1_epi8(static_cast<char>(c));
    return {all, all, all, all};
  }
  [[gnu::always_inline]] static Block FoldedIs(const Block& block, const Block& lower) {
    const __m128i bit5 = _mm_set1_epi8(0x20);
    return {_mm_cmpeq_epi8(_mm_or_si128(block.a, bit5), lower.a), _mm_cmpeq_epi8(_mm_or_si128(block.b, bit5), lower.b),
            _mm_cmpeq_epi8(_mm_or_si128(block.c, bit5), lower.c), _mm_cmpeq_epi8(_mm_or_si128(block.d, bit5), lower.d)};
  }
  [[gnu::always_inline]] static Block Is(const Block& block, const Block& wanted) {
    return {_mm_cmpeq_epi8(block.a, wanted.a), _mm_cmpeq_epi8(block.b, wanted.b), _mm_cmpeq_epi8(block.c, wanted.c),
            _mm_cmpeq_epi8(block.d, wanted.d)};
  }
  [[gnu::always_inline]] static Block And(const Block& x, const Block& y) {
    return {_mm_and_si128(x.a, y.a), _mm_and_si128(x.b, y.b), _mm_and_si128(x.c, y.c), _mm_and_si128(x.d, y.d)};
  }
  [[gnu::always_inline]] static Block AndNot(const Block& x, const Block& y) {
    return {_mm_andnot_si128(y.a, x.a), _mm_andnot_si128(y.b, x.b), _mm_andnot_si128(y.c, x.c),
            _mm_andnot_si128(y.d, x.d)};
  }
  [[gnu::always_inline]] static Block Or(const Block& x, const Block& y) {
    return {_mm_or_si128(x.a, y.a), _mm_or_si128(x.b, y.b), _mm_or_si128(x.c, y.c), _mm_or_si128(x.d, y.d)};
  }
  [[gnu::always_inline]] static std::uint64_t Mask(const Block& block) {
    return Bits(block.a, block.b, block.c, block.d);
  }
  [[gnu::always_inline]] static bool Any(const Block& block) {
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(block.a, block.b), _mm_or_si128(block.c, block.d))) != 0;
  }
  static std::uint64_t LettersMask(const unsigned char* block, const MarkLetters& marks) {
    return LettersMaskIn<VectorLanes>(block, marks);
  }
  static bool AnyOddEnd(const unsigned char* from, std::size_t base, LineEnds ends) {
    return AnyOddEndIn<VectorLanes>(from, base, ends);
  }
  [[gnu::always_inline]] static bool Has(const Block& block, unsigned char c) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block.a, wanted), _mm_cmpeq_epi8(block.b, wanted)),
                                     _mm_or_si128(_mm_cmpeq_epi8(block.c, wanted), _mm_cmpeq_epi8(block.d, wanted)));
    return _mm_movemask_epi8(any) != 0;
  }
  [[gnu::always_inline]] static std::uint64_t Folded(const Block& block, unsigned char c, unsigned char d) {
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i one = _mm_set1_epi8(static_cast<char>(c | 0x20));
    const __m128i other = _mm_set1_epi8(static_cast<char>(d | 0x20));
    auto either = [&](__m128i part) {
      const __m128i folded = _mm_or_si128(part, bit5);
      return _mm_or_si128(_mm_cmpeq_epi8(folded, one), _mm_cmpeq_epi8(folded, other));
    };
    return Bits(either(block.a), either(block.b), either(block.c), either(block.d));
  }
};
using BuildLanes = VectorLanes;

#if defined(TAGREPLY_WIDE_SCAN)
// The wide step: a block as two registers of 32 bytes. Its functions are
// built for those instructions; the scans over it are made whole inside
// functions built the same way (below), so that no other code uses them.
struct WideLanes {
  struct Block {
    __m256i low, high;
  };
  [[gnu::target("avx2")]] static Block Load(const unsigned char* from) {
    const auto* at = reinterpret_cast<const __m256i*>(from);
    return {_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)};
  }
  [[gnu::target("avx2")]] static std::uint64_t Bits(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
  }
  [[gnu::target("avx2")]] static std::uint64_t Equal(const Block& block, unsigned char c) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(c));
    return Bits(_mm256_cmpeq_epi8(block.low, wanted), _mm256_cmpeq_epi8(block.high, wanted));
  }
  [[gnu::target("avx2")]] static Block Splat(unsigned char c) {
    const __m256i all = _mm256_set1_epi8(static_cast<char>(c));
    return {all, all};
  }
  [[gnu::target("avx2")]] static Block FoldedIs(const Block& block, const Block& lower) {
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    return {_mm256_cmpeq_epi8(_mm256_or_si256(block.low, bit5), lower.low),
            _mm256_cmpeq_epi8(_mm256_or_si256(block.high, bit5), lower.high)};
  }
  [[gnu::target("avx2")]] static Block Is(const Block& block, const Block& wanted) {
    return {_mm256_cmpeq_epi8(block.low, wanted.low), _mm256_cmpeq_epi8(block.high, wanted.high)};
  }
  [[gnu::target("avx2")]] static Block And(const Block& x, const Block& y) {
    return {_mm256_and_si256(x.low, y.low), _mm256_and_si256(x.high, y.high)};
  }
  [[gnu::target("avx2")]] static Block AndNot(const Block& x, const Block& y) {
    return {_mm256_andnot_si256(y.low, x.low), _mm256_andnot_si256(y.high, x.high)};
  }
  [[gnu::target("avx2")]] static Block Or(const Block& x, const Block& y) {
    return {_mm256_or_si256(x.low, y.low), _mm256_or_si256(x.high, y.high)};
  }
  [[gnu::target("avx2")]] static std::uint64_t Mask(const Block& block) { return Bits(block.low, block.high); }
  [[gnu::target("avx2")]] static bool Any(const Block& block) {
    const __m256i any = _mm256_or_si256(block.low, block.high);
    return _mm256_testz_si256(any, any) == 0;
  }
  [[gnu::target("avx2")]] static std::uint64_t LettersMask(const unsigned char* block, const MarkLetters& marks) {
    return LettersMaskIn<WideLanes>(block, marks);
  }
  [[gnu::target("avx2")]] static bool AnyOddEnd(const unsigned char* from, std::size_t base, LineEnds ends) {
    return AnyOddEndIn<WideLanes>(from, base, ends);
  }
  [[gnu::target("avx2")]] static bool Has(const Block& block, unsigned char c) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(c));
    const __m256i any = _mm256_or_si256(_mm256_cmpeq_epi8(block.low, wanted), _mm256_cmpeq_epi8(block.high, wanted));
    return _mm256_movemask_epi8(any) != 0;
  }
  [[gnu::target("avx2")]] static std::uint64_t Folded(const Block& block, unsigned char c, unsigned char d) {
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    const __m256i one = _mm256_set1_epi8(static_cast<char>(c | 0x20));
    const __m256i other = _mm256_set1_epi8(static_cast<char>(d | 0x20));
    const __m256i low = _mm256_or_si256(block.low, bit5);
    const __m256i high = _mm256_or_si256(block.high, bit5);
    return Bits(_mm256_or_si256(_mm256_cmpeq_epi8(low, one), _mm256_cmpeq_epi8(low, other)),
                _mm256_or_si256(_mm256_cmpeq_epi8(high, one), _mm256_cmpeq_epi8(high, other)));
  }
};
#endif
#else
using BuildLanes = WordLanes;
#endif

std::size_t Lowest(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }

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

}  // namespace

bool CarriesEither(const unsigned char* line, std::size_t size, const LineMark& first, const LineMark& second,
                   LineEnds ends) {
  return MarkAt(line, size, first, ends) || MarkAt(line, size, second, ends);
}

namespace {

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

std::size_t Highest(std::uint64_t mask) { return 63 - static_cast<std::size_t>(std::countl_zero(mask)); }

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

MarkLetters LettersOf(const LineMark& first, const LineMark& second) {
  MarkLetters marks;
  const LineMark* both[2] = {&first, &second};
  marks.count = first.at == second.at && first.word == second.word ? 1 : 2;
  for (int i = 0; i < marks.count; ++i) {
    const LineMark& mark = *both[i];
    marks.at[i] = mark.at - 1;
    for (int k = 0; k < MarkLetters::kLetters; ++k) {
      const std::size_t offset = std::min(static_cast<std::size_t>(k), mark.word.size() - 1);
      marks.offset[i][k] = offset;
      marks.letter[i][k] = static_cast<unsigned char>(mark.word[offset] | 0x20);
    }
  }
  marks.together = marks.count == 2 && first.at == second.at && first.word.size() >= MarkLetters::kLetters &&
                   second.word.size() >= MarkLetters::kLetters;
  return marks;
}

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

// The blocks of 64 that lie whole in the bytes (with the few bytes behind
// them that a mark needs). A block is only asked whether a mark's letters
// stand anywhere in it and, while every line so far ended with CR LF,
// whether one of its lines ends otherwise; only in a block with letters in
// place are its line starts made and looked at byte by byte. Gives the
// last line start before the bytes that were not looked at, and marks
// `search` found where a line in the blocks carries a mark.
template <class Lanes>
std::size_t PassMarkBlocks(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                           LineEnds ends, bool watchEnds, MarkSearch& search) {
  // Every place a block asks about has room behind it for either mark,
  // and every line end one byte behind it.
  const std::size_t behind =
      std::max({first.at - 1 + first.word.size(), second.at - 1 + second.word.size(), std::size_t{1}});
  const MarkLetters marks = LettersOf(first, second);
  bool plain = watchEnds;  // every line end of the blocks before this one is a CR LF
  std::size_t base = 0;
  for (; base + kBlock + behind <= size; base += kBlock) {
    for (std::uint64_t letters = Lanes::LettersMask(from + base, marks); letters != 0; letters &= letters - 1) {
      const std::size_t at = base + Lowest(letters);
      if (StartsAt(from, at, ends) && CarriesEither(from + at, size - at, first, second, ends)) {
        const std::uint64_t before = (std::uint64_t{1} << (at - base)) - 1;
        if (!plain || (OddEndsIn<Lanes>(from, base, ends) & before) != 0) search.plain = false;
        search.found = true;
        return at;
      }
    }
    if (plain) {
      plain = base == 0 ? OddEndsIn<Lanes>(from, 0, ends) == 0 : !Lanes::AnyOddEnd(from, base, ends);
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

#if defined(TAGREPLY_WIDE_SCAN)
// The scans over the wide step, each made whole (flattened) inside one
// function built for the wide instructions.
[[gnu::target("avx2"), gnu::flatten]] const unsigned char* WideFindLineEnd(const unsigned char* from, std::size_t size,
                                                                           LineEnds ends) {
  return FindLineEndIn<WideLanes>(from, size, ends);
}
[[gnu::target("avx2"), gnu::flatten]] const unsigned char* WideFindCtrlZ(const unsigned char* from, std::size_t size) {
  return FindCtrlZIn<WideLanes>(from, size);
}
[[gnu::target("avx2"), gnu::flatten]] std::size_t WidePlainPrefix(const unsigned char* from, std::size_t size,
                                                                  LineEnds ends) {
  return PlainPrefixIn<WideLanes>(from, size, ends);
}
[[gnu::target("avx2"), gnu::flatten]] MarkSearch WideFindMarkedLine(const unsigned char* from, std::size_t size,
                                                                    const LineMark& first, const LineMark& second,
                                                                    LineEnds ends, bool more, bool watchEnds) {
  return FindMarkedLineIn<WideLanes>(from, size, first, second, ends, more, watchEnds);
}
[[gnu::target("avx2"), gnu::flatten]] ListSearch WideSkipListLines(const unsigned char* from, std::size_t size,
                                                                   char stop, std::string_view word, LineEnds ends) {
  return SkipListLinesIn<WideLanes>(from, size, stop, word, ends);
}
#endif

// The widest path that both the build and the processor have, chosen once.
const ScanPath& ChooseScan() {
  // Either may be missing from a build, whatever a checker built without
  // the processor's defines concludes.
  // cppcheck-suppress knownConditionTrueFalse
  if (const ScanPath* wide = WideScan()) return *wide;
  // cppcheck-suppress knownConditionTrueFalse
  if (const ScanPath* vector = VectorScan()) return *vector;
  return PortableScan();
}

// Set at the first scan. Not a static local: its guard would link the C++
// runtime's exception support, which takes heap memory at every start.
const ScanPath* gChosen = nullptr;

const ScanPath& Chosen() {
  if (gChosen == nullptr) gChosen = &ChooseScan();
  return *gChosen;
}

}  // namespace

const ScanPath* WideScan() {
#if defined(TAGREPLY_WIDE_SCAN)
  static constexpr ScanPath wide = {"wide",          WideFindLineEnd,    WideFindCtrlZ,
                                    WidePlainPrefix, WideFindMarkedLine, WideSkipListLines};
  // The compiler's own question to the processor: the answer is read from
  // what its start-up code found.
  return static_cast<int>(__builtin_cpu_supports("avx2")) != 0 ? &wide : nullptr;
#else
  return nullptr;
#endif
}

const ScanPath& ChosenScan() { return Chosen(); }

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
  return Chosen().findLineEnd(from, size, ends);
}

const unsigned char* FindCtrlZ(const unsigned char* from, std::size_t size) { return Chosen().findCtrlZ(from, size); }

std::size_t PlainPrefix(const unsigned char* from, std::size_t size, LineEnds ends) {
  return Chosen().plainPrefix(from, size, ends);
}

MarkSearch FindMarkedLine(const unsigned char* from, std::size_t size, const LineMark& first, const LineMark& second,
                          LineEnds ends, bool more, bool watchEnds) {
  return Chosen().findMarkedLine(from, size, first, second, ends, more, watchEnds);
}

ListSearch SkipListLines(const unsigned char* from, std::size_t size, char stop, std::string_view word, LineEnds ends) {
  return Chosen().skipListLines(from, size, stop, word, ends);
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
