// --renderer gl in a real window under a virtual X server: the GL device's
// frames drawn into the window from the card (the 4:3 picture, crisp lines
// at whole multiples, soft-edged but even ones between), and the frames the
// files and F12 read back from it, compared with the software device's.
// Skipped with the reason where no GL context for the X server can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/host/lost_support.h"
#include "tests/platform/host/test_support.h"
#include "tests/platform/host/picture_support.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

bool needsDesktop() { return onPath("Xvfb") && onPath("xdotool") && onPath("import"); }

// Why the window is not drawn by GL, from the child's messages; empty when it is.
std::string whyNoGlWindow(const std::string& err) {
  const size_t at = err.find("--renderer gl: ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

// The GL comparison's tolerances: mean absolute difference per channel at
// most 1/255, at most 0.5% of pixels off by more than 8/255.
void expectClose(const Picture& gl, const Picture& soft, const std::string& what) {
  ASSERT_EQ(gl.width, soft.width) << what;
  ASSERT_EQ(gl.height, soft.height) << what;
  ASSERT_FALSE(soft.rgb.empty()) << what;
  double sum = 0;
  size_t far = 0;
  for (size_t i = 0; i < soft.rgb.size(); i += 3) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int(gl.rgb[i + c]) - int(soft.rgb[i + c]));
      sum += d;
      worst = std::max(worst, d);
    }
    if (worst > 8) ++far;
  }
  EXPECT_LE(sum / double(soft.rgb.size()), 1.0) << what;
  EXPECT_LE(double(far), 0.005 * double(soft.rgb.size() / 3)) << what;
}

TEST(GlWindow, DrawsTheFourThreePictureFromTheCardAndF12MatchesSoftware) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const struct {
    const char* label;
    const char* renderer;
    const char* window;
    Box box;
    bool crisp;  // every line two whole pixels (2x); else even with soft edges (2.5x)
  } cases[] = {
      {"gl at 2x", "gl", "1024x768", {0, 0, 1024, 768}, true},
      {"gl at 2.5x", "gl", "1280x1024", {0, 32, 1280, 960}, false},
      {"software at 2x", "software", "1024x768", {0, 0, 1024, 768}, true},
  };
  Picture shots[3];
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.label);
    const fs::path shotDir = dir.path() / ("shots-" + std::to_string(k));
    fs::create_directories(shotDir);
    Child child;
    const unsigned long id = startWindowed(desktop, dir.path(), child, QUORVANE_WINDOW_PROBE,
                                           {"--renderer", c.renderer, "--window", c.window, "--screenshot-dir",
                                            shotDir.string()});
    ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
    Picture picture;
    Box got;
    ASSERT_TRUE(photographBox(desktop, id, dir.path(), c.box, picture, got))
        << got.x << "," << got.y << " " << got.w << "x" << got.h;
    const std::string err = readText(dir.path() / "child.err");
    if (std::string(c.renderer) == "gl" && !whyNoGlWindow(err).empty())
      GTEST_SKIP() << "no GL drawing into an X11 window here: " << whyNoGlWindow(err);
    std::vector<std::vector<Line>> columns;
    for (double source : {65.5, 270.5, 475.5})
      columns.push_back(linesDown(picture, got, got.x + static_cast<int>(source * got.w / 512)));
    const double scale = got.h / 384.0;
    for (const auto& lines : columns) {
      ASSERT_EQ(lines.size(), 7u);
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].core, columns[0][i].core) << "line " << i;
        EXPECT_NEAR(lines[i].ink, scale, 0.3) << "line " << i;
        if (c.crisp) {
          EXPECT_EQ(lines[i].core, 2) << "line " << i;
          EXPECT_EQ(lines[i].partial, 0) << "line " << i;
        } else {
          EXPECT_GE(lines[i].core, 1) << "line " << i;
          EXPECT_LE(lines[i].partial, 3) << "line " << i;
        }
      }
    }
    const fs::path shot = shotDir / "quorvane-0001.png";
    ASSERT_TRUE(pressUntil(desktop, id, "F12", shot)) << readText(dir.path() / "child.err");
    ASSERT_TRUE(readPicture(shot, shots[k]));
  }
  // The screenshot is the buffer as rendered, whichever device drew it.
  expectClose(shots[0], shots[2], "F12 at 2x");
  expectClose(shots[1], shots[2], "F12 at 2.5x");
  EXPECT_EQ(shots[0].rgb, shots[2].rgb) << "the grid is exact in both devices";
}

// The looks drawn from the card and through SDL's renderer, photographed:
// the same pictures within the GL comparison's tolerances.
TEST(GlWindow, LooksMatchTheSoftwarePresentation) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const struct {
    const char* label;
    std::vector<std::string> options;
    Box box;
  } cases[] = {
      {"board and gamma at 2x", {"--look", "board", "--gamma", "1.4", "--window", "1024x768"}, {0, 0, 1024, 768}},
      {"board and brightness at 2.5x", {"--look", "board", "--brightness", "1.3", "--window", "1280x1024"},
       {0, 32, 1280, 960}},
      {"crt at 2x", {"--look", "crt", "--window", "1024x768"}, {0, 0, 1024, 768}},
      // The largest whole multiple of the lines (twice) inside a larger window.
      {"crt in 1100 x 800", {"--look", "crt", "--gamma", "0.8", "--window", "1100x800"}, {38, 16, 1024, 768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Picture pictures[2];
    for (int k = 0; k < 2; ++k) {
      Child child;
      std::vector<std::string> options = c.options;
      options.insert(options.begin(), {"--renderer", k == 0 ? "gl" : "software"});
      const unsigned long id = startWindowed(desktop, dir.path(), child, QUORVANE_WINDOW_PROBE, options, "gradient");
      ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
      Box got;
      ASSERT_TRUE(photographBox(desktop, id, dir.path(), c.box, pictures[k], got))
          << got.x << "," << got.y << " " << got.w << "x" << got.h;
      const std::string err = readText(dir.path() / "child.err");
      if (k == 0 && !whyNoGlWindow(err).empty())
        GTEST_SKIP() << "no GL drawing into an X11 window here: " << whyNoGlWindow(err);
    }
    expectClose(pictures[0], pictures[1], c.label);
  }
}

std::string frameName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", n);
  return name;
}

TEST(GlWindow, CapturesAreTheSoftwareDevicesFramesInOrder) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  constexpr int kFrames = 14;
  // Every frame in 16 and in 32 bits; then by the demo's clock, which has moved on to
  // the next frame by the time a frame's read-back reaches the files.
  const struct {
    const char* label;
    std::vector<std::string> options;
    std::vector<int> captured;
  } cases[] = {
      {"16-bit", {"--every", "1"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"32-bit", {"--every", "1", "--truecolor"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      // The look the files get from the card's read-back, as from the software device's frames.
      {"16-bit, the board look recorded", {"--every", "3", "--look", "board", "--record-look"}, {3, 6, 9, 12}},
      // With a video every frame is read back, so a capture wanted by the clock meets a
      // read-back of the frame before it still under way.
      {"every 0.1 s with a video", {"--every-seconds", "0.1", "--video", "VIDEO"}, {1, 7, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path glDir = dir.path() / (std::string("gl-") + c.label);
    const fs::path softDir = dir.path() / (std::string("soft-") + c.label);
    fs::create_directories(glDir);
    fs::create_directories(softDir);
    std::vector<std::string> glRun = {QUORVANE_GL_FRAMES_PROBE, "--renderer", "gl", "--window", "1024x768",
                                      "--capture", glDir.string(), "--frames", std::to_string(kFrames)};
    std::vector<std::string> softRun = {QUORVANE_GL_FRAMES_PROBE, "--headless", "--capture", softDir.string(),
                                        "--frames", std::to_string(kFrames)};
    for (const std::string& o : c.options) {
      glRun.push_back(o == "VIDEO" ? (glDir / "run.y4m").string() : o);
      softRun.push_back(o == "VIDEO" ? (softDir / "run.y4m").string() : o);
    }
    const pid_t gl = spawn(glRun, dir.path(), windowEnv(desktop), dir.path() / "gl.out", dir.path() / "gl.err");
    ASSERT_EQ(waitFor(gl, 120), 0) << readText(dir.path() / "gl.err");
    const std::string err = readText(dir.path() / "gl.err");
    if (!whyNoGlWindow(err).empty())
      GTEST_SKIP() << "no GL drawing into an X11 window here: " << whyNoGlWindow(err);
    const pid_t soft = spawn(softRun, dir.path(), {}, dir.path() / "soft.out", dir.path() / "soft.err");
    ASSERT_EQ(waitFor(soft, 120), 0) << readText(dir.path() / "soft.err");
    for (int n = 1; n <= kFrames + 1; ++n) {
      const std::string name = frameName(n);
      SCOPED_TRACE(name);
      const bool wanted = std::find(c.captured.begin(), c.captured.end(), n) != c.captured.end();
      ASSERT_EQ(fs::exists(softDir / name), wanted);
      ASSERT_EQ(fs::exists(glDir / name), wanted);
      if (!wanted) continue;
      Picture a, b;
      ASSERT_TRUE(readPicture(glDir / name, a));
      ASSERT_TRUE(readPicture(softDir / name, b));
      expectClose(a, b, name);
      // Each frame's triangle and bar are its own: a frame filed under a neighbour's
      // number would be as far from the software device's as the neighbour is.
      Picture previous;
      if (n > 1 && readPicture(softDir / frameName(n - 1), previous)) {
        EXPECT_NE(a.rgb, previous.rgb);
      }
    }
  }
}

// --scale auto-fit with the GL device: the scale asked for at the screen's opening
// applies to it, and a larger window brings a larger one; F12 also while paused.
TEST(GlWindow, ScaleAutoRendersAtTheWindowsSizeAndF12WorksPaused) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  Child child;
  const unsigned long id = startWindowed(desktop, dir.path(), child, QUORVANE_WINDOW_PROBE,
                                         {"--renderer", "gl", "--scale", "auto-fit", "--window", "1024x768",
                                          "--screenshot-dir", dir.path().string()});
  ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
  Picture picture;
  Box got;
  ASSERT_TRUE(photographBox(desktop, id, dir.path(), {0, 0, 1024, 768}, picture, got));
  const std::string err = readText(dir.path() / "child.err");
  if (!whyNoGlWindow(err).empty()) GTEST_SKIP() << "no GL drawing into an X11 window here: " << whyNoGlWindow(err);
  const auto shot = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%04d.png", n);
    return dir.path() / name;
  };
  ASSERT_TRUE(pressUntil(desktop, id, "F12", shot(1)));
  ASSERT_TRUE(waitUntil([&] { return completePng(shot(1)); }));
  EXPECT_EQ(pngSize(shot(1)), std::make_pair(1024, 768));
  resizeWindow(desktop, id, "1536 1152");
  ASSERT_TRUE(photographBox(desktop, id, dir.path(), {0, 0, 1536, 1152}, picture, got));
  // The new scale takes effect at a later frame: screenshots until one has it.
  int running = 1;
  const bool scaled = waitUntil([&] {
    ++running;
    if (!pressUntil(desktop, id, "F12", shot(running))) return false;
    return waitUntil([&] { return completePng(shot(running)); }) &&
           pngSize(shot(running)) == std::make_pair(1536, 1152);
  });
  ASSERT_TRUE(scaled) << readText(dir.path() / "child.err");
  // Paused, the demo is held inside its swap: the screenshot is finished while it waits.
  // One press: a second would finish the first's read-back on its own.
  runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key space >/dev/null 2>&1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key F12 >/dev/null 2>&1"));
  const fs::path pausedShot = shot(running + 1);
  ASSERT_TRUE(waitUntil([&] { return completePng(pausedShot); })) << readText(dir.path() / "child.err");
  EXPECT_EQ(pngSize(pausedShot), std::make_pair(1536, 1152));
  Picture runningPicture, paused;
  ASSERT_TRUE(readPicture(shot(running), runningPicture));
  ASSERT_TRUE(readPicture(pausedShot, paused));
  EXPECT_EQ(runningPicture.rgb, paused.rgb);
}

// The card's own connection to the server says nothing when it dies: the run
// still ends at once, the program's way, with its files closed in order,
// whatever it was inside: the driver's swap (back to back when unthrottled, or
// waiting for the refresh), the read-back of the files' frames, a pause.
TEST(GlWindow, LostDisplayEndsTheRunAtOnce) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  const auto run = [](std::vector<std::string> options) {
    std::vector<std::string> argv = {QUORVANE_GL_FRAMES_PROBE, "--renderer", "gl", "--window", "800x600",
                                     "--video", "run.y4m", "--screenshot-dir", "f12"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  };
  const lost_test::LostCase cases[] = {
      {"swaps and read-backs", run({"--capture", "shots"}), true, ""},
      {"unthrottled swaps", run({"--unthrottled"}), false, ""},
      {"swaps waiting for the refresh", run({"--vsync", "on", "--capture", "shots"}), true, ""},
      // F12 is answered while paused: once its picture is saved, the pause stands.
      {"paused", run({"--capture", "shots"}), true, "space F12"},
  };
  // Left to the card's connection alone, the run went on unseen for half a minute, or
  // for ever inside the driver's swap.
  for (const lost_test::LostCase& c : cases) {
    std::string skip;
    ASSERT_NO_FATAL_FAILURE(lost_test::loseDisplayDuring(c, skip, [](const std::string& err) {
      return whyNoGlWindow(err).empty() ? std::string() : "no GL drawing into an X11 window here";
    }));
    if (!skip.empty()) GTEST_SKIP() << skip;
  }
}

}  // namespace
