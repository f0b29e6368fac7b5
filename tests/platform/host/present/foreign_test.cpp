// Drawing into windows of other programs, as a screensaver gives them: a
// window made by a small X client (--window-id, XSCREENSAVER_WINDOW) and the
// root window (--root), photographed under a virtual X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/host/scratch_dir.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

// The probe's picture: its grey (0x40) and its white lines, at the window's size.
struct Coverage {
  long grey = 0, white = 0, black = 0;
};

Coverage coverage(const Picture& p, int x0, int y0, int x1, int y1) {
  Coverage c;
  for (int y = y0; y < y1 && y < p.height; ++y)
    for (int x = x0; x < x1 && x < p.width; ++x) {
      const int v = p.grey(x, y);
      c.grey += std::abs(v - 0x40) <= 2;
      c.white += v >= 250;
      c.black += v <= 2;
    }
  return c;
}

// Another program's window, made and kept by the X probe until the object goes.
class OwnerWindow {
 public:
  bool open(const VirtualDesktop& desktop, const fs::path& dir, const std::string& size) {
    const fs::path out = dir / ("owner-" + size);
    pid_ = spawn({QUORVANE_X_PROBE, "window", size}, dir, {"DISPLAY=" + desktop.display()}, out,
                 dir / "owner.err");
    return waitUntil([&] {
      id_ = std::strtoul(readText(out).c_str(), nullptr, 10);
      return id_ != 0 || waitFor(pid_, 0, false) != -1000;
    }, 60) && id_ != 0;
  }
  ~OwnerWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitFor(pid_, 10);
    }
  }
  unsigned long id() const { return id_; }

 private:
  pid_t pid_ = -1;
  unsigned long id_ = 0;
};

// The window's contents once the probe's picture fills the given part of it.
bool waitForPicture(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir,
                    int width, int height, Picture& photo, pid_t pid) {
  return waitUntil([&] {
    if (waitFor(pid, 0, false) != -1000) return true;
    if (!photograph(desktop, window, dir, photo) || photo.width != width ||
        photo.height != height)
      return false;
    // The right and bottom quarters too: a picture left at the old size leaves them black.
    const Coverage right = coverage(photo, width * 3 / 4, 0, width, height);
    const Coverage bottom = coverage(photo, 0, height * 3 / 4, width, height);
    return right.black == 0 && bottom.black == 0 && right.white > 0 && bottom.white > 0;
  }) && waitFor(pid, 0, false) == -1000;
}

TEST(Foreign, RealWindowOfAnotherProgramIsDrawnIntoAtItsSizeAndFollowsItsResizes) {
  if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("import") || !onPath("xprop"))
    GTEST_SKIP() << "needs Xvfb, xdotool, xprop and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path(), "1280x1024x24", Manager::Bare))
    GTEST_SKIP() << "could not start Xvfb";
  const struct {
    const char* how;
    bool option;  // --window-id, else XSCREENSAVER_WINDOW
    const char* renderer;
  } cases[] = {
      {"--window-id", true, "software"},
      {"XSCREENSAVER_WINDOW", false, "software"},
      {"--window-id with --renderer gl", true, "gl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    OwnerWindow owner;
    ASSERT_TRUE(owner.open(desktop, dir.path(), "400x300")) << readText(dir.path() / "owner.err");
    const std::string id = std::to_string(owner.id());
    std::vector<std::string> env = windowEnv(desktop);
    std::vector<std::string> argv = {QUORVANE_WINDOW_PROBE, "--renderer", c.renderer};
    if (c.option) {
      argv.insert(argv.end(), {"--window-id", id});
    } else {
      env.push_back("XSCREENSAVER_WINDOW=" + id);
    }
    const fs::path status = dir.path() / "status";
    std::error_code ignored;
    fs::remove(status, ignored);
    env.push_back("QUORVANE_PROBE_STATUS=" + status.string());
    const pid_t pid = spawn(argv, dir.path(), env, dir.path() / "out", dir.path() / "err");
    // Photographed once it draws: ImageMagick's import holds the server while it looks,
    // and a program still connecting meanwhile can leave both waiting for good.
    ASSERT_TRUE(waitUntil([&] {
      long swaps = 0, presented = 0;
      return (std::sscanf(readText(status).c_str(), "swaps %ld presented %ld", &swaps,
                          &presented) == 2 && presented >= 3) ||
             waitFor(pid, 0, false) != -1000;
    })) << readText(dir.path() / "err");
    Picture photo;
    ASSERT_TRUE(waitForPicture(desktop, owner.id(), dir.path(), 400, 300, photo, pid))
        << readText(dir.path() / "err");
    // The owner resizes its window; the picture follows, filling it (4:3 in 4:3).
    runShell(desktop.run("xdotool windowsize --sync " + id + " 640 480"));
    ASSERT_TRUE(waitForPicture(desktop, owner.id(), dir.path(), 640, 480, photo, pid))
        << readText(dir.path() / "err");
    // Left as its owner made it: its name, and no size hints of ours.
    const fs::path props = dir.path() / "props";
    runShell(desktop.run("xprop -id " + id + " > '" + props.string() + "' 2>&1"));
    const std::string text = readText(props);
    EXPECT_NE(text.find("WM_NAME(STRING) = \"x_probe\""), std::string::npos) << text;
    EXPECT_EQ(text.find("minimum size"), std::string::npos) << text;
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid, 60), 0) << readText(dir.path() / "err");
  }
}

TEST(Foreign, RealWindowRootShowsTheDemo) {
  if (!onPath("Xvfb") || !onPath("xwd") || !onPath("convert"))
    GTEST_SKIP() << "needs Xvfb, xwd and ImageMagick's convert";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path(), "1024x768x24", Manager::Bare))
    GTEST_SKIP() << "could not start Xvfb";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
  const pid_t pid = spawn({QUORVANE_BINARY, "--root", "--seed", "4", "--start", "40"},
                          dir.path(), env, dir.path() / "out", dir.path() / "err");
  // The demo's picture over the whole root (4:3 on a 4:3 screen): its middle is lit.
  const fs::path file = dir.path() / "root.png";
  Picture photo;
  const bool shown = waitUntil([&] {
    if (waitFor(pid, 0, false) != -1000) return true;
    std::error_code ignored;
    fs::remove(file, ignored);
    // xwd, which reads the root without holding the server as import does (the
    // program may still be connecting).
    const std::string dump = (dir.path() / "root.xwd").string();
    if (runShell(desktop.run("xwd -root -silent -out '" + dump + "' 2>/dev/null")) != 0 ||
        runShell("convert xwd:'" + dump + "' png24:'" + file.string() + "' 2>/dev/null") != 0 ||
        !readPicture(file, photo))
      return false;
    long lit = 0;
    for (int y = 192; y < 576; ++y)
      for (int x = 256; x < 768; ++x) lit += photo.grey(x, y) > 24;
    return lit > 512 * 384 / 4;
  });
  ASSERT_TRUE(shown && waitFor(pid, 0, false) == -1000) << readText(dir.path() / "err");
  EXPECT_EQ(photo.width, 1024);
  kill(pid, SIGTERM);
  const int code = waitFor(pid, 60);
  EXPECT_TRUE(code == 0 || code == 143) << code << "\n" << readText(dir.path() / "err");
}

}  // namespace
