// SPDX-License-Identifier: MIT
// fnv_hash.h - the one hash of the program (FNV-1a), in 32 and 64 bits.
//
// Below the platform seam, so that everything reaches it: the memory
// platform's record of what a file held, the place of a fatal error, the
// note of the last acknowledgement and the station check's list of entries
// seen. It touches no system.
#pragma once

#include <cstdint>
#include <string_view>

template <typename Hash>
struct FnvWidth;

template <>
struct FnvWidth<std::uint32_t> {
  static constexpr std::uint32_t kStart = 2166136261U;
  static constexpr std::uint32_t kPrime = 16777619U;
};

template <>
struct FnvWidth<std::uint64_t> {
  static constexpr std::uint64_t kStart = 14695981039346656037ULL;
  static constexpr std::uint64_t kPrime = 1099511628211ULL;
};

// The hash of `bytes`, or of them after whatever gave `hash`.
template <typename Hash>
constexpr Hash FnvHash(std::string_view bytes, Hash hash = FnvWidth<Hash>::kStart) {
  for (char c : bytes) hash = static_cast<Hash>((hash ^ static_cast<unsigned char>(c)) * FnvWidth<Hash>::kPrime);
  return hash;
}
