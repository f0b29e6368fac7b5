// Throughput of the software device on the demo's three kinds of load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cpus.h"
#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/soft/state.h"

namespace {

GrVertex vtx(float x, float y, float c, float w, float s, float t) {
  GrVertex v;
  std::memset(&v, 0, sizeof v);
  v.x = x + 524288.0f;
  v.y = y + 524288.0f;
  v.r = v.g = v.b = c;
  v.oow = 1.0f / w;
  v.tmuvtx[0].sow = s / w;
  v.tmuvtx[0].tow = t / w;
  return v;
}

// Opens a screen and loads one 256 x 256 RGB565 texture with its full chain.
void openWithTexture(int resolution, int aux) {
  grGlideShutdown();
  glideSetHost(nullptr);
  // The pixel loops themselves, on the calling thread.
  GlideSettings one;
  one.threads = 1;
  glideConfigure(one);
  grGlideInit();
  grSstWinOpen(0, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, aux);
  std::vector<uint8_t> texels;
  for (int l = 0; l <= 8; ++l) {
    int n = 256 >> l;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        uint16_t v = uint16_t(((x * 7) & 31) << 11 | ((y * 5) & 63) << 5 | ((x ^ y) & 31));
        texels.push_back(uint8_t(v));
        texels.push_back(uint8_t(v >> 8));
      }
  }
  GrMipMapId_t id =
      guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 256, 256, GR_TEXFMT_RGB_565, GR_MIPMAP_NEAREST, GR_LOD_1,
                          GR_LOD_256, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP,
                          GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
  guTexDownloadMipMap(id, texels.data(), nullptr);
  guTexSource(id);
}

// A full-screen decal quad at 640 x 480, one texel per pixel, dithered.
void BM_BilinearFill(benchmark::State& state) {
  openWithTexture(GR_RESOLUTION_640x480, 0);
  guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
  GrVertex q[4] = {vtx(0, 0, 255, 1000, 0, 0), vtx(640, 0, 255, 1000, 640, 0), vtx(640, 480, 255, 1000, 640, 480),
                   vtx(0, 480, 255, 1000, 0, 480)};
  int idx[4] = {0, 1, 2, 3};
  for (auto _ : state) {
    grDrawPolygon(4, idx, q);
    benchmark::DoNotOptimize(glideBuffer(GR_BUFFER_BACKBUFFER).pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
  grGlideShutdown();
}
BENCHMARK(BM_BilinearFill)->Unit(benchmark::kMillisecond);

// Screens opened in turn at two sizes, so the larger is made from fresh
// memory each time and the smaller from the buffers kept, each cleared once
// with a colour and depth whose bytes differ.
void BM_OpenAndClearAtTwoSizes(benchmark::State& state) {
  grGlideShutdown();
  glideSetHost(nullptr);
  GlideSettings one;
  one.threads = 1;
  glideConfigure(one);
  grGlideInit();
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const auto& [resolution, count] : {std::pair{GR_RESOLUTION_640x480, 640 * 480},
                                            std::pair{GR_RESOLUTION_512x384, 512 * 384}}) {
      grSstWinOpen(0, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, 1);
      grBufferClear(0x00332211, 0, 0x1234);
      benchmark::DoNotOptimize(glideBuffer(GR_BUFFER_BACKBUFFER).pixels);
      benchmark::ClobberMemory();
      pixels += count;
    }
  }
  state.SetItemsProcessed(pixels);
  grGlideShutdown();
}
BENCHMARK(BM_OpenAndClearAtTwoSizes)->Unit(benchmark::kMicrosecond);

// The blob surface: 1,500 triangles of about 30 pixels, texture times colour,
// W-buffered LESS with depth writes, at 512 x 384.
void BM_DepthTestedTriangles(benchmark::State& state) {
  openWithTexture(GR_RESOLUTION_512x384, 1);
  grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
  guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
  std::vector<GrVertex> v;
  uint32_t seed = 1;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 1500; ++i) {
    float x = rnd(100, 400), y = rnd(80, 300), w = rnd(300, 3000);
    v.push_back(vtx(x, y, rnd(0, 176), w, rnd(0, 256), rnd(-256, 0)));
    v.push_back(vtx(x + 8, y, rnd(0, 176), w * 1.01f, rnd(0, 256), rnd(-256, 0)));
    v.push_back(vtx(x, y + 8, rnd(0, 176), w * 0.99f, rnd(0, 256), rnd(-256, 0)));
  }
  int idx[3] = {0, 1, 2};
  for (auto _ : state) {
    grColorMask(FXFALSE, FXFALSE);
    grBufferClear(0, 0, 0xFFFF);
    grColorMask(FXTRUE, FXFALSE);
    for (size_t i = 0; i < v.size(); i += 3) grDrawPolygon(3, idx, &v[i]);
    benchmark::DoNotOptimize(glideBuffer(GR_BUFFER_BACKBUFFER).pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1500);
  grGlideShutdown();
}
BENCHMARK(BM_DepthTestedTriangles)->Unit(benchmark::kMillisecond);

// Phase-two sprites: 14 x 14 textured quads added onto a 640 x 480 frame.
void BM_AdditiveSprites(benchmark::State& state) {
  openWithTexture(GR_RESOLUTION_640x480, 0);
  guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
  grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
  std::vector<GrVertex> v;
  uint32_t seed = 2;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 1000; ++i) {
    float x = rnd(0, 626), y = rnd(0, 466), c = rnd(30, 200), w = rnd(300, 3000);
    v.push_back(vtx(x, y, c, w, 0, 0));
    v.push_back(vtx(x + 14, y, c, w, 256, 0));
    v.push_back(vtx(x + 14, y + 14, c, w, 256, 256));
    v.push_back(vtx(x, y + 14, c, w, 0, 256));
  }
  int idx[4] = {0, 1, 2, 3};
  for (auto _ : state) {
    grBufferClear(0, 0, 0);
    for (size_t i = 0; i < v.size(); i += 4) grDrawPolygon(4, idx, &v[i]);
    benchmark::DoNotOptimize(glideBuffer(GR_BUFFER_BACKBUFFER).pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  grGlideShutdown();
}
BENCHMARK(BM_AdditiveSprites)->Unit(benchmark::kMillisecond);

}  // namespace

// The read-outs: two short lines of text written through the frame buffer
// into a 640 x 480 frame, as every frame of both phases does.
void BM_FrameBufferReadOuts(benchmark::State& state) {
  openWithTexture(GR_RESOLUTION_640x480, 0);
  for (auto _ : state) {
    GrLfbInfo_t info;
    info.size = sizeof info;
    if (!grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info)) break;
    uint32_t* p = static_cast<uint32_t*>(info.lfbPtr);
    const size_t stride = info.strideInBytes / 4;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 90; x += 2) {
        p[size_t(5 + y) * stride + size_t(5 + x)] = 0xFFFF0000u;
        p[size_t(460 + y) * stride + size_t(540 + x)] = 0xFFFF0000u;
      }
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    benchmark::ClobberMemory();
  }
  grGlideShutdown();
}
BENCHMARK(BM_FrameBufferReadOuts)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Whole frames of the program, recorded once through a pass-through table of
// device entry points and replayed on the software device at a given scale
// and number of drawing threads. Arguments: scale, threads.

#include <functional>

#include "app/director.h"
#include "app/display.h"
#include "app/scenecam.h"
#include "assets/stats.h"
#include "assets/textures.h"
#include "effects/kinds.h"
#include "math/vecmath.h"
#include "platform/win32.h"
#include "platform/glide/entry.h"
#include "tests/blobs/blob_scene.h"

namespace {

// One recorded call, replayed against the software device.
using Replay = std::function<void()>;

struct Recording {
  std::vector<Replay> setup;  // open, textures: before the timing
  std::vector<Replay> frame;  // one frame, ending with its swap
  bool inFrame = false;
  std::vector<GrMipMapId_t> handles;  // replayed handle by order of allocation
  std::vector<std::pair<GrMipMapId_t, size_t>> recordedHandles;
  std::vector<size_t> textureBytes;  // by order of allocation
};

Recording* rec = nullptr;
GrLfbInfo_t lfbShown;

void add(Replay r) { (rec->inFrame ? rec->frame : rec->setup).push_back(std::move(r)); }

size_t handleIndex(GrMipMapId_t h) {
  for (auto& [recorded, index] : rec->recordedHandles)
    if (recorded == h) return index;
  return size_t(-1);
}

const GlideEntryPoints& recordingBackend() {
  static GlideEntryPoints t = [] {
    GlideEntryPoints b = glideFrontEnd();
    b.grSstWinOpen = [](FxU32 w, GrScreenResolution_t r, GrScreenRefresh_t f, GrColorFormat_t c, GrOriginLocation_t o,
                        int n, int a) {
      rec->setup.clear();
      rec->recordedHandles.clear();
      add([=] { glideFrontEnd().grSstWinOpen(w, r, f, c, o, n, a); });
      return glideFrontEnd().grSstWinOpen(w, r, f, c, o, n, a);
    };
    b.grBufferClear = [](GrColor_t c, GrAlpha_t a, FxU16 d) {
      add([=] { glideFrontEnd().grBufferClear(c, a, d); });
      glideFrontEnd().grBufferClear(c, a, d);
    };
    b.grBufferSwap = [](int i) {
      add([=] { glideFrontEnd().grBufferSwap(i); });
      glideFrontEnd().grBufferSwap(i);
    };
#define QV_RECORD1(name, T)                        \
  b.name = [](T v) {                               \
    add([=] { glideFrontEnd().name(v); });  \
    glideFrontEnd().name(v);                \
  };
    QV_RECORD1(grDepthBufferMode, GrDepthBufferMode_t)
    QV_RECORD1(grDepthMask, FxBool)
    QV_RECORD1(grRenderBuffer, GrBuffer_t)
    QV_RECORD1(grDitherMode, GrDitherMode_t)
    QV_RECORD1(grDepthBufferFunction, GrCmpFnc_t)
    QV_RECORD1(guColorCombineFunction, GrColorCombineFnc_t)
    QV_RECORD1(grLfbConstantDepth, FxU16)
#undef QV_RECORD1
    b.grColorMask = [](FxBool rgb, FxBool a) {
      add([=] { glideFrontEnd().grColorMask(rgb, a); });
      glideFrontEnd().grColorMask(rgb, a);
    };
    b.grAlphaBlendFunction = [](GrAlphaBlendFnc_t a, GrAlphaBlendFnc_t b2, GrAlphaBlendFnc_t c, GrAlphaBlendFnc_t d) {
      add([=] { glideFrontEnd().grAlphaBlendFunction(a, b2, c, d); });
      glideFrontEnd().grAlphaBlendFunction(a, b2, c, d);
    };
    b.grDrawPolygon = [](int n, const int idx[], const GrVertex v[]) {
      std::vector<GrVertex> verts;
      for (int i = 0; i < n; ++i) verts.push_back(v[idx[i]]);
      add([n, verts] {
        static const int order[40] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                      28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
        glideFrontEnd().grDrawPolygon(n, order, verts.data());
      });
      glideFrontEnd().grDrawPolygon(n, idx, v);
    };
    b.grDrawLine = [](const GrVertex* a, const GrVertex* b2) {
      GrVertex va = *a, vb = *b2;
      add([=] { glideFrontEnd().grDrawLine(&va, &vb); });
      glideFrontEnd().grDrawLine(a, b2);
    };
    b.guTexAllocateMemory = [](GrChipID_t tmu, FxU8 eo, int w, int h, GrTextureFormat_t f, GrMipMapMode_t m,
                               GrLOD_t sl, GrLOD_t ll, GrAspectRatio_t ar, GrTextureClampMode_t sc,
                               GrTextureClampMode_t tc, GrTextureFilterMode_t mi, GrTextureFilterMode_t ma, float bias,
                               FxBool tri) {
      GrMipMapId_t h2 = glideFrontEnd().guTexAllocateMemory(tmu, eo, w, h, f, m, sl, ll, ar, sc, tc, mi, ma,
                                                                   bias, tri);
      size_t index = rec->recordedHandles.size();
      rec->recordedHandles.push_back({h2, index});
      size_t texels = 0;
      for (int l = 0; l <= sl - ll; ++l) texels += size_t(std::max(1, w >> l)) * size_t(std::max(1, h >> l));
      rec->textureBytes.resize(index + 1);
      rec->textureBytes[index] = texels * (f >= GR_TEXFMT_ARGB_8332 ? 2 : 1);
      add([=] {
        if (index == 0) rec->handles.clear();
        rec->handles.push_back(
            glideFrontEnd().guTexAllocateMemory(tmu, eo, w, h, f, m, sl, ll, ar, sc, tc, mi, ma, bias, tri));
      });
      return h2;
    };
    b.guTexDownloadMipMap = [](GrMipMapId_t h, const void* data, const void* ncc) {
      size_t index = handleIndex(h);
      const uint8_t* p = static_cast<const uint8_t*>(data);
      std::vector<uint8_t> bytes;
      if (index != size_t(-1) && p) bytes.assign(p, p + rec->textureBytes[index]);
      add([=] { glideFrontEnd().guTexDownloadMipMap(rec->handles[index], bytes.data(), nullptr); });
      return glideFrontEnd().guTexDownloadMipMap(h, data, ncc);
    };
    b.guTexSource = [](GrMipMapId_t h) {
      size_t index = handleIndex(h);
      add([=] { glideFrontEnd().guTexSource(index == size_t(-1) ? -1 : rec->handles[index]); });
      glideFrontEnd().guTexSource(h);
    };
    b.grLfbLock = [](GrLock_t t, GrBuffer_t buf, GrLfbWriteMode_t m, GrOriginLocation_t o, FxBool pp,
                     GrLfbInfo_t* info) {
      FxBool ok = glideFrontEnd().grLfbLock(t, buf, m, o, pp, info);
      if (ok) lfbShown = *info;
      return ok;
    };
    b.grLfbUnlock = [](GrLock_t t, GrBuffer_t buf) {
      // The written staging pixels go with the call.
      const uint32_t* p = static_cast<const uint32_t*>(lfbShown.lfbPtr);
      const size_t n = size_t(lfbShown.strideInBytes / 4) * glideFrontEnd().grSstScreenHeight();
      std::vector<uint32_t> written(p, p + n);
      add([=] {
        GrLfbInfo_t info;
        info.size = sizeof info;
        if (!glideFrontEnd().grLfbLock(t, buf, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info)) return;
        std::memcpy(info.lfbPtr, written.data(), written.size() * 4);
        glideFrontEnd().grLfbUnlock(t, buf);
      });
      return glideFrontEnd().grLfbUnlock(t, buf);
    };
    return b;
  }();
  return t;
}

// The phase-two screen and a busy scene: a full network, a nova shedding
// sparks, a comet and a shock ring out at once.
bool benchOpened = false;

void openBenchScreen() {
  if (benchOpened) return;
  grGlideInit();
  grSstSelect(0);
  benchOpened = grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                             GR_ORIGIN_LOWER_LEFT, 2, 0);
  screenWidth = 640;
  screenHeight = 480;
  screenCenterX = 320;
  screenCenterY = 240;
  buildTrigTables();
  loadAllTextures();
  buildBurstRing();
  buildShockRing();
}

void buildBusyScene() {
  effectsResetAll();
  crtSrand(99);
  frameDelta = 1.0f / 30.0f;
  elapsed = 400.0f;
  lastNovaMarkTime = elapsed;
  orbitDistance = 190.0f;
  setPhaseTwoCamera();
  orbitCamera();
  for (int i = 0; i < NET_MAX_NODES; i++) newNetNode();
  for (NetNode* n = netNodeList; n; n = static_cast<NetNode*>(n->next)) springStep(n);
  for (NetNode* n = netNodeList; n; n = static_cast<NetNode*>(n->next)) relinkNetNode(n);
  if (Nova* nova = newNova()) {
    nova->position = netNodeList->position;
    nova->color = {255.0f, 150.0f, 0.0f, 0.0f};
    nova->radius = 20.0f;
    nova->age = 6.0f;
  }
  const Vec3 cometStart = {20.0f, 8.0f, 15.0f};
  newComet(&cometStart);
  for (int i = 0; i < 32; i++) {
    Vec3 start;
    vecScale(&shockRing[i], &start, 0.01f);
    if (ShockFlare* flare = newShockFlare(&start)) vecScale(&shockRing[i], &flare->position, 8.0f);
  }
  for (int i = 0; i < 40; i++) newSpiralMote(20.0f - 0.4f * i, 2.0f, 5.0f);
}

void runPhaseTwoEffects() {
  grBufferClear(0, 0, 0);
  spawnNetNodes();
  effectFramePasses();
}

// Records one frame of a phase: the set-up calls up to its first frame, then
// every call of one frame from just after a swap to the next swap.
Recording recordPhase(bool phaseTwo) {
  Recording r;
  rec = &r;
  grGlideShutdown();
  glideConfigure(GlideSettings{});
  glideUseEntryPoints(&recordingBackend());
  if (!phaseTwo) {
    blobscene::openDevice();
    blobscene::startScene(20260101, true);
    // Into the scene, title cards still up.
    for (int i = 0; i < 60; ++i) {
      blobscene::frame();
      drawStats();
      drawCountdown();
    }
    r.inFrame = true;
    r.frame.clear();
    blobscene::frame();
    drawStats();
    drawCountdown();
    blobscene::resetBlobState();
  } else {
    openBenchScreen();
    buildBusyScene();
    for (int i = 0; i < 30; i++) {
      grBufferSwap(2);
      runPhaseTwoEffects();
    }
    r.inFrame = true;
    grBufferSwap(2);
    runPhaseTwoEffects();
    drawStats();
    effectsResetAll();
  }
  // The frame ends with its swap, as in the program.
  r.frame.push_back([] { glideFrontEnd().grBufferSwap(0); });
  grGlideShutdown();
  glideUseEntryPoints(nullptr);
  benchOpened = false;
  rec = nullptr;
  return r;
}

Recording& recorded(bool phaseTwo) {
  static Recording one = recordPhase(false), two = recordPhase(true);
  return phaseTwo ? two : one;
}

void replayFrames(benchmark::State& state, bool phaseTwo, int scale, int threads) {
  Recording& r = recorded(phaseTwo);
  rec = &r;
  grGlideShutdown();
  GlideSettings settings;
  settings.scale = scale;
  settings.threads = threads;
  glideConfigure(settings);
  grGlideInit();
  for (const Replay& call : r.setup) call();
  benchmark::IterationCount n = 0;
  for (auto _ : state) {
    for (const Replay& call : r.frame) call();
    // The last frame may still be drawing after its swap: it is timed to its end.
    if (++n == state.max_iterations) benchmark::DoNotOptimize(glideBuffer(GR_BUFFER_FRONTBUFFER).pixels);
  }
  state.counters["calls"] = double(r.frame.size());
  grGlideShutdown();
  glideConfigure(GlideSettings{});
  rec = nullptr;
}

void BM_PhaseOneFrame(benchmark::State& state) { replayFrames(state, false, int(state.range(0)), int(state.range(1))); }
void BM_PhaseTwoFrame(benchmark::State& state) { replayFrames(state, true, int(state.range(0)), int(state.range(1))); }

// The thread counts of a comma-separated list ("1,6,12"); 1 alone when it
// has none.
std::vector<int64_t> benchThreads(const char* list) {
  std::vector<int64_t> threads;
  for (const char* at = list; *at;) {
    char* end = nullptr;
    const long n = std::strtol(at, &end, 10);
    if (end == at) break;
    if (n >= 1) threads.push_back(n);
    at = *end == ',' ? end + 1 : end;
  }
  if (threads.empty()) threads.push_back(1);
  return threads;
}

// The frame benches' arguments: phase 1 and 2, scale 1 and 4, one thread and
// every processor this process may use (its affinity mask and cgroup quota:
// right under taskset and in a container), or the threads listed in
// QUORVANE_BENCH_THREADS, and the bench's own variants last.
void frameMatrix(benchmark::internal::Benchmark* b, const char* variant, std::vector<int64_t> variants) {
  std::vector<int64_t> threads = {1};
  if (cpus::cpusUsable() > 1) threads.push_back(cpus::cpusUsable());
  if (const char* list = std::getenv("QUORVANE_BENCH_THREADS")) threads = benchThreads(list);
  b->ArgNames({"phase", "scale", "threads", variant})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ArgsProduct({{1, 2}, {1, 4}, threads, std::move(variants)});
}

// The same frames through the four-, eight- and sixteen-wide span loops
// (lanes 4, 8, 16). To alternate them in one run:
//   --benchmark_filter=Spans --benchmark_repetitions=15
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
void BM_FrameSpans(benchmark::State& state) {
  const int before = softdev::spanLanes();
  softdev::spanSetLanes(int(state.range(3)));
  if (softdev::spanLanes() != state.range(3))
    state.SkipWithError("the processor has no loops that wide");
  else
    replayFrames(state, state.range(0) == 2, int(state.range(1)), int(state.range(2)));
  softdev::spanSetLanes(before);
}
BENCHMARK(BM_FrameSpans)->Apply([](benchmark::internal::Benchmark* b) { frameMatrix(b, "lanes", {4, 8, 16}); });

// Whole frames with the swap handing each to the drawing threads while the
// next one is recorded (pipelined 1), against drawing each to the end
// before the swap returns (pipelined 0). The processor time is the whole
// process's, every drawing thread's included. To alternate the two in one run:
//   --benchmark_filter=Pipeline --benchmark_repetitions=9
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
void BM_FramePipeline(benchmark::State& state) {
  const bool before = softdev::drawPipelined();
  softdev::drawSetPipelined(state.range(3) != 0);
  replayFrames(state, state.range(0) == 2, int(state.range(1)), int(state.range(2)));
  softdev::drawSetPipelined(before);
}
BENCHMARK(BM_FramePipeline)->Apply([](benchmark::internal::Benchmark* b) {
  frameMatrix(b, "pipelined", {0, 1});
  b->MeasureProcessCPUTime();
});

void frameArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scale", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  std::vector<int64_t> threads;
  for (int64_t n = 1; n < cpus::cpusUsable(); n *= 2) threads.push_back(n);
  threads.push_back(cpus::cpusUsable());
  if (const char* list = std::getenv("QUORVANE_BENCH_THREADS")) threads = benchThreads(list);
  for (int scale : {1, 4})
    for (int64_t n : threads) b->Args({scale, n});
}
BENCHMARK(BM_PhaseOneFrame)->Apply(frameArgs);
BENCHMARK(BM_PhaseTwoFrame)->Apply(frameArgs);

}  // namespace
