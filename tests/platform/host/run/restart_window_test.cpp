// A restart in a real window keeps how the run was watched, and the window's
// size and place are remembered for the next run: the program under a virtual
// X server with a window manager, moved, resized and keyed by xdotool as a
// user would, photographed and screenshotted.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#ifdef QUORVANE_TEST_X11
#include <X11/Xlib.h>
#endif

#include "tests/platform/host/scratch_dir.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

struct Geometry {
  int x = -1, y = -1, width = 0, height = 0;
  bool operator==(const Geometry& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
         "+" + std::to_string(g.y);
}

Geometry geometryOf(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir) {
  const fs::path out = dir / "geometry";
  runShell(desktop.run("xdotool getwindowgeometry " + std::to_string(window) + " > '" +
                       out.string() + "' 2>/dev/null"));
  const std::string text = readText(out);
  Geometry g;
  const size_t position = text.find("Position: "), size = text.find("Geometry: ");
  if (position != std::string::npos)
    std::sscanf(text.c_str() + position + 10, "%d,%d", &g.x, &g.y);
  if (size != std::string::npos) std::sscanf(text.c_str() + size + 10, "%dx%d", &g.width, &g.height);
  return g;
}

// The program's one visible window once the restart's has replaced `old`: the old
// window stays up until the new one shows, so for a moment there are two.
unsigned long waitForNewWindow(const VirtualDesktop& desktop, const fs::path& dir, pid_t pid,
                               unsigned long old) {
  const fs::path out = dir / "window-ids";
  for (int tries = 0; tries < 600; ++tries) {
    runShell(desktop.run("xdotool search --onlyvisible --name Quorvane > '" + out.string() +
                         "' 2>/dev/null"));
    std::istringstream ids(readText(out));
    std::vector<unsigned long> visible;
    for (unsigned long id = 0; ids >> id;) visible.push_back(id);
    if (visible.size() == 1 && visible[0] != old) return visible[0];
    if (waitFor(pid, 0.05, false) != -1000) return 0;
  }
  return 0;
}

// F12's next screenshot, once it is whole (written under another name and renamed); F12
// again while the program says no frame has been shown yet (it may still be seeking).
std::string screenshot(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir,
                       int number, pid_t pid) {
  char name[32];
  std::snprintf(name, sizeof name, "quorvane-%04d.png", number);
  const auto refusals = [&] {
    const std::string err = readText(dir / "err");
    size_t count = 0;
    for (size_t at = err.find("no frame has been shown"); at != std::string::npos;
         at = err.find("no frame has been shown", at + 1))
      count++;
    return count;
  };
  for (int presses = 0; presses < 100; ++presses) {
    const size_t refused = refusals();
    key(desktop, window, "F12");
    for (int tries = 0; tries < 400; ++tries) {
      if (fs::exists(dir / name)) return readText(dir / name);
      if (refusals() > refused || waitFor(pid, 0.05, false) != -1000) break;
    }
  }
  return "";
}

// Panel-white pixels in the window's top left, where the key panel is drawn.
long panelPixels(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir) {
  Picture picture;
  if (!photograph(desktop, window, dir, picture)) return -1;
  long count = 0;
  for (int y = 0; y < std::min(picture.height, 240); ++y)
    for (int x = 0; x < std::min(picture.width, 320); ++x) {
      const size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
      if (picture.rgb[at] == 255 && picture.rgb[at + 1] == 255 && picture.rgb[at + 2] == 255)
        count++;
    }
  return count;
}

TEST(RestartWindow, PageDownKeepsTheWindowPanelAndPauseAndTheNextRunOpensWhereItClosed) {
  if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("import"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const fs::path state = dir.path() / "state";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("XDG_STATE_HOME=" + state.string());
  const auto start = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {QUORVANE_BINARY, "--seed", "5", "--screenshot-dir", "."});
    return spawn(options, dir.path(), env, dir.path() / "out", dir.path() / "err");
  };

  const pid_t pid = start({"--window", "800x600", "--start", "3"});
  unsigned long window = waitForWindow(desktop, dir.path(), pid);
  ASSERT_NE(window, 0u) << readText(dir.path() / "err");
  runShell(desktop.run("xdotool windowsize --sync " + std::to_string(window) + " 900 700"));
  runShell(desktop.run("xdotool windowmove --sync " + std::to_string(window) + " 300 200"));
  const Geometry watched = geometryOf(desktop, window, dir.path());
  ASSERT_EQ(watched.width, 900);
  ASSERT_EQ(watched.height, 700);
  // The panel on, twice the speed, paused; then ten seconds on. The window system
  // hands the keys over in this order.
  for (const char* name : {"F1", "bracketright", "space", "Next"}) key(desktop, window, name);

  // The same process, started anew (its arguments say from when) with a window of its own.
  const fs::path arguments = "/proc/" + std::to_string(pid) + "/cmdline";
  for (int tries = 0; tries < 600; ++tries) {
    std::string words = readText(arguments);
    for (char& c : words)
      if (c == '\0') c = ' ';
    if (words.find("--start 3 ") == std::string::npos && words.find("--start ") != std::string::npos)
      break;
    if (waitFor(pid, 0.05, false) != -1000) break;
  }
  window = waitForNewWindow(desktop, dir.path(), pid, window);
  ASSERT_NE(window, 0u) << "no window after the restart\n" << readText(dir.path() / "err");
  EXPECT_EQ(describe(geometryOf(desktop, window, dir.path())), describe(watched))
      << "the restart's window is not where the first one was (its --window said 800x600)";
  const std::string first = screenshot(desktop, window, dir.path(), 1, pid);
  const std::string second = screenshot(desktop, window, dir.path(), 2, pid);
  ASSERT_FALSE(first.empty()) << readText(dir.path() / "err");
  EXPECT_TRUE(first == second) << "the restarted run is not paused";
  // The held frame with the panel, then (F1) without it, once the window is drawn again.
  const long panelAfter = panelPixels(desktop, window, dir.path());
  key(desktop, window, "F1");
  long hidden = panelAfter;
  for (int tries = 0; tries < 100 && hidden > panelAfter - 500; ++tries)
    hidden = panelPixels(desktop, window, dir.path());
  EXPECT_LE(hidden, panelAfter - 500) << "the panel was not shown after the restart";
  ASSERT_EQ(escapeUntilEnded(desktop, window, pid, dir.path()), 0) << readText(dir.path() / "err");
  ASSERT_TRUE(fs::exists(state / "quorvane/window"));
  const std::string kept = readText(state / "quorvane/window");

  // The next run opens where this one closed, unless its command line gives a size.
  const struct {
    std::vector<std::string> options;
    int width, height;
    bool samePlace;
  } cases[] = {
      {{}, 900, 700, true},
      {{"--window", "640x480"}, 640, 480, true},
      {{"--display", "0"}, 1024, 768, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const pid_t next = start(c.options);
    const unsigned long id = waitForWindow(desktop, dir.path(), next);
    ASSERT_NE(id, 0u) << readText(dir.path() / "err");
    const Geometry g = geometryOf(desktop, id, dir.path());
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    if (c.samePlace) {
      EXPECT_EQ(g.x, watched.x);
      EXPECT_EQ(g.y, watched.y);
    }
    EXPECT_EQ(escapeUntilEnded(desktop, id, next, dir.path()), 0) << readText(dir.path() / "err");
    // Each from the same remembered place: none of these runs was moved or resized by hand.
    EXPECT_EQ(readText(state / "quorvane/window"), kept);
  }
}

#ifdef QUORVANE_TEST_X11
// Each restart key, under the window manager and without one: the server's own
// order of events says that a new window was mapped before the old one went
// (unmapped or destroyed), so the screen never lacks the program's window; and
// the restarted process keeps the program's name.
TEST(RestartWindow, TheOldWindowStaysUntilTheNewOneIsMappedAndTheNameStays) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  for (const bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "under twm" : "without a window manager");
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path(), "1280x1024x24", manager ? Manager::Twm : Manager::Bare)) GTEST_SKIP() << "could not start Xvfb";
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
    const pid_t pid = spawn({QUORVANE_BINARY, "--seed", "5", "--window", "320x240", "--start", "2"},
                            dir.path(), env, dir.path() / "out", dir.path() / "err");
    unsigned long window = waitForWindow(desktop, dir.path(), pid);
    ASSERT_NE(window, 0u) << readText(dir.path() / "err");
    Display* x = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(x, nullptr);
    for (const char* name : {"Next", "Prior", "Home"}) {
      SCOPED_TRACE(name);
      // The old window's own end, and every window mapped on the screen from now on.
      XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
      XSelectInput(x, window, StructureNotifyMask);
      XSync(x, False);
      key(desktop, window, name);
      int mapped = 0;
      bool gone = false;
      waitUntil([&] {
        while (!gone && XPending(x) > 0) {
          XEvent event;
          XNextEvent(x, &event);
          if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x) &&
              event.xmap.window != window)
            mapped++;
          if ((event.type == UnmapNotify || event.type == DestroyNotify) &&
              event.xany.window == window)
            gone = true;
        }
        return gone || waitFor(pid, 0, false) != -1000;
      }, 120, 5);
      ASSERT_TRUE(gone) << readText(dir.path() / "err");
      EXPECT_GE(mapped, 1) << "the old window went before a new one was mapped";
      window = waitForNewWindow(desktop, dir.path(), pid, window);
      ASSERT_NE(window, 0u) << readText(dir.path() / "err");
      EXPECT_EQ(readText("/proc/" + std::to_string(pid) + "/comm"), "quorvane\n");
    }
    XCloseDisplay(x);
    EXPECT_EQ(escapeUntilEnded(desktop, window, pid, dir.path()), 0) << readText(dir.path() / "err");
  }
}
#endif

}  // namespace
