// Throughput of the software device on the demo's three kinds of load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/glide.h"
#include "platform/glide_device.h"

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
  glideConfigure(GlideSettings{});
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
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
  grGlideShutdown();
}
BENCHMARK(BM_BilinearFill)->Unit(benchmark::kMillisecond);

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
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  grGlideShutdown();
}
BENCHMARK(BM_AdditiveSprites)->Unit(benchmark::kMillisecond);

}  // namespace
