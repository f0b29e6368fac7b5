// The window as a user sees it, under a virtual X server with a window
// manager: the 4:3 picture and its bars, the lines under each filter, the
// render scale following the window, the window options, a display that dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/host/lost_support.h"
#include "tests/platform/host/picture_support.h"
#include "tests/platform/host/window_support.h"
#include "tests/platform/host/test_support.h"

namespace {

using namespace window_test;

enum class Expect { Crisp, Uneven, Sharp, Soft, Even };

bool needsDesktop() { return onPath("Xvfb") && onPath("xdotool") && onPath("import"); }

TEST(Window, FiltersShowTheFourThreePictureWithEvenLines) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* resizeTo;  // xdotool windowsize after the start, or null
    Box rect;
    Expect expect;
    int crispWidth;  // Crisp: every line this many whole pixels
  } cases[] = {
      {"sharp at 2x", {"--window", "1024x768"}, nullptr, {0, 0, 1024, 768}, Expect::Crisp, 2},
      {"sharp at 2.5x", {"--window", "1280x1024"}, nullptr, {0, 32, 1280, 960}, Expect::Sharp, 0},
      {"nearest at 2.5x",
       {"--filter", "nearest", "--window", "1280x1024"}, nullptr, {0, 32, 1280, 960},
       Expect::Uneven, 0},
      {"linear at 2.5x",
       {"--filter", "linear", "--window", "1280x1024"}, nullptr, {0, 32, 1280, 960},
       Expect::Soft, 0},
      {"whole multiples only",
       {"--integer-scale", "--window", "1280x1024"}, nullptr, {128, 128, 1024, 768},
       Expect::Crisp, 2},
      // Resized to a tall window: bars above and below, under twice the size.
      {"sharp after a resize", {"--window", "1024x768"}, "800 1000", {0, 200, 800, 600},
       Expect::Even, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Child probe;
    const unsigned long id = startWindowed(desktop, dir.path(), probe, QUORVANE_WINDOW_PROBE, c.options);
    ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
    if (c.resizeTo) resizeWindow(desktop, id, c.resizeTo);
    Picture picture;
    Box got;
    ASSERT_TRUE(photographBox(desktop, id, dir.path(), c.rect, picture, got))
        << got.x << "," << got.y << " " << got.w << "x" << got.h << " in " << picture.width
        << "x" << picture.height;
    // Columns between the probe's vertical lines, in three different cells: a line is
    // the same all along its length.
    std::vector<std::vector<Line>> columns;
    for (double source : {65.5, 270.5, 475.5})
      columns.push_back(
          linesDown(picture, got, got.x + static_cast<int>(source * got.w / 512)));
    for (const auto& lines : columns) {
      ASSERT_EQ(lines.size(), 7u);
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].ink, columns[0][i].ink, 0.05) << "line " << i;
        EXPECT_EQ(lines[i].core, columns[0][i].core) << "line " << i;
      }
    }
    const std::vector<Line>& lines = columns[0];
    const double scale = got.h / 384.0;
    int fewest = 1000, most = 0, mostPartial = 0;
    double lightest = 1000, heaviest = 0;
    for (const Line& line : lines) {
      fewest = std::min(fewest, line.core);
      most = std::max(most, line.core);
      mostPartial = std::max(mostPartial, line.partial);
      lightest = std::min(lightest, line.ink);
      heaviest = std::max(heaviest, line.ink);
    }
    switch (c.expect) {
      case Expect::Crisp:  // whole pixels only, all alike
        EXPECT_EQ(fewest, c.crispWidth);
        EXPECT_EQ(most, c.crispWidth);
        EXPECT_EQ(mostPartial, 0);
        break;
      case Expect::Uneven:  // whole pixels, but some lines wider than others
        EXPECT_EQ(mostPartial, 0);
        EXPECT_LT(fewest, most);
        break;
      case Expect::Sharp:  // even, with a solid middle and few soft pixels at its edges
        EXPECT_NEAR(lightest, scale, 0.3);
        EXPECT_NEAR(heaviest, scale, 0.3);
        EXPECT_GE(fewest, 1);
        EXPECT_LE(mostPartial, 3);
        break;
      case Expect::Soft:  // even, but no pixel of it fully white
        EXPECT_NEAR(lightest, scale, 0.3);
        EXPECT_NEAR(heaviest, scale, 0.3);
        EXPECT_EQ(most, 0);
        EXPECT_GE(mostPartial, 4);
        break;
      case Expect::Even:  // even, and no wider a blur than two pixels
        EXPECT_NEAR(lightest, scale, 0.3);
        EXPECT_NEAR(heaviest, scale, 0.3);
        EXPECT_LE(mostPartial, 2);
        break;
    }
  }
}

// The probe's gradient photographed at twice its size (the picture fills the
// 1024 x 768 window): source pixel (x, y) is window pixels 2x, 2y and the
// ones right of and below them; the white column is source column 300, the
// white row source row 200, the ramp 32 + x / 4.
struct Gradient {
  const Picture& p;
  int at(int x, int y) const { return p.grey(x, y); }
  // The 4 x 4 dither's pattern: the mean spread (brightest less darkest) of
  // the source pixels in each aligned 4 x 4 block of the ramp, sampled on the
  // window's row 2y + row (0: a line's lit row under crt).
  double pattern(int row) const {
    double sum = 0;
    int blocks = 0;
    for (int by = 20; by < 180; by += 4)
      for (int bx = 20; bx < 280; bx += 4) {
        int low = 255, high = 0;
        for (int y = by; y < by + 4; ++y)
          for (int x = bx; x < bx + 4; ++x) {
            low = std::min(low, at(2 * x, 2 * y + row));
            high = std::max(high, at(2 * x, 2 * y + row));
          }
        sum += high - low;
        ++blocks;
      }
    return sum / blocks;
  }
  // The mean of window row y over the ramp's flat stretch left of the column.
  double row(int y) const {
    double sum = 0;
    for (int x = 40; x < 560; ++x) sum += at(x, y);
    return sum / 520;
  }
};

TEST(Window, LooksSmoothTheDitherKeepEdgesAndLayScanlinesAtTheMultiple) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const struct {
    const char* label;
    std::vector<std::string> options;
    bool smooth;      // the dither's pattern gone
    bool scanlines;   // every second window row a line's dark gap
    double gain;      // the ramp's level against the exact picture's
  } cases[] = {
      {"exact", {}, false, false, 1.0},
      {"board", {"--look", "board"}, true, false, 1.0},
      // A line's lit row: 5/4 of the picture, the grille's 90% on average.
      {"crt", {"--look", "crt"}, true, true, 1.125},
      {"brightness", {"--brightness", "1.5"}, false, false, 1.5},
      // 255 (v / 255)^(1 / 2) over the ramp's 32 to 100.
      {"gamma", {"--look", "board", "--gamma", "2"}, true, false, 1.87},
  };
  double exactLevel = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Child probe;
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--window", "1024x768"});
    const unsigned long id = startWindowed(desktop, dir.path(), probe, QUORVANE_WINDOW_PROBE, options, "gradient");
    ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
    Picture picture;
    Box got;
    ASSERT_TRUE(photographBox(desktop, id, dir.path(), {0, 0, 1024, 768}, picture, got))
        << got.x << "," << got.y << " " << got.w << "x" << got.h;
    const Gradient g{picture};
    // Exact, the pattern is a whole 5-bit step (8 levels) in most blocks; the
    // board's filter leaves about the ramp's own rise over four pixels.
    const double pattern = g.pattern(0);
    if (c.smooth)
      EXPECT_LT(pattern, 3.0 * c.gain);
    else
      EXPECT_GT(pattern, 4.0 * c.gain);
    // The one-pixel white column and row: whole, at their place, with nothing of
    // them spilt into their neighbours (the ramp there is about 107). Even rows:
    // under crt, a line's lit row.
    for (int y = 20; y < 380; y += 8) {
      EXPECT_GE(g.at(600, y) , 200) << y;
      EXPECT_GE(g.at(601, y) , 200) << y;
      EXPECT_NEAR(g.at(598, y), g.at(590, y), 10) << y;
      EXPECT_NEAR(g.at(603, y), g.at(610, y), 10) << y;
    }
    for (int x = 40; x < 560; x += 13) {
      EXPECT_GE(g.at(x, 400), 250) << x;
      EXPECT_NEAR(g.at(x, 398), g.at(x, 390), 10) << x;
      EXPECT_NEAR(g.at(x, 402), g.at(x, 410), 10) << x;
    }
    // Scanlines: a lit row and a dark one, a line of two window rows each.
    for (int y = 40; y < 380; y += 34) {
      const double ratio = g.row(y + 1) / g.row(y);
      if (c.scanlines)
        EXPECT_NEAR(ratio, 0.5, 0.08) << y;
      else
        EXPECT_NEAR(ratio, 1.0, 0.05) << y;
    }
    const double level = g.row(40);
    if (c.options.empty()) exactLevel = level;
    EXPECT_NEAR(level / exactLevel, c.gain, 0.05 * c.gain);
  }
}

// --look crt in a window under twice the screen: said once, the board's picture meanwhile.
TEST(Window, CrtWithoutRoomForScanlinesSaysSoAndShowsTheBoardLook) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  Child probe;
  const unsigned long id =
      startWindowed(desktop, dir.path(), probe, QUORVANE_WINDOW_PROBE, {"--look", "crt", "--window", "800x600"}, "gradient");
  ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
  Picture picture;
  Box got;
  ASSERT_TRUE(photographBox(desktop, id, dir.path(), {0, 0, 800, 600}, picture, got))
      << got.x << "," << got.y << " " << got.w << "x" << got.h;
  const std::string err = readText(dir.path() / "child.err");
  const std::string said = "--look crt: the window has less than two rows";
  const size_t at = err.find(said);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
  // No row darker than its neighbours across the ramp.
  for (int y = 50; y < 300; y += 23) {
    double a = 0, b = 0;
    for (int x = 40; x < 400; ++x) {
      a += picture.grey(x, y);
      b += picture.grey(x, y + 1);
    }
    EXPECT_NEAR(b / a, 1.0, 0.05) << y;
  }
}

TEST(Window, ScaleAutoFitRendersAtTheWindowsSize) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  Child probe;
  const unsigned long id = startWindowed(desktop, dir.path(), probe, QUORVANE_WINDOW_PROBE,
                                      {"--scale", "auto-fit", "--window", "1024x768",
                                       "--screenshot-dir", dir.path().string()});
  ASSERT_NE(id, 0u) << readText(dir.path() / "child.err");
  // F12 saves the buffer as rendered: twice the 512 x 384 screen, three times after
  // the window grew, once in a window too small for twice, four times on the whole
  // 2048 x 1536 desktop in full screen.
  const struct {
    const char* size;  // the window's new size, or null
    const char* key;   // or a key to press
    Box picture;      // where the picture then lies in the window
    int width, height;
  } steps[] = {
      {nullptr, nullptr, {}, 1024, 768},
      {"1536 1152", nullptr, {0, 0, 1536, 1152}, 1536, 1152},
      {"900 700", nullptr, {0, 12, 900, 675}, 512, 384},
      {nullptr, "alt+Return", {}, 2048, 1536},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.width);
    if (step.size) resizeWindow(desktop, id, step.size);
    // twm offers no full screen, and the program would refuse it: the root window is made
    // to say it does, so SDL asks for it and takes the desktop's size (the frame stays as
    // twm ignores the request, so there only the rendered size is checked).
    if (step.key) {
      runShell(desktop.run("xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED "
                           "_NET_WM_STATE_FULLSCREEN"));
      runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key " +
                           step.key + " >/dev/null 2>&1"));
    }
    // The picture fills the new window before the next shot is asked for.
    Picture picture;
    Box got;
    if (step.size) {
      ASSERT_TRUE(photographBox(desktop, id, dir.path(), step.picture, picture, got))
          << got.x << "," << got.y << " " << got.w << "x" << got.h;
    }
    // The new scale takes effect at the swap after the one that saw the new size (or
    // the change to full screen), so a shot may still show a frame before it; and a
    // slow program (a sanitizer build) may answer one press twice. Each try starts
    // from an empty folder and reads the newest whole shot, until one has the size
    // the window now asks for.
    std::pair<int, int> size;
    bool saved = true;
    waitUntil([&] {
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("quorvane-", 0) == 0) fs::remove(entry.path());
      const fs::path first = dir.path() / "quorvane-0001.png";
      if (!(saved = pressUntil(desktop, id, "F12", first))) return true;
      fs::path newest = first;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("quorvane-", 0) == 0 && entry.path().extension() == ".png" &&
            name > newest.filename().string() && completePng(entry.path()))
          newest = entry.path();
      }
      size = pngSize(newest);
      return size == std::make_pair(step.width, step.height);
    });
    ASSERT_TRUE(saved) << readText(dir.path() / "child.err");
    EXPECT_EQ(size, std::make_pair(step.width, step.height));
  }
}

// The real program with its own options, stopped by SIGTERM as a desktop's logout would.
struct ProgramRun {
  int code = -1000;
  std::string err;
  std::string geometry;  // xdotool's "WxH" of the window
};

ProgramRun runWindowed(const VirtualDesktop& desktop, ScratchDir& dir,
                       std::vector<std::string> options) {
  options.insert(options.begin(), QUORVANE_BINARY);
  const pid_t pid =
      spawn(options, dir.path(), windowEnv(desktop), dir.path() / "out", dir.path() / "err");
  ProgramRun run;
  unsigned long id = 0;
  waitUntil([&] {
    id = findWindow(desktop, dir.path());
    return id != 0 || waitFor(pid, 0, false) != -1000;
  });
  if (id) {
    const fs::path out = dir.path() / "geometry";
    runShell(desktop.run("xdotool getwindowgeometry " + std::to_string(id) + " > '" +
                         out.string() + "' 2>/dev/null"));
    const std::string text = readText(out);
    const size_t at = text.find("Geometry: ");
    if (at != std::string::npos)
      run.geometry = text.substr(at + 10, text.find('\n', at) - at - 10);
  }
  kill(pid, SIGTERM);
  run.code = waitFor(pid, 60);
  run.err = readText(dir.path() / "err");
  return run;
}

TEST(Window, WindowAndDisplayOptionsAreHonoured) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  const struct {
    std::vector<std::string> options;
    const char* geometry;
    const char* warning;
  } cases[] = {
      {{"--window", "800x600", "--display", "0"}, "800x600", nullptr},
      {{}, "1024x768", nullptr},
      // A monitor that is not there: said once, and the window opens on the default one.
      {{"--display", "7", "--window", "700x500"}, "700x500", "there is no display 7"},
      // Larger than the 2048 x 1536 screen: shrunk until it fits with twm's borders of
      // 2 px, keeping 5:4, with a word.
      {{"--window", "5000x4000"}, "1915x1532",
       "--window 5000x4000 is larger than the screen (2044x1532 free inside the window's frame); "
       "opening 1915x1532"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    // Each a first run: no window place remembered from the one before.
    std::error_code ignored;
    if (const char* state = std::getenv("XDG_STATE_HOME"))
      fs::remove_all(fs::path(state) / "quorvane", ignored);
    const ProgramRun run = runWindowed(desktop, dir, c.options);
    EXPECT_EQ(run.geometry, c.geometry) << run.err;
    // An orderly end after SIGTERM (0, or 143 where the run reports the signal); in the
    // sanitizer build this also says no leak of ours was left.
    EXPECT_TRUE(run.code == 0 || run.code == 143) << run.code << "\n" << run.err;
    if (c.warning)
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err.find("no display"), std::string::npos) << run.err;
  }
}

// The notices' amber (the panel's state colour) at the window's top left.
int noticePixels(const Picture& p) {
  int count = 0;
  for (int y = 0; y < std::min(p.height, 60); ++y)
    for (int x = 0; x < std::min(p.width, 500); ++x) {
      const size_t at = (static_cast<size_t>(y) * p.width + x) * 3;
      count += std::abs(p.rgb[at] - 255) <= 3 && std::abs(p.rgb[at + 1] - 200) <= 3 &&
               std::abs(p.rgb[at + 2] - 60) <= 3;
    }
  return count;
}

// twm knows nothing of full screen: Alt+Enter is refused in words, on the terminal and on
// the window (the probe keeps its notices up, so a late photograph still finds this one),
// and the window keeps its size.
TEST(Window, FullScreenTheWindowManagerRefusesIsSaidOnScreenAndInTheTerminal) {
  if (!needsDesktop() || !onPath("twm")) GTEST_SKIP() << "needs Xvfb, xdotool, import and twm";
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("QUORVANE_PROBE_NOTICE_SECONDS=3600");
  const pid_t pid = spawn({QUORVANE_WINDOW_PROBE, "--window", "640x480"}, dir.path(), env,
                          dir.path() / "out", dir.path() / "err");
  unsigned long id = 0;
  waitUntil([&] {
    id = findWindow(desktop, dir.path());
    return id != 0 || waitFor(pid, 0, false) != -1000;
  });
  ASSERT_NE(id, 0u) << readText(dir.path() / "err");
  const fs::path out = dir.path() / "geometry";
  const auto geometry = [&] {
    runShell(desktop.run("xdotool getwindowgeometry " + std::to_string(id) + " > '" +
                         out.string() + "' 2>/dev/null"));
    const std::string text = readText(out);
    const size_t at = text.find("Geometry: ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string sizeBefore = geometry();
  Picture before;
  ASSERT_TRUE(photograph(desktop, id, dir.path(), before));
  runShell(desktop.run("xdotool key --window " + std::to_string(id) + " alt+Return"));
  std::string err;
  waitUntil([&] {
    err = readText(dir.path() / "err");
    return err.find("full screen refused") != std::string::npos;
  });
  EXPECT_NE(err.find("quorvane: full screen refused: the X window manager does not offer it"),
            std::string::npos)
      << err;
  int most = 0;
  for (int tries = 0; tries < 100 && most < noticePixels(before) + 200; ++tries) {
    Picture after;
    if (photograph(desktop, id, dir.path(), after)) most = std::max(most, noticePixels(after));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(most, noticePixels(before) + 200);
  EXPECT_EQ(geometry(), sizeBefore);
  kill(pid, SIGTERM);
  const int code = waitFor(pid, 60);
  EXPECT_TRUE(code == 0 || code == 143) << code;
}

// Whatever the program was doing, drawing and recording or paused: the
// program's own message and exit code, and only whole files.
TEST(Window, LostDisplayEndsWithTheProgramsOwnMessageAndCode) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  const std::vector<std::string> argv = {QUORVANE_BINARY, "--video", "run.y4m", "--capture", "shots",
                                         "--every", "5", "--screenshot-dir", "f12"};
  // F12 is answered while paused: once its picture is saved, the pause stands.
  for (const lost_test::LostCase& c : {lost_test::LostCase{"drawing and recording", argv, true, ""},
                                       lost_test::LostCase{"paused", argv, true, "space F12"}}) {
    std::string skip;
    ASSERT_NO_FATAL_FAILURE(lost_test::loseDisplayDuring(c, skip));
    if (!skip.empty()) GTEST_SKIP() << skip;
  }
}

// The server dying in the first moments of a window run: during the video start,
// as the window and its renderer are made, at the first frames, and through the
// start again after a restart key. Each ends the program's way (exit 3 and its
// message), or, where the server died before the program reached it, with its
// "no display" message; never a crash, never Xlib's own exit.
TEST(Window, LostDisplayInTheFirstMomentsEndsTheProgramsWay) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  enum class Moment { Started, WindowUp, FirstFrame, AfterRestartKey };
  struct Case {
    const char* what;
    const char* renderer;
    Moment moment;
  };
  const Case cases[] = {
      {"software, as it starts", "software", Moment::Started},
      {"software, once its window is up", "software", Moment::WindowUp},
      {"software, at its first frame", "software", Moment::FirstFrame},
      {"software, after the restart key", "software", Moment::AfterRestartKey},
      {"gl, as it starts", "gl", Moment::Started},
      {"gl, once its window is up", "gl", Moment::WindowUp},
      {"gl, at its first frame", "gl", Moment::FirstFrame},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    const fs::path err = dir.path() / "err";
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
    std::vector<std::string> argv = {QUORVANE_BINARY, "--renderer", c.renderer, "--window", "640x480",
                                     "--seconds", "30"};
    // The first frame is seen in the video; a recording run takes no restart key.
    if (c.moment == Moment::FirstFrame) argv.insert(argv.end(), {"--video", "run.y4m"});
    const pid_t pid = spawn(argv, dir.path(), env, dir.path() / "out", err);
    const auto running = [&] { return waitFor(pid, 0, false) == -1000; };
    unsigned long id = 0;
    if (c.moment != Moment::Started)
      waitUntil([&] { return (id = findWindow(desktop, dir.path())) != 0 || !running(); }, 60);
    if (c.moment == Moment::FirstFrame) lost_test::waitForVideoFrames(pid, dir.path() / "run.y4m", 1);
    if (c.moment == Moment::AfterRestartKey && id != 0) {
      runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key Home >/dev/null 2>&1"));
      // The old window gone: the program is in its start again.
      waitUntil([&] { return findWindow(desktop, dir.path()) != id || !running(); }, 60);
    }
    const std::string name = desktop.display();
    const lost_test::Ended ended = lost_test::endsAfter(pid, [&] { desktop.killServer(); });
    const std::string text = readText(err);
    const bool lost = ended.code == 3 && text.find("quorvane: lost the display " + name) != std::string::npos;
    const bool unreached = ended.code == 255 && text.find("no display to open a window on") != std::string::npos;
    EXPECT_TRUE(lost || unreached) << c.what << ": code " << ended.code << "\n" << text;
    // With its window up, the program had reached the server.
    if (c.moment == Moment::WindowUp || c.moment == Moment::FirstFrame) {
      EXPECT_TRUE(lost) << c.what << ": code " << ended.code << "\n" << text;
    }
    EXPECT_EQ(text.find("X connection"), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(text.find("XIO"), std::string::npos) << c.what << "\n" << text;
  }
}

// The children a process has now (its main thread's), from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::istringstream list(readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// A message box holds nothing up: SIGINT or SIGTERM while one is shown ends the
// program at once with the signal's code, and the box's own process with it.
// (SDL shows the box from a child it waits for, restarting the wait on every
// interrupt: the program sat behind the box until someone answered it.)
TEST(Window, SignalEndsTheProgramWhileItsMessageBoxIsShown) {
  if (!needsDesktop() || !onPath("xwininfo"))
    GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and xwininfo";
  struct Case {
    int signal;
    int code;
  };
  for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("QUORVANE_PROBE_BOX=1");
    const fs::path err = dir.path() / "err";
    const pid_t pid =
        spawn({QUORVANE_WINDOW_PROBE, "--window", "640x480"}, dir.path(), env, dir.path() / "out", err);
    // The box names itself in UTF-8 only, which xdotool does not read.
    const auto boxShown = [&] {
      return runShell(desktop.run("xwininfo -root -tree 2>/dev/null | grep -q '\"Quorvane probe box\"'")) == 0;
    };
    ASSERT_TRUE(waitUntil([&] { return boxShown() || waitFor(pid, 0, false) != -1000; }, 120))
        << readText(err);
    const std::vector<pid_t> box = childrenOf(pid);
    ASSERT_FALSE(box.empty()) << "no process of the box's";
    kill(pid, c.signal);
    EXPECT_EQ(waitFor(pid, 30), c.code) << strsignal(c.signal) << "\n" << readText(err);
    for (const pid_t child : box) EXPECT_NE(kill(child, 0), 0) << "the box's process " << child << " lives on";
    EXPECT_FALSE(boxShown()) << strsignal(c.signal);
    EXPECT_EQ(readText(err).find("the box was answered"), std::string::npos) << readText(err);
  }
}

// A remembered size the window system cannot make (a state file from a larger
// desktop, hand-edited, or a restart's hand-over) must not fail every start
// behind the accelerator's message: the window opens, and the run ends normally.
TEST(Window, RememberedSizeTheWindowSystemRefusesStillOpensAWindow) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  struct Case {
    const char* what;
    const char* stateFile;  // the window's remembered place ("" for none)
    const char* handoff;    // a restart's hand-over ("" for none)
  };
  const Case cases[] = {
      {"a state file beyond any window", "10 10 20000 15000 0\n", ""},
      {"a hand-over beyond any window", "", "0 0 65536 65536 0 1 0 1 0"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path(), "1280x1024x24")) GTEST_SKIP() << "could not start Xvfb";
    const fs::path state = dir.path() / "state";
    fs::create_directories(state / "quorvane");
    if (*c.stateFile) std::ofstream(state / "quorvane" / "window") << c.stateFile;
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("XDG_STATE_HOME=" + state.string());
    if (*c.handoff) env.push_back(std::string("QUORVANE_RESTART=") + c.handoff);
    const fs::path err = dir.path() / "err";
    const pid_t pid = spawn({QUORVANE_BINARY}, dir.path(), env, dir.path() / "out", err);
    unsigned long id = 0;
    waitUntil([&] { return (id = findWindow(desktop, dir.path())) != 0 || waitFor(pid, 0, false) != -1000; });
    EXPECT_NE(id, 0u) << c.what << "\n" << readText(err);
    kill(pid, SIGTERM);
    const int code = waitFor(pid, 60);
    const std::string text = readText(err);
    EXPECT_TRUE(code == 0 || code == 143) << c.what << ": code " << code << "\n" << text;
    EXPECT_EQ(text.find("Glide Init Error"), std::string::npos) << c.what << "\n" << text;
  }
}

// Another client destroying the window (a task manager's "close window", xdotool
// windowclose) ends the run in the program's own words and the lost display's
// code, for either device; never through Xlib's text and exit.
TEST(Window, WindowDestroyedByAnotherClientEndsTheRunInTheProgramsWords) {
  if (!needsDesktop()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  for (const char* renderer : {"software", "gl"}) {
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
    const fs::path err = dir.path() / "err";
    const pid_t pid = spawn({QUORVANE_BINARY, "--renderer", renderer, "--window", "640x480", "--video", "run.y4m"},
                            dir.path(), env, dir.path() / "out", err);
    ASSERT_TRUE(lost_test::waitForVideoFrames(pid, dir.path() / "run.y4m", 3))
        << renderer << "\n" << readText(err);
    const unsigned long id = findWindow(desktop, dir.path());
    ASSERT_NE(id, 0u) << renderer << "\n" << readText(err);
    runShell(desktop.run("xdotool windowclose " + std::to_string(id) + " >/dev/null 2>&1"));
    const int code = waitFor(pid, 30);
    const std::string text = readText(err);
    EXPECT_EQ(code, 3) << renderer << "\n" << text;
    EXPECT_NE(text.find("quorvane: the window was destroyed by another program"), std::string::npos)
        << renderer << "\n" << text;
    EXPECT_EQ(text.find("X Error of failed request"), std::string::npos) << renderer << "\n" << text;
  }
}

}  // namespace
