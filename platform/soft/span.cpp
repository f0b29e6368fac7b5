// The span loops: one row of one primitive's pixels through depth test,
// texture, combine, blend and dither, specialised at compile time for each
// combination of state and chosen once per primitive.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/soft/state.h"
#include "platform/soft/texture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The span loops are the program's hot path; the inlining and unrolling of
// -O3 buy them a few per cent over the project's -O2 (more on small sprites).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace softdev {
namespace {

#if defined(__SSE2__)
// The same pixel pipeline four pixels at a time. A last block of fewer than
// four pixels reads and writes back the pixels after the span unchanged:
// they lie in the same row, which no other thread draws. Only at the right
// edge of the buffer, where the next row begins, it runs on a local copy.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i min32(__m128i a, __m128i b) { return select(_mm_cmplt_epi32(a, b), a, b); }

// a + (b - a) * f / 256 on all four channels of four texels; f in 0..255 per lane.
inline __m128i lerp4(__m128i a, __m128i b, __m128i f) {
  const __m128i m = _mm_set1_epi32(0x00FF00FF), half = _mm_set1_epi32(0x00800080);
  __m128i fw = _mm_or_si128(f, _mm_slli_epi32(f, 16));
  __m128i fw1 = _mm_sub_epi16(_mm_set1_epi16(256), fw);
  __m128i rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, m), fw1), _mm_mullo_epi16(_mm_and_si128(b, m), fw));
  rb = _mm_srli_epi16(_mm_add_epi16(rb, half), 8);
  __m128i ag = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(a, 8), m), fw1),
                             _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(b, 8), m), fw));
  ag = _mm_andnot_si128(m, _mm_add_epi16(ag, half));
  return _mm_or_si128(rb, ag);
}

inline __m128i mul255x4(__m128i x, __m128i f) {
  __m128i v = _mm_add_epi32(_mm_mullo_epi16(x, f), _mm_set1_epi32(128));
  return _mm_srli_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 8)), 8);
}

inline __m128i packU16(__m128i v) {               // four 32-bit lanes of 0..65535 to four u16
  v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // as signed, so the signed pack keeps every bit
  return _mm_packs_epi32(v, v);
}

template <int S, int B, int D, bool Wide>
void spanLoop(const Prim& p, int y, int x0, int x1) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  const float fx = float(x0) + 0.5f - p.planes.ox, fy = float(y) + 0.5f - p.planes.oy;
  const __m128 lane = _mm_set_ps(3, 2, 1, 0), four = _mm_set1_ps(4.0f);
  __m128 va[kAttrs], vstep[kAttrs];
  for (int i = 0; i < kAttrs; ++i) {
    float a0 = p.planes.a0[i] + p.planes.dx[i] * fx + p.planes.dy[i] * fy;
    va[i] = _mm_add_ps(_mm_set1_ps(a0), _mm_mul_ps(lane, _mm_set1_ps(p.planes.dx[i])));
    vstep[i] = _mm_mul_ps(four, _mm_set1_ps(p.planes.dx[i]));
  }
  const size_t row = size_t(y) * size_t(p.stride);
  uint16_t* zrow = D != kNoDepth ? p.depth + row : nullptr;
  uint16_t* c16 = static_cast<uint16_t*>(p.color) + row;
  uint32_t* c32 = static_cast<uint32_t*>(p.color) + row;
  const uint8_t* dm = p.dither + (y & 3) * 4;
  const __m128i dith = _mm_set_epi32(dm[(x0 + 3) & 3], dm[(x0 + 2) & 3], dm[(x0 + 1) & 3], dm[x0 & 3]);
  const __m128i fnLess = _mm_set1_epi32((p.depthFn & 1) ? -1 : 0);
  const __m128i fnEq = _mm_set1_epi32((p.depthFn & 2) ? -1 : 0);
  const __m128i fnGt = _mm_set1_epi32((p.depthFn & 4) ? -1 : 0);
  const __m128i laneIdx = _mm_set_epi32(3, 2, 1, 0);
  const __m128i ff = _mm_set1_epi32(0xFF);
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), c255 = _mm_set1_ps(255.0f), h = _mm_set1_ps(0.5f);
  [[maybe_unused]] int lvl = 0, blockEnd = x0;
  [[maybe_unused]] bool perPixel = false;
  const __m128 constW = _mm_set1_ps(p.planes.constW);

  for (int x = x0; x < x1; x += 4) {
    const int n = std::min(4, x1 - x);
    const bool copy = x + 4 > p.stride;
    alignas(16) uint32_t ctmp[4];
    alignas(16) uint16_t ztmp[4];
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
    __m128i live = _mm_cmplt_epi32(laneIdx, _mm_set1_epi32(n));
    const __m128 w = p.planes.constW > 0.0f ? constW : _mm_div_ps(one, va[kOow]);
    do {  // a block with no pixel left breaks out to the stepping below
      if constexpr (D != kNoDepth) {
        const __m128i oneBits = _mm_set1_epi32(0x3F800000), maxZ = _mm_set1_epi32(0xFFFE);
        __m128i bits = _mm_castps_si128(w);
        __m128i z = _mm_srli_epi32(_mm_sub_epi32(bits, oneBits), 11);
        z = _mm_andnot_si128(_mm_cmplt_epi32(bits, oneBits), z);
        z = select(_mm_cmpgt_epi32(z, maxZ), maxZ, z);
        __m128i stored = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(zp)), _mm_setzero_si128());
        __m128i pass = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(z, stored), fnLess),
                                                 _mm_and_si128(_mm_cmpeq_epi32(z, stored), fnEq)),
                                    _mm_and_si128(_mm_cmpgt_epi32(z, stored), fnGt));
        live = _mm_and_si128(live, pass);
        if (_mm_movemask_epi8(live) == 0) break;
        if constexpr (D == kTestWrite)
          _mm_storel_epi64(reinterpret_cast<__m128i*>(zp), packU16(select(live, z, stored)));
      }
      if constexpr (B != kNoColor) {
        __m128i cr, cg, cb, ca = _mm_set1_epi32(255);
        auto toByte = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(v, zero), c255), h)); };
        if constexpr (iterColor) {
          cr = toByte(va[kR]);
          cg = toByte(va[kG]);
          cb = toByte(va[kB]);
        }
        if constexpr (alpha) ca = toByte(va[kA]);
        if constexpr (textured) {
          const __m128 s = _mm_mul_ps(va[kSow], w), t = _mm_mul_ps(va[kTow], w);
          // Out-of-range and NaN coordinates convert to 0x80000000, a defined
          // value that the wrap masks then keep inside the level.
          const __m128 k256 = _mm_set1_ps(256.0f);
          __m128i su = _mm_cvtps_epi32(_mm_mul_ps(s, k256));
          __m128i tu = _mm_cvtps_epi32(_mm_mul_ps(t, k256));
          __m128i tex;
          if constexpr (mip) {
            alignas(16) float wl[4], sl[4], tl[4];
            if (x >= blockEnd && p.planes.fixedLevel >= 0) {
              lvl = p.planes.fixedLevel;
              blockEnd = x1;
            } else if (x >= blockEnd) {
              // The level is found for runs of 32 pixels from both ends of
              // the run; only a run whose ends disagree goes per pixel. Along
              // a row of one plane the footprint changes slowly and smoothly,
              // so a level cannot come and go again between the ends.
              blockEnd = x + 32;
              int last = std::min(blockEnd, x1) - 1 - x;
              _mm_store_ps(wl, w);
              _mm_store_ps(sl, s);
              _mm_store_ps(tl, t);
              float ow = 1.0f / (_mm_cvtss_f32(va[kOow]) + float(last) * p.planes.dx[kOow]);
              float os = (_mm_cvtss_f32(va[kSow]) + float(last) * p.planes.dx[kSow]) * ow;
              float ot = (_mm_cvtss_f32(va[kTow]) + float(last) * p.planes.dx[kTow]) * ow;
              lvl = mipLevel(p, wl[0], sl[0], tl[0]);
              perPixel = lvl != mipLevel(p, ow, os, ot);
            }
            if (perPixel) {
              _mm_store_ps(wl, w);
              _mm_store_ps(sl, s);
              _mm_store_ps(tl, t);
              alignas(16) int32_t sui[4], tui[4];
              alignas(16) uint32_t out[4];
              _mm_store_si128(reinterpret_cast<__m128i*>(sui), su);
              _mm_store_si128(reinterpret_cast<__m128i*>(tui), tu);
              for (int i = 0; i < 4; ++i) out[i] = sampleLevel(p, mipLevel(p, wl[i], sl[i], tl[i]), sui[i], tui[i]);
              tex = _mm_load_si128(reinterpret_cast<const __m128i*>(out));
            }
          }
          if (!mip || !perPixel) {
            const __m128i l = _mm_cvtsi32_si128(lvl), s8 = _mm_cvtsi32_si128(8);
            const __m128i half = _mm_set1_epi32(128);
            const __m128i wm = _mm_set1_epi32(p.wmask[lvl]), hm = _mm_set1_epi32(p.hmask[lvl]);
            const __m128i sh = _mm_cvtsi32_si128(p.wshift[lvl]), one1 = _mm_set1_epi32(1);
            __m128i u = _mm_sub_epi32(_mm_sra_epi32(su, l), half), v = _mm_sub_epi32(_mm_sra_epi32(tu, l), half);
            __m128i xa = _mm_and_si128(_mm_sra_epi32(u, s8), wm);
            __m128i ya = _mm_and_si128(_mm_sra_epi32(v, s8), hm), yb = _mm_and_si128(_mm_add_epi32(ya, one1), hm);
            alignas(16) int32_t i0[4], i1[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(i0), _mm_add_epi32(_mm_sll_epi32(ya, sh), xa));
            _mm_store_si128(reinterpret_cast<__m128i*>(i1), _mm_add_epi32(_mm_sll_epi32(yb, sh), xa));
            const uint32_t* base = p.level[lvl];
            // Each load takes a texel and its right-hand neighbour; the shuffles
            // sort the four pairs into left and right texels.
            auto pairs = [&](const int32_t* i, __m128i& left, __m128i& right) {
              auto at = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i[k])); };
              __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(at(0), at(1)));
              __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(at(2), at(3)));
              left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
              right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            };
            __m128i t00, t10, t01, t11;
            pairs(i0, t00, t10);
            pairs(i1, t01, t11);
            __m128i fu = _mm_and_si128(u, ff), fv = _mm_and_si128(v, ff);
            tex = lerp4(lerp4(t00, t10, fu), lerp4(t01, t11, fu), fv);
          }
          __m128i tr = _mm_and_si128(_mm_srli_epi32(tex, 16), ff), tg = _mm_and_si128(_mm_srli_epi32(tex, 8), ff);
          __m128i tb = _mm_and_si128(tex, ff);
          if constexpr (iterColor) {
            cr = mul255x4(tr, cr);
            cg = mul255x4(tg, cg);
            cb = mul255x4(tb, cb);
          } else {
            cr = tr;
            cg = tg;
            cb = tb;
          }
        }
        __m128i old = _mm_setzero_si128();
        // An opaque block without depth test replaces all four pixels.
        const bool whole = B == kOpaque && D == kNoDepth && n == 4;
        if (whole) {
        } else if constexpr (Wide)
          old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp32));
        else
          old = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cp16)), _mm_setzero_si128());
        if constexpr (B != kOpaque) {
          __m128i dr, dg, db;
          if constexpr (Wide) {
            dr = _mm_and_si128(_mm_srli_epi32(old, 16), ff);
            dg = _mm_and_si128(_mm_srli_epi32(old, 8), ff);
            db = _mm_and_si128(old, ff);
          } else {
            dr = _mm_slli_epi32(_mm_srli_epi32(old, 11), 3);
            dg = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(old, 5), _mm_set1_epi32(63)), 2);
            db = _mm_slli_epi32(_mm_and_si128(old, _mm_set1_epi32(31)), 3);
          }
          if constexpr (B == kAdd) {
            cr = _mm_min_epi16(_mm_add_epi32(cr, dr), ff);
            cg = _mm_min_epi16(_mm_add_epi32(cg, dg), ff);
            cb = _mm_min_epi16(_mm_add_epi32(cb, db), ff);
          } else {
            __m128i fs = _mm_add_epi32(_mm_set1_epi32(int(p.srcK)), _mm_mullo_epi16(_mm_set1_epi32(int(p.srcKa)), ca));
            __m128i fd = _mm_add_epi32(_mm_set1_epi32(int(p.dstK)), _mm_mullo_epi16(_mm_set1_epi32(int(p.dstKa)), ca));
            cr = _mm_min_epi16(_mm_add_epi32(mul255x4(cr, fs), mul255x4(dr, fd)), ff);
            cg = _mm_min_epi16(_mm_add_epi32(mul255x4(cg, fs), mul255x4(dg, fd)), ff);
            cb = _mm_min_epi16(_mm_add_epi32(mul255x4(cb, fs), mul255x4(db, fd)), ff);
          }
        }
        if constexpr (Wide) {
          __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(cr, 16), _mm_slli_epi32(cg, 8)), cb);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(cp32), whole ? px : select(live, px, old));
        } else {
          __m128i r5 = _mm_min_epi16(_mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(cr, 1), dith), 4), _mm_set1_epi32(31));
          __m128i g6 = _mm_min_epi16(_mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(cg, 2), dith), 4), _mm_set1_epi32(63));
          __m128i b5 = _mm_min_epi16(_mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(cb, 1), dith), 4), _mm_set1_epi32(31));
          __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r5, 11), _mm_slli_epi32(g6, 5)), b5);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(cp16), packU16(whole ? px : select(live, px, old)));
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
    for (int i = 0; i < kAttrs; ++i) va[i] = _mm_add_ps(va[i], vstep[i]);
  }
}
#else
// One span of row y from x0 to x1 (exclusive), every pixel inside the
// primitive and the screen: the plain form, for targets without SSE2.
template <int S, int B, int D, bool Wide>
void spanLoop(const Prim& p, int y, int x0, int x1) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  const float fx = float(x0) + 0.5f - p.planes.ox, fy = float(y) + 0.5f - p.planes.oy;
  float at[kAttrs];
  for (int i = 0; i < kAttrs; ++i) at[i] = p.planes.a0[i] + p.planes.dx[i] * fx + p.planes.dy[i] * fy;
  float oow = at[kOow], sow = at[kSow], tow = at[kTow], r = at[kR], g = at[kG], b = at[kB], a = at[kA];
  const float doow = p.planes.dx[kOow], dsow = p.planes.dx[kSow], dtow = p.planes.dx[kTow];
  const float dr = p.planes.dx[kR], dg = p.planes.dx[kG], db = p.planes.dx[kB], da = p.planes.dx[kA];
  const size_t row = size_t(y) * size_t(p.stride);
  uint16_t* zrow = D != kNoDepth ? p.depth + row : nullptr;
  uint16_t* c16 = static_cast<uint16_t*>(p.color) + row;
  uint32_t* c32 = static_cast<uint32_t*>(p.color) + row;
  const uint8_t* dm = p.dither + (y & 3) * 4;
  const uint32_t depthFn = p.depthFn;
  [[maybe_unused]] int lvl = 0, blockEnd = x0;
  [[maybe_unused]] bool perPixel = false;

  for (int x = x0; x < x1; ++x) {
    float w = 1.0f / oow;
    do {  // a failed depth test breaks out to the stepping below
      if constexpr (D != kNoDepth) {
        uint32_t z = depthOfW(w), stored = zrow[x];
        uint32_t rel = uint32_t(z >= stored) + uint32_t(z > stored);
        if (!((depthFn >> rel) & 1)) break;
        if constexpr (D == kTestWrite) zrow[x] = uint16_t(z);
      }
      if constexpr (B != kNoColor) {
        uint32_t cr, cg, cb, ca = 255;
        if constexpr (iterColor) {
          cr = uint32_t(clampf(r, 0.0f, 255.0f) + 0.5f);
          cg = uint32_t(clampf(g, 0.0f, 255.0f) + 0.5f);
          cb = uint32_t(clampf(b, 0.0f, 255.0f) + 0.5f);
        }
        if constexpr (alpha) ca = uint32_t(clampf(a, 0.0f, 255.0f) + 0.5f);
        if constexpr (textured) {
          float s = sow * w, t = tow * w;
          if constexpr (mip) {
            // The level is found for blocks of 8 pixels from both ends of the
            // block; only a block that straddles a level change goes per pixel.
            if (x >= blockEnd && p.planes.fixedLevel >= 0) {
              lvl = p.planes.fixedLevel;
              blockEnd = x1;
            } else if (x >= blockEnd) {
              blockEnd = (x | 7) + 1;
              int last = std::min(blockEnd, x1) - 1 - x;
              float ow = 1.0f / (oow + float(last) * doow);
              lvl = mipLevel(p, w, s, t);
              int lvlEnd = mipLevel(p, ow, (sow + float(last) * dsow) * ow, (tow + float(last) * dtow) * ow);
              perPixel = lvl != lvlEnd;
            }
            if (perPixel) lvl = mipLevel(p, w, s, t);
          }
          uint32_t texel = sampleLevel(p, lvl, texCoord(s), texCoord(t));
          uint32_t tr = texel >> 16 & 0xFF, tg = texel >> 8 & 0xFF, tb = texel & 0xFF;
          if constexpr (iterColor) {
            cr = mul255(tr, cr);
            cg = mul255(tg, cg);
            cb = mul255(tb, cb);
          } else {
            cr = tr;
            cg = tg;
            cb = tb;
          }
        }
        if constexpr (B != kOpaque) {
          uint32_t d = Wide ? c32[x] : expand565(c16[x]);
          uint32_t dr8 = d >> 16 & 0xFF, dg8 = d >> 8 & 0xFF, db8 = d & 0xFF;
          if constexpr (B == kAdd) {
            cr = std::min<uint32_t>(255, cr + dr8);
            cg = std::min<uint32_t>(255, cg + dg8);
            cb = std::min<uint32_t>(255, cb + db8);
          } else {
            uint32_t fs = p.srcK + p.srcKa * ca, fd = p.dstK + p.dstKa * ca;
            cr = std::min<uint32_t>(255, mul255(cr, fs) + mul255(dr8, fd));
            cg = std::min<uint32_t>(255, mul255(cg, fs) + mul255(dg8, fd));
            cb = std::min<uint32_t>(255, mul255(cb, fs) + mul255(db8, fd));
          }
        }
        if constexpr (Wide)
          c32[x] = cr << 16 | cg << 8 | cb;
        else
          c16[x] = uint16_t(quantize565(cr, cg, cb, dm[x & 3]));
      }
    } while (false);
    oow += doow;
    if constexpr (textured) {
      sow += dsow;
      tow += dtow;
    }
    if constexpr (iterColor) {
      r += dr;
      g += dg;
      b += db;
    }
    if constexpr (alpha) a += da;
  }
}

#endif

constexpr int spanIndex(int s, int b, int d, bool wide) {
  return ((s * int(kBlends) + b) * int(kDepths) + d) * 2 + (wide ? 1 : 0);
}

template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> makeSpanTable(std::index_sequence<I...>) {
  return {
      &spanLoop<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths), (I % 2) == 1>...};
}

constexpr auto kSpanTable = makeSpanTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

// The widest loops the processor runs: 16 with AVX-512 (F and BW), 8 with
// AVX2, else 4.
int lanesPresent() {
#if QV_SPAN_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 16;
  if (__builtin_cpu_supports("avx2")) return 8;
#endif
  return 4;
}

// A width asked for, or the widest there is: never one the processor lacks.
int lanesFor(int asked) {
  const int most = lanesPresent();
  return asked >= 16 ? most : asked >= 8 ? std::min(8, most) : 4;
}

std::atomic<int>& lanes() {
  static std::atomic<int> on{[] {
    const char* choice = std::getenv("QUORVANE_SPAN");
    if (!choice) return lanesFor(16);
    if (std::strcmp(choice, "sse2") == 0) return 4;
    if (std::strcmp(choice, "avx2") == 0) return lanesFor(8);
    return lanesFor(16);
  }()};
  return on;
}

}  // namespace

int spanLanes() { return lanes().load(std::memory_order_relaxed); }

void spanSetLanes(int n) { lanes().store(lanesFor(n), std::memory_order_relaxed); }

std::vector<int> spanLanesAvailable() {
  std::vector<int> all;
  for (int n : {4, 8, 16})
    if (lanesFor(n) == n) all.push_back(n);
  return all;
}

SpanFn spanFunctionShort(int shade, int blend, int depth, bool wide) {
#if QV_SPAN_AVX2
  if (spanLanes() >= 8) return spanFunctionAvx2(shade, blend, depth, wide);
#endif
  return kSpanTable[size_t(spanIndex(shade, blend, depth, wide))];
}

SpanRowsFn spanRowsShort(int shade, int blend, int depth, bool wide) {
#if QV_SPAN_AVX2
  if (spanLanes() >= 8) return spanRowsAvx2(shade, blend, depth, wide);
#endif
  (void)shade, (void)blend, (void)depth, (void)wide;
  return nullptr;
}

SpanRowsFn spanRowsFunction(int shade, int blend, int depth, bool wide) {
#if QV_SPAN_AVX2
  const int n = spanLanes();
  if (n == 16) return spanRowsAvx512(shade, blend, depth, wide);
  if (n == 8) return spanRowsAvx2(shade, blend, depth, wide);
#endif
  (void)shade, (void)blend, (void)depth, (void)wide;
  return nullptr;
}

SpanFn spanFunction(int shade, int blend, int depth, bool wide) {
#if QV_SPAN_AVX2
  const int n = spanLanes();
  if (n == 16) return spanFunctionAvx512(shade, blend, depth, wide);
  if (n == 8) return spanFunctionAvx2(shade, blend, depth, wide);
#endif
  return kSpanTable[size_t(spanIndex(shade, blend, depth, wide))];
}

}  // namespace softdev
