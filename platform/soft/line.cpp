// The line loops: a line set up once, its pixels walked in order along the
// major axis and kept to one band's rows by search rather than by stepping
// the whole line in every band.
//
// Each pixel is worked out exactly as the span loops would work out a span
// of that one pixel (the first lane of their first block): the same planes
// at the pixel's own centre, the same rounding of colour and texel
// coordinates, the same depth and mip level. A line so gives the bytes it
// gave when it was drawn one span call a pixel, whichever span loop is in
// use (they agree with each other on every pixel). This loop takes one
// pixel at a time, for processors without AVX2; span_avx2.cpp has the same
// loop eight pixels at a time.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/soft/state.h"
#include "platform/soft/texture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace softdev {
namespace {

#if defined(__SSE2__)
// The vector loops' conversions, one lane at a time.
inline uint32_t toByte1(float v) {
  __m128 x = _mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(255.0f));
  return uint32_t(_mm_cvttss_si32(_mm_add_ss(x, _mm_set_ss(0.5f))));
}
// A texel coordinate in 1/256 texel, rounded to nearest; out of range and
// NaN give INT_MIN, as in the blocks.
inline int coord1(float v) { return _mm_cvtss_si32(_mm_set_ss(v * 256.0f)); }
// The vector depth of w: a negative w or one below 1 is 0.
inline uint32_t depth1(float w) {
  int32_t bits;
  std::memcpy(&bits, &w, 4);
  if (bits < 0x3F800000) return 0;
  const uint32_t d = (uint32_t(bits) - 0x3F800000u) >> 11;
  return d > 0xFFFEu ? 0xFFFEu : d;
}
// An attribute at a span's first pixel: its start plus no step of dx.
inline float firstLane(float start, float dx) { return start + 0.0f * dx; }
#else
inline uint32_t toByte1(float v) { return uint32_t(clampf(v, 0.0f, 255.0f) + 0.5f); }
inline int coord1(float v) { return texCoord(v); }
inline uint32_t depth1(float w) { return depthOfW(w); }
inline float firstLane(float start, float) { return start; }
#endif

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A bilinear fetch across first, then down, as the blocks make it.
inline uint32_t lerpTexel(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t rb = (((a & 0xFF00FFu) * (256 - f) + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t ag = (((a >> 8) & 0xFF00FFu) * (256 - f) + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) & 0xFF00FF00u;
  return rb | ag;
}

inline uint32_t sampleAcrossFirst(const Prim& p, int lvl, int su, int tu) {
  int u = int(uint32_t(su >> lvl) - 128u), v = int(uint32_t(tu >> lvl) - 128u);
  int x0 = (u >> 8) & p.wmask[lvl];
  int y0 = (v >> 8) & p.hmask[lvl], y1 = (y0 + 1) & p.hmask[lvl];
  const uint32_t* r0 = p.level[lvl] + (y0 << p.wshift[lvl]);
  const uint32_t* r1 = p.level[lvl] + (y1 << p.wshift[lvl]);
  const uint32_t fu = uint32_t(u & 255), fv = uint32_t(v & 255);
  return lerpTexel(lerpTexel(r0[x0], r0[x0 + 1], fu), lerpTexel(r1[x0], r1[x0 + 1], fu), fv);
}

// Pixels m0..m1 along the major axis; each one whose minor coordinate lies
// in [nLo, nHi] is drawn.
template <int S, int B, int D, bool Wide>
void lineLoop(const Prim& p, const glide::Line& l, int64_t m0, int64_t m1, int64_t nLo, int64_t nHi) {
  constexpr bool textured = S != kIter;
  constexpr bool iterColor = S == kIter || S == kModulate || S == kModulateMip;
  constexpr bool mip = S == kDecalMip || S == kModulateMip;
  constexpr bool alpha = B == kGeneral;
  constexpr bool needW = textured || D != kNoDepth;
  auto attr = [&p](int i, float fx, float fy) { return firstLane(p.planes.a0[i] + p.planes.dx[i] * fx + p.planes.dy[i] * fy, p.planes.dx[i]); };
  for (int64_t m = m0; m <= m1; ++m) {
    const int64_t n = glide::lineMinor(l, m);
    if (n < nLo || n > nHi) continue;
    const int x = int(l.xMajor ? m : n), y = int(l.xMajor ? n : m);
    const float fx = float(x) + 0.5f - p.planes.ox, fy = float(y) + 0.5f - p.planes.oy;
    const size_t at = size_t(y) * size_t(p.stride) + size_t(x);
    [[maybe_unused]] float w = 0.0f;
    if constexpr (needW) w = p.planes.constW > 0.0f ? p.planes.constW : 1.0f / attr(kOow, fx, fy);
    if constexpr (D != kNoDepth) {
      const uint32_t z = depth1(w), stored = p.depth[at];
      const bool pass = ((p.depthFn & 1) && z < stored) || ((p.depthFn & 2) && z == stored) ||
                        ((p.depthFn & 4) && z > stored);
      if (!pass) continue;
      if constexpr (D == kTestWrite) p.depth[at] = uint16_t(z);
    }
    if constexpr (B != kNoColor) {
      uint32_t cr = 0, cg = 0, cb = 0, ca = 255;
      if constexpr (iterColor) {
        cr = toByte1(attr(kR, fx, fy));
        cg = toByte1(attr(kG, fx, fy));
        cb = toByte1(attr(kB, fx, fy));
      }
      if constexpr (alpha) ca = toByte1(attr(kA, fx, fy));
      if constexpr (textured) {
        const float sow = attr(kSow, fx, fy), tow = attr(kTow, fx, fy);
        const float s = sow * w, t = tow * w;
        const int su = coord1(s), tu = coord1(t);
        uint32_t texel;
        if constexpr (mip) {
          // The loops' check of a run's far end, for a run of one pixel: its
          // coordinates are this pixel's own (so is its level) unless a zero
          // step changes them (a step of infinity or NaN) or w is the
          // primitive's constant one; only then is the level found again.
          const float oow = attr(kOow, fx, fy);
          const float o1 = oow + 0.0f * p.planes.dx[kOow];
          const float s1 = sow + 0.0f * p.planes.dx[kSow], t1 = tow + 0.0f * p.planes.dx[kTow];
          const int lvl = p.planes.fixedLevel >= 0 ? p.planes.fixedLevel : mipLevel(p, w, s, t);
          bool perPixel = false;
          const bool own = p.planes.constW <= 0.0f && sameBits(o1, oow) && sameBits(s1, sow) && sameBits(t1, tow);
          if (p.planes.fixedLevel < 0 && !own) {
            const float ow = 1.0f / o1;
            perPixel = lvl != mipLevel(p, ow, s1 * ow, t1 * ow);
          }
          texel = perPixel ? sampleLevel(p, lvl, su, tu) : sampleAcrossFirst(p, lvl, su, tu);
        } else {
          texel = sampleAcrossFirst(p, 0, su, tu);
        }
        const uint32_t tr = texel >> 16 & 0xFF, tg = texel >> 8 & 0xFF, tb = texel & 0xFF;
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
      uint16_t* c16 = static_cast<uint16_t*>(p.color) + at;
      uint32_t* c32 = static_cast<uint32_t*>(p.color) + at;
      if constexpr (B != kOpaque) {
        const uint32_t d = Wide ? *c32 : expand565(*c16);
        const uint32_t dr = d >> 16 & 0xFF, dg = d >> 8 & 0xFF, db = d & 0xFF;
        if constexpr (B == kAdd) {
          cr = std::min<uint32_t>(255, cr + dr);
          cg = std::min<uint32_t>(255, cg + dg);
          cb = std::min<uint32_t>(255, cb + db);
        } else {
          const uint32_t fs = p.srcK + p.srcKa * ca, fd = p.dstK + p.dstKa * ca;
          cr = std::min<uint32_t>(255, mul255(cr, fs) + mul255(dr, fd));
          cg = std::min<uint32_t>(255, mul255(cg, fs) + mul255(dg, fd));
          cb = std::min<uint32_t>(255, mul255(cb, fs) + mul255(db, fd));
        }
      }
      if constexpr (Wide)
        *c32 = cr << 16 | cg << 8 | cb;
      else
        *c16 = uint16_t(quantize565(cr, cg, cb, p.dither[(y & 3) * 4 + (x & 3)]));
    }
  }
}

constexpr int lineIndex(int s, int b, int d, bool wide) {
  return ((s * int(kBlends) + b) * int(kDepths) + d) * 2 + (wide ? 1 : 0);
}

template <size_t... I>
constexpr std::array<LineFn, sizeof...(I)> makeLineTable(std::index_sequence<I...>) {
  return {
      &lineLoop<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths), (I % 2) == 1>...};
}

constexpr auto kLineTable = makeLineTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

// The first major-axis pixel in [lo, hi] whose minor coordinate is past
// `bound` on the side `above` names, or hi + 1: the minor coordinate moves
// one way only along a line, so those pixels are the tail of the range.
int64_t firstPast(const glide::Line& l, int64_t lo, int64_t hi, int64_t bound, bool above) {
  auto past = [&](int64_t m) {
    const int64_t n = glide::lineMinor(l, m);
    return above ? n >= bound : n <= bound;
  };
  int64_t a = lo, b = hi + 1;  // past() is false before a and true from b on
  while (a < b) {
    const int64_t mid = a + (b - a) / 2;
    if (past(mid))
      b = mid;
    else
      a = mid + 1;
  }
  return a;
}

bool byPixels = false;

}  // namespace

void linesByPixelsForTest(bool on) { byPixels = on; }

LineFn lineFunction(int shade, int blend, int depth, bool wide) {
#if QV_SPAN_AVX2
  if (spanLanes() >= 8) return lineFunctionAvx2(shade, blend, depth, wide);
#endif
  return kLineTable[size_t(lineIndex(shade, blend, depth, wide))];
}

void drawLineSnapped(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, int rowLo, int rowHi) {
  if (byPixels) return drawLineByPixelsForTest(pl, a, b, rowLo, rowHi);
  Prim prim = pl.prim;
  glide::Line l;
  if (!glide::lineSetup(a, b, l, prim.planes.ox, prim.planes.oy, prim.planes.a0, prim.planes.dx, prim.planes.dy)) return;
  rowLo = std::max(rowLo, 0);
  rowHi = std::min(rowHi, dev.height - 1);
  if (rowLo > rowHi) return;
  if (!l.xMajor) {
    // Rows are the major axis: the band is a range of it.
    const int64_t m0 = std::max<int64_t>(l.m0, rowLo), m1 = std::min<int64_t>(l.m1, rowHi);
    if (m0 <= m1) pl.line(prim, l, m0, m1, 0, dev.width - 1);
    return;
  }
  int64_t m0 = std::max<int64_t>(l.m0, 0), m1 = std::min<int64_t>(l.m1, dev.width - 1);
  if (m0 > m1) return;
  // Only the columns whose row falls in the band.
  if (l.slope >= 0) {
    m0 = firstPast(l, m0, m1, rowLo, true);
    m1 = firstPast(l, m0, m1, rowHi + 1, true) - 1;
  } else {
    m0 = firstPast(l, m0, m1, rowHi, false);
    m1 = firstPast(l, m0, m1, rowLo - 1, false) - 1;
  }
  if (m0 <= m1) pl.line(prim, l, m0, m1, rowLo, rowHi);
}

void drawLineByPixelsForTest(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, int rowLo, int rowHi) {
  Prim prim = pl.prim;
  glide::Line l;
  if (!glide::lineSetup(a, b, l, prim.planes.ox, prim.planes.oy, prim.planes.a0, prim.planes.dx, prim.planes.dy)) return;
  const bool xMajor = l.xMajor;
  int64_t limMajor = xMajor ? dev.width - 1 : dev.height - 1;
  int64_t limMinor = xMajor ? dev.height - 1 : dev.width - 1;
  int64_t m0 = std::max<int64_t>(l.m0, xMajor ? 0 : rowLo);
  int64_t m1 = std::min<int64_t>(l.m1, xMajor ? limMajor : rowHi);
  for (int64_t m = m0; m <= m1; ++m) {
    int64_t n = glide::lineMinor(l, m);
    if (n < 0 || n > limMinor || (xMajor && (n < rowLo || n > rowHi))) continue;
    if (xMajor)
      pl.fn(prim, int(n), int(m), int(m) + 1);
    else
      pl.fn(prim, int(m), int(n), int(n) + 1);
  }
}

}  // namespace softdev
