// Frames of the real program recorded in-process, written to a file, read
// back and replayed through the software device: the replay must draw the
// recorded picture bit for bit, or the recording left something out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "bench/frames/recording.h"
#include "platform/glide_device.h"
#include "platform/host_internal.h"
#include "tests/app/startup_objects.h"

namespace {

namespace fs = std::filesystem;

struct Capture {
  long wantedSwap = 0;
  bool done = false;
  FrameRecording recording;
};
Capture capture;

bool startWanted(void*, long swaps) { return !capture.done && swaps == capture.wantedSwap; }
void finished(void*, const FrameRecording& r) {
  capture.recording = r;
  capture.done = true;
}
float demoTime(void*) { return elapsed; }

struct Case {
  const char* name;
  double start;  // demo seconds at start-up
  long swap;     // the recorded frame begins after this swap
  bool trueColor;
};

class Recording : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    HostOptions options;
    options.headless = true;
    options.hasSeed = true;
    options.seed = 7;
    options.start = GetParam().start;
    options.trueColor = GetParam().trueColor;
    ASSERT_TRUE(hostConfigure(options));
    capture = Capture{};
    capture.wantedSwap = GetParam().swap;
    FrameRecorderHooks hooks;
    hooks.startWanted = startWanted;
    hooks.finished = finished;
    hooks.demoTime = demoTime;
    glideUseBackend(&frameRecorderBackend(hooks));
    elapsed = 0;
    phaseTwoStarted = 0;
    path = fs::temp_directory_path() / ("qv-frames-" + std::to_string(getpid()) + ".qvf");
  }
  void TearDown() override {
    releaseStartupObjects();
    glideUseBackend(nullptr);
    glideSetHost(nullptr);
    glideConfigure(GlideSettings{});
    hostShutdown();
    hostResetWindows();
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  fs::path path;
};

TEST_P(Recording, ReplayFromTheFileDrawsTheRecordedPictureExactly) {
  initGlide();
  mainWindow = createMainWindow(nullptr);
  directorStartup();
  for (int i = 0; i < 400 && !capture.done; i++) directorFrame();
  closeGlide();
  glideUseBackend(nullptr);
  ASSERT_TRUE(capture.done);
  const FrameRecording& made = capture.recording;
  EXPECT_EQ(made.frameNumber, GetParam().swap);
  EXPECT_EQ(made.trueColor, GetParam().trueColor);
  ASSERT_FALSE(made.picture.empty());

  std::string why;
  ASSERT_TRUE(frameRecordingSave(path.string(), made, why)) << why;
  FrameRecording read;
  ASSERT_TRUE(frameRecordingLoad(path.string(), read, why)) << why;
  EXPECT_EQ(read.setup, made.setup);
  EXPECT_EQ(read.frame, made.frame);
  EXPECT_EQ(read.picture, made.picture);
  EXPECT_FLOAT_EQ(read.demoTime, made.demoTime);

  // Twice, because a replay must not depend on what an earlier one left behind.
  for (int round = 0; round < 2; round++) {
    ReplayState state;
    ASSERT_TRUE(replaySetup(read, GlideSettings{}, state));
    replayFrame(read, state);
    EXPECT_EQ(glideLastError(), GLIDE_OK);
    const RgbPicture replayed = pictureOf(glideBuffer(GR_BUFFER_FRONTBUFFER));
    EXPECT_EQ(meanAbsoluteDifference(replayed, pictureOf(read)), 0.0) << "round " << round;
    replayClose();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Recording,
    ::testing::Values(Case{"PhaseOneWithReadOuts", 0.0, 135, false}, Case{"PhaseTwo", 120.0, 60, false},
                      Case{"PhaseTwoTrueColor", 120.0, 60, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RecordingFile, CutShortOrForeignFilesAreRefused) {
  FrameRecording r;
  r.setup = {1, 2, 3};
  r.frame.assign(1000, 7);
  const fs::path path = fs::temp_directory_path() / ("qv-frames-cut-" + std::to_string(getpid()) + ".qvf");
  std::string why;
  ASSERT_TRUE(frameRecordingSave(path.string(), r, why));
  fs::resize_file(path, fs::file_size(path) - 10);
  FrameRecording read;
  EXPECT_FALSE(frameRecordingLoad(path.string(), read, why));
  EXPECT_NE(why.find("cut short"), std::string::npos) << why;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("P6\n640 480\n255\nnot a recording at all, but long enough to hold a header", f);
    std::fclose(f);
  }
  EXPECT_FALSE(frameRecordingLoad(path.string(), read, why));
  EXPECT_NE(why.find("not a frame recording"), std::string::npos) << why;
  fs::remove(path);
}

}  // namespace
