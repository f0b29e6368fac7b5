// The window under a Wayland compositor: weston's X11 back end over a virtual
// X server, drawing with pixman (its headless back end cannot run SDL's
// clients). --renderer gl shows its picture in the window as the software
// device does, and a compositor that goes away ends the run the program's way.
// Skipped with the reason where weston cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/platform/host/lost_support.h"
#include "tests/platform/host/test_support.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

// weston on a socket of its own, in a runtime directory of its own, on `desktop`.
class Compositor {
 public:
  // False with the reason in `why` when weston does not start. `headless`: weston's
  // headless back end, which offers no seat (no keyboard, no pointer).
  bool start(const VirtualDesktop& desktop, const fs::path& dir, std::string& why, bool headless = false) {
    runtime_ = dir / "runtime";
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    socket_ = "quorvane-test-" + std::to_string(getpid());
    log_ = dir / "weston.err";
    const char* backend = headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so";
    pid_ = spawn({"weston", backend, "--use-pixman", "--socket=" + socket_, "--width=1024", "--height=768",
                  "--idle-time=0"},
                 dir, {"DISPLAY=" + desktop.display(), "XDG_RUNTIME_DIR=" + runtime_.string()}, dir / "weston.out",
                 log_);
    // Ready once its socket is there.
    for (int tries = 0; tries < 600; ++tries) {
      if (fs::exists(runtime_ / socket_)) return true;
      if (waitFor(pid_, 0.05, false) != -1000) break;
    }
    const std::string log = readText(log_);
    why = "weston did not start: " + log.substr(log.size() > 300 ? log.size() - 300 : 0);
    kill();
    return false;
  }
  // At once, the way a crash would.
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitFor(pid_, 10);
    }
    pid_ = -1;
  }
  ~Compositor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitFor(pid_, 10);
    }
  }
  // A child's environment: the compositor, and no X server to fall back to.
  std::vector<std::string> env() const {
    return {"DISPLAY", "WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string(),
            "SDL_VIDEODRIVER=wayland",
            "LSAN_OPTIONS=suppressions=" QUORVANE_SOURCE_DIR "/scripts/lsan-wayland.supp:print_suppressions=0"};
  }
  const std::string& socket() const { return socket_; }

 private:
  pid_t pid_ = -1;
  fs::path runtime_, log_;
  std::string socket_;
};

bool needsCompositor() { return onPath("Xvfb") && onPath("weston") && onPath("import"); }

// Pixels of the frames probe's grey ground (0x404040, through 16-bit colour) on the
// whole virtual screen: many once its window shows the picture.
long probeGround(const VirtualDesktop& desktop, const fs::path& dir) {
  const fs::path file = dir / "screen.png";
  std::error_code ignored;
  fs::remove(file, ignored);
  if (runShell(desktop.run("import -window root png24:'" + file.string() + "' >/dev/null 2>&1")) != 0) return 0;
  Picture picture;
  if (!readPicture(file, picture)) return 0;
  long count = 0;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
    if (std::abs(picture.rgb[i] - 66) <= 3 && std::abs(picture.rgb[i + 1] - 65) <= 3 &&
        std::abs(picture.rgb[i + 2] - 66) <= 3)
      ++count;
  return count;
}

// --renderer gl draws into the compositor's window from the card (or, where it
// cannot, says so once and draws in software): either way the picture shows.
TEST(Wayland, GlRendererShowsThePictureInTheWindow) {
  if (!needsCompositor()) GTEST_SKIP() << "needs Xvfb, weston and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path(), "1280x1024x24")) GTEST_SKIP() << "could not start Xvfb";
  Compositor compositor;
  std::string why;
  if (!compositor.start(desktop, dir.path(), why)) GTEST_SKIP() << why;
  const fs::path err = dir.path() / "err";
  const pid_t pid = spawn({QUORVANE_GL_FRAMES_PROBE, "--renderer", "gl", "--window", "640x480"}, dir.path(),
                          compositor.env(), dir.path() / "out", err);
  // 640 x 480 holds some 250,000 pixels of the ground; a fifth of them is a window showing it.
  long ground = 0;
  for (int tries = 0; tries < 200 && ground < 50000; ++tries) {
    ground = probeGround(desktop, dir.path());
    if (waitFor(pid, 0.05, false) != -1000) break;
  }
  kill(pid, SIGTERM);
  const int code = waitFor(pid, 30);
  const std::string text = readText(err);
  EXPECT_GE(ground, 50000) << text;
  EXPECT_TRUE(code == 0 || code == 143) << code << "\n" << text;
  // At most one word about the renderer, and never a picture only read back.
  size_t said = 0;
  for (size_t at = text.find("--renderer gl"); at != std::string::npos; at = text.find("--renderer gl", at + 1))
    ++said;
  EXPECT_LE(said, 1u) << text;
  EXPECT_EQ(text.find("copied back"), std::string::npos) << text;
}

// The compositor quitting under a run ends it with the program's message and
// exit code and only whole files, for either device.
TEST(Wayland, LostCompositorEndsTheRunWithItsMessage) {
  if (!needsCompositor()) GTEST_SKIP() << "needs Xvfb, weston and ImageMagick's import";
  for (const char* renderer : {"software", "gl"}) {
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path(), "1280x1024x24")) GTEST_SKIP() << "could not start Xvfb";
    Compositor compositor;
    std::string why;
    if (!compositor.start(desktop, dir.path(), why)) GTEST_SKIP() << why;
    const fs::path err = dir.path() / "err";
    const pid_t pid = spawn({QUORVANE_GL_FRAMES_PROBE, "--renderer", renderer, "--window", "640x480", "--video",
                             "run.y4m", "--capture", "shots", "--every", "4"},
                            dir.path(), compositor.env(), dir.path() / "out", err);
    const fs::path video = dir.path() / "run.y4m";
    ASSERT_TRUE(lost_test::waitForVideoFrames(pid, video, 3)) << renderer << "\n" << readText(err);
    ASSERT_TRUE(lost_test::waitForCapture(pid, dir.path() / "shots")) << renderer << "\n" << readText(err);
    const lost_test::Ended ended = lost_test::endsAfter(pid, [&] { compositor.kill(); });
    const std::string text = readText(err);
    EXPECT_EQ(ended.code, 3) << renderer << "\n" << text;
    EXPECT_NE(text.find("quorvane: lost the display " + compositor.socket()), std::string::npos)
        << renderer << "\n" << text;
    lost_test::expectWholeFiles(video, dir.path() / "shots", renderer);
    std::printf("%s: ended %.2f s after the compositor died\n", renderer, ended.seconds);
    std::fflush(stdout);
  }
}

// SDL's Wayland driver crashed in its video start on a compositor without a seat
// (weston's headless back end). The program asks the compositor first: with an X
// display beside it, it opens its window there; without one it says why it has
// no display and ends on its own.
TEST(Wayland, CompositorWithoutASeatIsRefusedBeforeTheVideoStart) {
  if (!needsCompositor()) GTEST_SKIP() << "needs Xvfb, weston and ImageMagick's import";
  for (const bool withX : {false, true}) {
    const char* what = withX ? "an X display beside it" : "the compositor alone";
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path(), "1280x1024x24")) GTEST_SKIP() << "could not start Xvfb";
    Compositor compositor;
    std::string why;
    if (!compositor.start(desktop, dir.path(), why, true)) GTEST_SKIP() << why;
    std::vector<std::string> env = compositor.env();
    if (withX) env.push_back("DISPLAY=" + desktop.display());
    const fs::path err = dir.path() / "err";
    const pid_t pid = spawn({QUORVANE_GL_FRAMES_PROBE, "--window", "640x480", "--seconds", "1"}, dir.path(), env,
                            dir.path() / "out", err);
    const int code = waitFor(pid, 60);
    const std::string text = readText(err);
    EXPECT_NE(text.find("offers no seat"), std::string::npos) << what << "\n" << text;
    if (withX) {
      EXPECT_EQ(code, 0) << what << "\n" << text;
    } else {
      // An end of its own (the probe's code for no screen), not a crash.
      EXPECT_GT(code, 0) << what << "\n" << text;
      EXPECT_NE(text.find("no display to open a window on"), std::string::npos) << what << "\n" << text;
    }
  }
}

}  // namespace
