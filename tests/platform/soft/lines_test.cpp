// The line loops against lines drawn one span call a pixel: the same bytes
// for every kind of line (mostly across, mostly down, off the screen's edges,
// across the bands of the drawing threads), in every state a line is drawn
// with, in both pixel formats, through every span loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/soft/pool.h"
#include "platform/soft/state.h"
#include "tests/platform/soft/scene_support.h"

namespace {

using namespace scene_test;

struct Seg {
  const char* what;
  float x0, y0, x1, y1;
};

// In the opened 640 x 480 screen's pixels, y up.
const Seg kSegs[] = {
    {"across", 3.2f, 100.5f, 630.7f, 100.5f},
    {"down", 320.5f, 2.3f, 320.5f, 477.9f},
    {"shallow rising", 1.1f, 3.7f, 638.6f, 476.2f},
    {"shallow falling", 5.5f, 470.1f, 635.2f, 12.8f},
    {"steep rising", 100.3f, 0.6f, 180.9f, 479.4f},
    {"steep falling", 500.7f, 479.0f, 410.2f, 1.4f},
    {"diagonal", 10.0f, 10.0f, 470.0f, 470.0f},
    {"anti-diagonal", 630.0f, 10.0f, 170.0f, 470.0f},
    {"in from the left", -200.4f, 50.2f, 300.3f, 260.8f},
    {"out past the right", 400.6f, 300.1f, 900.2f, 100.7f},
    {"in from below", 250.3f, -150.5f, 290.8f, 200.2f},
    {"out past the top", 60.1f, 420.3f, 10.4f, 700.9f},
    {"through the corner", -50.0f, -30.0f, 700.0f, 520.0f},
    {"off the screen", -300.0f, 600.0f, -10.0f, 900.0f},
    {"along the top row", -5.0f, 479.5f, 645.0f, 479.5f},
    {"along the bottom row", -5.0f, 0.5f, 645.0f, 0.2f},
    {"short", 200.2f, 200.2f, 201.9f, 200.9f},
    {"one step", 300.45f, 300.45f, 300.55f, 300.6f},
    {"nearly flat, long", 0.0f, 239.0f, 640.0f, 243.0f},
    {"nearly upright, long", 319.0f, 0.0f, 323.0f, 480.0f},
};

// Each state a line can be drawn with, one after another so each shows
// through the next: opaque, added, blended by alpha, textured with and
// without mip levels, depth tested and written.
void drawLines(GrMipMapId_t tex, uint32_t seed) {
  struct State {
    GrColorCombineFnc_t combine;
    GrAlphaBlendFnc_t src, dst;
    bool depth, depthWrite;
  };
  const State states[] = {
      {GR_COLORCOMBINE_ITRGB, GR_BLEND_ONE, GR_BLEND_ZERO, false, false},
      {GR_COLORCOMBINE_ITRGB, GR_BLEND_ONE, GR_BLEND_ONE, false, false},
      {GR_COLORCOMBINE_ITRGB, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, false, false},
      {GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, GR_BLEND_ONE, GR_BLEND_ZERO, true, true},
      {GR_COLORCOMBINE_DECAL_TEXTURE, GR_BLEND_SRC_ALPHA, GR_BLEND_ZERO, true, false},
      {GR_COLORCOMBINE_ITRGB, GR_BLEND_ONE, GR_BLEND_ZERO, true, true},
      {GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, GR_BLEND_ONE, GR_BLEND_ONE, true, false},
  };
  Rng rnd{seed};
  for (const State& st : states) {
    guColorCombineFunction(st.combine);
    grAlphaBlendFunction(st.src, st.dst, GR_BLEND_ONE, GR_BLEND_ZERO);
    grDepthBufferMode(st.depth ? GR_DEPTHBUFFER_WBUFFER : GR_DEPTHBUFFER_DISABLE);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(st.depthWrite ? FXTRUE : FXFALSE);
    guTexSource(tex);
    for (const Seg& s : kSegs) {
      GrVertex a = vtx(s.x0, s.y0, rnd(0, 255), rnd(1, 3000), rnd(-64, 64), rnd(-64, 64));
      GrVertex b = vtx(s.x1, s.y1, rnd(0, 255), rnd(1, 3000), rnd(-64, 64), rnd(-64, 64));
      grDrawLine(&a, &b);
    }
    // Every length up to past two blocks of the widest loop, across and
    // down: the last block of each is part full.
    for (int len = 1; len <= 33; ++len) {
      const float x = 8.0f + 18.0f * float(len), y = 20.0f + 6.0f * float(len), c = rnd(0, 255), w = rnd(1, 3000);
      GrVertex a = vtx(x, y, c, w, rnd(-64, 64), rnd(-64, 64));
      GrVertex b = vtx(x + float(len), y + 0.3f * float(len), 255 - c, rnd(1, 3000), rnd(-64, 64), rnd(-64, 64));
      grDrawLine(&a, &b);
      GrVertex d = vtx(x, y + 200.0f, c, w, rnd(-64, 64), rnd(-64, 64));
      GrVertex e = vtx(x + 0.4f * float(len), y + 200.0f + float(len), 255 - c, w, rnd(-64, 64), rnd(-64, 64));
      grDrawLine(&d, &e);
    }
    // Texture coordinates near the float range's ends over less than a
    // pixel: their steps are infinite, and a zero step of them is NaN.
    for (int i = 0; i < 6; ++i) {
      const float x = 40.0f + 90.0f * float(i), y = 460.0f, big = i % 2 ? 3e38f : -3e38f;
      GrVertex a = vtx(x, y, rnd(0, 255), rnd(1, 3000), big, -big);
      GrVertex b = vtx(x + (i < 3 ? 0.7f : 0.2f), y + (i < 3 ? 0.2f : 0.7f), rnd(0, 255), rnd(1, 3000), -big, big);
      grDrawLine(&a, &b);
    }
    for (int i = 0; i < 60; ++i) {
      GrVertex a = vtx(rnd(-100, 740), rnd(-100, 580), rnd(0, 255), rnd(1, 3000), rnd(-64, 64), rnd(-64, 64));
      GrVertex b = vtx(rnd(-100, 740), rnd(-100, 580), rnd(0, 255), rnd(1, 3000), rnd(-64, 64), rnd(-64, 64));
      grDrawLine(&a, &b);
    }
  }
}

struct Picture {
  std::vector<uint8_t> color;
  std::vector<uint16_t> depth;
  bool operator==(const Picture&) const = default;
};

Picture drawWith(bool byPixels, int threads, int scale, bool trueColor) {
  openScreen(threads, scale, trueColor);
  softdev::linesByPixelsForTest(byPixels);
  const std::vector<uint8_t> texels = mipTexels();
  GrMipMapId_t tex = downloadMipTexture(texels);
  grBufferClear(0x203040, 0, 0xFFFF);
  drawLines(tex, 11);
  Picture pic{bytesOf(GR_BUFFER_BACKBUFFER), depthOf(scale)};
  softdev::linesByPixelsForTest(false);
  closeScreen();
  return pic;
}

// Pixels other than the commonest value, the clear colour.
int linePixels(const Picture& p, bool trueColor) {
  const size_t size = trueColor ? 4 : 2;
  std::map<uint32_t, int> counts;
  for (size_t i = 0; i + size <= p.color.size(); i += size) {
    uint32_t v = 0;
    std::memcpy(&v, &p.color[i], size);
    ++counts[v];
  }
  int most = 0;
  for (const auto& [value, n] : counts) most = std::max(most, n);
  return int(p.color.size() / size) - most;
}

// One thread draws every row at once; 3 and 16 cut the screen into bands
// (a few rows each at 16), so most lines cross many band edges.
TEST(DeviceLines, LineLoopsGiveTheBytesOfOneSpanCallAPixel) {
  const int before = softdev::spanLanes();
  for (int lanes : softdev::spanLanesAvailable())
    for (bool trueColor : {false, true})
      for (int threads : {1, 3, 16})
        for (int scale : {1, 2}) {
          SCOPED_TRACE(::testing::Message() << lanes << " lanes, trueColor " << trueColor << ", " << threads
                                            << " threads, scale " << scale);
          softdev::spanSetLanes(lanes);
          const Picture reference = drawWith(true, threads, scale, trueColor);
          const Picture loop = drawWith(false, threads, scale, trueColor);
          EXPECT_GT(linePixels(reference, trueColor), 20000 * scale);
          EXPECT_TRUE(loop == reference);
        }
  softdev::spanSetLanes(before);
}

}  // namespace
