// The software back end's inner shared state: the buffers, pixel formats and
// the per-primitive constants the pixel loops read. Only the software back
// end's own files include this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/glide/draw.h"

namespace softdev {

using std::size_t;

// ---------------------------------------------------------------------------
// State

using glide::kSub;
using glide::floorDiv;
using SnapVertex = glide::Vertex;
using enum glide::Attr;

// One of the two is in use, after Target.wide at the open.
// `count` pixels set to `value`. Every byte alike (black, the far depth) is
// one memset; any other value is set one pixel at a time in a small block
// only, and copied on from there. Both stay as quick under the sanitizers as
// without them: a memset or memcpy is checked once a call, a store once a pixel.
template <typename T>
void fillValue(T* out, size_t count, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  bool alike = true;
  for (size_t i = 1; i < sizeof(T); ++i) alike = alike && bytes[i] == bytes[0];
  if (alike) {
    std::memset(out, bytes[0], count * sizeof(T));
    return;
  }
  // The block doubles up to a size that stays in the nearest caches, and the
  // rest is copied from it in pieces of that size.
  constexpr size_t kFirst = 64, kPiece = 16384 / sizeof(T);
  size_t done = std::min(count, kFirst);
  std::fill(out, out + done, value);
  while (done < count) {
    const size_t n = std::min({done, kPiece, count - done});
    std::memcpy(out + done, out, n * sizeof(T));
    done += n;
  }
}

// A screen's buffer of pixels or depths, made with its values unset or all
// zero: a fresh one asked for zeros is calloc's, which leaves memory straight
// from the system untouched until it is drawn on, and the first fill of any
// other sets each value once (a vector would store zeros first, one at a time
// under the sanitizers).
template <typename T>
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(size_t count, bool zeroed)
      : values_(static_cast<T*>(zeroed ? std::calloc(count, sizeof(T))
                                       : count <= SIZE_MAX / sizeof(T) ? std::malloc(count * sizeof(T))
                                                                      : nullptr)),
        size_(count) {
    if (!values_) throw std::bad_alloc();
  }

  T* data() { return values_.get(); }
  const T* data() const { return values_.get(); }
  size_t size() const { return values_ ? size_ : 0; }
  bool empty() const { return size() == 0; }
  T& operator[](size_t i) { return values_.get()[i]; }
  void clear() { values_.reset(); }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> values_;
  size_t size_ = 0;
};

struct ColorBuffer {
  PixelBuffer<uint16_t> rgb565;
  PixelBuffer<uint32_t> xrgb;  // 0x00RRGGBB
  void* data() { return rgb565.empty() ? static_cast<void*>(xrgb.data()) : rgb565.data(); }
  const void* data() const { return rgb565.empty() ? static_cast<const void*>(xrgb.data()) : rgb565.data(); }
};

// The buffers the front end opened. Written only by the back end's entry
// points on the calling thread; the pixel loops get everything through their
// Prim, and the drawing threads read the buffer sizes only during a flush,
// while the caller waits for them.
struct Device {
  GlideSettings settings;  // the drawing threads' count only
  int width = 0, height = 0;  // as stored
  bool wide = false;
  std::vector<ColorBuffer> colors;
  PixelBuffer<uint16_t> depth;
};

extern Device dev;

// ---------------------------------------------------------------------------
// Pixel formats (the 16-bit format's rounding is the front end's, in draw.h)

using glide::expand565;
using glide::kNoDither;
using glide::quantize565;

inline constexpr uint8_t kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
inline constexpr uint8_t kFlat[16] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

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

// What set-up finds for one triangle or line.
struct Planes {
  // Attribute planes: value = a0 + dx * (x - ox) + dy * (y - oy) at pixel
  // centres, in stored-buffer pixels.
  float ox, oy;
  float a0[kAttrs], dx[kAttrs], dy[kAttrs];
  // The mip level of the whole primitive when 1/w is the same at every
  // vertex (the footprint is then the same at every pixel), else -1.
  int fixedLevel;
  // 1/(1/w) when 1/w is the same at every vertex, so no pixel divides; else 0.
  float constW;
};

struct Prim {
  Planes planes;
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

using SpanFn = void (*)(const Prim&, int, int, int);
// The span loop specialised for one combination of shade, blend, depth and pixel width.
SpanFn spanFunction(int shade, int blend, int depth, bool wide);

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define QV_SPAN_AVX2 1
// The same loops eight and sixteen pixels at a time, same bytes; for
// processors with AVX2, and with AVX-512 (F and BW).
SpanFn spanFunctionAvx2(int shade, int blend, int depth, bool wide);
SpanFn spanFunctionAvx512(int shade, int blend, int depth, bool wide);
#else
#define QV_SPAN_AVX2 0
#endif
// The pixels spanFunction's loops take at a time: the widest the processor
// runs (16, 8 or 4), unless QUORVANE_SPAN=avx2 or sse2 asks for a narrower
// one at start. The tests and the bench switch it between frames; a width
// the processor lacks gives the widest below it.
int spanLanes();
void spanSetLanes(int lanes);
// The loop for spans of at most kShortSpan pixels: the sixteen-wide loops
// would leave most of their lanes idle there, and the eight-wide ones set up
// in less time.
inline constexpr int kShortSpan = 8;
SpanFn spanFunctionShort(int shade, int blend, int depth, bool wide);
// Short spans of one primitive drawn in one call, the constants they share
// found once: the same bytes as a call of the short loop for each. Null
// where that loop is the four-wide one.
struct SpanRow {
  int y, x0, x1;
};
using SpanRowsFn = void (*)(const Prim&, const SpanRow*, int);
SpanRowsFn spanRowsShort(int shade, int blend, int depth, bool wide);
// The same for spanFunction's loop.
SpanRowsFn spanRowsFunction(int shade, int blend, int depth, bool wide);
#if QV_SPAN_AVX2
SpanRowsFn spanRowsAvx2(int shade, int blend, int depth, bool wide);
SpanRowsFn spanRowsAvx512(int shade, int blend, int depth, bool wide);
#endif
// The widths this processor runs, narrowest first.
std::vector<int> spanLanesAvailable();

// ---------------------------------------------------------------------------
// Set-up and drawing (setup.cpp, bins.cpp)

// A line's pixels m0..m1 along its major axis, those whose minor coordinate
// lies in nLo..nHi (the caller keeps both inside the screen).
using LineFn = void (*)(const Prim&, const glide::Line&, int64_t m0, int64_t m1, int64_t nLo, int64_t nHi);
// The line loop for one combination of shade, blend, depth and pixel width.
LineFn lineFunction(int shade, int blend, int depth, bool wide);
#if QV_SPAN_AVX2
// The same eight pixels at a time, same bytes, where the processor has AVX2.
LineFn lineFunctionAvx2(int shade, int blend, int depth, bool wide);
#endif

// State derived once per primitive from the render state.
struct Pipeline {
  SpanFn fn = nullptr;
  SpanFn shortFn = nullptr;  // for spans of at most kShortSpan pixels
  SpanRowsFn rows = nullptr;       // fn for many rows at once, or null
  SpanRowsFn shortRows = nullptr;  // shortFn the same way
  LineFn line = nullptr;
  Prim prim{};
};

// Rows rowLo..rowHi (inclusive) of a triangle or a line; the rows of a
// primitive never depend on which other rows are drawn, so any partition of
// the screen into row ranges gives the same pixels.
void drawTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c, int rowLo,
                  int rowHi);
void drawLineSnapped(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, int rowLo, int rowHi);
// The same line one span call a pixel, as the tests' reference.
void drawLineByPixelsForTest(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, int rowLo, int rowHi);

// A triangle's planes, found once for all the bands it crosses.
struct TriangleSetup {
  Planes planes;
  bool empty;    // without area: nothing to draw
  bool swapped;  // b and c trade places to run counter-clockwise
};
// The set-up of the triangle a, b, c.
void setUpTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c,
                   TriangleSetup& s);
// drawTriangle with the planes already found (a, b and c as set up): the same pixels.
void drawTriangleSetUp(const Pipeline& pl, const TriangleSetup& s, const SnapVertex& a, const SnapVertex& b,
                       const SnapVertex& c, int rowLo, int rowHi);

// Draws at once on one thread, or records for the drawing threads.
void submitTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c);
void submitLine(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b);
// Fills the whole target (color null: depth only) as grBufferClear asks.
void submitClear(void* color, uint32_t value, uint16_t* depth, uint16_t depthValue);
// The written pixels of the staging image; they are copied, so the front end
// may clean its image as soon as this returns.
void submitLfb(const glide::LfbWrite& write);
// Hands everything recorded to the drawing threads and returns at once, after
// waiting only for the set handed over before it, if that is still drawing.
// True when the drawing goes on after the return.
bool drawHandOver();
// Whether the hand-over returns before the drawing is done (on by default);
// off, it draws everything before it returns, as a bench's baseline.
bool drawPipelined();
void drawSetPipelined(bool on);
// Everything submitted is in the buffers when this returns. Called wherever
// the picture is looked at or what the primitives read is about to change.
void drawFlush();
// At open and after a change of size: how many threads draw, and the bands.
void drawStart();
// At shutdown: flushes and ends the threads.
void drawStop();

// A run x0 <= x < x1 of written pixels on row y of the opened screen; pixel x
// is pixels[at + x - x0] of the run's pixels.
struct LfbRun {
  int y, x0, x1;
  size_t at;
};
// The stored rows rowLo..rowHi (inclusive) of a frame-buffer write, blended
// as the write asks; its own pixel and span pointers are not read.
void blendLfb(const glide::LfbWrite& write, const LfbRun* runs, size_t count, const uint32_t* pixels, int rowLo,
              int rowHi);

// Colour buffer as handed to the host and the tests.
GlideFrame frameOf(const ColorBuffer& b);

// The back end's entries that draw (setup.cpp, lfb.cpp).
void drawFan(const glide::Pipeline& pipeline, const SnapVertex* v, int count);
void drawLine(const glide::Pipeline& pipeline, const SnapVertex& a, const SnapVertex& b);
void writeLfb(const glide::LfbWrite& write);

}  // namespace softdev
