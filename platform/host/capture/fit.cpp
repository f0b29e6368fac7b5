// The filters as separable taps: each output column (then row) is a weighted sum of
// source columns (rows), so nearest, the sharp filter's nearest-then-linear and the
// area average of a shrink are one loop with different weights.
#include "platform/host/capture/fit.h"
#include "platform/host/capture/vectorise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int one = 1 << 14;  // the weights' fixed point

struct Tap {
  int index;
  int weight;
};
// For each output position, where its taps begin in `taps` (and the next one's end).
struct Axis {
  std::vector<int> first;
  std::vector<Tap> taps;
};

enum class Mode { Nearest, Linear, Area };

// Output positions 0..length-1 from a source of `source` samples, seen enlarged
// `prescale` times by nearest first (the sharp filter's first step).
Axis makeAxis(int source, int prescale, int length, Mode mode) {
  Axis axis;
  const int virtualLength = source * prescale;
  const double step = static_cast<double>(virtualLength) / length;
  for (int x = 0; x < length; ++x) {
    axis.first.push_back(static_cast<int>(axis.taps.size()));
    if (mode == Mode::Nearest) {
      const int i = std::min(virtualLength - 1, static_cast<int>((x + 0.5) * step));
      axis.taps.push_back({i / prescale, one});
    } else if (mode == Mode::Linear) {
      // Sample centres as a graphics card puts them.
      const double u = std::clamp((x + 0.5) * step - 0.5, 0.0, virtualLength - 1.0);
      const int i0 = static_cast<int>(u);
      const int i1 = std::min(i0 + 1, virtualLength - 1);
      const int w1 = static_cast<int>(std::lround((u - i0) * one));
      axis.taps.push_back({i0 / prescale, one - w1});
      if (w1 > 0) axis.taps.push_back({i1 / prescale, w1});
    } else {
      // The source span [x, x+1) covers, each pixel by the part of it inside.
      const double begin = x * step, end = (x + 1) * step;
      int given = 0;
      for (int i = static_cast<int>(begin); i < virtualLength && i < end; ++i) {
        const double covered = std::min(end, i + 1.0) - std::max(begin, static_cast<double>(i));
        const int weight = static_cast<int>(std::lround(covered / step * one));
        if (weight <= 0) continue;
        axis.taps.push_back({i / prescale, weight});
        given += weight;
      }
      // Rounding's remainder to the last tap, so a flat colour stays exactly itself.
      axis.taps.back().weight += one - given;
    }
  }
  axis.first.push_back(static_cast<int>(axis.taps.size()));
  return axis;
}

// An axis as windows of consecutive source samples: output position x takes samples
// start[x] .. start[x] + width - 1 with weights[x * width ..], zero where it takes fewer.
// The taps' repeats (the sharp filter's pre-scale maps neighbouring virtual samples to one
// source sample) are merged, which changes no sum.
struct Windows {
  int width = 1;
  std::vector<int> start;
  std::vector<uint32_t> weights;
};

Windows windowsOf(const Axis& axis, int sourceLength) {
  const int length = static_cast<int>(axis.first.size()) - 1;
  Windows w;
  for (int x = 0; x < length; ++x) {
    const Tap* taps = &axis.taps[static_cast<size_t>(axis.first[x])];
    const int count = axis.first[x + 1] - axis.first[x];
    int low = taps[0].index, high = taps[0].index;
    for (int t = 1; t < count; ++t) {
      low = std::min(low, taps[t].index);
      high = std::max(high, taps[t].index);
    }
    w.width = std::max(w.width, high - low + 1);
  }
  w.start.resize(static_cast<size_t>(length));
  w.weights.assign(static_cast<size_t>(length) * w.width, 0);
  for (int x = 0; x < length; ++x) {
    const Tap* taps = &axis.taps[static_cast<size_t>(axis.first[x])];
    const int count = axis.first[x + 1] - axis.first[x];
    int low = taps[0].index;
    for (int t = 1; t < count; ++t) low = std::min(low, taps[t].index);
    // Windows near the end slide back so they stay inside the source.
    const int begin = std::max(0, std::min(low, sourceLength - w.width));
    w.start[static_cast<size_t>(x)] = begin;
    for (int t = 0; t < count; ++t)
      w.weights[static_cast<size_t>(x) * w.width + (taps[t].index - begin)] +=
          static_cast<uint32_t>(taps[t].weight);
  }
  return w;
}


// One source row across: each output pixel a weighted sum of a window of source pixels.
QV_VECTORISE void across(const uint8_t* in, const Windows& columns, int outWidth, uint32_t* out) {
  const int width = columns.width;
  for (int x = 0; x < outWidth; ++x) {
    const uint8_t* p = in + static_cast<size_t>(columns.start[static_cast<size_t>(x)]) * 3;
    const uint32_t* w = &columns.weights[static_cast<size_t>(x) * width];
    uint32_t r = 0, g = 0, b = 0;
    for (int k = 0; k < width; ++k) {
      r += p[k * 3] * w[k];
      g += p[k * 3 + 1] * w[k];
      b += p[k * 3 + 2] * w[k];
    }
    out[x * 3] = r;
    out[x * 3 + 1] = g;
    out[x * 3 + 2] = b;
  }
}

// One output row down: the weighted rows summed and rounded once, in blocks that stay in
// registers. Exact: a sum reaches 255 x 2^28, so it is kept in 64 bits.
QV_VECTORISE void down(const uint32_t* const* rows, const uint32_t* weights, int count,
                        size_t length, uint8_t* dst) {
  constexpr size_t block = 64;
  constexpr uint64_t scale = static_cast<uint64_t>(one) * one;
  uint64_t sum[block];
  for (size_t at = 0; at < length; at += block) {
    const size_t n = std::min(block, length - at);
    for (size_t i = 0; i < n; ++i) sum[i] = scale / 2;
    for (int t = 0; t < count; ++t) {
      const uint32_t* row = rows[t] + at;
      const uint64_t w = weights[t];
      for (size_t i = 0; i < n; ++i) sum[i] += row[i] * w;
    }
    for (size_t i = 0; i < n; ++i)
      dst[at + i] = static_cast<uint8_t>(std::min<uint64_t>(255, sum[i] >> 28));
  }
}
static_assert(one == 1 << 14, "down() divides by one squared as a shift");

}  // namespace

void fitPicture(const RgbImage& source, int width, int height, ScaleFilter filter,
                bool integerScale, RgbImage& out, size_t slack) {
  out.width = width;
  out.height = height;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  out.pixels.reserve(bytes + slack);
  // Black where the picture does not go; the rest is written below.
  out.pixels.resize(bytes);
  const ScalePlan plan =
      planScaling(source.width, source.height, width, height, filter, integerScale);
  if (plan.w <= 0 || plan.h <= 0) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0);
    return;
  }
  const size_t stride = static_cast<size_t>(width) * 3;
  std::fill_n(out.pixels.begin(), static_cast<size_t>(plan.y) * stride, 0);
  std::fill(out.pixels.begin() + static_cast<ptrdiff_t>((plan.y + plan.h) * stride),
            out.pixels.end(), 0);
  for (int y = plan.y; y < plan.y + plan.h; ++y) {
    uint8_t* row = &out.pixels[static_cast<size_t>(y) * stride];
    std::fill_n(row, static_cast<size_t>(plan.x) * 3, 0);
    std::fill(row + static_cast<size_t>(plan.x + plan.w) * 3, row + stride, 0);
  }
  const Mode mode = !plan.linear ? Mode::Nearest
                    : plan.w < source.width || plan.h < source.height ? Mode::Area
                                                                      : Mode::Linear;
  const Axis columns = makeAxis(source.width, plan.prescale, plan.w, mode);
  const Axis rows = makeAxis(source.height, plan.prescale, plan.h, mode);

  const Windows columnWindows = windowsOf(columns, source.width);
  const Windows rowWindows = windowsOf(rows, source.height);

  // Across first, into source rows of plan.w pixels, then down. The output rows' windows
  // move down the source and never back, so a ring of as many rows as a window holds keeps
  // each source row's pass across made once and in the cache.
  const size_t rowLength = static_cast<size_t>(plan.w) * 3;
  const int ringRows = rowWindows.width;
  static thread_local std::vector<uint32_t> ring;
  static thread_local std::vector<int> ringHolds;  // the source row in each slot (-1: none)
  ring.resize(rowLength * static_cast<size_t>(ringRows));
  ringHolds.assign(static_cast<size_t>(ringRows), -1);
  std::vector<const uint32_t*> taken(static_cast<size_t>(ringRows));
  std::vector<uint32_t> weights(static_cast<size_t>(ringRows));
  for (int y = 0; y < plan.h; ++y) {
    int count = 0;
    for (int k = 0; k < ringRows; ++k) {
      const uint32_t w = rowWindows.weights[static_cast<size_t>(y) * ringRows + k];
      if (!w) continue;
      const int sourceRow = rowWindows.start[static_cast<size_t>(y)] + k;
      const size_t slot = static_cast<size_t>(sourceRow % ringRows);
      uint32_t* row = &ring[slot * rowLength];
      if (ringHolds[slot] != sourceRow) {
        across(&source.pixels[static_cast<size_t>(sourceRow) * source.width * 3], columnWindows,
               plan.w, row);
        ringHolds[slot] = sourceRow;
      }
      taken[static_cast<size_t>(count)] = row;
      weights[static_cast<size_t>(count)] = w;
      ++count;
    }
    uint8_t* dst = &out.pixels[(static_cast<size_t>(plan.y + y) * width + plan.x) * 3];
    down(taken.data(), weights.data(), count, rowLength, dst);
  }
}
