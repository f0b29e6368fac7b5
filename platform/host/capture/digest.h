// The digest the recorded runs are compared by: 64-bit FNV-1a over the bytes
// of a run's YUV4MPEG2 stream, written as 16 hexadecimal digits. The offset
// basis and prime are the published ones, so any FNV-1a tool gives the same
// value for the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint64_t fnv1aBasis = 14695981039346656037ull;

// Continues the digest `h` over `size` more bytes.
inline uint64_t fnv1a(const void* bytes, size_t size, uint64_t h = fnv1aBasis) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

inline std::string digestText(uint64_t digest) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  return text;
}
