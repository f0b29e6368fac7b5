// The headless back end behind the real Glide device: the virtual clock,
// the frame limit and the captured files.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>

#include "platform/host/capture/record.h"
#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/host.h"
#include "platform/host/capture/image.h"
#include "platform/look/look.h"
#include "tests/platform/host/test_support.h"
#include "tests/platform/host/window_support.h"

namespace {

class HostHeadless : public ::testing::Test {
 protected:
  void start(const HostOptions& options) {
    ASSERT_TRUE(hostConfigure(options));
    window = makeRecordingWindow();
    grGlideInit();
    ASSERT_TRUE(grSstWinOpen(static_cast<FxU32>(reinterpret_cast<uintptr_t>(window)),
                             GR_RESOLUTION_512x384, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                             GR_ORIGIN_LOWER_LEFT, 2, 1));
  }
  void TearDown() override {
    grSstWinClose();
    grGlideShutdown();
    hostShutdown();
    hostConfigure(headlessOptions());
    hostResetWindows();
    // Later tests in this binary drive the device on its own.
    glideSetHost(nullptr);
  }
  HWND window = nullptr;
};

TEST_F(HostHeadless, VirtualTicksFollowTheSwapIntervals) {
  const struct {
    const char* label;
    std::vector<int> intervals;
    DWORD ticks;
  } cases[] = {
      {"nothing swapped", {}, 0},
      {"interval 0 waits one retrace", {0}, 17},
      {"interval 1", {1}, 17},
      {"interval 2 waits two", {2}, 33},
      {"three at interval 0", {0, 0, 0}, 50},
      {"mixed", {0, 2, 1, 2}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    start(headlessOptions());
    EXPECT_EQ(GetTickCount(), 0u);
    for (int interval : c.intervals) grBufferSwap(interval);
    EXPECT_EQ(GetTickCount(), c.ticks);
    grSstWinClose();
    grGlideShutdown();
  }
}

TEST_F(HostHeadless, VirtualTicksDoNotDriftOverAMinute) {
  start(headlessOptions());
  for (int i = 0; i < 3600; ++i) grBufferSwap(0);
  EXPECT_EQ(GetTickCount(), 60000u);
  for (int i = 0; i < 1800; ++i) grBufferSwap(2);
  EXPECT_EQ(GetTickCount(), 120000u);
}

TEST_F(HostHeadless, UnthrottledUsesTheRealClock) {
  HostOptions options = headlessOptions();
  options.unthrottled = true;
  start(options);
  for (int i = 0; i < 100; ++i) grBufferSwap(2);
  // A hundred swaps of two retraces would be 3333 ms of virtual time.
  EXPECT_LT(GetTickCount(), 3333u);
}

TEST_F(HostHeadless, FrameLimitEndsLikeEscapeAndCapturesEveryKth) {
  ScratchDir dir;
  HostOptions options = headlessOptions();
  options.frames = 6;
  options.captureDir = (dir.path() / "shots").string();
  options.every = 2;
  start(options);
  for (int i = 0; i < 5; ++i) grBufferSwap(0);
  EXPECT_EQ(drainQueue(), std::vector<UINT>{});
  grBufferSwap(0);
  grBufferSwap(0);  // beyond the limit: not shown, not counted
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CHAR, WM_QUIT}));
  EXPECT_EQ(GetTickCount(), 100u);
  // The PNGs are written behind the drawing.
  hostRecordDrain();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "shots"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000002.png", "frame-000004.png",
                                             "frame-000006.png"}));
}

TEST_F(HostHeadless, DemoClockEndsTheRunAndPacesCaptures) {
  ScratchDir dir;
  HostOptions options = headlessOptions();
  options.seconds = 2.0;
  options.captureDir = dir.path().string();
  options.everySeconds = 0.5;
  start(options);
  int frame = 0;
  for (float elapsed = 0.0f; elapsed < 1.99f; elapsed += 0.25f, ++frame) {
    hostDemoTime(elapsed);
    grBufferSwap(0);
  }
  EXPECT_EQ(drainQueue(), std::vector<UINT>{});
  hostDemoTime(2.0f);
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CHAR, WM_QUIT}));
  hostRecordDrain();
  int pngs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++pngs;
  }
  // Demo times 0, 0.5, 1.0 and 1.5 among eight frames.
  EXPECT_EQ(frame, 8);
  EXPECT_EQ(pngs, 4);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame-000003.png"));
}

TEST_F(HostHeadless, VideoHoldsEachSwapForItsRetraces) {
  ScratchDir dir;
  HostOptions options = headlessOptions();
  options.videoFile = (dir.path() / "out.y4m").string();
  start(options);
  grBufferSwap(0);
  grBufferSwap(2);
  grBufferSwap(1);
  hostShutdown();
  const size_t header = std::string("YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg\n").size();
  const size_t frame = 6 + 640 * 480 * 3 / 2;
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.y4m"), header + 4 * frame);
}

TEST_F(HostHeadless, FailedCaptureReportsOnceAndEndsTheRun) {
  ScratchDir dir;
  HostOptions options = headlessOptions();
  options.captureDir = (dir.path() / "gone").string();
  start(options);
  std::filesystem::remove_all(dir.path() / "gone");
  testing::internal::CaptureStderr();
  grBufferSwap(0);
  grBufferSwap(0);
  // The failure surfaces once the PNGs behind the drawing are done.
  hostRecordDrain();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame-000001.png"), std::string::npos) << err;
  EXPECT_EQ(err.find("frame-000002.png"), std::string::npos) << err;
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CHAR, WM_QUIT}));
  EXPECT_FALSE(hostShutdown());
}

TEST_F(HostHeadless, UnusableCaptureDirectoryIsRefusedWithItsReason) {
  ScratchDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const struct {
    const char* label;
    std::filesystem::path capture;
    const char* reason;
  } cases[] = {
      {"a file", dir.path() / "file", "it exists and is not a directory"},
      {"under a file", dir.path() / "file" / "sub", "Not a directory"},
      {"a name too long", dir.path() / std::string(300, 'd'), "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostOptions options = headlessOptions();
    options.captureDir = c.capture.string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hostConfigure(options));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.capture.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

TEST_F(HostHeadless, InterruptsQuitLikeClosingTheWindow) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    start(headlessOptions());
    std::raise(signal);
    EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
    ASSERT_EQ(receivedMessages().size(), 2u);
    EXPECT_EQ(receivedMessages()[1].message, static_cast<UINT>(WM_DESTROY));
    grSstWinClose();
    grGlideShutdown();
  }
}

TEST_F(HostHeadless, HeadlessDesktopAndStartTime) {
  HostOptions options = headlessOptions();
  options.start = 42.5;
  options.seekClock = true;
  options.fullscreen = true;
  start(options);
  HDC dc = GetDC(GetDesktopWindow());
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 480);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  ReleaseDC(GetDesktopWindow(), dc);
  DEVMODEA mode = {};
  mode.dmPelsWidth = 512;
  mode.dmPelsHeight = 384;
  mode.dmBitsPerPel = 16;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(hostStartSeconds(), 42.5f);
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(window, "Cannot read font data", "ERROR", MB_OK), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Cannot read font data\n");
}

// The seek to --start: the demo starts at 0 with the device quiet; the frame
// that first reaches the start draws, but its own swap (which shows the picture
// before) is still the seek's; the swap after it is the first shown.
TEST_F(HostHeadless, SeekRunsQuietlyUntilTheFrameThatReachesTheStart) {
  HostOptions options = headlessOptions();
  options.start = 0.05;
  start(options);
  EXPECT_EQ(hostStartSeconds(), 0.0f);
  EXPECT_TRUE(hostSeeking());
  EXPECT_TRUE(glideQuiet());
  const float times[] = {0.0167f, 0.0333f};
  for (float t : times) {
    hostDemoTime(t);
    grBufferSwap(1);
    EXPECT_TRUE(glideQuiet()) << t;
  }
  hostDemoTime(0.05f);
  EXPECT_TRUE(glideQuiet()) << "the reaching frame's swap comes before its drawing";
  grBufferSwap(2);
  EXPECT_FALSE(glideQuiet());
  EXPECT_FALSE(hostSeeking());
  EXPECT_EQ(hostSeekSwaps(), 3);
  // Four retraces of the virtual clock: the seek's swaps count as a run's do.
  EXPECT_EQ(GetTickCount(), 67u);
  EXPECT_FALSE(hostSeekSwap(1));
}

// A start a hair past a frame's time, closer to it than the next float: the
// frame's float time rounds to the start, yet lies before it, so that frame is
// still the seek's and the next one reaches the start. Compared in float, the
// seek would land a frame early.
TEST_F(HostHeadless, SeekComparesTheStartInDoubleNotInFloat) {
  const float frame = 0.05f;
  HostOptions options = headlessOptions();
  options.start = static_cast<double>(frame) + 1e-10;
  ASSERT_EQ(static_cast<float>(options.start), frame);
  start(options);
  hostDemoTime(0.0333f);
  grBufferSwap(1);
  hostDemoTime(frame);
  grBufferSwap(1);
  EXPECT_TRUE(hostSeeking()) << "a frame before the start ended the seek";
  EXPECT_TRUE(glideQuiet());
  hostDemoTime(std::nextafter(frame, 1.0f));
  grBufferSwap(1);
  EXPECT_FALSE(hostSeeking());
  EXPECT_FALSE(glideQuiet());
}

TEST_F(HostHeadless, SeekByTheClockOnlyOrFromZeroIsNoSeek) {
  for (const auto& [start, clock] : {std::pair{0.0, false}, std::pair{30.0, true}}) {
    HostOptions options = headlessOptions();
    options.start = start;
    options.seekClock = clock;
    this->start(options);
    EXPECT_EQ(hostStartSeconds(), static_cast<float>(start));
    EXPECT_FALSE(hostSeeking());
    EXPECT_FALSE(glideQuiet());
  }
}

}  // namespace

namespace {

// A grey ramp the 16-bit screen dithers, written through the frame buffer.
void drawRamp() {
  GrLfbInfo_t info = {};
  info.size = sizeof info;
  ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888,
                        GR_ORIGIN_ANY, FXTRUE, &info));
  auto* pixels = static_cast<uint32_t*>(info.lfbPtr);
  const int stride = static_cast<int>(info.strideInBytes / 4);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t v = 32u + static_cast<uint32_t>(x) / 4;
      pixels[y * stride + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
}

// Mean grey of row y over the columns of the ramp's left half.
double rowGrey(const window_test::Picture& p, int y) {
  double sum = 0;
  for (int x = 0; x < p.width / 2; ++x) sum += p.grey(x, y);
  return sum / (p.width / 2);
}

}  // namespace

TEST_F(HostHeadless, RecordLookPutsTheLookInTheFilesOnlyWhenAsked) {
  const struct {
    const char* label;
    const char* look;
    bool record;
    int videoWidth, videoHeight;
    int width, height;  // of the capture
    bool exact;         // the frame as drawn
    bool scanlines;
  } cases[] = {
      {"board, not recorded", "board", false, 0, 0, 512, 384, true, false},
      {"board recorded", "board", true, 0, 0, 512, 384, false, false},
      {"crt recorded at twice the screen", "crt", true, 1024, 768, 1024, 768, false, true},
      // 640 x 480 holds the 384 lines only once: the board's picture, at the frame's size.
      {"crt recorded without room", "crt", true, 0, 0, 512, 384, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    HostOptions options = headlessOptions();
    options.look = c.look;
    options.recordLook = c.record;
    options.videoWidth = c.videoWidth;
    options.videoHeight = c.videoHeight;
    options.captureDir = (dir.path() / "shots").string();
    options.videoFile = (dir.path() / "out.y4m").string();
    start(options);
    drawRamp();
    grBufferSwap(1);
    const GlideFrame front = glideBuffer(GR_BUFFER_FRONTBUFFER);
    RgbImage exact;
    expandFrame(front, exact);
    // The look as the window computes it, composed where the files put it: the recorder's
    // threads give a copy of the frame the same bytes.
    std::vector<uint8_t> looked(size_t(front.width) * front.height * 3);
    lookFilterFrame(front.pixels, front.width, front.height, front.strideBytes, front.bitsPerPixel,
                    true, nullptr, looked.data());
    std::vector<uint8_t> expected = looked;
    if (c.scanlines) {
      const CrtPlan plan = lookPlanCrt(front.width, front.height, c.width, c.height);
      expected.assign(size_t(c.width) * c.height * 3, 0);
      lookComposeCrt(looked.data(), front.width, front.height, plan,
                     expected.data() + (size_t(plan.y) * c.width + plan.x) * 3, c.width * 3);
    }
    hostShutdown();
    window_test::Picture shot;
    ASSERT_TRUE(window_test::readPicture(dir.path() / "shots" / "frame-000001.png", shot));
    ASSERT_EQ(shot.width, c.width);
    ASSERT_EQ(shot.height, c.height);
    EXPECT_EQ(shot.rgb == exact.pixels, c.exact);
    if (!c.exact) {
      EXPECT_TRUE(shot.rgb == expected);
    }
    // The video's first picture (its luma) has the same rows.
    const std::string video = window_test::readText(dir.path() / "out.y4m");
    const size_t frame = video.find("FRAME\n");
    ASSERT_NE(frame, std::string::npos);
    const int vw = c.videoWidth ? c.videoWidth : 640, vh = c.videoHeight ? c.videoHeight : 480;
    ASSERT_GE(video.size(), frame + 6 + size_t(vw) * vh);
    const auto luma = [&](int y) {
      double sum = 0;
      for (int x = 0; x < vw / 2; ++x) sum += static_cast<unsigned char>(video[frame + 6 + size_t(y) * vw + x]);
      return sum / (vw / 2);
    };
    for (int y = 100; y < 110; y += 2) {
      const double lit = rowGrey(shot, y), gap = rowGrey(shot, y + 1);
      const double videoRatio = (luma(y + 1) - 16) / (luma(y) - 16);
      if (c.scanlines) {
        EXPECT_NEAR(gap / lit, 0.5, 0.08) << y;
        EXPECT_NEAR(videoRatio, 0.5, 0.1) << y;
      } else {
        EXPECT_NEAR(gap / lit, 1.0, 0.06) << y;
        EXPECT_NEAR(videoRatio, 1.0, 0.08) << y;
      }
    }
    grSstWinClose();
    grGlideShutdown();
  }
}
