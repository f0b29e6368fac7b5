// The looks' cost for each frame shown, at 1920 x 1080 and 3840 x 2160
// output, on the demo's 640 x 480 screen at render scale 1 and at the scale
// --scale auto picks there (2 and 4). Software: the board filter (with the
// tone) at the frame's size, and for crt the composition at the window's
// pixels, on one core as the presentation runs them. GL: the window
// presenter's programs drawing into an off-screen picture of the output's
// size, waited for (on Mesa's llvmpipe in CI: a software rasterizer, not a
// graphics card).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl/backend.h"
#include "platform/gl/window.h"
#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/host/core/options.h"
#include "platform/host/core/present.h"
#include "platform/host/run/run.h"
#include "platform/look/look.h"
#include "platform/soft/state.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// A frame of the size given, dithered as the device stores it: a gradient with
// a little of everything (a hard edge every 37 pixels), so both sides of the
// threshold are taken.
std::vector<uint16_t> ditheredFrame(int width, int height) {
  std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool edge = x % 37 == 0 || y % 37 == 0;
      const uint32_t r = edge ? 255 : (x * 255 / width);
      const uint32_t g = edge ? 255 : (y * 255 / height);
      const uint32_t b = edge ? 0 : 128 + ((x + y) & 63);
      frame[static_cast<size_t>(y) * width + x] =
          static_cast<uint16_t>(softdev::quantize565(r, g, b, softdev::kBayer[(y & 3) * 4 + (x & 3)]));
    }
  return frame;
}

// Args: output width, output height, render scale, look (0 board, 1 crt).
void softwareLook(benchmark::State& state) {
  const int outW = static_cast<int>(state.range(0)), outH = static_cast<int>(state.range(1));
  const int scale = static_cast<int>(state.range(2));
  const bool crt = state.range(3) == 1;
  const int w = kScreenWidth * scale, h = kScreenHeight * scale;
  const std::vector<uint16_t> frame = ditheredFrame(w, h);
  uint8_t tone[256];
  lookToneTable(1.2, 1.1, tone);
  std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3);
  const CrtPlan plan = lookPlanCrt(kScreenWidth, kScreenHeight, outW, outH);
  std::vector<uint8_t> composed(static_cast<size_t>(plan.w) * plan.h * 3);
  for (auto _ : state) {
    lookFilterFrame(frame.data(), w, h, w * 2, 16, true, tone, picture.data());
    if (crt) lookComposeCrt(picture.data(), w, h, plan, composed.data(), plan.w * 3);
    benchmark::DoNotOptimize(picture.data());
    benchmark::DoNotOptimize(composed.data());
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (crt ? " crt into " : " board, then scaled to ") +
                 std::to_string(crt ? plan.w : outW) + "x" + std::to_string(crt ? plan.h : outH));
}

void outputs(benchmark::internal::Benchmark* b) {
  for (int look : {0, 1}) {
    b->Args({1920, 1080, 1, look});
    b->Args({1920, 1080, 2, look});
    b->Args({3840, 2160, 1, look});
    b->Args({3840, 2160, 4, look});
  }
}
BENCHMARK(softwareLook)->Apply(outputs)->Unit(benchmark::kMillisecond);

LRESULT benchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Args as softwareLook's, and look 2: exact (the presenter's plain scaling, for comparison).
void glLook(benchmark::State& state) {
  std::string why;
  if (!glideGlBackend(why)) {
    state.SkipWithError(("no OpenGL context: " + why).c_str());
    return;
  }
  const int outW = static_cast<int>(state.range(0)), outH = static_cast<int>(state.range(1));
  const int scale = static_cast<int>(state.range(2));
  const int look = static_cast<int>(state.range(3));
  HostOptions options;
  options.headless = true;
  options.quiet = true;
  options.renderer = "gl";
  options.scale = scale;
  if (!hostConfigure(options)) {
    state.SkipWithError("the headless host does not start");
    return;
  }
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = benchProc;
  windowClass.lpszClassName = "QuorvaneLookBench";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "QuorvaneLookBench", "bench", 0, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  grGlideInit();
  grSstSelect(0);
  if (!grSstWinOpen(static_cast<FxU32>(reinterpret_cast<uintptr_t>(window)), GR_RESOLUTION_640x480,
                    GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 0)) {
    state.SkipWithError("no screen");
    grGlideShutdown();
    hostShutdown();
    return;
  }
  // A shown frame with a dithered gradient on it.
  grBufferClear(0x204060, 0, 0xFFFF);
  GrLfbInfo_t info = {};
  info.size = sizeof info;
  if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info)) {
    auto* pixels = static_cast<uint32_t*>(info.lfbPtr);
    const int stride = static_cast<int>(info.strideInBytes / 4);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) pixels[y * stride + x] = 0xFF000000u | uint32_t(x * 255 / 640) << 16 | uint32_t(y / 2);
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
  }
  grBufferSwap(1);
  GlWindowPlan plan;
  if (look == 1) {
    const CrtPlan crt = lookPlanCrt(kScreenWidth, kScreenHeight, outW, outH);
    plan = {crt.x, crt.y, crt.w, crt.h, 1, false};
    plan.crtRows = crt.rowsPerLine;
  } else {
    const ScalePlan sharp = planScaling(kScreenWidth * scale, kScreenHeight * scale, outW, outH,
                                        ScaleFilter::Sharp, false, 0);
    plan = {sharp.x, sharp.y, sharp.w, sharp.h, sharp.prescale, sharp.linear};
  }
  plan.board = look != 2;
  plan.tone = look != 2;
  plan.gamma = 1.2f;
  plan.brightness = 1.1f;
  for (auto _ : state)
    if (!glWindowDrawOffscreen(plan, outW, outH)) {
      state.SkipWithError("the presenter drew nothing");
      break;
    }
  state.SetLabel(look == 2 ? "exact" : look == 1 ? "crt" : "board");
  grSstWinClose();
  grGlideShutdown();
  hostShutdown();
  hostResetWindows();
  glideUseBackend(nullptr);
}

void glOutputs(benchmark::internal::Benchmark* b) {
  for (int look : {2, 0, 1}) {
    b->Args({1920, 1080, 1, look});
    b->Args({1920, 1080, 2, look});
    b->Args({3840, 2160, 1, look});
    b->Args({3840, 2160, 4, look});
  }
}
BENCHMARK(glLook)->Apply(glOutputs)->Unit(benchmark::kMillisecond);

}  // namespace
