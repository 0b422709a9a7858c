// SPDX-License-Identifier: MIT
// line_scan-avx2.cpp - the byte scans' wide path: a block of 64 bytes as two registers of 32 (AVX2).
//
// Built on x86-64, whose processors may lack these instructions. So only
// the lanes and the five scans made whole over them carry the attribute
// that builds a function for AVX2, not the whole file: a file built for
// AVX2 would build its copies of the headers' inline functions for it too,
// and the linker may keep such a copy for the whole program. WideScan,
// built for any processor, asks the processor before it gives the path out.
#include "text/line_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>

#include "text/line_scan_generic.h"

#if !defined(__clang__)
// The wide blocks pass between functions built for the wider instructions
// only; the note about their calling convention concerns no caller here.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace line_scan {
namespace {

// The wide step: a block as two registers of 32 bytes. Only the scans
// below use it, each made whole inside a function built the same way.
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
  [[gnu::target("avx2")]] static MarkBlock NextMarkStarts(const unsigned char* from, std::size_t base, std::size_t end,
                                                          const MarkBytes& marks, LineEnds ends, bool& plain) {
    return NextMarkStartsIn<WideLanes>(from, base, end, marks, ends, plain);
  }
  [[gnu::target("avx2")]] static bool PlainBlock(const unsigned char* from, std::size_t base, LineEnds ends) {
    return PlainBlockIn<WideLanes>(from, base, ends);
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

}  // namespace
}  // namespace line_scan

const ScanPath* WideScan() {
  static constexpr ScanPath wide = {"wide",
                                    line_scan::WideFindLineEnd,
                                    line_scan::WideFindCtrlZ,
                                    line_scan::WidePlainPrefix,
                                    line_scan::WideFindMarkedLine,
                                    line_scan::WideSkipListLines};
  // The compiler's own question to the processor: the answer is read from
  // what its start-up code found.
  return static_cast<int>(__builtin_cpu_supports("avx2")) != 0 ? &wide : nullptr;
}
#else
const ScanPath* WideScan() { return nullptr; }
#endif
