// The GL device beside the software device on the demo's own frames: the
// real director drawing a phase-one and a phase-two frame through the
// headless host, once per renderer. On Mesa's llvmpipe (the only GL in CI)
// this measures a second software rasterizer, not a graphics card.
//
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving
// so the two renderers alternate, and compare medians.
#include <benchmark/benchmark.h>

#include <string>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "blobs/light.h"
#include "blobs/polygonizer.h"
#include "platform/gl/backend.h"
#include "platform/glide.h"
#include "platform/glide/backend.h"
#include "platform/glide/device.h"
#include "platform/host.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"

namespace {

// Start-up keeps these for the whole run; each benchmark starts the demo
// anew, so they are given back in between.
void releaseStartupObjects() {
  deleteBlobField(blobField);
  blobField = nullptr;
  while (orbitingLightList) {
    OrbitingLight* light = orbitingLightList;
    orbitingLightList = static_cast<OrbitingLight*>(light->next);
    effectFree(light);
  }
}

// The demo started headless on `renderer` at `scale` and `start` seconds; false (and the
// benchmark skipped) where that renderer is not available.
bool startDemo(benchmark::State& state, const char* renderer, int scale, float start) {
  if (std::string(renderer) == "gl") {
    std::string why;
    if (!glideGlBackend(why)) {
      state.SkipWithError(("no OpenGL context: " + why).c_str());
      return false;
    }
  }
  HostOptions options;
  options.headless = true;
  options.hasSeed = true;
  options.seed = 1234;
  options.quiet = true;
  options.renderer = renderer;
  options.scale = scale;
  if (!hostConfigure(options)) {
    state.SkipWithError("the headless host does not start");
    return false;
  }
  initGlide();
  mainWindow = createMainWindow(nullptr);
  directorStartup();
  elapsed = start;
  return true;
}

void stopDemo() {
  closeGlide();
  releaseStartupObjects();
  hostShutdown();
  hostResetWindows();
  glideUseBackend(nullptr);
}

// One phase-one frame at 30 s: blob surface, backdrop, highlight, titles
// gone, read-outs; the clock is held there so every frame is the same work.
void phaseOne(benchmark::State& state, const char* renderer, int scale) {
  if (!startDemo(state, renderer, scale, 30.0f)) return;
  for (int i = 0; i < 5; ++i) directorFrame();
  for (auto _ : state) {
    elapsed = 30.0f;
    directorFrame();
  }
  stopDemo();
}

// Phase-two frames from 150 s on, the network and its effects evolving as
// they do in a run.
void phaseTwo(benchmark::State& state, const char* renderer, int scale) {
  if (!startDemo(state, renderer, scale, 120.0f)) return;
  directorFrame();  // the change of phase
  elapsed = 150.0f;
  for (int i = 0; i < 60; ++i) directorFrame();
  for (auto _ : state) directorFrame();
  stopDemo();
}

BENCHMARK_CAPTURE(phaseOne, software, "software", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseOne, gl, "gl", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseTwo, software, "software", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseTwo, gl, "gl", 1)->Unit(benchmark::kMillisecond);
// At four times the resolution, where the fill rate decides.
BENCHMARK_CAPTURE(phaseOne, software_x4, "software", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseOne, gl_x4, "gl", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseTwo, software_x4, "software", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phaseTwo, gl_x4, "gl", 4)->Unit(benchmark::kMillisecond);

}  // namespace
