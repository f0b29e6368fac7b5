// The span loops sixteen pixels at a time, for processors with AVX-512 F and
// BW (chosen at run time by spanFunction). As with the eight-wide loops,
// every pixel goes through the operations of the four-wide loops in their
// order, so all give the same bytes:
// - the attributes step four pixels at a time, four times per block;
// - the mip level is chosen per group of four pixels, at exactly the group
//   where the four-wide loop chooses it;
// - nothing is fused into a multiply-add (the target has FMA, so the file is
//   built with -ffp-contract=off).
// Pixels outside the span or failing the depth test are masked off the loads
// and stores, so a block never touches memory past the span and needs no
// copy at the buffer's right edge.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/soft/state.h"
#include "platform/soft/texture.h"

#if QV_SPAN_AVX2
// GCC 12's own AVX-512 intrinsics pass an undefined register as the source
// of lanes their mask never keeps, and its -O3 warns of it as an
// uninitialized value once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#define QV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

namespace softdev {
namespace {

// As in the eight-wide loops: rb holds red (high half) and blue (low half)
// of each pixel in 16-bit lanes, ag alpha and green the same way.
struct Split {
  __m512i rb, ag;
};

QV_AVX512 inline Split split16(__m512i t) {
  const __m512i m = _mm512_set1_epi32(0x00FF00FF);
  return {_mm512_and_si512(t, m), _mm512_and_si512(_mm512_srli_epi32(t, 8), m)};
}

struct Weights {
  __m512i w0, w1;
};

QV_AVX512 inline Weights weights16(__m512i f) {
  __m512i fw = _mm512_or_si512(f, _mm512_slli_epi32(f, 16));
  return {_mm512_sub_epi16(_mm512_set1_epi16(256), fw), fw};
}

// (a (256 - f) + b f + 128) / 256 in every 16-bit lane.
QV_AVX512 inline __m512i lerp16(__m512i a, __m512i b, const Weights& w) {
  const __m512i half = _mm512_set1_epi16(128);
  __m512i v = _mm512_add_epi16(_mm512_mullo_epi16(a, w.w0), _mm512_mullo_epi16(b, w.w1));
  return _mm512_srli_epi16(_mm512_add_epi16(v, half), 8);
}

// x * f / 255, rounded, in every 16-bit lane (x, f in 0..255).
QV_AVX512 inline __m512i mul255x16(__m512i x, __m512i f) {
  __m512i v = _mm512_add_epi16(_mm512_mullo_epi16(x, f), _mm512_set1_epi16(128));
  return _mm512_srli_epi16(_mm512_add_epi16(v, _mm512_srli_epi16(v, 8)), 8);
}

QV_AVX512 inline __m512i mul255x32(__m512i x, __m512i f) {
  __m512i v = _mm512_add_epi32(_mm512_mullo_epi16(x, f), _mm512_set1_epi32(128));
  return _mm512_srli_epi32(_mm512_add_epi32(v, _mm512_srli_epi32(v, 8)), 8);
}

QV_AVX512 inline __m512i toByte(__m512 v) {
  const __m512 zero = _mm512_setzero_ps(), c255 = _mm512_set1_ps(255.0f), h = _mm512_set1_ps(0.5f);
  return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_min_ps(_mm512_max_ps(v, zero), c255), h));
}

// What a level's fetches need, found once per level rather than per block.
struct Level {
  int lvl = -1;
  __m128i l{}, sh{};
  __m512i wm{}, hm{};
  const uint32_t* base = nullptr;
  int shift = 0;
  bool rowLoads = false;   // a row holds sixteen texels past any column
  bool wideLoads = false;  // and thirty-two
};

QV_AVX512 inline void levelOf(const Prim& p, int lvl, Level& L) {
  if (L.lvl == lvl) return;
  L.lvl = lvl;
  L.l = _mm_cvtsi32_si128(lvl);
  L.shift = p.wshift[lvl];
  L.sh = _mm_cvtsi32_si128(p.wshift[lvl]);
  L.wm = _mm512_set1_epi32(p.wmask[lvl]);
  L.hm = _mm512_set1_epi32(p.hmask[lvl]);
  L.base = p.level[lvl];
  // The pitch is twice the width, so n texels from any column of a row at
  // least n wide stay inside that row's storage.
  L.rowLoads = p.wmask[lvl] >= 15;
  L.wideLoads = p.wmask[lvl] >= 31;
}

// Bilinear samples of one level at sixteen coordinates in 1/256 texel.
QV_AVX512 __attribute__((always_inline)) inline Split sample16(const Level& L, __m512i su, __m512i tu) {
  const __m128i s8 = _mm_cvtsi32_si128(8);
  const __m512i half = _mm512_set1_epi32(128), one = _mm512_set1_epi32(1), ff = _mm512_set1_epi32(0xFF);
  __m512i u = _mm512_sub_epi32(_mm512_sra_epi32(su, L.l), half), v = _mm512_sub_epi32(_mm512_sra_epi32(tu, L.l), half);
  __m512i xa = _mm512_and_si512(_mm512_sra_epi32(u, s8), L.wm);
  __m512i ya = _mm512_and_si512(_mm512_sra_epi32(v, s8), L.hm), yb = _mm512_and_si512(_mm512_add_epi32(ya, one), L.hm);
  __m512i t00, t10, t01, t11;
  bool gathered = false;
  if (L.rowLoads) {
    // All sixteen pixels in one pair of texel rows and within 15 columns of
    // the leftmost (a magnified texture), or within 31 where a row is that
    // wide (about one texel a pixel, as mip levels keep it): one or two loads
    // per row then hold every texel the block needs, and permutes sort them.
    const int lo = _mm512_reduce_min_epi32(xa);
    const __m512i col = _mm512_sub_epi32(xa, _mm512_set1_epi32(lo));
    const __m512i row = _mm512_broadcastd_epi32(_mm512_castsi512_si128(ya));
    if (_mm512_cmpneq_epi32_mask(ya, row) == 0) {
      const int y0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(ya)), y1 = _mm_cvtsi128_si32(_mm512_castsi512_si128(yb));
      const uint32_t* p0 = L.base + (y0 << L.shift) + lo;
      const uint32_t* p1 = L.base + (y1 << L.shift) + lo;
      const __m512i next = _mm512_add_epi32(col, one);
      if (_mm512_cmpgt_epi32_mask(col, _mm512_set1_epi32(14)) == 0) {
        const __m512i r0 = _mm512_loadu_si512(p0), r1 = _mm512_loadu_si512(p1);
        t00 = _mm512_permutexvar_epi32(col, r0);
        t10 = _mm512_permutexvar_epi32(next, r0);
        t01 = _mm512_permutexvar_epi32(col, r1);
        t11 = _mm512_permutexvar_epi32(next, r1);
        gathered = true;
      } else if (L.wideLoads && _mm512_cmpgt_epi32_mask(col, _mm512_set1_epi32(30)) == 0) {
        const __m512i r0 = _mm512_loadu_si512(p0), r0b = _mm512_loadu_si512(p0 + 16);
        const __m512i r1 = _mm512_loadu_si512(p1), r1b = _mm512_loadu_si512(p1 + 16);
        t00 = _mm512_permutex2var_epi32(r0, col, r0b);
        t10 = _mm512_permutex2var_epi32(r0, next, r0b);
        t01 = _mm512_permutex2var_epi32(r1, col, r1b);
        t11 = _mm512_permutex2var_epi32(r1, next, r1b);
        gathered = true;
      }
    }
  }
  if (!gathered) {
    // Each texel with its right-hand neighbour in one 64-bit load (quicker
    // than the gathers on processors that split them into single loads);
    // the permutes sort the pairs into left and right texels.
    // The wrap masks keep every lane's index inside the level, live or not.
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, one);
    auto pairs = [&](__m512i index, __m512i& left, __m512i& right) QV_AVX512 {
      alignas(64) int32_t i[16];
      _mm512_store_si512(i, index);
      auto two = [&](int k) QV_AVX512 {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(L.base + i[k])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(L.base + i[k + 1])));
      };
      const __m512i a = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(two(2), two(0))),
                                           _mm256_set_m128i(two(6), two(4)), 1);
      const __m512i b = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(two(10), two(8))),
                                           _mm256_set_m128i(two(14), two(12)), 1);
      left = _mm512_permutex2var_epi32(a, even, b);
      right = _mm512_permutex2var_epi32(a, odd, b);
    };
    pairs(_mm512_add_epi32(_mm512_sll_epi32(ya, L.sh), xa), t00, t10);
    pairs(_mm512_add_epi32(_mm512_sll_epi32(yb, L.sh), xa), t01, t11);
  }
  const Weights wu = weights16(_mm512_and_si512(u, ff)), wv = weights16(_mm512_and_si512(v, ff));
  const Split a = split16(t00), b = split16(t10), c = split16(t01), d = split16(t11);
  return {lerp16(lerp16(a.rb, b.rb, wu), lerp16(c.rb, d.rb, wu), wv),
          lerp16(lerp16(a.ag, b.ag, wu), lerp16(c.ag, d.ag, wu), wv)};
}

// The level choice of one group of four pixels, as the four-wide loop makes it.
struct MipGroup {
  int lvl;
  bool perPixel;
};

// A block whose groups differ in level, or where a group goes per pixel.
QV_AVX512 __m512i sampleGroups(const Prim& p, const MipGroup (&g)[4], int liveBits, __m512 w, __m512 s, __m512 t,
                               __m512i su, __m512i tu) {
  alignas(64) float wl[16], sl[16], tl[16];
  alignas(64) int32_t sui[16], tui[16];
  alignas(64) uint32_t out[16], whole[16];
  _mm512_store_ps(wl, w);
  _mm512_store_ps(sl, s);
  _mm512_store_ps(tl, t);
  _mm512_store_si512(sui, su);
  _mm512_store_si512(tui, tu);
  std::memset(out, 0, sizeof out);
  Level level;
  for (int h = 0; h < 4; ++h) {
    if (!(liveBits >> (4 * h) & 0xF)) continue;
    if (g[h].perPixel) {
      for (int i = 4 * h; i < 4 * h + 4; ++i) out[i] = sampleLevel(p, mipLevel(p, wl[i], sl[i], tl[i]), sui[i], tui[i]);
    } else {
      levelOf(p, g[h].lvl, level);
      const Split part = sample16(level, su, tu);
      _mm512_store_si512(whole, _mm512_or_si512(part.rb, _mm512_slli_epi32(part.ag, 8)));
      std::memcpy(out + 4 * h, whole + 4 * h, 4 * sizeof(uint32_t));
    }
  }
  return _mm512_load_si512(out);
}

// What every span of one primitive shares, found once for all its rows:
// each plane's lane offsets and step, the constant w and the fetch
// constants of the level last used (a function of the level alone).
struct Shared16 {
  __m512 laneDx[kAttrs], vstep[kAttrs];
  __m512 constW;
  Level level;
};

QV_AVX512 inline void shared16(const Prim& p, bool level0, Shared16& k) {
  // Group g of a block starts g four-pixel steps after group 0, and every
  // lane takes that step four times per block.
  const __m512 lane = _mm512_set_ps(3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0), four = _mm512_set1_ps(4.0f);
  for (int i = 0; i < kAttrs; ++i) {
    k.laneDx[i] = _mm512_mul_ps(lane, _mm512_set1_ps(p.planes.dx[i]));
    k.vstep[i] = _mm512_mul_ps(four, _mm512_set1_ps(p.planes.dx[i]));
  }
  k.constW = _mm512_set1_ps(p.planes.constW);
  if (level0) levelOf(p, 0, k.level);
}

template <int S, int B, int D, bool Wide>
QV_AVX512 __attribute__((always_inline)) inline void span16(const Prim& p, Shared16& k, int y, int x0, int x1) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  const Planes& pl = p.planes;
  const float fx = float(x0) + 0.5f - pl.ox, fy = float(y) + 0.5f - pl.oy;
  // Each span's start is found anew at its own first pixel (a start stepped
  // from the row above would round differently).
  __m512 va[kAttrs];
  const __m512* vstep = k.vstep;
  for (int i = 0; i < kAttrs; ++i) {
    float a0 = pl.a0[i] + pl.dx[i] * fx + pl.dy[i] * fy;
    const __m512 g0 = _mm512_add_ps(_mm512_set1_ps(a0), k.laneDx[i]);
    const __m512 g1 = _mm512_add_ps(g0, vstep[i]), g2 = _mm512_add_ps(g1, vstep[i]), g3 = _mm512_add_ps(g2, vstep[i]);
    va[i] = _mm512_mask_mov_ps(_mm512_mask_mov_ps(_mm512_mask_mov_ps(g0, 0x00F0, g1), 0x0F00, g2), 0xF000, g3);
  }
  const size_t row = size_t(y) * size_t(p.stride);
  uint16_t* zrow = D != kNoDepth ? p.depth + row : nullptr;
  uint16_t* c16 = static_cast<uint16_t*>(p.color) + row;
  uint32_t* c32 = static_cast<uint32_t*>(p.color) + row;
  const uint8_t* dm = p.dither + (y & 3) * 4;
  const int d0 = dm[x0 & 3], d1 = dm[(x0 + 1) & 3], d2 = dm[(x0 + 2) & 3], d3 = dm[(x0 + 3) & 3];
  const __m512i dith16 = _mm512_broadcast_i32x4(_mm_set_epi32(d3 << 16 | d3, d2 << 16 | d2, d1 << 16 | d1, d0 << 16 | d0));
  const __m512i ff = _mm512_set1_epi32(0xFF);
  const __m512 one = _mm512_set1_ps(1.0f);
  [[maybe_unused]] int lvl = 0, blockEnd = x0;
  [[maybe_unused]] bool perPixel = false;
  const __m512 constW = k.constW;
  [[maybe_unused]] Level& level = k.level;

  // The walk goes on with the next row, mostly over the same columns: its
  // lines are asked for now, so they are on their way while this row draws.
  {
    const uintptr_t next = uintptr_t(row + size_t(p.stride)), from = next + uintptr_t(x0), to = next + uintptr_t(x1);
    if constexpr (B != kOpaque && B != kNoColor)
      for (uintptr_t a = from * (Wide ? 4 : 2); a < to * (Wide ? 4 : 2) + 63; a += 64)
        _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(p.color) + a), _MM_HINT_T0);
    if constexpr (D != kNoDepth)
      for (uintptr_t a = from * 2; a < to * 2 + 63; a += 64)
        _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(p.depth) + a), _MM_HINT_T0);
  }
  for (int x = x0; x < x1; x += 16) {
    const int n = std::min(16, x1 - x);
    __mmask16 live = __mmask16(n == 16 ? 0xFFFF : (1u << n) - 1);
    const __m512 w = pl.constW > 0.0f ? constW : _mm512_div_ps(one, va[kOow]);
    do {  // a block with no pixel left breaks out to the stepping below
      if constexpr (D != kNoDepth) {
        const __m512i oneBits = _mm512_set1_epi32(0x3F800000), maxZ = _mm512_set1_epi32(0xFFFE);
        __m512i bits = _mm512_castps_si512(w);
        __m512i z = _mm512_srli_epi32(_mm512_sub_epi32(bits, oneBits), 11);
        z = _mm512_maskz_mov_epi32(_mm512_cmpge_epi32_mask(bits, oneBits), z);
        z = _mm512_min_epi32(z, maxZ);
        const __m512i stored = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(live, zrow + x));
        __mmask16 pass = 0;
        if (p.depthFn & 1) pass |= _mm512_cmplt_epi32_mask(z, stored);
        if (p.depthFn & 2) pass |= _mm512_cmpeq_epi32_mask(z, stored);
        if (p.depthFn & 4) pass |= _mm512_cmpgt_epi32_mask(z, stored);
        live &= pass;
        if (live == 0) break;
        if constexpr (D == kTestWrite) _mm256_mask_storeu_epi16(zrow + x, live, _mm512_cvtepi32_epi16(z));
      }
      if constexpr (B != kNoColor) {
        __m512i rb, ag, ca = _mm512_set1_epi32(255);
        if constexpr (iterColor) {
          rb = _mm512_or_si512(_mm512_slli_epi32(toByte(va[kR]), 16), toByte(va[kB]));
          ag = toByte(va[kG]);
        }
        if constexpr (alpha) ca = toByte(va[kA]);
        if constexpr (textured) {
          const __m512 s = _mm512_mul_ps(va[kSow], w), t = _mm512_mul_ps(va[kTow], w);
          // Out-of-range and NaN coordinates convert to 0x80000000, a defined
          // value that the wrap masks then keep inside the level.
          const __m512 k256 = _mm512_set1_ps(256.0f);
          __m512i su = _mm512_cvtps_epi32(_mm512_mul_ps(s, k256));
          __m512i tu = _mm512_cvtps_epi32(_mm512_mul_ps(t, k256));
          Split tex;
          if constexpr (mip) {
            // Each group of four with a pixel left takes its level as the
            // four-wide loop does; a group with none keeps the last one.
            const int liveBits = int(live);
            MipGroup g[4];
            alignas(64) float wl[16], sl[16], tl[16], ol[16], sol[16], tol[16];
            bool stored = false;
            for (int h = 0; h < 4; ++h) {
              const int xh = x + 4 * h;
              if ((liveBits >> (4 * h) & 0xF) && xh >= blockEnd) {
                if (pl.fixedLevel >= 0) {
                  lvl = pl.fixedLevel;
                  blockEnd = x1;
                } else {
                  if (!stored) {
                    _mm512_store_ps(wl, w);
                    _mm512_store_ps(sl, s);
                    _mm512_store_ps(tl, t);
                    _mm512_store_ps(ol, va[kOow]);
                    _mm512_store_ps(sol, va[kSow]);
                    _mm512_store_ps(tol, va[kTow]);
                    stored = true;
                  }
                  const int k = 4 * h;
                  blockEnd = xh + 32;
                  int last = std::min(blockEnd, x1) - 1 - xh;
                  float ow = 1.0f / (ol[k] + float(last) * pl.dx[kOow]);
                  float os = (sol[k] + float(last) * pl.dx[kSow]) * ow;
                  float ot = (tol[k] + float(last) * pl.dx[kTow]) * ow;
                  lvl = mipLevel(p, wl[k], sl[k], tl[k]);
                  perPixel = lvl != mipLevel(p, ow, os, ot);
                }
              }
              g[h] = {lvl, perPixel};
            }
            // A group with no pixel follows the first one with some.
            int firstLive = 0;
            while (!(liveBits >> (4 * firstLive) & 0xF)) ++firstLive;
            for (int h = 0; h < 4; ++h)
              if (!(liveBits >> (4 * h) & 0xF)) g[h] = g[firstLive];
            bool same = true;
            for (int h = 0; h < 4; ++h) same = same && !g[h].perPixel && g[h].lvl == g[0].lvl;
            if (same) {
              levelOf(p, g[0].lvl, level);
              tex = sample16(level, su, tu);
            } else {
              tex = split16(sampleGroups(p, g, liveBits, w, s, t, su, tu));
            }
          } else {
            tex = sample16(level, su, tu);
          }
          if constexpr (iterColor) {
            rb = mul255x16(tex.rb, rb);
            ag = mul255x16(tex.ag, ag);
          } else {
            rb = tex.rb;
            ag = tex.ag;
          }
        }
        if constexpr (B != kOpaque) {
          __m512i drb, dg;
          if constexpr (Wide) {
            const __m512i old = _mm512_maskz_loadu_epi32(live, c32 + x);
            drb = _mm512_and_si512(old, _mm512_set1_epi32(0x00FF00FF));
            dg = _mm512_and_si512(_mm512_srli_epi32(old, 8), ff);
          } else {
            const __m512i old = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(live, c16 + x));
            drb = _mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi32(old, 11), 19),
                                  _mm512_slli_epi32(_mm512_and_si512(old, _mm512_set1_epi32(31)), 3));
            dg = _mm512_and_si512(_mm512_srli_epi32(old, 3), _mm512_set1_epi32(0xFC));
          }
          if constexpr (B == kAdd) {
            const __m512i ff16 = _mm512_set1_epi16(0xFF);
            rb = _mm512_min_epi16(_mm512_add_epi16(rb, drb), ff16);
            ag = _mm512_min_epi16(_mm512_add_epi16(ag, dg), ff16);
          } else {
            __m512i cr = _mm512_srli_epi32(rb, 16), cg = _mm512_and_si512(ag, ff), cb = _mm512_and_si512(rb, ff);
            __m512i dr = _mm512_srli_epi32(drb, 16), db = _mm512_and_si512(drb, ff);
            __m512i fs = _mm512_add_epi32(_mm512_set1_epi32(int(p.srcK)),
                                          _mm512_mullo_epi16(_mm512_set1_epi32(int(p.srcKa)), ca));
            __m512i fd = _mm512_add_epi32(_mm512_set1_epi32(int(p.dstK)),
                                          _mm512_mullo_epi16(_mm512_set1_epi32(int(p.dstKa)), ca));
            cr = _mm512_min_epi16(_mm512_add_epi32(mul255x32(cr, fs), mul255x32(dr, fd)), ff);
            cg = _mm512_min_epi16(_mm512_add_epi32(mul255x32(cg, fs), mul255x32(dg, fd)), ff);
            cb = _mm512_min_epi16(_mm512_add_epi32(mul255x32(cb, fs), mul255x32(db, fd)), ff);
            rb = _mm512_or_si512(_mm512_slli_epi32(cr, 16), cb);
            ag = cg;
          }
        }
        if constexpr (Wide) {
          const __m512i px = _mm512_or_si512(rb, _mm512_slli_epi32(_mm512_and_si512(ag, ff), 8));
          _mm512_mask_storeu_epi32(c32 + x, live, px);
        } else {
          // Red and blue to 5 bits and green to 6 in their lanes; one
          // multiply-add per register then puts each field in place.
          const __m512i c31 = _mm512_set1_epi16(31), c63 = _mm512_set1_epi16(63);
          __m512i rb5 = _mm512_min_epi16(_mm512_srli_epi16(_mm512_add_epi16(_mm512_slli_epi16(rb, 1), dith16), 4), c31);
          __m512i g6 = _mm512_min_epi16(_mm512_srli_epi16(_mm512_add_epi16(_mm512_slli_epi16(ag, 2), dith16), 4), c63);
          const __m512i px = _mm512_add_epi32(_mm512_madd_epi16(rb5, _mm512_set1_epi32(2048 << 16 | 1)),
                                              _mm512_madd_epi16(g6, _mm512_set1_epi32(32)));
          _mm256_mask_storeu_epi16(c16 + x, live, _mm512_cvtepi32_epi16(px));
        }
      }
    } while (false);
    for (int i = 0; i < kAttrs; ++i)
      va[i] = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_add_ps(va[i], vstep[i]), vstep[i]), vstep[i]), vstep[i]);
  }
}

template <int S, int B, int D, bool Wide>
QV_AVX512 void spanLoop16(const Prim& p, int y, int x0, int x1) {
  Shared16 k;
  shared16(p, S == kDecal || S == kModulate, k);
  span16<S, B, D, Wide>(p, k, y, x0, x1);
}

// The rows of one primitive, its constants found once.
template <int S, int B, int D, bool Wide>
QV_AVX512 void spanRows16(const Prim& p, const SpanRow* rows, int count) {
  Shared16 k;
  shared16(p, S == kDecal || S == kModulate, k);
  for (int i = 0; i < count; ++i) span16<S, B, D, Wide>(p, k, rows[i].y, rows[i].x0, rows[i].x1);
}

constexpr int spanIndex(int s, int b, int d, bool wide) {
  return ((s * int(kBlends) + b) * int(kDepths) + d) * 2 + (wide ? 1 : 0);
}

template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> makeSpanTable(std::index_sequence<I...>) {
  return {&spanLoop16<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths),
                      (I % 2) == 1>...};
}

constexpr auto kSpanTable = makeSpanTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

template <size_t... I>
constexpr std::array<SpanRowsFn, sizeof...(I)> makeRowsTable(std::index_sequence<I...>) {
  return {&spanRows16<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths),
                      (I % 2) == 1>...};
}

constexpr auto kRowsTable = makeRowsTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

}  // namespace

SpanFn spanFunctionAvx512(int shade, int blend, int depth, bool wide) {
  return kSpanTable[size_t(spanIndex(shade, blend, depth, wide))];
}

SpanRowsFn spanRowsAvx512(int shade, int blend, int depth, bool wide) {
  return kRowsTable[size_t(spanIndex(shade, blend, depth, wide))];
}

}  // namespace softdev

#endif
