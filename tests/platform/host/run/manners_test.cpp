// How the program behaves towards the desktop: a window that cannot be seen
// costs nothing to draw, and a closed window ends the process. Under a
// virtual X server with a window manager, with the real host and device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/host/scratch_dir.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

struct Status {
  long swaps = -1, presented = -1;
};

Status statusOf(const fs::path& file) {
  Status s;
  std::sscanf(readText(file).c_str(), "swaps %ld presented %ld", &s.swaps, &s.presented);
  return s;
}

bool iconic(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir) {
  const fs::path out = dir / "wm-state";
  runShell(desktop.run("xprop -id " + std::to_string(window) + " WM_STATE > '" + out.string() +
                       "' 2>/dev/null"));
  return readText(out).find("Iconic") != std::string::npos;
}

TEST(Manners, RealWindowMinimisedPresentsNothingWhileTheDemoGoesOn) {
  if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("xprop"))
    GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const fs::path status = dir.path() / "status";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("QUORVANE_PROBE_STATUS=" + status.string());
  const pid_t pid = spawn({QUORVANE_WINDOW_PROBE}, dir.path(), env, dir.path() / "out",
                          dir.path() / "err");
  const unsigned long window = waitForWindow(desktop, dir.path(), pid);
  ASSERT_NE(window, 0u) << readText(dir.path() / "err");
  ASSERT_TRUE(waitUntil([&] { return statusOf(status).presented >= 10; }));

  ASSERT_TRUE(waitUntil([&] {
    runShell(desktop.run("xdotool windowminimize " + std::to_string(window)));
    return waitUntil([&] { return iconic(desktop, window, dir.path()); }, 5);
  }));
  // The program hears of it within a few frames; from then on its frames go by unseen.
  const long iconified = statusOf(status).swaps;
  ASSERT_TRUE(waitUntil([&] { return statusOf(status).swaps >= iconified + 10; }));
  const Status before = statusOf(status);
  ASSERT_TRUE(waitUntil([&] { return statusOf(status).swaps >= before.swaps + 60; }));
  const Status after = statusOf(status);
  EXPECT_EQ(after.presented, before.presented)
      << "frames were presented while minimised (" << after.swaps - before.swaps << " swaps)";

  // Shown again, it is drawn again.
  runShell(desktop.run("xdotool windowmap " + std::to_string(window)));
  EXPECT_TRUE(waitUntil([&] { return statusOf(status).presented > after.presented + 10; }));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitFor(pid, 60), 0) << readText(dir.path() / "err");
}

// The window manager's close button (WM_DELETE_WINDOW) ends the program, with
// nothing left running once the window has gone.
TEST(Manners, RealWindowClosedEndsTheProgram) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
  for (const char* renderer : {"software", "gl"}) {
    SCOPED_TRACE(renderer);
    const pid_t pid = spawn({QUORVANE_BINARY, "--seed", "3", "--start", "20", "--renderer", renderer},
                            dir.path(), env, dir.path() / "out", dir.path() / "err");
    const unsigned long window = waitForWindow(desktop, dir.path(), pid);
    ASSERT_NE(window, 0u) << readText(dir.path() / "err");
    const auto closed = std::chrono::steady_clock::now();
    runShell(desktop.run(std::string(QUORVANE_X_PROBE) + " close " + std::to_string(window)));
    EXPECT_EQ(waitFor(pid, 120), 0) << readText(dir.path() / "err");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
    // For the record only: a loaded machine stretches it.
    std::printf("%s: ended %.3f s after the close\n", renderer, seconds);
    RecordProperty(std::string("end_after_close_") + renderer, std::to_string(seconds));
  }
}

}  // namespace
