// Set-up and edges: the span loop chosen from the front end's pipeline,
// triangles and lines walked row by row into spans.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/soft/state.h"
#include "platform/soft/texture.h"

namespace softdev {
namespace {

// ---------------------------------------------------------------------------
// Set-up

const uint32_t kWhiteTexels[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};

// The span loop and constants for a pipeline the front end chose.
void buildPipeline(const glide::Pipeline& in, Pipeline& pl) {
  // Zero to the last byte: the bins tell pipelines apart by their bytes.
  std::memset(static_cast<void*>(&pl), 0, sizeof pl);
  Prim& p = pl.prim;
  const int d = !in.depthTest ? kNoDepth : in.depthWrite ? kTestWrite : kTest;
  int b = kGeneral;
  if (!in.colorWrite)
    b = kNoColor;
  else if (in.blendSrc == GR_BLEND_ONE && in.blendDst == GR_BLEND_ZERO)
    b = kOpaque;
  else if (in.blendSrc == GR_BLEND_ONE && in.blendDst == GR_BLEND_ONE)
    b = kAdd;
  auto factor = [](int f, uint32_t& k, uint32_t& ka) {
    k = f == GR_BLEND_ONE ? 255 : 0;
    ka = f == GR_BLEND_SRC_ALPHA ? 1 : 0;
  };
  factor(in.blendSrc, p.srcK, p.srcKa);
  factor(in.blendDst, p.dstK, p.dstKa);

  int sh = kIter;
  p.maxLevel = 0;
  p.planes.fixedLevel = -1;
  p.planes.constW = 0.0f;
  if (in.shade != glide::kShadeIterated) {
    if (const glide::Texture* t = in.texture) {
      for (int l = 0; l < t->levels; ++l) {
        p.level[l] = t->texels.data() + t->levelOffset[l];
        p.wshift[l] = std::countr_zero(unsigned(t->levelWidth[l])) + 1;  // log2 of the pitch
        p.wmask[l] = t->levelWidth[l] - 1;
        p.hmask[l] = t->levelHeight[l] - 1;
      }
      p.maxLevel = t->levels - 1;
    } else {
      p.level[0] = kWhiteTexels;
      p.wshift[0] = 1;
      p.wmask[0] = p.hmask[0] = 0;
    }
    bool mip = p.maxLevel > 0;
    sh = in.shade == glide::kShadeDecal ? (mip ? kDecalMip : kDecal) : (mip ? kModulateMip : kModulate);
  }
  p.color = dev.colors[size_t(in.target)].data();
  p.depth = in.depthTest ? dev.depth.data() : nullptr;
  p.stride = dev.width;
  p.depthFn = uint32_t(in.depthFunction);
  p.dither = in.dither ? kBayer : kFlat;
  pl.fn = spanFunction(sh, b, d, dev.wide);
  pl.shortFn = spanFunctionShort(sh, b, d, dev.wide);
  pl.rows = spanRowsFunction(sh, b, d, dev.wide);
  pl.shortRows = spanRowsShort(sh, b, d, dev.wide);
  pl.line = lineFunction(sh, b, d, dev.wide);
}

// Everything buildPipeline reads: the same again builds the same bytes.
struct PipelineKey {
  glide::Pipeline in;
  const uint32_t* texels = nullptr;
  int levels = 0, width0 = 0, height0 = 0;
  const void* color = nullptr;
  const uint16_t* depth = nullptr;
  int width = 0;
  bool wide = false;
  int lanes = 0;
};

PipelineKey keyOf(const glide::Pipeline& in) {
  PipelineKey k;
  k.in = in;
  if (const glide::Texture* t = in.texture) {
    k.texels = t->texels.data();
    k.levels = t->levels;
    k.width0 = t->levelWidth[0];
    k.height0 = t->levelHeight[0];
  }
  k.color = dev.colors[size_t(in.target)].data();
  k.depth = dev.depth.data();
  k.width = dev.width;
  k.wide = dev.wide;
  k.lanes = spanLanes();
  return k;
}

bool sameKey(const PipelineKey& a, const PipelineKey& b) {
  const glide::Pipeline &p = a.in, &q = b.in;
  return p.target == q.target && p.colorWrite == q.colorWrite && p.depthTest == q.depthTest &&
         p.depthWrite == q.depthWrite && p.depthFunction == q.depthFunction && p.blendSrc == q.blendSrc &&
         p.blendDst == q.blendDst && p.shade == q.shade && p.texture == q.texture && p.dither == q.dither &&
         a.texels == b.texels && a.levels == b.levels && a.width0 == b.width0 && a.height0 == b.height0 &&
         a.color == b.color && a.depth == b.depth && a.width == b.width && a.wide == b.wide && a.lanes == b.lanes;
}

// The pipeline for the front end's, built again only when what it is built
// from changed: a frame sends hundreds of fans and lines in a few states.
// The front end calls from one thread only.
const Pipeline& pipelineFor(const glide::Pipeline& in) {
  static Pipeline last;
  static PipelineKey lastKey;
  static bool built = false;
  const PipelineKey key = keyOf(in);
  if (!built || !sameKey(key, lastKey)) {
    buildPipeline(in, last);
    lastKey = key;
    built = true;
  }
  return last;
}

// Fill convention: a pixel is covered when its centre lies strictly inside
// all three edges, or exactly on an edge that is a left edge or a top edge
// (y grows upward here). Two triangles sharing an edge run it in opposite
// directions, so exactly one of them owns the centres on it: no gaps, no
// double hits.
}  // namespace

namespace {

// The planes of a counter-clockwise triangle, and what follows from them
// for the whole primitive.
void solveTriangle(const SnapVertex& a, const SnapVertex& b, const SnapVertex& c, int64_t area, Prim& prim) {
  glide::solvePlanes(a, b, c, area, prim.planes.ox, prim.planes.oy, prim.planes.a0, prim.planes.dx, prim.planes.dy);
  // Sprites and backdrops have one 1/w at all their vertices: the planes
  // then give exactly a0 at every pixel, so this w is the one each pixel
  // would find, and with s and t kept far from overflow so is the mip level.
  if (prim.planes.dx[kOow] == 0.0f && prim.planes.dy[kOow] == 0.0f) prim.planes.constW = 1.0f / prim.planes.a0[kOow];
  if (prim.maxLevel > 0 && prim.planes.constW > 0.0f) {
    const float w = prim.planes.constW;
    auto reach = [&](int i) {
      return (std::fabs(double(prim.planes.a0[i])) + (std::fabs(double(prim.planes.dx[i])) + std::fabs(double(prim.planes.dy[i]))) * 65536.0) *
             double(w);
    };
    if (reach(kSow) < 1e30 && reach(kTow) < 1e30) prim.planes.fixedLevel = mipLevel(prim, w, 0.0f, 0.0f);
  }
}

// Rows rowLo..rowHi of the counter-clockwise triangle a, b, c; `planes`
// fills the primitive's planes once it is known that a pixel is drawn.
template <typename Planes>
void walkTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c, int rowLo,
                  int rowHi, Planes&& planes) {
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
  int64_t y0 = std::max<int64_t>(rowLo, -floorDiv(-(minY - kSub / 2), kSub));
  int64_t y1 = std::min<int64_t>(rowHi, floorDiv(maxY - kSub / 2, kSub));
  int64_t xlo = std::max<int64_t>(0, -floorDiv(-(minX - kSub / 2), kSub));
  int64_t xhi = std::min<int64_t>(dev.width - 1, floorDiv(maxX - kSub / 2, kSub));
  if (y0 > y1 || xlo > xhi) return;

  Prim prim = pl.prim;
  planes(prim);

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
  // Spans wait here to be drawn together, the short and the long apart: a
  // triangle covers each of its pixels once, so the order of its rows
  // changes no byte.
  constexpr int kRows = 64;
  SpanRow rows[kRows], longRows[kRows];
  int pending = 0, pendingLong = 0;
  for (int64_t py = y0; py <= y1; ++py) {
    int64_t lo = xlo, hi = xhi;
    for (Step& t : st) {
      if (t.kind > 0)
        hi = std::min(hi, t.q);
      else if (t.kind < 0)
        lo = std::max(lo, -t.q);
      else if (t.q < 0)
        lo = hi + 1;
      // The carry without a branch: it comes in no pattern the processor
      // could foresee, row after row.
      t.q += t.dq;
      t.r += t.dr;
      const int64_t carry = -int64_t(t.r >= t.d);
      t.q -= carry;
      t.r -= t.d & carry;
    }
    if (lo > hi) continue;
    const SpanRow row{int(py), int(lo), int(hi + 1)};
    const auto put = [&](SpanRowsFn drawRows, SpanFn drawOne, SpanRow* queue, int& queued) {
      if (!drawRows) return drawOne(prim, row.y, row.x0, row.x1);
      queue[queued++] = row;
      if (queued == kRows) {
        drawRows(prim, queue, queued);
        queued = 0;
      }
    };
    if (hi - lo >= kShortSpan)
      put(pl.rows, pl.fn, longRows, pendingLong);
    else
      put(pl.shortRows, pl.shortFn, rows, pending);
  }
  if (pendingLong) pl.rows(prim, longRows, pendingLong);
  if (pending) pl.shortRows(prim, rows, pending);
}


}  // namespace

void drawTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b0, const SnapVertex& c0, int rowLo,
                  int rowHi) {
  const SnapVertex *bp = &b0, *cp = &c0;
  const int64_t area = glide::orient(a, bp, cp);
  if (area == 0) return;
  walkTriangle(pl, a, *bp, *cp, rowLo, rowHi, [&](Prim& prim) { solveTriangle(a, *bp, *cp, area, prim); });
}

void setUpTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c,
                   TriangleSetup& s) {
  const SnapVertex *bp = &b, *cp = &c;
  const int64_t area = glide::orient(a, bp, cp);
  s.empty = area == 0;
  s.swapped = bp != &b;
  if (s.empty) return;
  Prim prim = pl.prim;
  solveTriangle(a, *bp, *cp, area, prim);
  s.planes = prim.planes;
}

void drawTriangleSetUp(const Pipeline& pl, const TriangleSetup& s, const SnapVertex& a, const SnapVertex& b,
                       const SnapVertex& c, int rowLo, int rowHi) {
  if (s.empty) return;
  walkTriangle(pl, a, s.swapped ? c : b, s.swapped ? b : c, rowLo, rowHi, [&](Prim& prim) { prim.planes = s.planes; });
}

// ---------------------------------------------------------------------------
// The back end's primitives

void drawFan(const glide::Pipeline& in, const SnapVertex* v, int count) {
  const Pipeline& pl = pipelineFor(in);
  // A fan keeps the fill convention: neighbouring triangles share the edge
  // to vertex 0 in opposite directions.
  for (int i = 1; i + 1 < count; ++i) submitTriangle(pl, v[0], v[i], v[i + 1]);
}

void drawLine(const glide::Pipeline& in, const SnapVertex& a, const SnapVertex& b) {
  const Pipeline& pl = pipelineFor(in);
  submitLine(pl, a, b);
}

}  // namespace softdev
