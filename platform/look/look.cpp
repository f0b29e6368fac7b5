// The looks' arithmetic, shared by every presenter. The loops run over one
// channel at a time in plain arrays, so the compiler can widen them into
// vector instructions; all of it is integer, so the GLSL below gives the
// same bytes (the tone's power function apart, within a level).
#include "platform/look/look.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

bool lookNamed(const std::string& name, Look& look) {
  if (name == "exact") look = Look::Exact;
  else if (name == "board") look = Look::Board;
  else if (name == "crt") look = Look::Crt;
  else return false;
  return true;
}

const char* lookName(Look look) {
  switch (look) {
    case Look::Board: return "board";
    case Look::Crt: return "crt";
    default: return "exact";
  }
}

void lookToneTable(double gamma, double brightness, uint8_t table[256]) {
  for (int v = 0; v < 256; ++v) {
    const double lifted = brightness * std::pow(v / 255.0, 1.0 / gamma);
    table[v] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(lifted, 0.0, 1.0)));
  }
}

bool lookToneIsIdentity(double gamma, double brightness) {
  return gamma == 1.0 && brightness == 1.0;
}

namespace {

// 5 and 6 bits widened by repeating their top bits, as the files do, so white stays 255.
inline uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// One row of the frame as three planes, with the last pixel repeated once past
// the end, so the right neighbour of the last column is the pixel itself.
struct Planes {
  std::vector<uint8_t> c[3];
  void resize(int width) {
    for (auto& plane : c) plane.resize(static_cast<size_t>(width) + 1);
  }
};

void widenRow(const uint16_t* src, int width, Planes& planes) {
  uint8_t* r = planes.c[0].data();
  uint8_t* g = planes.c[1].data();
  uint8_t* b = planes.c[2].data();
  for (int x = 0; x < width; ++x) {
    const unsigned p = src[x];
    r[x] = widen5(p >> 11);
    g[x] = widen6((p >> 5) & 0x3F);
    b[x] = widen5(p & 0x1F);
  }
  r[width] = r[width - 1];
  g[width] = g[width - 1];
  b[width] = b[width - 1];
}

// Whether every channel of neighbour n lies within the threshold of the pixel m,
// as 0 or 1 for each of `width` pixels.
void closeEnough(const Planes& row, int mOffset, const Planes& other, int nOffset, int width,
                 uint8_t* ok) {
  const uint8_t* mr = row.c[0].data() + mOffset;
  const uint8_t* mg = row.c[1].data() + mOffset;
  const uint8_t* mb = row.c[2].data() + mOffset;
  const uint8_t* nr = other.c[0].data() + nOffset;
  const uint8_t* ng = other.c[1].data() + nOffset;
  const uint8_t* nb = other.c[2].data() + nOffset;
  for (int x = 0; x < width; ++x) {
    const int dr = std::abs(int(nr[x]) - int(mr[x]));
    const int dg = std::abs(int(ng[x]) - int(mg[x]));
    const int db = std::abs(int(nb[x]) - int(mb[x]));
    ok[x] = static_cast<uint8_t>((dr <= kBoardThreshold) & (dg <= kBoardThreshold) &
                                 (db <= kBoardThreshold));
  }
}

// Scratch rows, kept between frames.
struct Scratch {
  Planes rows[2];
  std::vector<uint8_t> ok[3];
  std::vector<uint8_t> sum[3];
};

void boardRows(const Planes& here, const Planes& below, int width, Scratch& s, uint8_t* out,
               const uint8_t* tone) {
  for (auto& v : s.ok) v.resize(static_cast<size_t>(width));
  for (auto& v : s.sum) v.resize(static_cast<size_t>(width));
  closeEnough(here, 0, here, 1, width, s.ok[0].data());
  closeEnough(here, 0, below, 0, width, s.ok[1].data());
  closeEnough(here, 0, below, 1, width, s.ok[2].data());
  const uint8_t* __restrict okRight = s.ok[0].data();
  const uint8_t* __restrict okBelow = s.ok[1].data();
  const uint8_t* __restrict okDiagonal = s.ok[2].data();
  for (int c = 0; c < 3; ++c) {
    const uint8_t* __restrict m = here.c[c].data();
    const uint8_t* __restrict b = below.c[c].data();
    uint8_t* __restrict sum = s.sum[c].data();
    for (int x = 0; x < width; ++x) {
      // A neighbour too far off counts as the pixel itself (ok is 0 or 1); 16 bits hold the sum.
      const int16_t own = m[x];
      const int16_t total = static_cast<int16_t>(
          4 * own + okRight[x] * (m[x + 1] - own) + okBelow[x] * (b[x] - own) +
          okDiagonal[x] * (b[x + 1] - own) + 2);
      sum[x] = static_cast<uint8_t>(total >> 2);
    }
  }
  const uint8_t* r = s.sum[0].data();
  const uint8_t* g = s.sum[1].data();
  const uint8_t* b = s.sum[2].data();
  if (tone) {
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = tone[r[x]];
      out[1] = tone[g[x]];
      out[2] = tone[b[x]];
    }
  } else {
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = r[x];
      out[1] = g[x];
      out[2] = b[x];
    }
  }
}

}  // namespace

void lookFilterFrame(const void* pixels, int width, int height, int strideBytes,
                     int bitsPerPixel, bool board, const uint8_t* tone, uint8_t* out) {
  if (width <= 0 || height <= 0) return;
  const auto* base = static_cast<const uint8_t*>(pixels);
  // Row 0 of the buffer is the bottom of the screen.
  const auto rowOf = [&](int y) {
    return base + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(strideBytes);
  };
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (bitsPerPixel == 32 || !board) {
    for (int y = 0; y < height; ++y) {
      uint8_t* o = out + static_cast<size_t>(y) * rowBytes;
      if (bitsPerPixel == 32) {
        const auto* src = reinterpret_cast<const uint32_t*>(rowOf(y));
        for (int x = 0; x < width; ++x, o += 3) {
          o[0] = static_cast<uint8_t>(src[x] >> 16);
          o[1] = static_cast<uint8_t>(src[x] >> 8);
          o[2] = static_cast<uint8_t>(src[x]);
        }
      } else {
        const auto* src = reinterpret_cast<const uint16_t*>(rowOf(y));
        for (int x = 0; x < width; ++x, o += 3) {
          o[0] = widen5(src[x] >> 11);
          o[1] = widen6((src[x] >> 5) & 0x3F);
          o[2] = widen5(src[x] & 0x1F);
        }
      }
      if (tone)
        for (size_t i = 0; i < rowBytes; ++i) out[y * rowBytes + i] = tone[out[y * rowBytes + i]];
    }
    return;
  }
  static thread_local Scratch scratch;
  Planes* here = &scratch.rows[0];
  Planes* below = &scratch.rows[1];
  here->resize(width);
  below->resize(width);
  widenRow(reinterpret_cast<const uint16_t*>(rowOf(0)), width, *here);
  for (int y = 0; y < height; ++y) {
    // The last row's lower neighbours are the row itself.
    if (y + 1 < height)
      widenRow(reinterpret_cast<const uint16_t*>(rowOf(y + 1)), width, *below);
    else
      *below = *here;
    boardRows(*here, *below, width, scratch, out + static_cast<size_t>(y) * rowBytes, tone);
    std::swap(here, below);
  }
}

CrtPlan lookPlanCrt(int openWidth, int openHeight, int outputWidth, int outputHeight) {
  CrtPlan plan;
  if (openWidth <= 0 || openHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return plan;
  const int whole = std::min(outputWidth / openWidth, outputHeight / openHeight);
  if (whole >= 2) {
    plan.rowsPerLine = whole;
    plan.w = openWidth * whole;
    plan.h = openHeight * whole;
  } else {
    // 4:3 in what there is, as the other looks would show it.
    if (static_cast<int64_t>(outputWidth) * openHeight > static_cast<int64_t>(outputHeight) * openWidth) {
      plan.h = outputHeight;
      plan.w = static_cast<int>(static_cast<int64_t>(outputHeight) * openWidth / openHeight);
    } else {
      plan.w = outputWidth;
      plan.h = static_cast<int>(static_cast<int64_t>(outputWidth) * openHeight / openWidth);
    }
  }
  plan.x = (outputWidth - plan.w) / 2;
  plan.y = (outputHeight - plan.h) / 2;
  return plan;
}

int lookCrtFactor(int row, int rows, int column, int channel) {
  if (rows < 2) return 256;
  // The beam is centred on the line's middle row (the upper of two middles), so
  // even two rows a line give one lit row and one dark gap.
  const int centre = (rows - 1) / 2;
  const int off = row - centre;
  // 1 - (2d)^2 / 2 for d the distance from the centre in lines, in 1024ths, down to a half.
  const int fall = std::min(1024, 4096 * off * off / (rows * rows));
  const int scan = 1024 - fall / 2;
  // The grille: a column's own colour whole, the other two at 85%.
  const int mask = column % 3 == channel ? 20 : 17;
  // 1024ths times twentieths times 5/4 as 256ths.
  return scan * mask / 64;
}

void lookComposeCrt(const uint8_t* src, int srcWidth, int srcHeight, const CrtPlan& plan,
                    uint8_t* out, int outStride) {
  if (plan.w <= 0 || plan.h <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  const int rows = plan.rowsPerLine;
  const size_t lineBytes = static_cast<size_t>(plan.w) * 3;
  // The pattern of each row of a line, for every byte of an output row.
  static thread_local std::vector<uint16_t> factors;
  static thread_local std::vector<int> columns;
  static thread_local std::vector<uint8_t> enlarged;
  factors.resize(static_cast<size_t>(rows) * lineBytes);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < plan.w; ++x)
      for (int c = 0; c < 3; ++c)
        factors[static_cast<size_t>(r) * lineBytes + static_cast<size_t>(x) * 3 + c] =
            static_cast<uint16_t>(lookCrtFactor(r, rows, x, c));
  columns.resize(static_cast<size_t>(plan.w));
  for (int x = 0; x < plan.w; ++x)
    columns[x] = static_cast<int>(static_cast<int64_t>(x) * srcWidth / plan.w);
  enlarged.resize(lineBytes);
  int enlargedRow = -1;
  for (int y = 0; y < plan.h; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * srcHeight / plan.h);
    const uint8_t* e = enlarged.data();
    if (plan.w == srcWidth) {
      // One source pixel an output pixel (the render scale is the multiple): read in place.
      e = src + static_cast<size_t>(sy) * srcWidth * 3;
    } else if (sy != enlargedRow) {
      const uint8_t* s = src + static_cast<size_t>(sy) * srcWidth * 3;
      uint8_t* e = enlarged.data();
      for (int x = 0; x < plan.w; ++x, e += 3) {
        const uint8_t* p = s + static_cast<size_t>(columns[x]) * 3;
        e[0] = p[0];
        e[1] = p[1];
        e[2] = p[2];
      }
      enlargedRow = sy;
    }
    const uint16_t* __restrict f = factors.data() + static_cast<size_t>(y % rows) * lineBytes;
    uint8_t* __restrict o = out + static_cast<size_t>(y) * outStride;
    for (size_t i = 0; i < lineBytes; ++i) {
      const unsigned v = (unsigned(e[i]) * f[i] + 128) >> 8;
      o[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

const char* const kLookGlsl = R"(
ivec3 lookTexel(sampler2D picture, ivec2 size, bool wide, ivec2 p) {
  p = clamp(p, ivec2(0), size - 1);
  ivec3 v = ivec3(texelFetch(picture, p, 0).rgb * 255.0 + 0.5);
  if (wide) return v;
  ivec3 q = ivec3(v.r >> 3, v.g >> 2, v.b >> 3);
  return ivec3(q.r << 3 | q.r >> 2, q.g << 2 | q.g >> 4, q.b << 3 | q.b >> 2);
}
// Right, lower (the row below on the screen: one down in the texture) and lower right.
ivec3 lookBoard(sampler2D picture, ivec2 size, ivec2 p) {
  ivec3 own = lookTexel(picture, size, false, p);
  ivec2 last = size - 1;
  ivec2 q[3];
  q[0] = ivec2(min(p.x + 1, last.x), p.y);
  q[1] = ivec2(p.x, max(p.y - 1, 0));
  q[2] = ivec2(min(p.x + 1, last.x), max(p.y - 1, 0));
  ivec3 sum = own;
  for (int i = 0; i < 3; ++i) {
    ivec3 n = lookTexel(picture, size, false, q[i]);
    ivec3 d = abs(n - own);
    sum += (max(d.r, max(d.g, d.b)) <= 16) ? n : own;
  }
  return (sum + 2) >> 2;
}
ivec3 lookTone(ivec3 c, float gamma, float brightness) {
  vec3 lifted = brightness * pow(vec3(c) / 255.0, vec3(1.0 / gamma));
  return ivec3(floor(255.0 * clamp(lifted, 0.0, 1.0) + 0.5));
}
int lookCrtFactor(int row, int rows, int column, int channel) {
  if (rows < 2) return 256;
  int off = row - (rows - 1) / 2;
  int fall = min(1024, 4096 * off * off / (rows * rows));
  int scan = 1024 - fall / 2;
  int mask = (column % 3 == channel) ? 20 : 17;
  return scan * mask / 64;
}
ivec3 lookCrt(ivec3 c, int row, int rows, int column) {
  ivec3 f = ivec3(lookCrtFactor(row, rows, column, 0), lookCrtFactor(row, rows, column, 1),
                  lookCrtFactor(row, rows, column, 2));
  return min((c * f + 128) >> 8, ivec3(255));
}
)";
