// Texel sampling for the span loops: fixed-point coordinates, the bilinear
// fetch and the choice of mip level.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/soft/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace softdev {

// Texel coordinates in 1/256 texel, rounded to nearest so a coordinate that
// lands a hair below a texel boundary does not lose a whole weight step.
inline int texCoord(float v) {
  float f = clampf(v * 256.0f, -1e9f, 1e9f);
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(f));
#else
  return int(std::lrint(f));
#endif
}

#if defined(__SSE2__)
inline uint32_t bilinear(const uint32_t* r0, const uint32_t* r1, int x0, int x1, int fu, int fv) {
  __m128i z = _mm_setzero_si128();
  __m128i top =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[x0])), _mm_cvtsi32_si128(int(r0[x1]))), z);
  __m128i bot =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r1[x0])), _mm_cvtsi32_si128(int(r1[x1]))), z);
  __m128i wv1 = _mm_set1_epi16(short(fv));
  __m128i wv0 = _mm_set1_epi16(short(256 - fv));
  __m128i half = _mm_set1_epi16(128);
  __m128i col = _mm_add_epi16(_mm_mullo_epi16(top, wv0), _mm_mullo_epi16(bot, wv1));
  col = _mm_srli_epi16(_mm_add_epi16(col, half), 8);
  __m128i wu = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - fu)), _mm_set1_epi16(short(fu)));
  __m128i h = _mm_mullo_epi16(col, wu);
  h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h, _mm_srli_si128(h, 8)), half), 8);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(h, h)));
}
#else
inline uint32_t lerp32(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t rb = (((a & 0xFF00FFu) * (256 - f) + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t ag = (((a >> 8) & 0xFF00FFu) * (256 - f) + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) & 0xFF00FF00u;
  return rb | ag;
}
inline uint32_t bilinear(const uint32_t* r0, const uint32_t* r1, int x0, int x1, int fu, int fv) {
  return lerp32(lerp32(r0[x0], r0[x1], uint32_t(fu)), lerp32(r1[x0], r1[x1], uint32_t(fu)), uint32_t(fv));
}
#endif

// Texel centres sit at half-integers; s and t are in texels of level 0.
inline uint32_t sampleLevel(const Prim& p, int lvl, int su, int tu) {
  // In unsigned arithmetic: a NaN or overflowing coordinate arrives as INT_MIN.
  int u = int(uint32_t(su >> lvl) - 128u), v = int(uint32_t(tu >> lvl) - 128u);
  int mask = p.wmask[lvl], hm = p.hmask[lvl], sh = p.wshift[lvl];
  int x0 = (u >> 8) & mask, x1 = x0 + 1;  // the pitch holds the wrapped neighbour
  int y0 = (v >> 8) & hm, y1 = (y0 + 1) & hm;
  const uint32_t* base = p.level[lvl];
  return bilinear(base + (y0 << sh), base + (y1 << sh), x0, x1, u & 255, v & 255);
}

// The level whose texel footprint is nearest one pixel: with rho^2 the larger
// squared screen derivative of (s, t) and e = floor(log2 rho^2), level
// floor(log2 rho + 1/2) is exactly (e + 1) >> 1.
inline int mipLevel(const Prim& p, float w, float s, float t) {
  float sdx = w * (p.planes.dx[kSow] - s * p.planes.dx[kOow]), tdx = w * (p.planes.dx[kTow] - t * p.planes.dx[kOow]);
  float sdy = w * (p.planes.dy[kSow] - s * p.planes.dy[kOow]), tdy = w * (p.planes.dy[kTow] - t * p.planes.dy[kOow]);
  float rx = sdx * sdx + tdx * tdx, ry = sdy * sdy + tdy * tdy;
  float r2 = rx > ry ? rx : ry;
  uint32_t bits;
  std::memcpy(&bits, &r2, 4);
  int e = int(bits >> 23 & 0xFF) - 127;
  if (bits >> 31) e = -127;
  int lvl = (e + 1) >> 1;
  lvl = lvl < 0 ? 0 : lvl;
  return lvl < p.maxLevel ? lvl : p.maxLevel;
}

}  // namespace softdev
