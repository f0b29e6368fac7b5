// A board that shares the desktop's output switches the desktop to the Glide
// resolution at 16 bits and must give it back on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "platform/glide/device.h"
#include "platform/host/core/options.h"
#include "platform/host/present/display.h"
#include "platform/host/run/run.h"
#include "tests/app/startup_objects.h"

namespace {

struct Mode {
  int width, height, bits;
  bool operator==(const Mode&) const = default;
};

Mode desktopNow() {
  return {GetDeviceCaps(nullptr, HORZRES), GetDeviceCaps(nullptr, VERTRES),
          GetDeviceCaps(nullptr, BITSPIXEL)};
}

const Mode kOriginal = {640, 480, 32};  // the headless desktop

void reportDesktopAtExit() {
  const Mode m = desktopNow();
  std::fprintf(stderr, "desktop at exit %dx%dx%d\n", m.width, m.height, m.bits);
}

class SharedOutputBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    options.headless = true;
    options.fullscreen = true;
    options.hasSeed = true;
    options.seed = 99;
    elapsed = 0;
    phaseTwoStarted = 0;
  }
  void TearDown() override {
    releaseStartupObjects();
    hostShutdown();
    hostResetWindows();
    glideSetHost(nullptr);
    glideConfigure(GlideSettings{});
  }
  // The whole program in this process, ended by the host after `frames` shown frames.
  int runProgram(double start, long frames) {
    options.start = start;
    options.frames = frames;
    if (!hostConfigure(options)) return -100;
    elapsed = 0;
    phaseTwoStarted = 0;
    char text[] = "";
    return WinMain(nullptr, nullptr, text, 1);
  }
  HostOptions options;
};

TEST_F(SharedOutputBoard, EscapeInPhaseOneRestoresTheDesktop) {
  ASSERT_TRUE(hostConfigure(options));
  EXPECT_EQ(desktopNow(), kOriginal);
  EXPECT_EQ(runProgram(0.0, 5), 0);
  EXPECT_FALSE(isStandaloneBoard());
  EXPECT_EQ(hostDesktopModeRequests(), 2);
  EXPECT_EQ(desktopNow(), kOriginal);
}

TEST_F(SharedOutputBoard, EscapeInPhaseTwoRestoresTheDesktop) {
  EXPECT_EQ(runProgram(119.9, 12), 0);
  EXPECT_EQ(phaseTwoStarted, 1);
  EXPECT_EQ(desktopNow(), kOriginal);
}

TEST_F(SharedOutputBoard, DesktopFollowsEachOpenWhileRunning) {
  ASSERT_TRUE(hostConfigure(options));
  initGlide();
  mainWindow = createMainWindow(nullptr);
  directorStartup();
  EXPECT_EQ(desktopNow(), (Mode{512, 384, 16}));
  elapsed = 120.0f;
  directorFrame();
  EXPECT_EQ(desktopNow(), (Mode{640, 480, 16}));
  closeGlide();
  restoreDesktopMode();
  EXPECT_EQ(desktopNow(), kOriginal);
}

TEST_F(SharedOutputBoard, FatalErrorAtTheChangeOfPhaseRestoresTheDesktop) {
  ASSERT_TRUE(hostConfigure(options));
  initGlide();
  mainWindow = createMainWindow(nullptr);
  directorStartup();
  // The display goes away before the change of phase.
  static const GlideHost refusingHost = {nullptr, [](void*, int, int, int) { return false; },
                                         nullptr, nullptr};
  glideSetHost(&refusingHost);
  elapsed = 120.0f;
  EXPECT_EXIT(
      {
        std::atexit(reportDesktopAtExit);
        directorFrame();
      },
      ::testing::ExitedWithCode(255), "Trouble with 3DFX Graphics hardware\\.(.|\n)*desktop at exit 640x480x32");
  closeGlide();
}

TEST(StandaloneBoard, NeverTouchesTheDesktop) {
  HostOptions options;
  options.headless = true;
  options.frames = 12;
  options.start = 119.9;
  ASSERT_TRUE(hostConfigure(options));
  elapsed = 0;
  phaseTwoStarted = 0;
  char text[] = "";
  EXPECT_EQ(WinMain(nullptr, nullptr, text, 1), 0);
  EXPECT_TRUE(isStandaloneBoard());
  EXPECT_EQ(phaseTwoStarted, 1);
  EXPECT_EQ(hostDesktopModeRequests(), 0);
  releaseStartupObjects();
  hostShutdown();
  hostResetWindows();
}

}  // namespace
