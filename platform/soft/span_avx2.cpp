// The span loops eight pixels at a time, for processors with AVX2 (chosen at
// run time by spanFunction), and the line loop eight line pixels at a time. Every pixel goes through the same operations in
// the same order as in the four-wide loops of glide_span.cpp, so the two give
// the same bytes:
// - the attributes step four pixels at a time, twice per block, never eight
//   at once (one rounding more or less would move a pixel);
// - the mip level is chosen per group of four pixels, at exactly the group
//   where the four-wide loop chooses it (the first group at or after the end
//   of the last run that has a pixel left after the depth test);
// - nothing is fused into a multiply-add (no FMA in the target, and the file
//   is built with -ffp-contract=off).
// Only this file's own functions carry the AVX2 target: the shared inline
// helpers it calls are inlined here, and no out-of-line copy of them that
// another file might pick can hold an AVX2 instruction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/soft/state.h"
#include "platform/soft/texture.h"

#if QV_SPAN_AVX2
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#define QV_AVX2 __attribute__((target("avx2")))

namespace softdev {
namespace {

QV_AVX2 inline __m256i select8(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// Texels kept as two registers of 16-bit lanes, so the three steps of a
// bilinear fetch and the combine after them never pack and unpack bytes:
// rb holds red (high half) and blue (low half) of each pixel, ag alpha and
// green the same way, each channel 0..255.
struct Split {
  __m256i rb, ag;
};

QV_AVX2 inline Split split8(__m256i t) {
  const __m256i m = _mm256_set1_epi32(0x00FF00FF);
  return {_mm256_and_si256(t, m), _mm256_and_si256(_mm256_srli_epi32(t, 8), m)};
}

// The weights 256 - f and f in both halves of each lane; f in 0..255 per lane.
struct Weights {
  __m256i w0, w1;
};

QV_AVX2 inline Weights weights8(__m256i f) {
  __m256i fw = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
  return {_mm256_sub_epi16(_mm256_set1_epi16(256), fw), fw};
}

// (a (256 - f) + b f + 128) / 256 in every 16-bit lane.
QV_AVX2 inline __m256i lerp16(__m256i a, __m256i b, const Weights& w) {
  const __m256i half = _mm256_set1_epi16(128);
  __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(a, w.w0), _mm256_mullo_epi16(b, w.w1));
  return _mm256_srli_epi16(_mm256_add_epi16(v, half), 8);
}

// x * f / 255, rounded, in every 16-bit lane (x, f in 0..255: nothing
// leaves the lane, so it is the 32-bit form's value).
QV_AVX2 inline __m256i mul255x16(__m256i x, __m256i f) {
  __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(x, f), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

QV_AVX2 inline __m256i mul255x8(__m256i x, __m256i f) {
  __m256i v = _mm256_add_epi32(_mm256_mullo_epi16(x, f), _mm256_set1_epi32(128));
  return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 8)), 8);
}

QV_AVX2 inline __m256i toByte(__m256 v) {
  const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255.0f), h = _mm256_set1_ps(0.5f);
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), c255), h));
}

QV_AVX2 inline __m256i loadU16(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit lanes of 0..65535 to eight u16.
QV_AVX2 inline void storeU16(uint16_t* p, __m256i v) {
  __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), _MM_SHUFFLE(3, 1, 2, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// The texel at each index and its right-hand neighbour: each load takes a
// pair, the shuffles sort the eight pairs into left and right texels.
QV_AVX2 inline void texelPairs(const uint32_t* base, __m256i index, __m256i& left, __m256i& right) {
  alignas(32) int32_t i[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
  auto at = [base](int32_t k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + k)); };
  __m128i a = _mm_unpacklo_epi64(at(i[0]), at(i[1])), b = _mm_unpacklo_epi64(at(i[2]), at(i[3]));
  __m128i c = _mm_unpacklo_epi64(at(i[4]), at(i[5])), d = _mm_unpacklo_epi64(at(i[6]), at(i[7]));
  __m256 ac = _mm256_castsi256_ps(_mm256_set_m128i(c, a)), bd = _mm256_castsi256_ps(_mm256_set_m128i(d, b));
  left = _mm256_castps_si256(_mm256_shuffle_ps(ac, bd, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm256_castps_si256(_mm256_shuffle_ps(ac, bd, _MM_SHUFFLE(3, 1, 3, 1)));
}

// What a level's fetches need, found once per level rather than per block.
struct Level {
  int lvl = -1;
  __m128i l{}, sh{};
  __m256i wm{}, hm{};
  const uint32_t* base = nullptr;
  bool rowLoads = false;  // a row holds eight texels past any column
};

QV_AVX2 inline void levelOf(const Prim& p, int lvl, Level& L) {
  if (L.lvl == lvl) return;
  L.lvl = lvl;
  L.l = _mm_cvtsi32_si128(lvl);
  L.sh = _mm_cvtsi32_si128(p.wshift[lvl]);
  L.wm = _mm256_set1_epi32(p.wmask[lvl]);
  L.hm = _mm256_set1_epi32(p.hmask[lvl]);
  L.base = p.level[lvl];
  // The pitch is twice the width, so eight texels from any column of a row
  // at least eight wide stay inside that row's storage.
  L.rowLoads = p.wmask[lvl] >= 7;
}

// Bilinear samples of one level at eight coordinates in 1/256 texel.
QV_AVX2 __attribute__((always_inline)) inline Split sample8(const Level& L, __m256i su, __m256i tu) {
  const __m128i s8 = _mm_cvtsi32_si128(8);
  const __m256i half = _mm256_set1_epi32(128), one = _mm256_set1_epi32(1), ff = _mm256_set1_epi32(0xFF);
  __m256i u = _mm256_sub_epi32(_mm256_sra_epi32(su, L.l), half), v = _mm256_sub_epi32(_mm256_sra_epi32(tu, L.l), half);
  __m256i xa = _mm256_and_si256(_mm256_sra_epi32(u, s8), L.wm);
  __m256i ya = _mm256_and_si256(_mm256_sra_epi32(v, s8), L.hm), yb = _mm256_and_si256(_mm256_add_epi32(ya, one), L.hm);
  __m256i t00, t10, t01, t11;
  bool gathered = false;
  if (L.rowLoads) {
    // A magnified texture: all eight pixels in one pair of texel rows and
    // within seven columns of the leftmost. One load per row then holds
    // every texel the block needs, and permutes sort them out.
    __m256i lo = _mm256_min_epi32(xa, _mm256_permute2x128_si256(xa, xa, 1));
    lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256i col = _mm256_sub_epi32(xa, lo);
    const __m256i row = _mm256_broadcastd_epi32(_mm256_castsi256_si128(ya));
    const __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(col, _mm256_set1_epi32(6)),
                                        _mm256_xor_si256(_mm256_cmpeq_epi32(ya, row), _mm256_set1_epi32(-1)));
    if (_mm256_testz_si256(bad, bad)) {
      const int x = _mm256_cvtsi256_si32(lo), y0 = _mm256_cvtsi256_si32(ya), y1 = _mm256_cvtsi256_si32(yb);
      const int shift = _mm_cvtsi128_si32(L.sh);
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L.base + (y0 << shift) + x));
      const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L.base + (y1 << shift) + x));
      const __m256i next = _mm256_add_epi32(col, one);
      t00 = _mm256_permutevar8x32_epi32(r0, col);
      t10 = _mm256_permutevar8x32_epi32(r0, next);
      t01 = _mm256_permutevar8x32_epi32(r1, col);
      t11 = _mm256_permutevar8x32_epi32(r1, next);
      gathered = true;
    }
  }
  if (!gathered) {
    texelPairs(L.base, _mm256_add_epi32(_mm256_sll_epi32(ya, L.sh), xa), t00, t10);
    texelPairs(L.base, _mm256_add_epi32(_mm256_sll_epi32(yb, L.sh), xa), t01, t11);
  }
  const Weights wu = weights8(_mm256_and_si256(u, ff)), wv = weights8(_mm256_and_si256(v, ff));
  const Split a = split8(t00), b = split8(t10), c = split8(t01), d = split8(t11);
  return {lerp16(lerp16(a.rb, b.rb, wu), lerp16(c.rb, d.rb, wu), wv),
          lerp16(lerp16(a.ag, b.ag, wu), lerp16(c.ag, d.ag, wu), wv)};
}

QV_AVX2 inline Split sample8(const Prim& p, int lvl, __m256i su, __m256i tu) {
  Level L;
  levelOf(p, lvl, L);
  return sample8(L, su, tu);
}

// The level choice of one group of four pixels, as the four-wide loop makes it.
struct MipGroup {
  int lvl;
  bool perPixel;
};

// A block whose two groups differ in level, or where a group goes per pixel.
QV_AVX2 __m256i sampleGroups(const Prim& p, const MipGroup (&g)[2], int liveBits, __m256 w, __m256 s, __m256 t,
                             __m256i su, __m256i tu) {
  alignas(32) float wl[8], sl[8], tl[8];
  alignas(32) int32_t sui[8], tui[8];
  alignas(32) uint32_t out[8], whole[8];
  _mm256_store_ps(wl, w);
  _mm256_store_ps(sl, s);
  _mm256_store_ps(tl, t);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sui), su);
  _mm256_store_si256(reinterpret_cast<__m256i*>(tui), tu);
  std::memset(out, 0, sizeof out);
  for (int h = 0; h < 2; ++h) {
    if (!(liveBits >> (4 * h) & 0xF)) continue;
    if (g[h].perPixel) {
      for (int i = 4 * h; i < 4 * h + 4; ++i) out[i] = sampleLevel(p, mipLevel(p, wl[i], sl[i], tl[i]), sui[i], tui[i]);
    } else {
      const Split part = sample8(p, g[h].lvl, su, tu);
      const __m256i packed = _mm256_or_si256(part.rb, _mm256_slli_epi32(part.ag, 8));
      _mm256_store_si256(reinterpret_cast<__m256i*>(whole), packed);
      std::memcpy(out + 4 * h, whole + 4 * h, 4 * sizeof(uint32_t));
    }
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
}

// What every span of one primitive shares, found once for all its rows:
// each plane's lane offsets and step, the depth test's masks, the constant
// w and the fetch constants of the level last used (a function of the level
// alone, so kept from row to row).
struct Shared8 {
  __m256 laneDx[kAttrs], vstep[kAttrs];
  __m256i fnLess, fnEq, fnGt;
  __m256 constW;
  Level level;
};

QV_AVX2 inline void shared8(const Prim& p, bool level0, Shared8& k) {
  // Lanes 4..7 start one four-pixel step after lanes 0..3, and every lane
  // takes that step twice per block.
  const __m256 lane = _mm256_set_ps(3, 2, 1, 0, 3, 2, 1, 0), four = _mm256_set1_ps(4.0f);
  for (int i = 0; i < kAttrs; ++i) {
    k.laneDx[i] = _mm256_mul_ps(lane, _mm256_set1_ps(p.planes.dx[i]));
    k.vstep[i] = _mm256_mul_ps(four, _mm256_set1_ps(p.planes.dx[i]));
  }
  k.fnLess = _mm256_set1_epi32((p.depthFn & 1) ? -1 : 0);
  k.fnEq = _mm256_set1_epi32((p.depthFn & 2) ? -1 : 0);
  k.fnGt = _mm256_set1_epi32((p.depthFn & 4) ? -1 : 0);
  k.constW = _mm256_set1_ps(p.planes.constW);
  if (level0) levelOf(p, 0, k.level);
}

// The thresholds of a span's first four columns, each in both 16-bit halves
// of a lane and twice over, for each row and column phase of the two tables.
struct DitherLanes {
  alignas(32) uint16_t v[2][16][16];
};

constexpr DitherLanes makeDitherLanes() {
  DitherLanes d{};
  for (int t = 0; t < 2; ++t)
    for (int cell = 0; cell < 16; ++cell)
      for (int e = 0; e < 16; ++e) {
        const int row = cell / 4, col = (cell + e / 2) % 4;
        d.v[t][cell][e] = (t == 0 ? kBayer : kFlat)[row * 4 + col];
      }
  return d;
}

constexpr DitherLanes kDitherLanes = makeDitherLanes();

// The colour (rb, ag) blended with the pixels under it (old, as stored), for
// every blend but opaque; ca is the source alpha, ff 0xFF in each lane.
template <int B, bool Wide>
QV_AVX2 __attribute__((always_inline)) inline void blend8(const Prim& p, __m256i old, __m256i ca, __m256i ff,
                                                          __m256i& rb, __m256i& ag) {
  __m256i drb, dg;
  if constexpr (Wide) {
    drb = _mm256_and_si256(old, _mm256_set1_epi32(0x00FF00FF));
    dg = _mm256_and_si256(_mm256_srli_epi32(old, 8), ff);
  } else {
    drb = _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(old, 11), 19),
                          _mm256_slli_epi32(_mm256_and_si256(old, _mm256_set1_epi32(31)), 3));
    dg = _mm256_and_si256(_mm256_srli_epi32(old, 3), _mm256_set1_epi32(0xFC));
  }
  if constexpr (B == kAdd) {
    const __m256i ff16 = _mm256_set1_epi16(0xFF);
    rb = _mm256_min_epi16(_mm256_add_epi16(rb, drb), ff16);
    ag = _mm256_min_epi16(_mm256_add_epi16(ag, dg), ff16);
  } else {
    __m256i cr = _mm256_srli_epi32(rb, 16), cg = _mm256_and_si256(ag, ff), cb = _mm256_and_si256(rb, ff);
    __m256i dr = _mm256_srli_epi32(drb, 16), db = _mm256_and_si256(drb, ff);
    __m256i fs = _mm256_add_epi32(_mm256_set1_epi32(int(p.srcK)),
                                  _mm256_mullo_epi16(_mm256_set1_epi32(int(p.srcKa)), ca));
    __m256i fd = _mm256_add_epi32(_mm256_set1_epi32(int(p.dstK)),
                                  _mm256_mullo_epi16(_mm256_set1_epi32(int(p.dstKa)), ca));
    cr = _mm256_min_epi16(_mm256_add_epi32(mul255x8(cr, fs), mul255x8(dr, fd)), ff);
    cg = _mm256_min_epi16(_mm256_add_epi32(mul255x8(cg, fs), mul255x8(dg, fd)), ff);
    cb = _mm256_min_epi16(_mm256_add_epi32(mul255x8(cb, fs), mul255x8(db, fd)), ff);
    rb = _mm256_or_si256(_mm256_slli_epi32(cr, 16), cb);
    ag = cg;
  }
}

template <int S, int B, int D, bool Wide>
QV_AVX2 __attribute__((always_inline)) inline void span8(const Prim& p, Shared8& k, int y, int x0, int x1) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  const float fx = float(x0) + 0.5f - p.planes.ox, fy = float(y) + 0.5f - p.planes.oy;
  // Each span's start is found anew at its own first pixel (a start stepped
  // from the row above would round differently).
  __m256 va[kAttrs];
  const __m256* vstep = k.vstep;
  for (int i = 0; i < kAttrs; ++i) {
    float a0 = p.planes.a0[i] + p.planes.dx[i] * fx + p.planes.dy[i] * fy;
    __m256 first = _mm256_add_ps(_mm256_set1_ps(a0), k.laneDx[i]);
    va[i] = _mm256_blend_ps(first, _mm256_add_ps(first, vstep[i]), 0xF0);
  }
  const size_t row = size_t(y) * size_t(p.stride);
  uint16_t* zrow = D != kNoDepth ? p.depth + row : nullptr;
  uint16_t* c16 = static_cast<uint16_t*>(p.color) + row;
  uint32_t* c32 = static_cast<uint32_t*>(p.color) + row;
  __m256i dith16;
  const int table = p.dither == kBayer ? 0 : p.dither == kFlat ? 1 : -1;
  if (table >= 0) {
    dith16 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kDitherLanes.v[table][(y & 3) * 4 + (x0 & 3)]));
  } else {
    const uint8_t* dm = p.dither + (y & 3) * 4;
    const int d0 = dm[x0 & 3], d1 = dm[(x0 + 1) & 3], d2 = dm[(x0 + 2) & 3], d3 = dm[(x0 + 3) & 3];
    dith16 = _mm256_set_epi16(d3, d3, d2, d2, d1, d1, d0, d0, d3, d3, d2, d2, d1, d1, d0, d0);
  }
  const __m256i fnLess = k.fnLess, fnEq = k.fnEq, fnGt = k.fnGt;
  const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i ff = _mm256_set1_epi32(0xFF);
  const __m256 one = _mm256_set1_ps(1.0f);
  [[maybe_unused]] int lvl = 0, blockEnd = x0;
  [[maybe_unused]] bool perPixel = false;
  const __m256 constW = k.constW;
  [[maybe_unused]] Level& level = k.level;

  // The walk goes on with the next row, mostly over the same columns: the
  // lines this loop will read there are asked for now, so they are on their
  // way while this row draws (small sprites scattered over a large buffer
  // otherwise wait for memory at every row).
  {
    const uintptr_t next = uintptr_t(row + size_t(p.stride)), from = next + uintptr_t(x0), to = next + uintptr_t(x1);
    if constexpr (B != kOpaque && B != kNoColor)
      for (uintptr_t a = from * (Wide ? 4 : 2); a < to * (Wide ? 4 : 2) + 63; a += 64)
        _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(p.color) + a), _MM_HINT_T0);
    if constexpr (D != kNoDepth)
      for (uintptr_t a = from * 2; a < to * 2 + 63; a += 64)
        _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(p.depth) + a), _MM_HINT_T0);
  }
  for (int x = x0; x < x1; x += 8) {
    const int n = std::min(8, x1 - x);
    const bool copy = x + 8 > p.stride;
    alignas(32) uint32_t ctmp[8];
    alignas(32) uint16_t ztmp[8];
    uint16_t* cp16 = c16 + x;
    uint32_t* cp32 = c32 + x;
    uint16_t* zp = D != kNoDepth ? zrow + x : nullptr;
    if (copy) {
      std::memset(ctmp, 0, sizeof ctmp);
      std::memset(ztmp, 0, sizeof ztmp);
      if constexpr (Wide) {
        std::memcpy(ctmp, cp32, size_t(n) * 4);
        cp32 = ctmp;
      } else {
        std::memcpy(ctmp, cp16, size_t(n) * 2);
        cp16 = reinterpret_cast<uint16_t*>(ctmp);
      }
      if constexpr (D != kNoDepth) {
        std::memcpy(ztmp, zp, size_t(n) * 2);
        zp = ztmp;
      }
    }
    __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), laneIdx);
    const __m256 w = p.planes.constW > 0.0f ? constW : _mm256_div_ps(one, va[kOow]);
    do {  // a block with no pixel left breaks out to the stepping below
      if constexpr (D != kNoDepth) {
        const __m256i oneBits = _mm256_set1_epi32(0x3F800000), maxZ = _mm256_set1_epi32(0xFFFE);
        __m256i bits = _mm256_castps_si256(w);
        __m256i z = _mm256_srli_epi32(_mm256_sub_epi32(bits, oneBits), 11);
        z = _mm256_andnot_si256(_mm256_cmpgt_epi32(oneBits, bits), z);
        z = select8(_mm256_cmpgt_epi32(z, maxZ), maxZ, z);
        __m256i stored = loadU16(zp);
        __m256i pass = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(stored, z), fnLess),
                                                       _mm256_and_si256(_mm256_cmpeq_epi32(z, stored), fnEq)),
                                       _mm256_and_si256(_mm256_cmpgt_epi32(z, stored), fnGt));
        live = _mm256_and_si256(live, pass);
        if (_mm256_testz_si256(live, live)) break;
        if constexpr (D == kTestWrite) storeU16(zp, select8(live, z, stored));
      }
      if constexpr (B != kNoColor) {
        // The colour in 16-bit lanes (see Split): rb red and blue, ag green
        // (its high half is left over and never reaches a pixel).
        __m256i rb, ag, ca = _mm256_set1_epi32(255);
        if constexpr (iterColor) {
          rb = _mm256_or_si256(_mm256_slli_epi32(toByte(va[kR]), 16), toByte(va[kB]));
          ag = toByte(va[kG]);
        }
        if constexpr (alpha) ca = toByte(va[kA]);
        if constexpr (textured) {
          const __m256 s = _mm256_mul_ps(va[kSow], w), t = _mm256_mul_ps(va[kTow], w);
          // Out-of-range and NaN coordinates convert to 0x80000000, a defined
          // value that the wrap masks then keep inside the level.
          const __m256 k256 = _mm256_set1_ps(256.0f);
          __m256i su = _mm256_cvtps_epi32(_mm256_mul_ps(s, k256));
          __m256i tu = _mm256_cvtps_epi32(_mm256_mul_ps(t, k256));
          Split tex;
          if constexpr (mip) {
            // Each group of four with a pixel left takes its level as the
            // four-wide loop does; a group with none keeps the last one.
            const int liveBits = _mm256_movemask_ps(_mm256_castsi256_ps(live));
            MipGroup g[2];
            for (int h = 0; h < 2; ++h) {
              const int xh = x + 4 * h;
              if ((liveBits >> (4 * h) & 0xF) && xh >= blockEnd) {
                if (p.planes.fixedLevel >= 0) {
                  lvl = p.planes.fixedLevel;
                  blockEnd = x1;
                } else {
                  alignas(32) float wl[8], sl[8], tl[8], ol[8], sol[8], tol[8];
                  _mm256_store_ps(wl, w);
                  _mm256_store_ps(sl, s);
                  _mm256_store_ps(tl, t);
                  _mm256_store_ps(ol, va[kOow]);
                  _mm256_store_ps(sol, va[kSow]);
                  _mm256_store_ps(tol, va[kTow]);
                  const int k = 4 * h;
                  blockEnd = xh + 32;
                  int last = std::min(blockEnd, x1) - 1 - xh;
                  float ow = 1.0f / (ol[k] + float(last) * p.planes.dx[kOow]);
                  float os = (sol[k] + float(last) * p.planes.dx[kSow]) * ow;
                  float ot = (tol[k] + float(last) * p.planes.dx[kTow]) * ow;
                  lvl = mipLevel(p, wl[k], sl[k], tl[k]);
                  perPixel = lvl != mipLevel(p, ow, os, ot);
                }
              }
              g[h] = {lvl, perPixel};
            }
            if (!(liveBits & 0xF)) g[0] = g[1];  // a group with no pixel follows the other
            if (!(liveBits & 0xF0)) g[1] = g[0];
            if (!g[0].perPixel && !g[1].perPixel && g[0].lvl == g[1].lvl) {
              levelOf(p, g[0].lvl, level);
              tex = sample8(level, su, tu);
            } else {
              tex = split8(sampleGroups(p, g, liveBits, w, s, t, su, tu));
            }
          } else {
            tex = sample8(level, su, tu);
          }
          if constexpr (iterColor) {
            rb = mul255x16(tex.rb, rb);
            ag = mul255x16(tex.ag, ag);
          } else {
            rb = tex.rb;
            ag = tex.ag;
          }
        }
        __m256i old = _mm256_setzero_si256();
        // An opaque block replaces all eight pixels when every one is live
        // (without depth test: when the span covers the block).
        const bool whole =
            B == kOpaque && (D == kNoDepth ? n == 8 : _mm256_movemask_ps(_mm256_castsi256_ps(live)) == 0xFF);
        if (whole) {
        } else if constexpr (Wide)
          old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cp32));
        else
          old = loadU16(cp16);
        if constexpr (B != kOpaque) {
          blend8<B, Wide>(p, old, ca, ff, rb, ag);
        }
        if constexpr (Wide) {
          __m256i px = _mm256_or_si256(rb, _mm256_slli_epi32(_mm256_and_si256(ag, ff), 8));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(cp32), whole ? px : select8(live, px, old));
        } else {
          // Red and blue to 5 bits and green to 6 in their lanes; one
          // multiply-add per register then puts each field in place.
          const __m256i c31 = _mm256_set1_epi16(31), c63 = _mm256_set1_epi16(63);
          __m256i rb5 = _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(rb, 1), dith16), 4), c31);
          __m256i g6 = _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(ag, 2), dith16), 4), c63);
          __m256i px = _mm256_add_epi32(_mm256_madd_epi16(rb5, _mm256_set1_epi32(2048 << 16 | 1)),
                                        _mm256_madd_epi16(g6, _mm256_set1_epi32(32)));
          storeU16(cp16, whole ? px : select8(live, px, old));
        }
      }
    } while (false);
    if (copy) {
      if constexpr (B != kNoColor) {
        if constexpr (Wide)
          std::memcpy(c32 + x, ctmp, size_t(n) * 4);
        else
          std::memcpy(c16 + x, ctmp, size_t(n) * 2);
      }
      if constexpr (D == kTestWrite) std::memcpy(zrow + x, ztmp, size_t(n) * 2);
    }
    for (int i = 0; i < kAttrs; ++i) va[i] = _mm256_add_ps(_mm256_add_ps(va[i], vstep[i]), vstep[i]);
  }
}

template <int S, int B, int D, bool Wide>
QV_AVX2 void spanLoop8(const Prim& p, int y, int x0, int x1) {
  Shared8 k;
  shared8(p, S == kDecal || S == kModulate, k);
  span8<S, B, D, Wide>(p, k, y, x0, x1);
}

// The rows of one primitive, its constants found once.
template <int S, int B, int D, bool Wide>
QV_AVX2 void spanRows8(const Prim& p, const SpanRow* rows, int count) {
  Shared8 k;
  shared8(p, S == kDecal || S == kModulate, k);
  for (int i = 0; i < count; ++i) span8<S, B, D, Wide>(p, k, rows[i].y, rows[i].x0, rows[i].x1);
}

constexpr int spanIndex(int s, int b, int d, bool wide) {
  return ((s * int(kBlends) + b) * int(kDepths) + d) * 2 + (wide ? 1 : 0);
}

template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> makeSpanTable(std::index_sequence<I...>) {
  return {&spanLoop8<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths),
                     (I % 2) == 1>...};
}

constexpr auto kSpanTable = makeSpanTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

template <size_t... I>
constexpr std::array<SpanRowsFn, sizeof...(I)> makeRowsTable(std::index_sequence<I...>) {
  return {&spanRows8<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths),
                     (I % 2) == 1>...};
}

constexpr auto kRowsTable = makeRowsTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

// ---------------------------------------------------------------------------
// Lines eight pixels at a time: the pixels of up to eight steps along the
// major axis are gathered into lanes and each is worked out as the scalar
// line loop works it out (a span of that one pixel, at its own centre), so
// the bytes are the same. A line never visits a pixel twice, so the lanes'
// stores never collide.

// The mip level of eight pixels, as mipLevel gives it for each.
QV_AVX2 inline __m256i mipLevel8(const Prim& p, __m256 w, __m256 s, __m256 t) {
  const __m256 dxs = _mm256_set1_ps(p.planes.dx[kSow]), dxt = _mm256_set1_ps(p.planes.dx[kTow]);
  const __m256 dxo = _mm256_set1_ps(p.planes.dx[kOow]);
  const __m256 dys = _mm256_set1_ps(p.planes.dy[kSow]), dyt = _mm256_set1_ps(p.planes.dy[kTow]);
  const __m256 dyo = _mm256_set1_ps(p.planes.dy[kOow]);
  const __m256 sdx = _mm256_mul_ps(w, _mm256_sub_ps(dxs, _mm256_mul_ps(s, dxo)));
  const __m256 tdx = _mm256_mul_ps(w, _mm256_sub_ps(dxt, _mm256_mul_ps(t, dxo)));
  const __m256 sdy = _mm256_mul_ps(w, _mm256_sub_ps(dys, _mm256_mul_ps(s, dyo)));
  const __m256 tdy = _mm256_mul_ps(w, _mm256_sub_ps(dyt, _mm256_mul_ps(t, dyo)));
  const __m256 rx = _mm256_add_ps(_mm256_mul_ps(sdx, sdx), _mm256_mul_ps(tdx, tdx));
  const __m256 ry = _mm256_add_ps(_mm256_mul_ps(sdy, sdy), _mm256_mul_ps(tdy, tdy));
  const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(ry, rx, _mm256_cmp_ps(rx, ry, _CMP_GT_OQ)));
  __m256i e = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF)),
                               _mm256_set1_epi32(127));
  e = select8(_mm256_srai_epi32(bits, 31), _mm256_set1_epi32(-127), e);
  const __m256i lvl = _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(e, _mm256_set1_epi32(1)), 1),
                                       _mm256_setzero_si256());
  return _mm256_min_epi32(lvl, _mm256_set1_epi32(p.maxLevel));
}

QV_AVX2 inline __m256 sameBits8(__m256 a, __m256 b) {
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b)));
}

// Up to eight pixels at the buffer offsets `at`, their columns and rows in x
// and y; lanes n..7 are idle.
template <int S, int B, int D, bool Wide>
QV_AVX2 void linePixels8(const Prim& p, const int32_t (&at)[8], __m256i x, __m256i y, int n) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  constexpr bool needW = textured || D != kNoDepth;
  const __m256i ff = _mm256_set1_epi32(0xFF);
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256 fx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(x), half), _mm256_set1_ps(p.planes.ox));
  const __m256 fy = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(y), half), _mm256_set1_ps(p.planes.oy));
  // The planes at each pixel's own centre, then the span loops' first lane:
  // a step of zero times dx.
  auto attr = [&](int i) QV_AVX2 {
    const __m256 dx = _mm256_set1_ps(p.planes.dx[i]);
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(p.planes.a0[i]), _mm256_mul_ps(dx, fx)),
                                   _mm256_mul_ps(_mm256_set1_ps(p.planes.dy[i]), fy));
    return _mm256_add_ps(v, _mm256_mul_ps(zero, dx));
  };
  __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  [[maybe_unused]] __m256 oow = zero, w = zero;
  if constexpr (needW) {
    if (p.planes.constW > 0.0f) {
      w = _mm256_set1_ps(p.planes.constW);
      if constexpr (mip) oow = attr(kOow);
    } else {
      oow = attr(kOow);
      w = _mm256_div_ps(_mm256_set1_ps(1.0f), oow);
    }
  }
  if constexpr (D != kNoDepth) {
    alignas(32) int32_t stored[8] = {};
    for (int i = 0; i < n; ++i) stored[i] = p.depth[at[i]];
    const __m256i oneBits = _mm256_set1_epi32(0x3F800000), maxZ = _mm256_set1_epi32(0xFFFE);
    const __m256i bits = _mm256_castps_si256(w);
    __m256i z = _mm256_srli_epi32(_mm256_sub_epi32(bits, oneBits), 11);
    z = _mm256_andnot_si256(_mm256_cmpgt_epi32(oneBits, bits), z);
    z = select8(_mm256_cmpgt_epi32(z, maxZ), maxZ, z);
    const __m256i old = _mm256_load_si256(reinterpret_cast<const __m256i*>(stored));
    const __m256i fnLess = _mm256_set1_epi32((p.depthFn & 1) ? -1 : 0);
    const __m256i fnEq = _mm256_set1_epi32((p.depthFn & 2) ? -1 : 0);
    const __m256i fnGt = _mm256_set1_epi32((p.depthFn & 4) ? -1 : 0);
    const __m256i pass = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(old, z), fnLess),
                                                         _mm256_and_si256(_mm256_cmpeq_epi32(z, old), fnEq)),
                                         _mm256_and_si256(_mm256_cmpgt_epi32(z, old), fnGt));
    live = _mm256_and_si256(live, pass);
    if (_mm256_testz_si256(live, live)) return;
    if constexpr (D == kTestWrite) {
      alignas(32) int32_t zs[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(zs), z);
      int bitsLive = _mm256_movemask_ps(_mm256_castsi256_ps(live));
      for (; bitsLive; bitsLive &= bitsLive - 1) {
        const int i = __builtin_ctz(unsigned(bitsLive));
        p.depth[at[i]] = uint16_t(zs[i]);
      }
    }
  }
  if constexpr (B != kNoColor) {
    const int liveBits = _mm256_movemask_ps(_mm256_castsi256_ps(live));
    __m256i rb, ag, ca = _mm256_set1_epi32(255);
    if constexpr (iterColor) {
      rb = _mm256_or_si256(_mm256_slli_epi32(toByte(attr(kR)), 16), toByte(attr(kB)));
      ag = toByte(attr(kG));
    }
    if constexpr (alpha) ca = toByte(attr(kA));
    if constexpr (textured) {
      const __m256 sow = attr(kSow), tow = attr(kTow);
      const __m256 s = _mm256_mul_ps(sow, w), t = _mm256_mul_ps(tow, w);
      const __m256 k256 = _mm256_set1_ps(256.0f);
      alignas(32) int32_t su[8], tu[8], lv[8] = {};
      _mm256_store_si256(reinterpret_cast<__m256i*>(su), _mm256_cvtps_epi32(_mm256_mul_ps(s, k256)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(tu), _mm256_cvtps_epi32(_mm256_mul_ps(t, k256)));
      // A lane goes per pixel (bilinear down first) where the scalar loop's
      // check of a one-pixel run's far end finds another level: only when a
      // zero step changes the coordinates or w is the primitive's constant.
      int perPixel = 0;
      if constexpr (mip) {
        if (p.planes.fixedLevel >= 0) {
          std::fill(lv, lv + 8, p.planes.fixedLevel);
        } else {
          const __m256i lvl = mipLevel8(p, w, s, t);
          _mm256_store_si256(reinterpret_cast<__m256i*>(lv), lvl);
          const __m256 o1 = _mm256_add_ps(oow, _mm256_mul_ps(zero, _mm256_set1_ps(p.planes.dx[kOow])));
          const __m256 s1 = _mm256_add_ps(sow, _mm256_mul_ps(zero, _mm256_set1_ps(p.planes.dx[kSow])));
          const __m256 t1 = _mm256_add_ps(tow, _mm256_mul_ps(zero, _mm256_set1_ps(p.planes.dx[kTow])));
          __m256 same = _mm256_and_ps(_mm256_and_ps(sameBits8(o1, oow), sameBits8(s1, sow)), sameBits8(t1, tow));
          if (p.planes.constW > 0.0f) same = zero;
          const int ownBits = _mm256_movemask_ps(same);
          if ((ownBits & liveBits) != liveBits) {
            const __m256 ow = _mm256_div_ps(_mm256_set1_ps(1.0f), o1);
            const __m256i other = mipLevel8(p, ow, _mm256_mul_ps(s1, ow), _mm256_mul_ps(t1, ow));
            perPixel = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_xor_si256(
                           _mm256_cmpeq_epi32(lvl, other), _mm256_set1_epi32(-1)))) &
                       ~ownBits & liveBits;
          }
        }
      }
      // Each lane's four texels and weights, fetched one lane at a time;
      // the blend of them runs in lanes as in the span loops.
      alignas(32) uint32_t t00[8] = {}, t10[8] = {}, t01[8] = {}, t11[8] = {};
      alignas(32) int32_t fu[8] = {}, fv[8] = {};
      for (int bitsLive = liveBits; bitsLive; bitsLive &= bitsLive - 1) {
        const int i = __builtin_ctz(unsigned(bitsLive));
        const int l = lv[i];
        const int u = int(uint32_t(su[i] >> l) - 128u), v = int(uint32_t(tu[i] >> l) - 128u);
        const int x0 = (u >> 8) & p.wmask[l];
        const int y0 = (v >> 8) & p.hmask[l], y1 = (y0 + 1) & p.hmask[l];
        const uint32_t* r0 = p.level[l] + (y0 << p.wshift[l]);
        const uint32_t* r1 = p.level[l] + (y1 << p.wshift[l]);
        t00[i] = r0[x0];
        t10[i] = r0[x0 + 1];
        t01[i] = r1[x0];
        t11[i] = r1[x0 + 1];
        fu[i] = u & 255;
        fv[i] = v & 255;
      }
      auto load = [](const auto* a) QV_AVX2 { return _mm256_load_si256(reinterpret_cast<const __m256i*>(a)); };
      const Weights wu = weights8(load(fu)), wv = weights8(load(fv));
      const Split a = split8(load(t00)), b = split8(load(t10)), c = split8(load(t01)), d = split8(load(t11));
      Split tex = {lerp16(lerp16(a.rb, b.rb, wu), lerp16(c.rb, d.rb, wu), wv),
                   lerp16(lerp16(a.ag, b.ag, wu), lerp16(c.ag, d.ag, wu), wv)};
      if (perPixel) {
        alignas(32) uint32_t texel[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(texel), _mm256_or_si256(tex.rb, _mm256_slli_epi32(tex.ag, 8)));
        for (int bits = perPixel; bits; bits &= bits - 1) {
          const int i = __builtin_ctz(unsigned(bits));
          texel[i] = sampleLevel(p, lv[i], su[i], tu[i]);
        }
        tex = split8(load(texel));
      }
      if constexpr (iterColor) {
        rb = mul255x16(tex.rb, rb);
        ag = mul255x16(tex.ag, ag);
      } else {
        rb = tex.rb;
        ag = tex.ag;
      }
    }
    uint16_t* c16 = static_cast<uint16_t*>(p.color);
    uint32_t* c32 = static_cast<uint32_t*>(p.color);
    if constexpr (B != kOpaque) {
      alignas(32) uint32_t was[8] = {};
      for (int bitsLive = liveBits; bitsLive; bitsLive &= bitsLive - 1) {
        const int i = __builtin_ctz(unsigned(bitsLive));
        was[i] = Wide ? c32[at[i]] : c16[at[i]];
      }
      const __m256i old = _mm256_load_si256(reinterpret_cast<const __m256i*>(was));
      blend8<B, Wide>(p, old, ca, ff, rb, ag);
    }
    alignas(32) uint32_t px[8];
    if constexpr (Wide) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(px),
                         _mm256_or_si256(rb, _mm256_slli_epi32(_mm256_and_si256(ag, ff), 8)));
    } else {
      // Each lane's own threshold, in both halves of the lane.
      const __m256i cell = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(y, _mm256_set1_epi32(3)), 2),
                                            _mm256_and_si256(x, _mm256_set1_epi32(3)));
      alignas(32) int32_t ci[8], dv[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(ci), cell);
      for (int i = 0; i < 8; ++i) dv[i] = p.dither[ci[i]] * 0x10001;
      const __m256i dith16 = _mm256_load_si256(reinterpret_cast<const __m256i*>(dv));
      const __m256i c31 = _mm256_set1_epi16(31), c63 = _mm256_set1_epi16(63);
      __m256i rb5 = _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(rb, 1), dith16), 4), c31);
      __m256i g6 = _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(ag, 2), dith16), 4), c63);
      _mm256_store_si256(reinterpret_cast<__m256i*>(px),
                         _mm256_add_epi32(_mm256_madd_epi16(rb5, _mm256_set1_epi32(2048 << 16 | 1)),
                                          _mm256_madd_epi16(g6, _mm256_set1_epi32(32))));
    }
    for (int bitsLive = liveBits; bitsLive; bitsLive &= bitsLive - 1) {
      const int i = __builtin_ctz(unsigned(bitsLive));
      if constexpr (Wide)
        c32[at[i]] = px[i];
      else
        c16[at[i]] = uint16_t(px[i]);
    }
  }
}

// Pixels m0..m1 along the major axis, those whose minor coordinate lies in
// [nLo, nHi], eight at a time.
template <int S, int B, int D, bool Wide>
QV_AVX2 void lineLoop8(const Prim& p, const glide::Line& l, int64_t m0, int64_t m1, int64_t nLo, int64_t nHi) {
  alignas(32) int32_t xs[8] = {}, ys[8] = {}, at[8] = {};
  int64_t m = m0;
  while (m <= m1) {
    int n = 0;
    for (; m <= m1 && n < 8; ++m) {
      const int64_t k = glide::lineMinor(l, m);
      if (k < nLo || k > nHi) continue;
      xs[n] = int32_t(l.xMajor ? m : k);
      ys[n] = int32_t(l.xMajor ? k : m);
      at[n] = int32_t(size_t(ys[n]) * size_t(p.stride) + size_t(xs[n]));
      ++n;
    }
    if (n == 0) break;
    linePixels8<S, B, D, Wide>(p, at, _mm256_load_si256(reinterpret_cast<const __m256i*>(xs)),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(ys)), n);
  }
}

template <size_t... I>
constexpr std::array<LineFn, sizeof...(I)> makeLineTable(std::index_sequence<I...>) {
  return {&lineLoop8<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths),
                     (I % 2) == 1>...};
}

constexpr auto kLineTable = makeLineTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

}  // namespace

SpanFn spanFunctionAvx2(int shade, int blend, int depth, bool wide) {
  return kSpanTable[size_t(spanIndex(shade, blend, depth, wide))];
}

SpanRowsFn spanRowsAvx2(int shade, int blend, int depth, bool wide) {
  return kRowsTable[size_t(spanIndex(shade, blend, depth, wide))];
}

LineFn lineFunctionAvx2(int shade, int blend, int depth, bool wide) {
  return kLineTable[size_t(spanIndex(shade, blend, depth, wide))];
}

}  // namespace softdev

#endif
