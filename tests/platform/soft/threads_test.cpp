// The drawing threads: a busy scene gives the same bytes at every thread
// count and scale, and a pool that cannot be had falls back to the calling
// thread with one warning and the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/soft/pool.h"
#include "platform/soft/state.h"
#include "tests/platform/soft/scene_support.h"

namespace {

using namespace scene_test;

struct Picture {
  std::vector<uint8_t> front, back;
  std::vector<uint16_t> depth;
  bool operator==(const Picture&) const = default;
};

// Every kind of work the bins carry, in an order where each step shows
// through the next: clears, depth-tested textured triangles across band
// boundaries, additive sprites, alpha blends, lines, a texture download in
// the middle of the frame, a frame-buffer write and a swap.
Picture drawScene(int threads, int scale, int refuseMemoryAfter = -1, bool trueColor = false) {
  openScreen(threads, scale, trueColor);
  std::vector<uint8_t> texels = mipTexels();
  GrMipMapId_t tex = downloadMipTexture(texels);
  guTexSource(tex);
  Rng rnd{7};
  int drawn = 0;
  auto tri = [&](float size) {
    if (drawn++ == refuseMemoryAfter) softdev::binsRefuseMemoryForTest(true);
    float x = rnd(-40, 680), y = rnd(-40, 520);
    GrVertex v[3] = {vtx(x, y, rnd(0, 255), rnd(1, 3000), rnd(-64, 64), rnd(-64, 64)),
                     vtx(x + rnd(-size, size), y + rnd(-size, size), rnd(0, 255), rnd(1, 3000), rnd(-64, 64),
                         rnd(-64, 64)),
                     vtx(x + rnd(-size, size), y + rnd(-size, size), rnd(0, 255), rnd(1, 3000), rnd(-64, 64),
                         rnd(-64, 64))};
    int idx[3] = {0, 1, 2};
    grDrawPolygon(3, idx, v);
  };
  for (int frame = 0; frame < 2; ++frame) {
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grBufferClear(0x203040, 0, 0xFFFF);
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    for (int i = 0; i < 300; ++i) tri(150);
    grDepthBufferFunction(GR_CMP_EQUAL);
    grDepthMask(FXFALSE);
    guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
    for (int i = 0; i < 100; ++i) tri(60);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    for (int i = 0; i < 400; ++i) tri(20);
    // The texels change under primitives already recorded.
    for (uint8_t& b : texels) b = uint8_t(b * 3 + 1);
    guTexDownloadMipMap(tex, texels.data(), nullptr);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    for (int i = 0; i < 200; ++i) tri(40);
    guColorCombineFunction(GR_COLORCOMBINE_ITRGB);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    for (int i = 0; i < 100; ++i) {
      GrVertex a = vtx(rnd(0, 640), rnd(0, 480), rnd(0, 255), 10, 0, 0);
      GrVertex b = vtx(rnd(0, 640), rnd(0, 480), rnd(0, 255), 10, 0, 0);
      grDrawLine(&a, &b);
    }
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    GrLfbInfo_t info;
    info.size = sizeof info;
    if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info)) {
      uint32_t* p = static_cast<uint32_t*>(info.lfbPtr);
      for (int y = 100; y < 140; ++y)
        for (int x = 200; x < 300; x += 2) p[size_t(y) * (info.strideInBytes / 4) + size_t(x)] = 0xFFFF2000u;
      grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    }
    if (frame == 0) grBufferSwap(0);
  }
  Picture pic{bytesOf(GR_BUFFER_FRONTBUFFER), bytesOf(GR_BUFFER_BACKBUFFER), depthOf(scale)};
  softdev::binsRefuseMemoryForTest(false);
  closeScreen();
  return pic;
}

class DeviceThreadsTest : public ::testing::TestWithParam<int> {};

TEST_P(DeviceThreadsTest, SameBytesAsTheCallingThreadAtScaleOneAndTwo) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Picture one = drawScene(1, scale);
    EXPECT_TRUE(drawScene(GetParam(), scale) == one);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, DeviceThreadsTest, ::testing::Values(2, 3, 7, 16),
                         [](const ::testing::TestParamInfo<int>& info) { return "threads_" + std::to_string(info.param); });

// The eight- and sixteen-wide span loops against the four-wide ones they
// replace, in both pixel formats: every state the scene sets, spans cut at
// the right edge of the buffer, depth-killed groups at the start of a mip run.
TEST(DeviceSpans, WideLoopsGiveTheFourWideBytes) {
  const std::vector<int> widths = softdev::spanLanesAvailable();
  if (widths.size() < 2) GTEST_SKIP() << "the processor has no AVX2";
  const int before = softdev::spanLanes();
  for (bool trueColor : {false, true})
    for (int threads : {1, 3})
      for (int scale : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "trueColor " << trueColor << " threads " << threads << " scale " << scale);
        softdev::spanSetLanes(4);
        const Picture four = drawScene(threads, scale, -1, trueColor);
        EXPECT_FALSE(four.front.empty());
        for (size_t i = 1; i < widths.size(); ++i) {
          SCOPED_TRACE(::testing::Message() << widths[i] << " lanes");
          softdev::spanSetLanes(widths[i]);
          EXPECT_TRUE(drawScene(threads, scale, -1, trueColor) == four);
        }
      }
  softdev::spanSetLanes(before);
}

int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(DeviceThreadsFallBack, RefusedThreadsDrawOnTheCallingThreadWithOneWarning) {
  const Picture one = drawScene(1, 1);
  softdev::poolRefuseThreadsForTest(true);
  ::testing::internal::CaptureStderr();
  // Two opens in one session, as the demo's change of phase makes.
  grGlideShutdown();
  GlideSettings six;
  six.threads = 6;
  glideConfigure(six);
  grGlideInit();
  EXPECT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, 0));
  EXPECT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, 0));
  grGlideShutdown();
  const std::string twoOpens = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  const Picture refused = drawScene(6, 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  softdev::poolRefuseThreadsForTest(false);
  EXPECT_EQ(countOf(twoOpens, "cannot start 6 drawing threads"), 1) << twoOpens;
  EXPECT_EQ(countOf(err, "drawing on the calling thread"), 1) << err;
  EXPECT_TRUE(refused == one);
}

TEST(DeviceThreadsFallBack, BinsWithoutMemoryDrawOnTheCallingThreadWithOneWarning) {
  const Picture one = drawScene(1, 1);
  ::testing::internal::CaptureStderr();
  // Half the first frame is in the bins when the memory runs out.
  const Picture refused = drawScene(6, 1, 150);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(err, "no memory for the drawing threads"), 1) << err;
  EXPECT_TRUE(refused == one);
}

// Frames as a host is handed them, while the caller records the next frame
// with the last still drawing: what the swap shows, what a frame-buffer
// write right after the swap blends into, texels rewritten while the shown
// frame still samples them, and a shutdown straight after the last swap.
struct Shown {
  bool readsThroughBuffer = false;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> drawing;
};

void keepFrame(void* user, const GlideFrame& handed, int) {
  Shown& shown = *static_cast<Shown*>(user);
  shown.drawing.push_back(handed.drawing);
  const GlideFrame f = shown.readsThroughBuffer && handed.drawing ? glideBuffer(GR_BUFFER_FRONTBUFFER) : handed;
  const uint8_t* p = static_cast<const uint8_t*>(f.pixels);
  shown.frames.emplace_back(p, p + size_t(f.strideBytes) * size_t(f.height));
}

struct PipelineCase {
  const char* name;
  int scale;
  bool upperLeft;
  bool trueColor;
  bool readsThroughBuffer;
};

Shown showFrames(const PipelineCase& c, int threads) {
  grGlideShutdown();
  Shown shown;
  shown.readsThroughBuffer = c.readsThroughBuffer;
  GlideHost host;
  host.user = &shown;
  host.present = keepFrame;
  host.takesDrawingFrames = c.readsThroughBuffer;
  glideSetHost(&host);
  GlideSettings settings;
  settings.threads = threads;
  settings.scale = c.scale;
  settings.trueColor = c.trueColor;
  glideConfigure(settings);
  grGlideInit();
  EXPECT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                           c.upperLeft ? GR_ORIGIN_UPPER_LEFT : GR_ORIGIN_LOWER_LEFT, 2, 1));
  std::vector<uint8_t> texels(2 * (32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1));
  GrMipMapId_t tex = guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 32, 32, GR_TEXFMT_RGB_565,
                                         GR_MIPMAP_NEAREST, GR_LOD_1, GR_LOD_32, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP,
                                         GR_TEXTURECLAMP_WRAP, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR,
                                         0.0f, FXFALSE);
  Rng rnd{11};
  for (int frame = 0; frame < 4; ++frame) {
    // Straight after the swap: new texels while the frame just shown was
    // drawn with the old ones, and a write that blends into the new back buffer.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + size_t(frame) * 101);
    guTexDownloadMipMap(tex, texels.data(), nullptr);
    guTexSource(tex);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    GrLfbInfo_t info;
    info.size = sizeof info;
    EXPECT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info));
    uint32_t* p = static_cast<uint32_t*>(info.lfbPtr);
    // Rows across several bands at every scale, ragged at both ends.
    for (int y = 0; y < 480; y += 3)
      for (int x = (y * 7) % 50; x < 640 - (y % 90); x += 1 + (x + y) % 4)
        p[size_t(y) * (info.strideInBytes / 4) + size_t(x)] = uint32_t(x * 2654435761u ^ uint32_t(y + frame));
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    if (frame != 1) grBufferClear(0x102030u * uint32_t(frame + 1), 0, 0xFFFF);  // frame 1 keeps what the back buffer held
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    for (int i = 0; i < 120; ++i) {
      float x = rnd(-40, 680), y = rnd(-40, 520);
      GrVertex v[3] = {vtx(x, y, rnd(0, 255), rnd(1, 300), rnd(-64, 64), rnd(-64, 64)),
                       vtx(x + rnd(-200, 200), y + rnd(-200, 200), rnd(0, 255), rnd(1, 300), rnd(-64, 64), rnd(-64, 64)),
                       vtx(x + rnd(-200, 200), y + rnd(-200, 200), rnd(0, 255), rnd(1, 300), rnd(-64, 64), rnd(-64, 64))};
      int idx[3] = {0, 1, 2};
      grDrawPolygon(3, idx, v);
    }
    grBufferSwap(1);
  }
  // Frees the buffers the last frame may still be drawing into.
  grGlideShutdown();
  glideSetHost(nullptr);
  glideConfigure(GlideSettings{});
  return shown;
}

class DevicePipelineTest : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(DevicePipelineTest, HostsAreHandedTheCallingThreadsFrames) {
  const PipelineCase& c = GetParam();
  const Shown one = showFrames(c, 1);
  ASSERT_EQ(one.frames.size(), 4u);
  for (int threads : {2, 5}) {
    SCOPED_TRACE(threads);
    const Shown many = showFrames(c, threads);
    ASSERT_EQ(many.frames.size(), one.frames.size());
    for (size_t f = 0; f < one.frames.size(); ++f) {
      EXPECT_TRUE(many.frames[f] == one.frames[f]) << "frame " << f;
      // Only a host that says it waits through glideBuffer sees a frame still drawing.
      EXPECT_EQ(many.drawing[f], c.readsThroughBuffer) << "frame " << f;
      EXPECT_FALSE(one.drawing[f]) << "frame " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pipelined, DevicePipelineTest,
    ::testing::Values(PipelineCase{"HandedWhole", 1, false, false, false},
                      PipelineCase{"ThroughBuffer", 1, false, false, true},
                      PipelineCase{"ThroughBufferScaled", 3, false, false, true},
                      PipelineCase{"ThroughBufferScaledUpperLeft", 3, true, false, true},
                      PipelineCase{"HandedWholeScaledUpperLeftTrueColor", 2, true, true, false},
                      PipelineCase{"ThroughBufferTrueColor", 2, false, true, true}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// A program that leaves with its last frame still drawing, without closing
// the screen, still ends cleanly: the drawing threads are met before the
// buffers go.
[[noreturn]] void leaveWithAFrameInFlight() {
  GlideHost host;
  host.present = [](void*, const GlideFrame&, int) {};
  host.takesDrawingFrames = true;
  glideSetHost(&host);
  GlideSettings settings;
  settings.threads = 4;
  settings.scale = 4;
  glideConfigure(settings);
  grGlideInit();
  grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, 1);
  grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
  Rng rnd{3};
  for (int i = 0; i < 400; ++i) {
    GrVertex v[3] = {vtx(rnd(0, 640), rnd(0, 480), 200, 2, 0, 0), vtx(rnd(0, 640), rnd(0, 480), 100, 9, 0, 0),
                     vtx(rnd(0, 640), rnd(0, 480), 50, 30, 0, 0)};
    int idx[3] = {0, 1, 2};
    grDrawPolygon(3, idx, v);
  }
  grBufferSwap(1);
  std::exit(3);
}

TEST(DevicePipelineExit, LeavingWithAFrameInFlightEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(leaveWithAFrameInFlight(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
