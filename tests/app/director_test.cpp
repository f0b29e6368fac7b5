// The director's sequences through the real device and the headless host:
// the change of phase, the display failures and the desktop mode.
#include <gtest/gtest.h>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "platform/glide/device.h"
#include "platform/host/core/options.h"
#include "platform/host/present/looks.h"
#include "platform/host/run/run.h"
#include "tests/app/startup_objects.h"

namespace {

// A host that counts what the device hands it and can refuse to open.
struct RecordingHost {
  int presents = 0;
  int opens = 0;
  int lastColorBuffers = 0;
  int maxOpens = 1000;  // opens beyond this many are refused
};
RecordingHost recorder;

bool recordOpen(void*, int, int, int colorBuffers) {
  if (recorder.opens >= recorder.maxOpens) return false;
  recorder.opens++;
  recorder.lastColorBuffers = colorBuffers;
  return true;
}
void recordPresent(void*, const GlideFrame&, int) { recorder.presents++; }

const GlideHost recordingHost = {nullptr, recordOpen, recordPresent, nullptr};

class Director : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HostOptions options;
    options.headless = true;
    options.hasSeed = true;
    options.seed = 1234;
    ASSERT_TRUE(hostConfigure(options));
    crtSetFixedTime(1234);
    recorder = RecordingHost{};
    GlideSettings settings;
    glideConfigure(settings);
    glideSetHost(&recordingHost);
    elapsed = 0;
    phaseTwoStarted = 0;
  }
  void TearDown() override {
    releaseStartupObjects();
    glideSetHost(nullptr);
    glideConfigure(GlideSettings{});
    hostShutdown();
    hostResetWindows();
  }
  void startUp() {
    initGlide();
    mainWindow = createMainWindow(nullptr);
    directorStartup();
  }
};

TEST_F(Director, PhaseOneUntilExactly120ThenATransitionPassThatNeitherDrawsNorSwaps) {
  startUp();
  EXPECT_EQ(screenWidth, 512);
  EXPECT_EQ(screenCenterY, 192);
  elapsed = 119.99f;
  directorFrame();
  EXPECT_EQ(phaseTwoStarted, 0);
  EXPECT_EQ(recorder.presents, 1);

  elapsed = 120.0f;
  directorFrame();
  EXPECT_EQ(phaseTwoStarted, 1);
  EXPECT_EQ(recorder.presents, 1) << "the transition pass swaps nothing";
  EXPECT_EQ(screenWidth, 640);
  EXPECT_EQ(screenCenterX, 320);
  EXPECT_EQ(screenCenterY, 240);
  EXPECT_FLOAT_EQ(elapsed, 120.0f) << "elapsed keeps its value across the change";

  directorFrame();
  EXPECT_EQ(recorder.presents, 2);
  EXPECT_GT(elapsed, 120.0f);
  closeGlide();
}

TEST_F(Director, BoardRefusingThreeBuffersStartsDoubleBuffered) {
  GlideSettings settings;
  settings.maxColorBuffers = 2;
  glideConfigure(settings);
  startUp();
  EXPECT_EQ(recorder.lastColorBuffers, 2);
  EXPECT_EQ(screenHeight, 384);
  closeGlide();
}

TEST_F(Director, NoDisplayAtStartUpIsFatal) {
  recorder.maxOpens = 0;
  EXPECT_EXIT(startUp(), ::testing::ExitedWithCode(255),
              "Glide Init Error.*Trouble with 3DFX Graphics hardware\\.");
}

TEST_F(Director, NoDisplayAtTheChangeOfPhaseIsFatalToo) {
  recorder.maxOpens = 1;
  startUp();
  elapsed = 120.0f;
  EXPECT_EXIT(directorFrame(), ::testing::ExitedWithCode(255),
              "Glide Init Error.*Trouble with 3DFX Graphics hardware\\.");
  closeGlide();
}

}  // namespace

namespace {

// Pure red pixels (set glyph bits) in a rectangle of the back buffer; rows count from the bottom.
int redPixels(int x0, int x1, int y0, int y1) {
  const GlideFrame frame = glideBuffer(GR_BUFFER_BACKBUFFER);
  int count = 0;
  for (int y = y0; y <= y1; y++) {
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(frame.pixels) +
                                                        static_cast<size_t>(y) * frame.strideBytes);
    for (int x = x0; x <= x1; x++) count += row[x] == 0xF800;
  }
  return count;
}

TEST_F(Director, ReadOutsStandInTheirCornersOfThePhaseOneFrame) {
  startUp();
  for (int i = 0; i < 131; i++) directorFrame();
  // The frame rate (from the 130th frame on) bottom left, the countdown top right.
  EXPECT_GT(redPixels(1, 36, 2, 16), 20);
  EXPECT_GT(redPixels(484, 510, 369, 383), 20);
  // And nowhere between them.
  EXPECT_EQ(redPixels(100, 400, 100, 300), 0);
  closeGlide();
}

}  // namespace
