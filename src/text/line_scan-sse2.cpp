// SPDX-License-Identifier: MIT
// line_scan-sse2.cpp - the byte scans' vector path: a block of 64 bytes as four registers of 16 (SSE2).
//
// Built where the compiler targets processors that all have these
// instructions (every x86-64 one, Windows included), so the processor is
// not asked; a build for other processors has no vector path.
#include "text/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "text/line_scan_generic.h"

namespace line_scan {
namespace {

// The vector step: a block as four registers of 16 bytes.
struct VectorLanes {
  // Byte i of the 64 lies in register i / 16, with `a` the first. Each function keeps this order,
  // because Bits turns the place in a register into the place in the mask.
  struct Block {
    __m128i a, b, c, d;
  };
  // Unaligned loads, because the scans also load blocks one byte earlier or later and at a mark's
  // offset. All 64 bytes must be readable.
  [[gnu::always_inline]] static Block Load(const unsigned char* from) {
    const auto* at = reinterpret_cast<const __m128i*>(from);
    return {_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)};
  }
  // Takes the top bit of each byte, so the inputs must be compare results (0xFF or 0). A match at
  // byte 37 is byte 5 of `c`: bit 5 of `high`, then bit 37 of the result.
  [[gnu::always_inline]] static std::uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d) {
    // The sums stay unsigned until widened: a match at byte 31 sets bit 31, and a sign extension
    // would then fill the upper half with false matches.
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
  // `lower` must already have bit 5 set, or nothing can match. 'K' (0x4B) and 'k' (0x6B) both
  // become 0x6B.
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
    // The instruction inverts its first operand, so `y` goes first to give the bytes of `x` that
    // are not in `y`.
    return {_mm_andnot_si128(y.a, x.a), _mm_andnot_si128(y.b, x.b), _mm_andnot_si128(y.c, x.c),
            _mm_andnot_si128(y.d, x.d)};
  }
  [[gnu::always_inline]] static Block Or(const Block& x, const Block& y) {
    return {_mm_or_si128(x.a, y.a), _mm_or_si128(x.b, y.b), _mm_or_si128(x.c, y.c), _mm_or_si128(x.d, y.d)};
  }
  [[gnu::always_inline]] static std::uint64_t Mask(const Block& block) {
    return Bits(block.a, block.b, block.c, block.d);
  }
  // Sees only top bits, so it suits byte-wise answers, not loaded text: a raw CR (0x0D) would go
  // unnoticed.
  [[gnu::always_inline]] static bool Any(const Block& block) {
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(block.a, block.b), _mm_or_si128(block.c, block.d))) != 0;
  }
  // `plain` is updated only for blocks passed over. For a block returned with places,
  // PassMarkBlocks asks PlainBlock itself once no mark is found there.
  static MarkBlock NextMarkStarts(const unsigned char* from, std::size_t base, std::size_t end, const MarkBytes& marks,
                                  LineEnds ends, bool& plain) {
    return NextMarkStartsIn<VectorLanes>(from, base, end, marks, ends, plain);
  }
  static bool PlainBlock(const unsigned char* from, std::size_t base, LineEnds ends) {
    return PlainBlockIn<VectorLanes>(from, base, ends);
  }
  // Joins the four answers before one movemask, which loses the place; FindByteIn calls Equal for
  // it only in the block that hits.
  [[gnu::always_inline]] static bool Has(const Block& block, unsigned char c) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block.a, wanted), _mm_cmpeq_epi8(block.b, wanted)),
                                     _mm_or_si128(_mm_cmpeq_epi8(block.c, wanted), _mm_cmpeq_epi8(block.d, wanted)));
    return _mm_movemask_epi8(any) != 0;
  }
  // For a `c` that is no letter, other bytes pass too: '@' (0x40) also lets 0x60 through.
  // PassListBlocks therefore confirms each place with EqualUpper.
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

}  // namespace
}  // namespace line_scan

// The table is a constant with static storage, so the pointer stays valid for the whole run.
// ChooseScan takes it only when WideScan gives null.
const ScanPath* VectorScan() {
  static constexpr ScanPath vector = line_scan::MakePath<line_scan::VectorLanes>("vector");
  return &vector;
}
#else
// Null sends ChooseScan on to PortableScan.
const ScanPath* VectorScan() { return nullptr; }
#endif
