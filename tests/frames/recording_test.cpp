// Frames of the real program recorded in-process, written to a file, read
// back and replayed through the software device: the replay must draw the
// recorded picture bit for bit, or the recording left something out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "bench/frames/recording.h"
#include "platform/glide/device.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"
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

// Runs the program in-process through the recorder and returns the frame
// that begins after swap `swap` (empty when the run never got there).
FrameRecording recordFrame(double start, long swap, bool trueColor, int scale) {
  HostOptions options;
  options.headless = true;
  options.hasSeed = true;
  options.seed = 7;
  options.start = start;
  options.trueColor = trueColor;
  options.scale = scale;
  // One drawing thread: a scale test forks, and a child gets no copy of a parent's workers.
  options.threads = 1;
  EXPECT_TRUE(hostConfigure(options));
  capture = Capture{};
  capture.wantedSwap = swap;
  FrameRecorderHooks hooks;
  hooks.startWanted = startWanted;
  hooks.finished = finished;
  hooks.demoTime = demoTime;
  glideUseEntryPoints(&frameRecorderEntries(hooks));
  elapsed = 0;
  phaseTwoStarted = 0;
  initGlide();
  mainWindow = createMainWindow(nullptr);
  directorStartup();
  for (int i = 0; i < 400 && !capture.done; i++) directorFrame();
  closeGlide();
  releaseStartupObjects();
  glideUseEntryPoints(nullptr);
  glideSetHost(nullptr);
  glideConfigure(GlideSettings{});
  hostShutdown();
  hostResetWindows();
  return capture.done ? capture.recording : FrameRecording{};
}

// The replayed picture, at `scale`, of a recording; false when the screen does not open.
bool replayPicture(const FrameRecording& r, int scale, RgbPicture& picture) {
  GlideSettings settings;
  settings.scale = scale;
  ReplayState state;
  if (!replaySetup(r, settings, state)) return false;
  replayFrame(r, state);
  EXPECT_EQ(glideLastError(), GLIDE_OK);
  picture = pictureOf(glideBuffer(GR_BUFFER_FRONTBUFFER));
  replayClose();
  return true;
}

class Scratch {
 public:
  Scratch() : path_(fs::temp_directory_path() / ("qv-frames-" + std::to_string(getpid()) + ".qvf")) {}
  ~Scratch() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

struct Case {
  const char* name;
  double start;  // demo seconds at start-up
  long swap;     // the recorded frame begins after this swap
  bool trueColor;
};

class Recording : public ::testing::TestWithParam<Case> {};

TEST_P(Recording, ReplayFromTheFileDrawsTheRecordedPictureExactly) {
  const FrameRecording made = recordFrame(GetParam().start, GetParam().swap, GetParam().trueColor, 1);
  ASSERT_FALSE(made.picture.empty()) << "no frame was recorded";
  EXPECT_EQ(made.frameNumber, GetParam().swap);
  EXPECT_EQ(made.trueColor, GetParam().trueColor);

  Scratch file;
  std::string why;
  ASSERT_TRUE(frameRecordingSave(file.path(), made, why)) << why;
  FrameRecording read;
  ASSERT_TRUE(frameRecordingLoad(file.path(), read, why)) << why;
  EXPECT_EQ(read.setup, made.setup);
  EXPECT_EQ(read.frame, made.frame);
  EXPECT_EQ(read.picture, made.picture);
  EXPECT_FLOAT_EQ(read.demoTime, made.demoTime);

  // Twice, because a replay must not depend on what an earlier one left behind.
  for (int round = 0; round < 2; round++) {
    RgbPicture replayed;
    ASSERT_TRUE(replayPicture(read, 1, replayed));
    EXPECT_EQ(meanAbsoluteDifference(replayed, pictureOf(read)), 0.0) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Recording,
    ::testing::Values(Case{"PhaseOneWithReadOuts", 0.0, 135, false}, Case{"PhaseTwo", 120.0, 60, false},
                      Case{"PhaseTwoTrueColor", 120.0, 60, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The bench replays one recording at every scale: that holds only while the
// program's calls do not depend on the scale it renders at.
TEST(RecordingScale, AFrameRecordedAtOneScaleReplaysAsTheProgramDrawsItAtAnother) {
  // Each run in a child of its own: the demo's globals are set up once per
  // run, not once per start-up, so two runs in one process would not start alike.
  auto recordInChild = [](int scale, FrameRecording& r) {
    Scratch file;
    const pid_t child = fork();
    if (child == 0) {
      std::string why;
      const FrameRecording made = recordFrame(0.0, 20, false, scale);
      _exit(!made.picture.empty() && frameRecordingSave(file.path(), made, why) ? 0 : 1);
    }
    int status = 0;
    std::string why;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           frameRecordingLoad(file.path(), r, why);
  };
  FrameRecording one, two;
  ASSERT_TRUE(recordInChild(1, one));
  ASSERT_TRUE(recordInChild(2, two));
  EXPECT_EQ(two.scale, 2);
  EXPECT_EQ(one.setup, two.setup);
  EXPECT_EQ(one.frame, two.frame);
  RgbPicture replayed;
  ASSERT_TRUE(replayPicture(one, 2, replayed));
  EXPECT_EQ(replayed.width, 1024);
  EXPECT_EQ(meanAbsoluteDifference(replayed, pictureOf(two)), 0.0);
}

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
