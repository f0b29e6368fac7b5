// A picture fitted into a video of its own size (--video-size), per frame on the
// encoder's thread: the sharp filter's enlargements and the averaging shrink.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/host/capture/fit.h"

namespace {

RgbImage pattern(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 3);
  uint32_t state = 12345;
  for (uint8_t& byte : image.pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

void BM_FitPicture(benchmark::State& state) {
  const RgbImage source = pattern(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
  const ScaleFilter filter = static_cast<ScaleFilter>(state.range(4));
  RgbImage out;
  for (auto _ : state) {
    fitPicture(source, width, height, filter, false, out, 64);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// Source, video, filter (0 sharp, 1 nearest, 2 linear). First the recorder's own: phase one
// into the default video at scales 1, 2 and 4.
BENCHMARK(BM_FitPicture)
    ->Args({512, 384, 640, 480, 0})
    ->Args({1024, 768, 1280, 960, 0})
    ->Args({2048, 1536, 2560, 1920, 0})
    ->Args({640, 480, 1920, 1080, 0})
    ->Args({512, 384, 1920, 1080, 0})
    ->Args({640, 480, 1920, 1080, 1})
    ->Args({640, 480, 3840, 2160, 0})
    ->Args({1280, 960, 640, 480, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
