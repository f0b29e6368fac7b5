// A window system that goes away under a running program, for the tests of
// its end: the run started and shown, its frames under way into the files,
// then the server or compositor killed; what the program left behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/host/test_support.h"
#include "tests/platform/host/window_support.h"

namespace lost_test {

using namespace window_test;

// A 640 x 480 YUV4MPEG2 frame: its header line and its planes.
constexpr size_t kFrameBytes = 6 + 640 * 480 * 3 / 2;

// Waits until `frames` whole frames are in the video, or the run has ended; true for the first.
inline bool waitForVideoFrames(pid_t pid, const fs::path& video, size_t frames) {
  for (int tries = 0; tries < 1200; ++tries) {
    std::error_code ignored;
    if (fs::exists(video) && fs::file_size(video, ignored) > frames * kFrameBytes) return true;
    if (waitFor(pid, 0.05, false) != -1000) return false;
  }
  return false;
}

// Waits until the capture folder holds a whole PNG, or the run has ended; true for the first.
inline bool waitForCapture(pid_t pid, const fs::path& captures) {
  for (int tries = 0; tries < 1200; ++tries) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(captures, ignored))
      if (entry.path().extension() == ".png") return true;
    if (waitFor(pid, 0.05, false) != -1000) return false;
  }
  return false;
}

// Waits until standard error holds `text`, or the run has ended; true for the first.
inline bool waitForMessage(pid_t pid, const fs::path& err, const std::string& text) {
  for (int tries = 0; tries < 1200; ++tries) {
    if (readText(err).find(text) != std::string::npos) return true;
    if (waitFor(pid, 0.05, false) != -1000) return false;
  }
  return false;
}

struct Ended {
  int code = 0;
  double seconds = 0;  // from the kill to the end of the process
};

// Kills the window system with `kill` and waits for the program to end: bounded
// generously, so that a run left hanging fails rather than a slow one.
template <typename Kill>
Ended endsAfter(pid_t pid, Kill kill) {
  const auto start = std::chrono::steady_clock::now();
  kill();
  Ended ended;
  ended.code = waitFor(pid, 30);
  ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ended;
}

// Only whole files: the video ends on a whole frame after some, and every
// capture file is a whole PNG under its frame's name (no partial file left).
inline void expectWholeFiles(const fs::path& video, const fs::path& captures, const std::string& what) {
  const std::string stream = readText(video);
  const size_t header = stream.find('\n') + 1;
  ASSERT_GT(stream.size(), header + kFrameBytes) << what;
  EXPECT_EQ((stream.size() - header) % kFrameBytes, 0u) << what;
  if (captures.empty()) return;
  size_t pictures = 0;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(captures, ignored)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("frame-", 0) == 0 && entry.path().extension() == ".png") << what << ": " << name;
    Picture picture;
    EXPECT_TRUE(readPicture(entry.path(), picture)) << what << ": " << name << " is not a whole PNG";
    ++pictures;
  }
  EXPECT_GT(pictures, 0u) << what;
}

// One run whose X server dies under it: its command line, run in a scratch folder
// with the video "run.y4m" (and captures in "shots" where `captures`), and the keys
// pressed before the server dies ("" for none; their F12 picture waited for).
struct LostCase {
  std::string what;
  std::vector<std::string> argv;
  bool captures = false;
  std::string keys;
};

// Runs `c` on a virtual desktop of its own and kills the server once frames (and a
// capture, and the keys' picture) are written: the run must end with code 3, the
// program's message and only whole files. `skip` gets a reason instead where the
// desktop cannot start or `unsupported` finds one in standard error once the window is up.
inline void loseDisplayDuring(const LostCase& c, std::string& skip,
                              const std::function<std::string(const std::string&)>& unsupported = {}) {
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) {
    skip = "could not start Xvfb";
    return;
  }
  const fs::path err = dir.path() / "err";
  const pid_t pid = spawn(c.argv, dir.path(), windowEnv(desktop), dir.path() / "out", err);
  const fs::path video = dir.path() / "run.y4m";
  const fs::path shots = c.captures ? dir.path() / "shots" : fs::path();
  waitForVideoFrames(pid, video, 3);
  if (c.captures) waitForCapture(pid, shots);
  const unsigned long id = findWindow(desktop, dir.path());
  ASSERT_TRUE(id != 0) << c.what << "\n" << readText(err);
  if (unsupported && !(skip = unsupported(readText(err))).empty()) {
    kill(pid, SIGKILL);
    waitFor(pid, 10);
    return;
  }
  if (!c.keys.empty()) {
    runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key " + c.keys +
                         " >/dev/null 2>&1"));
    ASSERT_TRUE(waitForMessage(pid, err, "screenshot saved")) << c.what << "\n" << readText(err);
  }
  const std::string name = desktop.display();
  const Ended ended = endsAfter(pid, [&] { desktop.killServer(); });
  const std::string text = readText(err);
  EXPECT_EQ(ended.code, 3) << c.what << "\n" << text;
  EXPECT_NE(text.find("quorvane: lost the display " + name), std::string::npos) << c.what << "\n" << text;
  // Never Xlib's own words (and its exit).
  EXPECT_EQ(text.find("X connection"), std::string::npos) << c.what << "\n" << text;
  expectWholeFiles(video, shots, c.what);
  std::printf("%s: ended %.2f s after the server died\n", c.what.c_str(), ended.seconds);
  std::fflush(stdout);
}

}  // namespace lost_test
