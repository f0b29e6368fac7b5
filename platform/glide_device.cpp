// The software Glide device: session, state, texture memory, buffers, the
// linear frame buffer and the rasterizer behind them. It renders into memory
// only and hands each shown buffer to the host.
#include "platform/glide_device.h"
#include "platform/glide_backend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/glide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The span loops are the program's hot path; the inlining and unrolling of
// -O3 buy them a few per cent over the project's -O2 (more on small sprites).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

using std::size_t;

namespace {

// ---------------------------------------------------------------------------
// State

struct Texture {
  int format = 0;
  int levels = 1;
  int levelWidth[9] = {};
  int levelHeight[9] = {};
  size_t levelOffset[9] = {};
  int bytes = 0;
  // Every level widened to 0xAARRGGBB, largest first, each row stored with a
  // pitch of twice its width and column 0 repeated after the last column, so
  // the two texels of a bilinear pair are always adjacent in memory.
  std::vector<uint32_t> texels;
};

// Render state set by the gr*/gu* calls; reset at every open.
struct RenderState {
  int depthMode = GR_DEPTHBUFFER_DISABLE;
  int depthFunction = GR_CMP_LESS;
  bool depthMask = true;
  bool colorMask = true;
  bool dither = true;
  int renderBuffer = GR_BUFFER_BACKBUFFER;
  int blendSrc = GR_BLEND_ONE;
  int blendDst = GR_BLEND_ZERO;
  int combine = GR_COLORCOMBINE_ITRGB;
  uint16_t lfbDepth = 0xFFFF;
};

// One of the two is in use, after GlideSettings.trueColor at the open.
struct ColorBuffer {
  std::vector<uint16_t> rgb565;
  std::vector<uint32_t> xrgb;  // 0x00RRGGBB
  void* data() { return rgb565.empty() ? static_cast<void*>(xrgb.data()) : rgb565.data(); }
  const void* data() const { return rgb565.empty() ? static_cast<const void*>(xrgb.data()) : rgb565.data(); }
};

// The one device. Written only by the entry points of this file; the pixel
// loops never read it, they get everything through their Prim.
struct Device {
  GlideSettings settings;
  GlideHost host;
  GlideError error = GLIDE_OK;
  bool initialised = false;
  bool open = false;
  int openWidth = 0, openHeight = 0;  // as the caller sees the screen
  int scale = 1;
  int pendingScale = 0;       // glideRequestScale while open: applied at the next swap (0: none)
  int width = 0, height = 0;  // as stored
  bool wide = false;
  bool abgr = false;
  bool upperLeft = false;
  std::vector<ColorBuffer> colors;
  int front = 0, back = 1;
  std::vector<uint16_t> depth;
  std::vector<uint32_t> lfb;
  bool lfbLocked = false;
  bool hostOpened = false;  // the host accepted this window and hears of its close
  std::vector<Texture> textures;
  int textureBytes = 0;
  int generation = 0;
  GrMipMapId_t currentTexture = -1;
  RenderState state;
};

Device dev;

void fail(GlideError e) {
  if (dev.error == GLIDE_OK) dev.error = e;
}

// ---------------------------------------------------------------------------
// Pixel formats
//
// 8-bit channels go to 5 or 6 bits as floor((2^k c + m) / 16) with m the
// ordered-dither threshold (0..15); the stored value reads back as q << 3
// (or q << 2). That pairing makes a read-modify-write that changes nothing
// (adding black, multiplying by alpha 255) store exactly what was there,
// whatever the threshold, and keeps the dither unbiased.
constexpr int kNoDither = 8;  // the mid threshold: plain rounding

constexpr uint8_t kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr uint8_t kFlat[16] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

inline uint32_t quantize565(uint32_t r, uint32_t g, uint32_t b, uint32_t m) {
  uint32_t r5 = std::min<uint32_t>(31, (2 * r + m) >> 4);
  uint32_t g6 = std::min<uint32_t>(63, (4 * g + m) >> 4);
  uint32_t b5 = std::min<uint32_t>(31, (2 * b + m) >> 4);
  return r5 << 11 | g6 << 5 | b5;
}

inline uint32_t expand565(uint32_t p) { return (p >> 11) << 19 | (p >> 5 & 63) << 10 | (p & 31) << 3; }

// x * f / 255, rounded, exact for f = 0 and f = 255.
inline uint32_t mul255(uint32_t x, uint32_t f) {
  uint32_t v = x * f + 128;
  return (v + (v >> 8)) >> 8;
}

// W-buffer depth: the bits of the float w from 1.0 up, keeping 4 exponent
// and 12 mantissa bits, so precision follows w (finest near the viewer) and
// the mapping is monotonic. Everything at or beyond 65535 (and NaN) lands on
// 0xFFFE, which still passes a LESS test against the cleared 0xFFFF.
inline uint32_t depthOfW(float w) {
  uint32_t bits;
  std::memcpy(&bits, &w, 4);
  uint32_t d = bits < 0x3F800000u ? 0u : (bits - 0x3F800000u) >> 11;
  return d < 0xFFFEu ? d : 0xFFFEu;
}

// ---------------------------------------------------------------------------
// Per-primitive constants, filled by set-up and read by the pixel loops.

enum Attr { kOow, kSow, kTow, kR, kG, kB, kA, kAttrs };

struct Prim {
  // Attribute planes: value = a0 + dx * (x - ox) + dy * (y - oy) at pixel
  // centres, in stored-buffer pixels.
  float ox, oy;
  float a0[kAttrs], dx[kAttrs], dy[kAttrs];
  // Texture: one pointer per level plus wrap masks.
  const uint32_t* level[9];
  int wshift[9], wmask[9], hmask[9];
  int maxLevel;
  // Target.
  void* color;
  uint16_t* depth;
  int stride;                         // pixels, shared by colour and depth
  uint32_t depthFn;                   // bit 0 pass-if-less, bit 1 equal, bit 2 greater (the Glide values)
  uint32_t srcK, srcKa, dstK, dstKa;  // factor = k + ka * alpha
  const uint8_t* dither;              // 4 x 4 thresholds
};

// Shader variants: what the colour is made of.
enum Shade { kIter, kDecal, kDecalMip, kModulate, kModulateMip, kShades };
enum Blend { kNoColor, kOpaque, kAdd, kGeneral, kBlends };
enum Depth { kNoDepth, kTest, kTestWrite, kDepths };

inline float clampf(float v, float lo, float hi) {
  v = v > lo ? v : lo;  // NaN goes to lo
  return v < hi ? v : hi;
}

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
  float sdx = w * (p.dx[kSow] - s * p.dx[kOow]), tdx = w * (p.dx[kTow] - t * p.dx[kOow]);
  float sdy = w * (p.dy[kSow] - s * p.dy[kOow]), tdy = w * (p.dy[kTow] - t * p.dy[kOow]);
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

#if defined(__SSE2__)
// The same pixel pipeline four pixels at a time. Spans of fewer than four
// remaining pixels run on a local copy so no load or store leaves the row.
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
  const float fx = float(x0) + 0.5f - p.ox, fy = float(y) + 0.5f - p.oy;
  const __m128 lane = _mm_set_ps(3, 2, 1, 0), four = _mm_set1_ps(4.0f);
  __m128 va[kAttrs], vstep[kAttrs];
  for (int i = 0; i < kAttrs; ++i) {
    float a0 = p.a0[i] + p.dx[i] * fx + p.dy[i] * fy;
    va[i] = _mm_add_ps(_mm_set1_ps(a0), _mm_mul_ps(lane, _mm_set1_ps(p.dx[i])));
    vstep[i] = _mm_mul_ps(four, _mm_set1_ps(p.dx[i]));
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

  for (int x = x0; x < x1; x += 4) {
    const int n = std::min(4, x1 - x);
    alignas(16) uint32_t ctmp[4];
    alignas(16) uint16_t ztmp[4];
    uint16_t* cp16 = c16 + x;
    uint32_t* cp32 = c32 + x;
    uint16_t* zp = D != kNoDepth ? zrow + x : nullptr;
    if (n < 4) {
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
    const __m128 w = _mm_div_ps(one, va[kOow]);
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
            if (x >= blockEnd) {
              // The level is found for runs of 32 pixels from both ends of
              // the run; only a run whose ends disagree goes per pixel. Along
              // a row of one plane the footprint changes slowly and smoothly,
              // so a level cannot come and go again between the ends.
              blockEnd = x + 32;
              int last = std::min(blockEnd, x1) - 1 - x;
              _mm_store_ps(wl, w);
              _mm_store_ps(sl, s);
              _mm_store_ps(tl, t);
              float ow = 1.0f / (_mm_cvtss_f32(va[kOow]) + float(last) * p.dx[kOow]);
              float os = (_mm_cvtss_f32(va[kSow]) + float(last) * p.dx[kSow]) * ow;
              float ot = (_mm_cvtss_f32(va[kTow]) + float(last) * p.dx[kTow]) * ow;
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
    if (n < 4) {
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
  const float fx = float(x0) + 0.5f - p.ox, fy = float(y) + 0.5f - p.oy;
  float at[kAttrs];
  for (int i = 0; i < kAttrs; ++i) at[i] = p.a0[i] + p.dx[i] * fx + p.dy[i] * fy;
  float oow = at[kOow], sow = at[kSow], tow = at[kTow], r = at[kR], g = at[kG], b = at[kB], a = at[kA];
  const float doow = p.dx[kOow], dsow = p.dx[kSow], dtow = p.dx[kTow];
  const float dr = p.dx[kR], dg = p.dx[kG], db = p.dx[kB], da = p.dx[kA];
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
            if (x >= blockEnd) {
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

using SpanFn = void (*)(const Prim&, int, int, int);

constexpr int spanIndex(int s, int b, int d, bool wide) {
  return ((s * int(kBlends) + b) * int(kDepths) + d) * 2 + (wide ? 1 : 0);
}

template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> makeSpanTable(std::index_sequence<I...>) {
  return {
      &spanLoop<int(I / 2 / kDepths / kBlends), int(I / 2 / kDepths % kBlends), int(I / 2 % kDepths), (I % 2) == 1>...};
}

constexpr auto kSpanTable = makeSpanTable(std::make_index_sequence<size_t(kShades) * kBlends * kDepths * 2>{});

// ---------------------------------------------------------------------------
// Set-up

// Vertices are snapped to 1/16 pixel (the step a float holds at the 2^19
// offset the callers add) and kept in fixed point, so coverage is decided by
// exact integer edge functions.
constexpr int kSub = 16;
// Anything farther off screen than this, in the caller's pixels, is a fault
// upstream (the callers clip to the view volume); such primitives are
// dropped. Measured before the render scale so the scale setting never
// changes what is drawn; even at scale 4 the edge products stay well inside
// 64 bits.
constexpr double kGuard = 32768.0;

struct SnapVertex {
  int64_t X, Y;  // 1/16 pixel, stored-buffer pixels
  float attr[kAttrs];
};

// State derived once per primitive from the render state.
struct Pipeline {
  SpanFn fn = nullptr;
  Prim prim{};
};

const uint32_t kWhiteTexels[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};

bool buildPipeline(Pipeline& pl) {
  const RenderState& s = dev.state;
  Prim& p = pl.prim;
  bool hasDepth = s.depthMode == GR_DEPTHBUFFER_WBUFFER && !dev.depth.empty();
  int d = kNoDepth;
  if (hasDepth) {
    if (s.depthFunction == GR_CMP_NEVER) return false;
    if (s.depthFunction == GR_CMP_ALWAYS && !s.depthMask)
      d = kNoDepth;
    else
      d = s.depthMask ? kTestWrite : kTest;
  }
  int b = kGeneral;
  if (!s.colorMask)
    b = kNoColor;
  else if (s.blendSrc == GR_BLEND_ONE && s.blendDst == GR_BLEND_ZERO)
    b = kOpaque;
  else if (s.blendSrc == GR_BLEND_ONE && s.blendDst == GR_BLEND_ONE)
    b = kAdd;
  if (b == kNoColor && d != kTestWrite) return false;  // nothing to write
  auto factor = [](int f, uint32_t& k, uint32_t& ka) {
    k = f == GR_BLEND_ONE ? 255 : 0;
    ka = f == GR_BLEND_SRC_ALPHA ? 1 : 0;
  };
  factor(s.blendSrc, p.srcK, p.srcKa);
  factor(s.blendDst, p.dstK, p.dstKa);

  int sh = kIter;
  p.maxLevel = 0;
  if (s.combine != GR_COLORCOMBINE_ITRGB) {
    const Texture* t = nullptr;
    if (dev.currentTexture >= 0) {
      int index = dev.currentTexture & ((1 << 20) - 1);
      if (index < int(dev.textures.size())) t = &dev.textures[size_t(index)];
    }
    if (t) {
      for (int l = 0; l < t->levels; ++l) {
        p.level[l] = t->texels.data() + t->levelOffset[l];
        p.wshift[l] = std::countr_zero(unsigned(t->levelWidth[l])) + 1;  // log2 of the pitch
        p.wmask[l] = t->levelWidth[l] - 1;
        p.hmask[l] = t->levelHeight[l] - 1;
      }
      p.maxLevel = t->levels - 1;
    } else {
      // No texture selected yet: a white one keeps the combine meaningful.
      p.level[0] = kWhiteTexels;
      p.wshift[0] = 1;
      p.wmask[0] = p.hmask[0] = 0;
    }
    bool mip = p.maxLevel > 0;
    sh = s.combine == GR_COLORCOMBINE_DECAL_TEXTURE ? (mip ? kDecalMip : kDecal) : (mip ? kModulateMip : kModulate);
  }
  ColorBuffer& cb = dev.colors[size_t(s.renderBuffer == GR_BUFFER_FRONTBUFFER ? dev.front : dev.back)];
  p.color = cb.data();
  p.depth = hasDepth ? dev.depth.data() : nullptr;
  p.stride = dev.width;
  p.depthFn = uint32_t(s.depthFunction);
  p.dither = s.dither && !dev.wide ? kBayer : kFlat;
  pl.fn = kSpanTable[size_t(spanIndex(sh, b, d, dev.wide))];
  return true;
}

bool snap(const GrVertex& v, SnapVertex& out) {
  double x = double(v.x) - 524288.0, y = double(v.y) - 524288.0;
  if (!(std::fabs(x) <= kGuard) || !(std::fabs(y) <= kGuard)) return false;  // also NaN
  x *= dev.scale;
  y *= dev.scale;
  if (dev.upperLeft) y = double(dev.height) - y;
  out.X = std::llround(x * kSub);
  out.Y = std::llround(y * kSub);
  // Without a positive finite 1/w there is neither depth nor perspective.
  if (!(v.oow > 0.0f) || !std::isfinite(v.oow)) return false;
  auto clean = [](float f) { return std::isfinite(f) ? f : 0.0f; };
  out.attr[kOow] = v.oow;
  out.attr[kSow] = clean(v.tmuvtx[0].sow);
  out.attr[kTow] = clean(v.tmuvtx[0].tow);
  out.attr[kR] = clampf(clean(v.r), 0.0f, 255.0f);
  out.attr[kG] = clampf(clean(v.g), 0.0f, 255.0f);
  out.attr[kB] = clampf(clean(v.b), 0.0f, 255.0f);
  out.attr[kA] = clampf(clean(v.a), 0.0f, 255.0f);
  return true;
}

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Fill convention: a pixel is covered when its centre lies strictly inside
// all three edges, or exactly on an edge that is a left edge or a top edge
// (y grows upward here). Two triangles sharing an edge run it in opposite
// directions, so exactly one of them owns the centres on it: no gaps, no
// double hits.
void drawTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b0, const SnapVertex& c0) {
  int64_t area = (b0.X - a.X) * (c0.Y - a.Y) - (c0.X - a.X) * (b0.Y - a.Y);
  if (area == 0) return;
  const SnapVertex& b = area > 0 ? b0 : c0;
  const SnapVertex& c = area > 0 ? c0 : b0;
  if (area < 0) area = -area;

  struct Edge {
    int64_t dX, dY, X0, Y0, own;
  };
  const SnapVertex* v[3] = {&a, &b, &c};
  Edge e[3];
  for (int i = 0; i < 3; ++i) {
    const SnapVertex& p = *v[i];
    const SnapVertex& q = *v[(i + 1) % 3];
    e[i] = {q.X - p.X, q.Y - p.Y, p.X, p.Y, 0};
    e[i].own = (e[i].dY < 0 || (e[i].dY == 0 && e[i].dX < 0)) ? 1 : 0;
  }
  int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
  int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
  int64_t y0 = std::max<int64_t>(0, -floorDiv(-(minY - kSub / 2), kSub));
  int64_t y1 = std::min<int64_t>(dev.height - 1, floorDiv(maxY - kSub / 2, kSub));
  int64_t xlo = std::max<int64_t>(0, -floorDiv(-(minX - kSub / 2), kSub));
  int64_t xhi = std::min<int64_t>(dev.width - 1, floorDiv(maxX - kSub / 2, kSub));
  if (y0 > y1 || xlo > xhi) return;

  // Attribute planes in float, relative to vertex a, solved in double.
  Prim prim = pl.prim;
  double ax = double(a.X) / kSub, ay = double(a.Y) / kSub;
  double bx = double(b.X) / kSub - ax, by = double(b.Y) / kSub - ay;
  double cx = double(c.X) / kSub - ax, cy = double(c.Y) / kSub - ay;
  double inv = double(kSub) * kSub / double(area);
  prim.ox = float(ax);
  prim.oy = float(ay);
  for (int i = 0; i < kAttrs; ++i) {
    double d1 = double(b.attr[i]) - a.attr[i], d2 = double(c.attr[i]) - a.attr[i];
    prim.a0[i] = a.attr[i];
    prim.dx[i] = float((d1 * cy - d2 * by) * inv);
    prim.dy[i] = float((d2 * bx - d1 * cx) * inv);
  }

  // Per edge, a pixel of row py is inside when Q(py) - 16 dY px >= 0, Q rising
  // by 16 dX a row. The bound floor(Q / |16 dY|) is stepped exactly as a
  // quotient and remainder, so no row divides.
  struct Step {
    int64_t q, r, d, dq, dr;
    int kind;  // 1: bounds on the right, -1: on the left, 0: horizontal
  } st[3];
  for (int i = 0; i < 3; ++i) {
    const Edge& ed = e[i];
    int64_t Q = ed.dX * (y0 * kSub + kSub / 2 - ed.Y0) - ed.dY * (kSub / 2 - ed.X0) + ed.own - 1;
    Step& t = st[i];
    t.kind = ed.dY > 0 ? 1 : ed.dY < 0 ? -1 : 0;
    t.d = t.kind == 0 ? 1 : kSub * (ed.dY < 0 ? -ed.dY : ed.dY);
    t.q = floorDiv(Q, t.d);
    t.r = Q - t.q * t.d;
    t.dq = floorDiv(kSub * ed.dX, t.d);
    t.dr = kSub * ed.dX - t.dq * t.d;
  }
  for (int64_t py = y0; py <= y1; ++py) {
    int64_t lo = xlo, hi = xhi;
    for (Step& t : st) {
      if (t.kind > 0)
        hi = std::min(hi, t.q);
      else if (t.kind < 0)
        lo = std::max(lo, -t.q);
      else if (t.q < 0)
        lo = hi + 1;
      t.q += t.dq;
      t.r += t.dr;
      if (t.r >= t.d) {
        t.q++;
        t.r -= t.d;
      }
    }
    if (lo <= hi) pl.fn(prim, int(py), int(lo), int(hi + 1));
  }
}

// Lines: one pixel per step along the major axis, for the centres in
// [start, end) so joined segments do not hit their shared end twice.
void drawLineSnapped(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b) {
  int64_t dX = b.X - a.X, dY = b.Y - a.Y;
  if (dX == 0 && dY == 0) return;
  bool xMajor = (dX < 0 ? -dX : dX) >= (dY < 0 ? -dY : dY);
  const SnapVertex& p = xMajor ? (dX > 0 ? a : b) : (dY > 0 ? a : b);
  const SnapVertex& q = &p == &a ? b : a;
  double len = xMajor ? double(q.X - p.X) / kSub : double(q.Y - p.Y) / kSub;
  double slope = xMajor ? double(q.Y - p.Y) / double(q.X - p.X) : double(q.X - p.X) / double(q.Y - p.Y);
  Prim prim = pl.prim;
  prim.ox = float(double(p.X) / kSub);
  prim.oy = float(double(p.Y) / kSub);
  for (int i = 0; i < kAttrs; ++i) {
    double g = (double(q.attr[i]) - p.attr[i]) / len;
    prim.a0[i] = p.attr[i];
    prim.dx[i] = xMajor ? float(g) : 0.0f;
    prim.dy[i] = xMajor ? 0.0f : float(g);
  }
  int64_t majorStart = xMajor ? p.X : p.Y, majorEnd = xMajor ? q.X : q.Y;
  int64_t m0 = -floorDiv(-(majorStart - kSub / 2), kSub);
  int64_t m1 = -floorDiv(-(majorEnd - kSub / 2), kSub) - 1;
  int64_t limMajor = xMajor ? dev.width - 1 : dev.height - 1;
  int64_t limMinor = xMajor ? dev.height - 1 : dev.width - 1;
  m0 = std::max<int64_t>(m0, 0);
  m1 = std::min(m1, limMajor);
  double minorStart = xMajor ? double(p.Y) / kSub : double(p.X) / kSub;
  double majorOrigin = double(majorStart) / kSub;
  for (int64_t m = m0; m <= m1; ++m) {
    double minor = minorStart + (double(m) + 0.5 - majorOrigin) * slope;
    int64_t n = int64_t(std::floor(minor));
    if (n < 0 || n > limMinor) continue;
    if (xMajor)
      pl.fn(prim, int(n), int(m), int(m) + 1);
    else
      pl.fn(prim, int(m), int(n), int(n) + 1);
  }
}

// Linear-frame-buffer pixels through the blend; no depth test, so the
// read-outs show over any depth. They go to the back buffer, the only one a
// lock is granted on, whatever grRenderBuffer has chosen for primitives.
void writeLfbPixels(const uint32_t* staging) {
  const RenderState& s = dev.state;
  bool writeDepth = s.depthMask && s.depthMode == GR_DEPTHBUFFER_WBUFFER && !dev.depth.empty();
  if (!s.colorMask && !writeDepth) return;
  uint32_t srcK, srcKa, dstK, dstKa;
  auto factor = [](int f, uint32_t& k, uint32_t& ka) {
    k = f == GR_BLEND_ONE ? 255 : 0;
    ka = f == GR_BLEND_SRC_ALPHA ? 1 : 0;
  };
  factor(s.blendSrc, srcK, srcKa);
  factor(s.blendDst, dstK, dstKa);
  const uint8_t* dither = s.dither && !dev.wide ? kBayer : kFlat;
  ColorBuffer& cb = dev.colors[size_t(dev.back)];
  uint16_t* c16 = cb.rgb565.data();
  uint32_t* c32 = cb.xrgb.data();
  int k = dev.scale;
  for (int y = 0; y < dev.openHeight; ++y) {
    const uint32_t* src = staging + size_t(y) * size_t(dev.openWidth);
    for (int x = 0; x < dev.openWidth; ++x) {
      uint32_t v = src[x];
      if (v == kGlideLfbUnwritten) continue;
      uint32_t a = v >> 24, fs = srcK + srcKa * a, fd = dstK + dstKa * a;
      uint32_t sr = mul255(v >> 16 & 0xFF, fs), sg = mul255(v >> 8 & 0xFF, fs), sb = mul255(v & 0xFF, fs);
      for (int j = 0; j < k; ++j) {
        int yy = dev.upperLeft ? dev.height - 1 - (y * k + j) : y * k + j;
        size_t row = size_t(yy) * size_t(dev.width);
        for (int i = 0; i < k; ++i) {
          int xx = x * k + i;
          if (writeDepth) dev.depth[row + size_t(xx)] = s.lfbDepth;
          if (!s.colorMask) continue;
          uint32_t d = dev.wide ? c32[row + size_t(xx)] : expand565(c16[row + size_t(xx)]);
          uint32_t r = std::min<uint32_t>(255, sr + mul255(d >> 16 & 0xFF, fd));
          uint32_t g = std::min<uint32_t>(255, sg + mul255(d >> 8 & 0xFF, fd));
          uint32_t b = std::min<uint32_t>(255, sb + mul255(d & 0xFF, fd));
          if (dev.wide)
            c32[row + size_t(xx)] = r << 16 | g << 8 | b;
          else
            c16[row + size_t(xx)] = uint16_t(quantize565(r, g, b, dither[(yy & 3) * 4 + (xx & 3)]));
        }
      }
    }
  }
}

constexpr int kTextureMemoryBytes = 2 * 1024 * 1024;
constexpr int kLfbGuardRows = 16;

bool ready() {
  if (!dev.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return false;
  }
  if (!dev.open) {
    fail(GLIDE_ERROR_NO_WINDOW);
    return false;
  }
  return true;
}

bool validBlend(int f) { return f == GR_BLEND_ZERO || f == GR_BLEND_SRC_ALPHA || f == GR_BLEND_ONE; }

void resetRenderState() {
  RenderState& s = dev.state;
  s = RenderState{};
}

int texelBytes(int format) {
  switch (format) {
    case GR_TEXFMT_RGB_332:
    case GR_TEXFMT_ALPHA_8:
    case GR_TEXFMT_INTENSITY_8:
    case GR_TEXFMT_ALPHA_INTENSITY_44:
      return 1;
    case GR_TEXFMT_ARGB_8332:
    case GR_TEXFMT_RGB_565:
    case GR_TEXFMT_ARGB_1555:
    case GR_TEXFMT_ARGB_4444:
    case GR_TEXFMT_ALPHA_INTENSITY_88:
      return 2;
    default:
      return 0;  // palette and YIQ formats need tables we do not keep
  }
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t x5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t x6(uint32_t v) { return v << 2 | v >> 4; }
uint32_t x4(uint32_t v) { return v * 17; }
uint32_t x3(uint32_t v) { return v << 5 | v << 2 | v >> 1; }
uint32_t rgb332(uint32_t v) { return x3(v >> 5) << 16 | x3(v >> 2 & 7) << 8 | (v & 3) * 85; }

// Texels are widened at download so the bilinear fetch reads one layout only.
uint32_t decodeTexel(int format, uint32_t v) {
  switch (format) {
    case GR_TEXFMT_RGB_332:
      return 0xFF000000u | rgb332(v);
    // Alpha-only texels feed their alpha to the colour channels too.
    case GR_TEXFMT_ALPHA_8:
      return argb(v, v, v, v);
    case GR_TEXFMT_INTENSITY_8:
      return argb(v, v, v, v);
    case GR_TEXFMT_ALPHA_INTENSITY_44: {
      uint32_t i = x4(v & 15);
      return argb(x4(v >> 4), i, i, i);
    }
    case GR_TEXFMT_ARGB_8332:
      return (v >> 8) << 24 | rgb332(v & 0xFF);
    case GR_TEXFMT_RGB_565:
      return argb(255, x5(v >> 11), x6(v >> 5 & 63), x5(v & 31));
    case GR_TEXFMT_ARGB_1555:
      return argb((v >> 15) * 255, x5(v >> 10 & 31), x5(v >> 5 & 31), x5(v & 31));
    case GR_TEXFMT_ARGB_4444:
      return argb(x4(v >> 12), x4(v >> 8 & 15), x4(v >> 4 & 15), x4(v & 15));
    case GR_TEXFMT_ALPHA_INTENSITY_88:
      return argb(v >> 8, v & 0xFF, v & 0xFF, v & 0xFF);
    default:
      return 0xFFFFFFFFu;
  }
}

// Handles carry the generation of the window they were made in, so a handle
// kept across grSstWinClose is recognised as stale rather than aliasing a
// texture of the next window.
constexpr int kHandleIndexBits = 20;

Texture* lookup(GrMipMapId_t handle) {
  if (handle < 0) return nullptr;
  int index = handle & ((1 << kHandleIndexBits) - 1);
  int gen = handle >> kHandleIndexBits;
  if (gen != (dev.generation & 0x3FF) || index >= int(dev.textures.size())) return nullptr;
  return &dev.textures[size_t(index)];
}

void freeWindow() {
  dev.colors.clear();
  dev.depth.clear();
  dev.depth.shrink_to_fit();
  dev.lfb.clear();
  dev.textures.clear();
  dev.textureBytes = 0;
  dev.currentTexture = -1;
  dev.generation++;
  dev.open = false;
  dev.lfbLocked = false;
  dev.pendingScale = 0;
}

// Makes every colour and depth buffer anew at the requested scale. The shown
// frame has already gone to the host, and the caller clears before it draws,
// so nothing visible is lost. Without the memory the old buffers stay.
void applyPendingScale() {
  const int k = dev.pendingScale;
  dev.pendingScale = 0;
  const size_t pixels = size_t(dev.openWidth) * size_t(k) * size_t(dev.openHeight) * size_t(k);
  try {
    std::vector<ColorBuffer> colors(dev.colors.size());
    for (ColorBuffer& b : colors) {
      if (dev.wide)
        b.xrgb.assign(pixels, 0);
      else
        b.rgb565.assign(pixels, 0);
    }
    std::vector<uint16_t> depth;
    if (!dev.depth.empty()) depth.assign(pixels, 0xFFFF);
    dev.colors = std::move(colors);
    dev.depth = std::move(depth);
  } catch (const std::bad_alloc&) {
    return;
  }
  dev.scale = k;
  dev.settings.scale = k;
  dev.width = dev.openWidth * k;
  dev.height = dev.openHeight * k;
}

GlideFrame frameOf(const ColorBuffer& b) {
  GlideFrame f;
  f.pixels = b.data();
  f.width = dev.width;
  f.height = dev.height;
  f.bitsPerPixel = dev.wide ? 32 : 16;
  f.strideBytes = dev.width * (dev.wide ? 4 : 2);
  return f;
}

}  // namespace

// The software implementation of every entry point; glide_api.cpp forwards
// the public calls here through the table at the end of this file.
namespace softdev {

// ---------------------------------------------------------------------------
// Device interface

void glideConfigure(const GlideSettings& settings) {
  GlideSettings s = settings;
  s.scale = std::clamp(s.scale, 1, 8);
  s.maxColorBuffers = std::clamp(s.maxColorBuffers, 2, 3);
  dev.settings = s;
}

GlideSettings glideSettings() { return dev.settings; }

bool glideRequestScale(int scale) {
  if (scale < 1 || scale > 8) return false;
  if (!dev.open) {
    dev.settings.scale = scale;
    return true;
  }
  dev.pendingScale = scale == dev.scale ? 0 : scale;
  return true;
}

int glideCurrentScale() { return dev.open ? dev.scale : dev.settings.scale; }

void glideSetHost(const GlideHost* host) { dev.host = host ? *host : GlideHost{}; }

GlideFrame glideBuffer(int which) {
  if (!dev.open || (which != GR_BUFFER_FRONTBUFFER && which != GR_BUFFER_BACKBUFFER)) return {};
  return frameOf(dev.colors[size_t(which == GR_BUFFER_FRONTBUFFER ? dev.front : dev.back)]);
}

const uint16_t* glideDepthBuffer() { return dev.open && !dev.depth.empty() ? dev.depth.data() : nullptr; }

GlideError glideLastError() { return dev.error; }
void glideClearError() { dev.error = GLIDE_OK; }
int glideTextureMemoryUsed() { return dev.open ? dev.textureBytes : 0; }

// ---------------------------------------------------------------------------
// Session

void grGlideInit() { dev.initialised = true; }

FxBool grSstQueryHardware(GrHwConfiguration* config) {
  if (!dev.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return FXFALSE;
  }
  if (!config) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  *config = GrHwConfiguration{};
  config->num_sst = 1;
  config->SSTs[0].type = dev.settings.hardwareType;
  return FXTRUE;
}

void grSstSelect(int which) {
  if (!dev.initialised) return fail(GLIDE_ERROR_NOT_INITIALISED);
  if (which != 0) fail(GLIDE_ERROR_BAD_ARGUMENT);
}

FxBool grSstWinOpen(FxU32, GrScreenResolution_t resolution, GrScreenRefresh_t, GrColorFormat_t colorFormat,
                    GrOriginLocation_t origin, int colorBuffers, int auxBuffers) {
  if (!dev.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return FXFALSE;
  }
  int w = 0, h = 0;
  if (resolution == GR_RESOLUTION_512x384) {
    w = 512;
    h = 384;
  } else if (resolution == GR_RESOLUTION_640x480) {
    w = 640;
    h = 480;
  }
  if (w == 0 || (colorFormat != GR_COLORFORMAT_ARGB && colorFormat != GR_COLORFORMAT_ABGR) ||
      (origin != GR_ORIGIN_LOWER_LEFT && origin != GR_ORIGIN_UPPER_LEFT)) {
    fail(GLIDE_ERROR_BAD_ENUM);
    return FXFALSE;
  }
  if (colorBuffers < 2 || colorBuffers > 3 || auxBuffers < 0 || auxBuffers > 1) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  // Refusing more buffers than the host can show is a normal answer, not a
  // fault: the caller falls back to fewer.
  if (colorBuffers > dev.settings.maxColorBuffers) return FXFALSE;
  if (dev.open) grSstWinClose();
  if (dev.host.open && !dev.host.open(dev.host.user, w, h, colorBuffers)) return FXFALSE;
  dev.hostOpened = dev.host.open != nullptr || dev.host.close != nullptr;

  int k = dev.settings.scale;
  dev.openWidth = w;
  dev.openHeight = h;
  dev.scale = k;
  dev.width = w * k;
  dev.height = h * k;
  dev.wide = dev.settings.trueColor;
  dev.abgr = colorFormat == GR_COLORFORMAT_ABGR;
  dev.upperLeft = origin == GR_ORIGIN_UPPER_LEFT;
  size_t pixels = size_t(dev.width) * size_t(dev.height);
  dev.colors.assign(size_t(colorBuffers), ColorBuffer{});
  for (ColorBuffer& b : dev.colors) {
    if (dev.wide)
      b.xrgb.assign(pixels, 0);
    else
      b.rgb565.assign(pixels, 0);
  }
  dev.front = 0;
  dev.back = 1;
  if (auxBuffers == 1) dev.depth.assign(pixels, 0xFFFF);
  dev.lfb.assign(size_t(w) * size_t(h + 2 * kLfbGuardRows), 0);
  dev.open = true;
  resetRenderState();
  return FXTRUE;
}

FxU32 grSstScreenWidth() {
  if (!ready()) return 0;
  return FxU32(dev.openWidth);
}

FxU32 grSstScreenHeight() {
  if (!ready()) return 0;
  return FxU32(dev.openHeight);
}

FxBool grSstControl(GrControl_t code) {
  if (!ready()) return FXFALSE;
  if (code != GR_CONTROL_ACTIVATE && code != GR_CONTROL_DEACTIVATE) {
    fail(GLIDE_ERROR_BAD_ENUM);
    return FXFALSE;
  }
  return FXTRUE;
}

void grSstWinClose() {
  if (!dev.initialised) return fail(GLIDE_ERROR_NOT_INITIALISED);
  if (!dev.open) return;  // closing twice is harmless, as the demo's exit path may do
  freeWindow();
  if (dev.hostOpened && dev.host.close) dev.host.close(dev.host.user);
  dev.hostOpened = false;
}

void grGlideShutdown() {
  if (!dev.initialised) return;
  if (dev.open) grSstWinClose();
  dev.initialised = false;
  resetRenderState();
}

// ---------------------------------------------------------------------------
// Frame

void grBufferClear(GrColor_t color, GrAlpha_t, FxU16 depth) {
  if (!ready()) return;
  const RenderState& s = dev.state;
  if (s.colorMask) {
    uint32_t r = dev.abgr ? (color & 0xFF) : (color >> 16 & 0xFF);
    uint32_t g = color >> 8 & 0xFF;
    uint32_t b = dev.abgr ? (color >> 16 & 0xFF) : (color & 0xFF);
    ColorBuffer& buf = dev.colors[size_t(dev.state.renderBuffer == GR_BUFFER_FRONTBUFFER ? dev.front : dev.back)];
    if (dev.wide) {
      uint32_t v = r << 16 | g << 8 | b;
      std::fill(buf.xrgb.begin(), buf.xrgb.end(), v);
    } else {
      // A clear is one flat colour, so it is rounded rather than dithered.
      uint16_t v = uint16_t(quantize565(r, g, b, kNoDither));
      std::fill(buf.rgb565.begin(), buf.rgb565.end(), v);
    }
  }
  if (s.depthMask && !dev.depth.empty()) std::fill(dev.depth.begin(), dev.depth.end(), depth);
}

void grBufferSwap(int interval) {
  if (!ready()) return;
  if (interval < 0) return fail(GLIDE_ERROR_BAD_ARGUMENT);
  int n = int(dev.colors.size());
  dev.front = dev.back;
  dev.back = (dev.back + 1) % n;
  if (dev.host.present) dev.host.present(dev.host.user, frameOf(dev.colors[size_t(dev.front)]), interval);
  if (dev.pendingScale) applyPendingScale();
}

// ---------------------------------------------------------------------------
// State

void grDepthBufferMode(GrDepthBufferMode_t mode) {
  if (!ready()) return;
  if (mode != GR_DEPTHBUFFER_DISABLE && mode != GR_DEPTHBUFFER_WBUFFER) return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.depthMode = mode;
}

void grDepthMask(FxBool enable) {
  if (!ready()) return;
  dev.state.depthMask = enable != 0;
}

void grColorMask(FxBool rgb, FxBool) {
  if (!ready()) return;
  dev.state.colorMask = rgb != 0;  // the buffers keep no alpha, so its mask has nothing to guard
}

void grRenderBuffer(GrBuffer_t buffer) {
  if (!ready()) return;
  if (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER) return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.renderBuffer = buffer;
}

void grCullMode(GrCullMode_t mode) {
  if (!ready()) return;
  if (mode != GR_CULL_DISABLE) fail(GLIDE_ERROR_BAD_ENUM);
}

void grDitherMode(GrDitherMode_t mode) {
  if (!ready()) return;
  if (mode != GR_DITHER_DISABLE && mode != GR_DITHER_4x4) return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.dither = mode == GR_DITHER_4x4;
}

void grDepthBufferFunction(GrCmpFnc_t function) {
  if (!ready()) return;
  if (function < GR_CMP_NEVER || function > GR_CMP_ALWAYS) return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.depthFunction = function;
}

void grAlphaBlendFunction(GrAlphaBlendFnc_t rgbSrc, GrAlphaBlendFnc_t rgbDst, GrAlphaBlendFnc_t alphaSrc,
                          GrAlphaBlendFnc_t alphaDst) {
  if (!ready()) return;
  if (!validBlend(rgbSrc) || !validBlend(rgbDst) || !validBlend(alphaSrc) || !validBlend(alphaDst))
    return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.blendSrc = rgbSrc;
  dev.state.blendDst = rgbDst;
}

void guColorCombineFunction(GrColorCombineFnc_t function) {
  if (!ready()) return;
  if (function != GR_COLORCOMBINE_ITRGB && function != GR_COLORCOMBINE_DECAL_TEXTURE &&
      function != GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB)
    return fail(GLIDE_ERROR_BAD_ENUM);
  dev.state.combine = function;
}

void grTexCombineFunction(GrChipID_t tmu, GrTextureCombineFnc_t function) {
  if (!ready()) return;
  if (tmu != GR_TMU0 || function != GR_TEXTURECOMBINE_DECAL) fail(GLIDE_ERROR_BAD_ENUM);
}

void guAlphaSource(GrAlphaSource_t source) {
  if (!ready()) return;
  if (source != GR_ALPHASOURCE_ITERATED_ALPHA) fail(GLIDE_ERROR_BAD_ENUM);
}

void grHints(GrHint_t hint, FxU32) {
  if (!ready()) return;
  // Mip-map dithering is an allowance, not a demand; levels are chosen exactly.
  if (hint != GR_HINT_ALLOW_MIPMAP_DITHER) fail(GLIDE_ERROR_BAD_ENUM);
}

// ---------------------------------------------------------------------------
// Textures

GrMipMapId_t guTexAllocateMemory(GrChipID_t tmu, FxU8 evenOddMask, int width, int height, GrTextureFormat_t format,
                                 GrMipMapMode_t mipmapMode, GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t aspect,
                                 GrTextureClampMode_t sClamp, GrTextureClampMode_t tClamp,
                                 GrTextureFilterMode_t minFilter, GrTextureFilterMode_t magFilter, float, FxBool) {
  if (!ready()) return GR_NULL_MIPMAP_HANDLE;
  if (tmu != GR_TMU0 || evenOddMask != GR_MIPMAPLEVELMASK_BOTH || texelBytes(format) == 0 ||
      mipmapMode != GR_MIPMAP_NEAREST || sClamp != GR_TEXTURECLAMP_WRAP || tClamp != GR_TEXTURECLAMP_WRAP ||
      minFilter != GR_TEXTUREFILTER_BILINEAR || magFilter != GR_TEXTUREFILTER_BILINEAR || largeLod < GR_LOD_256 ||
      smallLod > GR_LOD_1 || largeLod > smallLod || aspect < GR_ASPECT_8x1 || aspect > GR_ASPECT_1x8) {
    fail(GLIDE_ERROR_BAD_ENUM);
    return GR_NULL_MIPMAP_HANDLE;
  }
  int big = 256 >> largeLod;
  int w0 = aspect <= GR_ASPECT_1x1 ? big : std::max(1, big >> (aspect - GR_ASPECT_1x1));
  int h0 = aspect >= GR_ASPECT_1x1 ? big : std::max(1, big >> (GR_ASPECT_1x1 - aspect));
  if (width != w0 || height != h0) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return GR_NULL_MIPMAP_HANDLE;
  }
  Texture t;
  t.format = format;
  t.levels = smallLod - largeLod + 1;
  size_t texels = 0, stored = 0;
  for (int l = 0; l < t.levels; ++l) {
    t.levelWidth[l] = std::max(1, w0 >> l);
    t.levelHeight[l] = std::max(1, h0 >> l);
    t.levelOffset[l] = stored;
    texels += size_t(t.levelWidth[l]) * size_t(t.levelHeight[l]);
    stored += 2 * size_t(t.levelWidth[l]) * size_t(t.levelHeight[l]);
  }
  // Board memory is counted in the native texel size, 8-byte aligned.
  t.bytes = int((texels * size_t(texelBytes(format)) + 7) & ~size_t(7));
  if (dev.textureBytes + t.bytes > kTextureMemoryBytes) return GR_NULL_MIPMAP_HANDLE;
  if (dev.textures.size() >= (size_t(1) << kHandleIndexBits)) return GR_NULL_MIPMAP_HANDLE;
  t.texels.assign(stored, 0xFFFFFFFFu);
  dev.textureBytes += t.bytes;
  dev.textures.push_back(std::move(t));
  return GrMipMapId_t((dev.generation & 0x3FF) << kHandleIndexBits | int(dev.textures.size() - 1));
}

FxBool guTexDownloadMipMap(GrMipMapId_t handle, const void* data, const void*) {
  if (!ready()) return FXFALSE;
  Texture* t = lookup(handle);
  if (!t) {
    fail(GLIDE_ERROR_BAD_HANDLE);
    return FXFALSE;
  }
  if (!data) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  int bpt = texelBytes(t->format);
  size_t i = 0;
  for (int l = 0; l < t->levels; ++l) {
    int w = t->levelWidth[l];
    for (int y = 0; y < t->levelHeight[l]; ++y) {
      uint32_t* row = t->texels.data() + t->levelOffset[l] + size_t(y) * size_t(2 * w);
      for (int x = 0; x < w; ++x, ++i) {
        uint32_t v = bpt == 1 ? src[i] : uint32_t(src[2 * i]) | uint32_t(src[2 * i + 1]) << 8;
        row[x] = decodeTexel(t->format, v);
      }
      row[w] = row[0];
    }
  }
  return FXTRUE;
}

void guTexSource(GrMipMapId_t handle) {
  if (!ready()) return;
  if (handle == GR_NULL_MIPMAP_HANDLE) return;  // callers pass -1 for "keep what is selected"
  if (!lookup(handle)) return fail(GLIDE_ERROR_BAD_HANDLE);
  dev.currentTexture = handle;
}

// ---------------------------------------------------------------------------
// Linear frame buffer
//
// Writes go to a staging copy of the screen at its opened size, pre-filled
// with kGlideLfbUnwritten; at unlock every pixel holding any other value is
// taken as written and sent through the blend. Guard rows above and below the
// screen absorb text that runs over the top or bottom edge.

FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode, GrOriginLocation_t origin,
                 FxBool pixelPipeline, GrLfbInfo_t* info) {
  if (!ready()) return FXFALSE;
  if (type != GR_LFB_WRITE_ONLY || buffer != GR_BUFFER_BACKBUFFER || writeMode != GR_LFBWRITEMODE_8888 ||
      origin != GR_ORIGIN_ANY || !pixelPipeline || !info || dev.lfbLocked) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  std::fill(dev.lfb.begin(), dev.lfb.end(), kGlideLfbUnwritten);
  info->lfbPtr = dev.lfb.data() + size_t(kLfbGuardRows) * size_t(dev.openWidth);
  info->strideInBytes = FxU32(dev.openWidth * 4);
  info->writeMode = GR_LFBWRITEMODE_8888;
  // Any origin means the screen's own: row 0 is the row vertex y 0 lands on.
  info->origin = dev.upperLeft ? GR_ORIGIN_UPPER_LEFT : GR_ORIGIN_LOWER_LEFT;
  dev.lfbLocked = true;
  return FXTRUE;
}

FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer) {
  if (!ready()) return FXFALSE;
  if (!dev.lfbLocked || type != GR_LFB_WRITE_ONLY || buffer != GR_BUFFER_BACKBUFFER) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  dev.lfbLocked = false;
  writeLfbPixels(dev.lfb.data() + size_t(kLfbGuardRows) * size_t(dev.openWidth));
  return FXTRUE;
}

void grLfbConstantDepth(FxU16 depth) {
  if (!ready()) return;
  dev.state.lfbDepth = depth;
}

// ---------------------------------------------------------------------------
// Primitives

void grDrawPolygon(int count, const int indices[], const GrVertex vertices[]) {
  if (!ready()) return;
  if (count < 3 || count > 39 || !indices || !vertices) return fail(GLIDE_ERROR_BAD_ARGUMENT);
  for (int i = 0; i < count; ++i)
    if (indices[i] < 0) return fail(GLIDE_ERROR_BAD_ARGUMENT);
  Pipeline pl;
  if (!buildPipeline(pl)) return;
  SnapVertex v[39];
  for (int i = 0; i < count; ++i)
    if (!snap(vertices[indices[i]], v[i])) return;
  // A fan keeps the fill convention: neighbouring triangles share the edge
  // to vertex 0 in opposite directions.
  for (int i = 1; i + 1 < count; ++i) drawTriangle(pl, v[0], v[i], v[i + 1]);
}

void grDrawLine(const GrVertex* a, const GrVertex* b) {
  if (!ready()) return;
  if (!a || !b) return fail(GLIDE_ERROR_BAD_ARGUMENT);
  Pipeline pl;
  if (!buildPipeline(pl)) return;
  SnapVertex sa, sb;
  if (!snap(*a, sa) || !snap(*b, sb)) return;
  drawLineSnapped(pl, sa, sb);
}

}  // namespace softdev

const GlideBackend& glideSoftwareBackend() {
  static const GlideBackend table = {
      "software",
      &softdev::grGlideInit,
      &softdev::grSstQueryHardware,
      &softdev::grSstSelect,
      &softdev::grSstWinOpen,
      &softdev::grSstScreenWidth,
      &softdev::grSstScreenHeight,
      &softdev::grSstControl,
      &softdev::grSstWinClose,
      &softdev::grGlideShutdown,
      &softdev::grBufferClear,
      &softdev::grBufferSwap,
      &softdev::grDepthBufferMode,
      &softdev::grDepthMask,
      &softdev::grColorMask,
      &softdev::grRenderBuffer,
      &softdev::grCullMode,
      &softdev::grDitherMode,
      &softdev::grDepthBufferFunction,
      &softdev::grAlphaBlendFunction,
      &softdev::guColorCombineFunction,
      &softdev::grTexCombineFunction,
      &softdev::guAlphaSource,
      &softdev::grHints,
      &softdev::grDrawPolygon,
      &softdev::grDrawLine,
      &softdev::guTexAllocateMemory,
      &softdev::guTexDownloadMipMap,
      &softdev::guTexSource,
      &softdev::grLfbLock,
      &softdev::grLfbUnlock,
      &softdev::grLfbConstantDepth,
      &softdev::glideConfigure,
      &softdev::glideSettings,
      &softdev::glideRequestScale,
      &softdev::glideCurrentScale,
      &softdev::glideSetHost,
      &softdev::glideBuffer,
      &softdev::glideDepthBuffer,
      &softdev::glideLastError,
      &softdev::glideClearError,
      &softdev::glideTextureMemoryUsed,
  };
  return table;
}
