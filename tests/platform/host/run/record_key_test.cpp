// The record key and the screenshot as shown, in a real window: the program under a virtual
// X server with a window manager, keyed by xdotool as a user would; the videos read back by
// ffprobe, the screenshots by libpng.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/host/scratch_dir.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

bool haveTools() {
  return onPath("Xvfb") && onPath("xdotool") && onPath("ffprobe");
}

// A window of the program, with its home (and so its videos folder) in dir.
struct Program {
  pid_t pid = -1;
  unsigned long window = 0;
};

Program startProgram(const VirtualDesktop& desktop, const fs::path& dir,
                 std::vector<std::string> options) {
  options.insert(options.begin(),
                 {QUORVANE_BINARY, "--seed", "5", "--screenshot-dir", dir.string()});
  std::vector<std::string> env = windowEnv(desktop);
  env.push_back("HOME=" + dir.string());
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_STATE_HOME=" + (dir / "state").string());
  Program run;
  run.pid = spawn(options, dir, env, dir / "out", dir / "err");
  waitUntil([&] {
    run.window = findWindow(desktop, dir);
    return run.window != 0 || waitFor(run.pid, 0, false) != -1000;
  });
  return run;
}

void focusAndKey(const VirtualDesktop& desktop, unsigned long window, const std::string& name) {
  runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(window) + " key " + name +
                       " >/dev/null 2>&1"));
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Presses the key until the program's standard error says `what` once more (a key sent while
// the window manager still places the window can be lost).
bool pressUntilSaid(const VirtualDesktop& desktop, const Program& run, const fs::path& dir,
                    const std::string& name, const std::string& what) {
  const size_t before = occurrences(readText(dir / "err"), what);
  int polls = 0;
  return waitUntil([&] {
    if (polls++ % 40 == 0) focusAndKey(desktop, run.window, name);
    return occurrences(readText(dir / "err"), what) > before ||
           waitFor(run.pid, 0, false) != -1000;
  }) && occurrences(readText(dir / "err"), what) > before;
}

std::map<std::string, std::string> probe(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
      file.string() + "' 2>&1";
  std::map<std::string, std::string> facts;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return facts;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t equals = text.find('=');
    if (equals != std::string::npos) facts[text.substr(0, equals)] = text.substr(equals + 1);
  }
  pclose(pipe);
  return facts;
}

long frameCount(const fs::path& file) {
  const std::string count = probe(file)["nb_read_frames"];
  return count.empty() || count == "N/A" ? -1 : std::atol(count.c_str());
}

TEST(RecordKey, RealWindowCtrlF12RecordsAVideoThatPlaysAlsoAfterAKill) {
  if (!haveTools()) GTEST_SKIP() << "needs Xvfb, xdotool and ffprobe";
  const fs::path first = "Videos/Quorvane/quorvane-0001.mkv";
  const fs::path second = "Videos/Quorvane/quorvane-0002.mkv";
  {
    SCOPED_TRACE("stopped by the second press");
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    const Program run = startProgram(desktop, dir.path(), {"--window", "800x600"});
    ASSERT_NE(run.window, 0u) << readText(dir.path() / "err");
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), "ctrl+F12", "recording to "))
        << readText(dir.path() / "err");
    // A restart would start the file anew: refused while it records.
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), "Next", "no restart while recording"));
    // Some seconds of it, by the file's own growth (a cluster each half second).
    EXPECT_TRUE(waitUntil([&] {
      std::error_code error;
      return fs::file_size(dir.path() / first, error) > 200000 && !error;
    }));
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), "ctrl+F12", "recording saved to "));
    auto facts = probe(dir.path() / first);
    EXPECT_EQ(facts["codec_name"], "h264");
    EXPECT_EQ(facts["width"], "640");
    EXPECT_EQ(facts["height"], "480");
    EXPECT_GT(std::atol(facts["nb_read_frames"].c_str()), 30);
    // The third press starts the next file.
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), "ctrl+F12", "recording to "));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dir.path() / second); }));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(waitFor(run.pid, 60), 143);
    // Ended by the run's end: finished all the same.
    EXPECT_NE(readText(dir.path() / "err").find("recording saved to " +
                                                (dir.path() / second).string()),
              std::string::npos)
        << readText(dir.path() / "err");
    EXPECT_GT(frameCount(dir.path() / second), 0);
  }
  {
    SCOPED_TRACE("killed while it records");
    ScratchDir dir;
    VirtualDesktop desktop;
    if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    const Program run = startProgram(desktop, dir.path(), {"--window", "800x600"});
    ASSERT_NE(run.window, 0u) << readText(dir.path() / "err");
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), "ctrl+F12", "recording to "));
    EXPECT_TRUE(waitUntil([&] {
      std::error_code error;
      return fs::file_size(dir.path() / first, error) > 200000 && !error;
    }));
    kill(run.pid, SIGKILL);
    waitFor(run.pid, 60);
    EXPECT_GT(frameCount(dir.path() / first), 30);
  }
}

// How much more often rows of one parity are dimmer than both rows around them than rows
// of the other, as a share of the rows: a CRT's scanlines at two rows a line make it about
// a half (every other row a gap), a picture without them nearly none.
double scanlineRows(const Picture& picture) {
  const auto rowLight = [&](int y) {
    long sum = 0;
    for (int x = 0; x < picture.width; ++x) sum += picture.grey(x, y);
    return sum;
  };
  int dim[2] = {0, 0}, lit = 0;
  for (int y = 1; y + 1 < picture.height; ++y) {
    const long here = rowLight(y);
    if (here == 0) continue;
    ++lit;
    if (here < rowLight(y - 1) && here < rowLight(y + 1)) ++dim[y % 2];
  }
  return lit ? std::abs(dim[0] - dim[1]) / static_cast<double>(lit) : 0.0;
}

TEST(ShownScreenshot, RealWindowShiftF12HasTheLookAtTheWindowsSize) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* key;
    int width, height;  // the saved picture's
    int scanlines;      // 1 the CRT's, 0 none, -1 not looked at (the frame's own dither
                        // alternates by row)
  } cases[] = {
      {"F12: as rendered", {"--look", "crt"}, "F12", 512, 384, -1},
      {"Shift+F12: as shown", {"--look", "crt"}, "shift+F12", 1024, 768, 1},
      {"F12 with --screenshot-look", {"--look", "crt", "--screenshot-look"}, "F12", 1024, 768,
       1},
      {"Shift+F12, exact look", {}, "shift+F12", 1024, 768, 0},
  };
  ScratchDir dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--window", "1024x768", "--start", "10"});
    const Program run = startProgram(desktop, dir.path(), options);
    ASSERT_NE(run.window, 0u) << readText(dir.path() / "err");
    ASSERT_TRUE(pressUntilSaid(desktop, run, dir.path(), c.key, "screenshot saved to "))
        << readText(dir.path() / "err");
    const fs::path shot = dir.path() / "quorvane-0001.png";
    Picture picture;
    ASSERT_TRUE(readPicture(shot, picture));
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    const double share = scanlineRows(picture);
    if (c.scanlines == 1) {
      EXPECT_GT(share, 0.4);
    } else if (c.scanlines == 0) {
      EXPECT_LT(share, 0.1);
    }
    kill(run.pid, SIGTERM);
    waitFor(run.pid, 60);
    fs::remove(shot);
  }
}

}  // namespace
