// The filters as separable taps: each output column (then row) is a weighted sum of
// source columns (rows), so nearest, the sharp filter's nearest-then-linear and the
// area average of a shrink are one loop with different weights.
#include "platform/host/capture/fit.h"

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

}  // namespace

void fitPicture(const RgbImage& source, int width, int height, ScaleFilter filter,
                bool integerScale, RgbImage& out, size_t slack) {
  out.width = width;
  out.height = height;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  out.pixels.reserve(bytes + slack);
  out.pixels.assign(bytes, 0);
  const ScalePlan plan =
      planScaling(source.width, source.height, width, height, filter, integerScale);
  if (plan.w <= 0 || plan.h <= 0) return;
  const Mode mode = !plan.linear ? Mode::Nearest
                    : plan.w < source.width || plan.h < source.height ? Mode::Area
                                                                      : Mode::Linear;
  const Axis columns = makeAxis(source.width, plan.prescale, plan.w, mode);
  const Axis rows = makeAxis(source.height, plan.prescale, plan.h, mode);

  // Across first, into source rows of plan.w pixels, then down.
  std::vector<uint32_t> across(static_cast<size_t>(source.height) * plan.w * 3);
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* in = &source.pixels[static_cast<size_t>(y) * source.width * 3];
    uint32_t* row = &across[static_cast<size_t>(y) * plan.w * 3];
    for (int x = 0; x < plan.w; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (int t = columns.first[x]; t < columns.first[x + 1]; ++t) {
        const uint8_t* p = in + columns.taps[t].index * 3;
        const uint32_t w = static_cast<uint32_t>(columns.taps[t].weight);
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
      }
      row[x * 3] = r;
      row[x * 3 + 1] = g;
      row[x * 3 + 2] = b;
    }
  }
  const uint64_t scale = static_cast<uint64_t>(one) * one;
  std::vector<uint64_t> sum(static_cast<size_t>(plan.w) * 3);
  for (int y = 0; y < plan.h; ++y) {
    std::fill(sum.begin(), sum.end(), scale / 2);
    for (int t = rows.first[y]; t < rows.first[y + 1]; ++t) {
      const uint32_t* row = &across[static_cast<size_t>(rows.taps[t].index) * plan.w * 3];
      const uint64_t w = static_cast<uint64_t>(rows.taps[t].weight);
      for (size_t x = 0; x < sum.size(); ++x) sum[x] += row[x] * w;
    }
    uint8_t* dst = &out.pixels[(static_cast<size_t>(plan.y + y) * width + plan.x) * 3];
    for (size_t x = 0; x < sum.size(); ++x)
      dst[x] = static_cast<uint8_t>(std::min<uint64_t>(255, sum[x] / scale));
  }
}
