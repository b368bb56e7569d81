// engine/math internals: the bit generators behind bd::Random, kept apart so tests can check
// them against the published reference outputs. Not part of the public API.
#pragma once

#include <cstdint>

namespace bd::math::detail {

// splitmix64: expands one 64-bit seed into well-mixed state words.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline uint32_t Rotl(uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}

// xoshiro128**: one output, advancing the four-word state. The state must not be all zero.
inline uint32_t Xoshiro128StarStar(uint32_t s[4]) {
  const uint32_t result = Rotl(s[1] * 5, 7) * 9;
  const uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 11);
  return result;
}

}  // namespace bd::math::detail
