// The window's place as the window manager frames it: the program under a
// virtual X server with twm (title bars on) and with openbox, moved by xdotool
// as a user would, its frame read back by a separate X client after every run
// and every restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/host/scratch_dir.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

// The frame's corner and outer size, and the client's size, as another X client sees them.
struct Frame {
  int x = -1, y = -1, width = 0, height = 0;
  int clientWidth = 0, clientHeight = 0;
  bool operator==(const Frame& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           clientWidth == o.clientWidth && clientHeight == o.clientHeight;
  }
};

std::string describe(const Frame& f) {
  return "frame " + std::to_string(f.width) + "x" + std::to_string(f.height) + "+" +
         std::to_string(f.x) + "+" + std::to_string(f.y) + " (client " +
         std::to_string(f.clientWidth) + "x" + std::to_string(f.clientHeight) + ")";
}

Frame frameOf(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir) {
  const fs::path out = dir / "frame";
  Frame f;
  if (runShell(desktop.run(std::string(QUORVANE_X_PROBE) + " frame " + std::to_string(window) +
                           " > '" + out.string() + "' 2>/dev/null")) != 0)
    return f;
  int clientX = 0, clientY = 0;
  std::sscanf(readText(out).c_str(), "frame %d %d %d %d client %d %d %d %d", &f.x, &f.y,
              &f.width, &f.height, &clientX, &clientY, &f.clientWidth, &f.clientHeight);
  return f;
}

// The window once the program has put it where it wants it: a frame that shows what
// is wanted, the same at two looks in a row (the program settles it right after it is
// shown, and a loaded machine may show the frame between its resize and its move).
// After a minute, the frame as it is, for the test to describe.
template <typename Wanted>
Frame settledFrame(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir,
                   Wanted wanted) {
  Frame last = frameOf(desktop, window, dir), now;
  waitUntil([&] {
    now = frameOf(desktop, window, dir);
    const bool same = now == last;
    last = now;
    return same && now.width > 0 && wanted(now);
  }, 60, 200);
  return now;
}

Frame settledFrame(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir) {
  return settledFrame(desktop, window, dir, [](const Frame&) { return true; });
}

Frame settledFrame(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir,
                   const Frame& expected) {
  return settledFrame(desktop, window, dir, [&](const Frame& f) { return f == expected; });
}

// The program's arguments now, spaces between.
std::string commandLine(pid_t pid) {
  std::string words = readText("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : words)
    if (c == '\0') c = ' ';
  return words;
}

class Placement : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("xprop"))
      GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
    if (GetParam() == Manager::Openbox && !onPath("openbox")) GTEST_SKIP() << "needs openbox";
    if (GetParam() != Manager::Openbox && !onPath("twm")) GTEST_SKIP() << "needs twm";
    if (!desktop_.start(dir_.path(), "1920x1080x24", GetParam()))
      GTEST_SKIP() << "could not start Xvfb and the window manager";
    env_ = windowEnv(desktop_);
    env_.push_back("XDG_STATE_HOME=" + state().string());
  }
  fs::path state() const { return dir_.path() / "state"; }
  fs::path placeFile() const { return state() / "quorvane/window"; }
  pid_t start(std::vector<std::string> options) {
    options.insert(options.begin(), {QUORVANE_BINARY, "--seed", "5"});
    return spawn(options, dir_.path(), env_, dir_.path() / "out", dir_.path() / "err");
  }
  std::string err() const { return readText(dir_.path() / "err"); }
  ScratchDir dir_;
  VirtualDesktop desktop_;
  std::vector<std::string> env_;
};

TEST_P(Placement, RealWindowFrameStaysPutOverTenRunsAndTenRestarts) {
  Frame kept;
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const pid_t pid = start(run == 0 ? std::vector<std::string>{"--window", "640x480"}
                                     : std::vector<std::string>{});
    const unsigned long window = waitForWindow(desktop_, dir_.path(), pid);
    ASSERT_NE(window, 0u) << err();
    const Frame opened = run == 0 ? settledFrame(desktop_, window, dir_.path())
                                   : settledFrame(desktop_, window, dir_.path(), kept);
    if (run > 0) {
      EXPECT_EQ(describe(opened), describe(kept)) << "the window moved between runs";
    }
    // The user moves it somewhere new, as a drag would (xdotool asks as a client does).
    runShell(desktop_.run("xdotool windowmove --sync " + std::to_string(window) + " " +
                          std::to_string(100 + 61 * run) + " " + std::to_string(80 + 37 * run)));
    kept = settledFrame(desktop_, window, dir_.path());
    ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
  }

  // Ten restarts (Page Down) in one run: each opens where the last closed.
  const pid_t pid = start({});
  unsigned long window = waitForWindow(desktop_, dir_.path(), pid);
  ASSERT_NE(window, 0u) << err();
  EXPECT_EQ(describe(settledFrame(desktop_, window, dir_.path(), kept)), describe(kept));
  double startedAt = 0.0;
  for (int restart = 1; restart <= 10; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    // Once the program runs from a later time than before (a key sent while the window
    // manager still places the window can be lost: pressed again after a while).
    const auto restarted = [&] {
      const std::string words = commandLine(pid);
      const size_t at = words.rfind("--start ");
      return at != std::string::npos && std::atof(words.c_str() + at + 8) > startedAt;
    };
    ASSERT_TRUE(waitUntil([&] {
      if (const unsigned long now = findWindow(desktop_, dir_.path())) key(desktop_, now, "Next");
      return waitUntil([&] { return restarted() || waitFor(pid, 0, false) != -1000; }, 5);
    })) << err();
    const std::string words = commandLine(pid);
    startedAt = std::atof(words.c_str() + words.rfind("--start ") + 8);
    // The restarted program's own window, once the old one has gone.
    const unsigned long old = window;
    ASSERT_TRUE(waitUntil([&] {
      const std::vector<unsigned long> shown = visibleWindows(desktop_, dir_.path());
      if (shown.size() == 1) window = shown[0];
      return (shown.size() == 1 && window != old) || waitFor(pid, 0, false) != -1000;
    })) << err();
    ASSERT_EQ(waitFor(pid, 0, false), -1000) << err();
    EXPECT_EQ(describe(settledFrame(desktop_, window, dir_.path(), kept)), describe(kept));
  }
  ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
}

TEST_P(Placement, RealWindowPartlyOffTheScreenIsBroughtBackWhole) {
  fs::create_directories(placeFile().parent_path());
  const struct {
    const char* file;
    std::vector<std::string> options;
    int width, height;  // the client's, 0: shrunk to fit
  } cases[] = {
      {"300 1000 1024 768 0\n", {}, 1024, 768},      // 148 px and the frame below the bottom
      {"1500 -60 800 600 0\n", {}, 800, 600},        // off the right and the top
      {"", {"--window", "3000x2000"}, 0, 0},         // larger than the screen
      {"100 100 2400 1800 0\n", {}, 0, 0},           // a kept size larger than the screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.options.empty() ? "" : c.options[1]));
    std::error_code ignored;
    fs::remove(placeFile(), ignored);
    if (*c.file) std::ofstream(placeFile()) << c.file;
    const pid_t pid = start(c.options);
    const unsigned long window = waitForWindow(desktop_, dir_.path(), pid);
    ASSERT_NE(window, 0u) << err();
    const Frame f = settledFrame(desktop_, window, dir_.path(), [&](const Frame& seen) {
      const bool whole = seen.x >= 0 && seen.y >= 0 && seen.x + seen.width <= 1920 &&
                         seen.y + seen.height <= 1080;
      return whole && (c.width ? seen.clientWidth == c.width && seen.clientHeight == c.height
                               : seen.x + seen.width == 1920 || seen.y + seen.height == 1080);
    });
    EXPECT_GE(f.x, 0) << describe(f);
    EXPECT_GE(f.y, 0) << describe(f);
    EXPECT_LE(f.x + f.width, 1920) << describe(f);
    EXPECT_LE(f.y + f.height, 1080) << describe(f);
    if (c.width) {
      EXPECT_EQ(f.clientWidth, c.width) << describe(f);
      EXPECT_EQ(f.clientHeight, c.height) << describe(f);
    } else {
      // Shrunk as far as the frame needs, keeping the shape asked for.
      EXPECT_TRUE(f.x + f.width == 1920 || f.y + f.height == 1080) << describe(f);
      const double shape = c.options.empty() ? 0.75 : 2.0 / 3.0;
      EXPECT_NEAR(f.clientWidth * shape, f.clientHeight, 2.0) << describe(f);
    }
    ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
    // Put right by the program, not by the user: nothing new is kept.
    EXPECT_EQ(readText(placeFile()), c.file);
  }
}

TEST_P(Placement, RealWindowKeepsWhatTheUserDidNotAOneOffSize) {
  fs::create_directories(placeFile().parent_path());
  std::ofstream(placeFile()) << "200 150 800 600 0\n";
  // A one-off --window, untouched: the kept place stays as it was.
  pid_t pid = start({"--window", "320x240"});
  unsigned long window = waitForWindow(desktop_, dir_.path(), pid);
  ASSERT_NE(window, 0u) << err();
  const auto atKeptCorner = [](const Frame& f) { return f.x == 200 && f.y == 150; };
  const Frame small = settledFrame(desktop_, window, dir_.path(), atKeptCorner);
  EXPECT_EQ(small.clientWidth, 320);
  EXPECT_EQ(small.x, 200);
  EXPECT_EQ(small.y, 150);
  // The smallest size is said to the window manager.
  const fs::path hints = dir_.path() / "hints";
  runShell(desktop_.run("xprop -id " + std::to_string(window) + " WM_NORMAL_HINTS > '" +
                        hints.string() + "'"));
  EXPECT_NE(readText(hints).find("minimum size: 160 by 120"), std::string::npos)
      << readText(hints);
  ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
  EXPECT_EQ(readText(placeFile()), "200 150 800 600 0\n");

  // Resized by the user: kept, and the next plain run opens so.
  pid = start({"--window", "320x240"});
  window = waitForWindow(desktop_, dir_.path(), pid);
  ASSERT_NE(window, 0u) << err();
  settledFrame(desktop_, window, dir_.path(), atKeptCorner);
  runShell(desktop_.run("xdotool windowsize --sync " + std::to_string(window) + " 500 400"));
  const Frame resized = settledFrame(desktop_, window, dir_.path(),
                                     [](const Frame& f) { return f.clientWidth == 500; });
  ASSERT_EQ(resized.clientWidth, 500);
  ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
  pid = start({});
  window = waitForWindow(desktop_, dir_.path(), pid);
  ASSERT_NE(window, 0u) << err();
  EXPECT_EQ(describe(settledFrame(desktop_, window, dir_.path(), resized)), describe(resized));
  ASSERT_EQ(escapeUntilEnded(desktop_, window, pid, dir_.path()), 0) << err();
}

// --list-displays names each screen as --display takes it; a name that is not there
// is said, and the window opens on the default screen.
TEST(Displays, RealWindowScreensAreListedAndChosenByNumberOrName) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path(), "1600x1200x24")) GTEST_SKIP() << "could not start Xvfb";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
  const fs::path out = dir.path() / "out", errFile = dir.path() / "err";
  ASSERT_EQ(waitFor(spawn({QUORVANE_BINARY, "--list-displays"}, dir.path(), env, out, errFile), 60), 0)
      << readText(errFile);
  const std::string listed = readText(out);
  char name[128] = {};
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(listed.c_str(), "0: %127[^,], %dx%d", name, &width, &height), 3) << listed;
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 1200);
  EXPECT_NE(listed.find(", at 0,0\n"), std::string::npos) << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;

  const struct {
    std::string display;
    const char* warning;
  } cases[] = {
      {"0", nullptr},
      {name, nullptr},
      {"no such screen", "there is no display named \"no such screen\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const pid_t pid = spawn({QUORVANE_BINARY, "--seed", "1", "--display", c.display}, dir.path(),
                            env, out, errFile);
    const unsigned long window = waitForWindow(desktop, dir.path(), pid);
    ASSERT_NE(window, 0u) << readText(errFile);
    ASSERT_EQ(escapeUntilEnded(desktop, window, pid, dir.path()), 0) << readText(errFile);
    if (c.warning)
      EXPECT_NE(readText(errFile).find(c.warning), std::string::npos) << readText(errFile);
    else
      EXPECT_EQ(readText(errFile).find("there is no display"), std::string::npos) << readText(errFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, Placement,
                         ::testing::Values(Manager::TwmTitled, Manager::Openbox),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                           return info.param == Manager::Openbox ? "openbox" : "twm";
                         });

}  // namespace
