// The settings menu in a real window: Tab opens it, the arrows change the look
// and the photograph shows the crt's scanlines; "save" writes the look into the
// settings file, which keeps the user's comment and line and parses back.
#include <sys/types.h>

#include "platform/host/core/options.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

// Of the row pairs a 2 x enlargement draws from one line, in the picture's lower right
// (clear of the menu): the share that differ, which the crt's scanlines make most.
double scanlineShare(const Picture& picture) {
  long pairs = 0, differ = 0;
  for (int y = picture.height / 2; y + 1 < picture.height - 40; y += 2)
    for (int x = picture.width / 2; x < picture.width - 40; ++x) {
      pairs++;
      if (std::abs(picture.grey(x, y) - picture.grey(x, y + 1)) > 6) differ++;
    }
  return pairs ? static_cast<double>(differ) / pairs : 0.0;
}

TEST(Window, SettingsMenuChangesTheLookAtOnceAndSavesItKeepingTheUsersLines) {
  if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("import"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
  const fs::path dir = fs::temp_directory_path() / ("qv-menu-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config/quorvane");
  const fs::path settings = dir / "config/quorvane/quorvane.conf";
  std::ofstream(settings) << "# my own words\nfilter = nearest\n";
  {
    VirtualDesktop desktop;
    if (!desktop.start(dir)) GTEST_SKIP() << "could not start Xvfb";
    std::vector<std::string> env = windowEnv(desktop);
    env.push_back("XDG_STATE_HOME=" + (dir / "state").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    // The 512 x 384 screen at twice its size: room for the crt's two rows a line.
    const pid_t pid = spawn({QUORVANE_BINARY, "--seed", "5", "--start", "30", "--window", "1024x768"},
                            dir, env, dir / "out", dir / "err");
    unsigned long window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = findWindow(desktop, dir)) != 0 || waitFor(pid, 0, false) != -1000; }))
        << readText(dir / "err");
    ASSERT_NE(window, 0u) << readText(dir / "err");
    Picture picture;
    // The demo's picture first (the seek ends in black), in the exact look.
    ASSERT_TRUE(waitUntil([&] {
      return photograph(desktop, window, dir, picture) && picture.grey(picture.width * 3 / 4, picture.height * 3 / 4) > 8;
    }));
    const double before = scanlineShare(picture);
    EXPECT_LT(before, 0.1);
    // Tab, then exact to board to crt on the first row; Tab again for the menu to go.
    for (const char* name : {"Tab", "Right", "Right"}) key(desktop, window, name);
    double after = 0.0;
    EXPECT_TRUE(waitUntil([&] {
      return photograph(desktop, window, dir, picture) && (after = scanlineShare(picture)) > 0.4;
    }, 120)) << "before " << before << ", after " << after;
    // Up twice from the first row: the save, at the end; Enter chooses it.
    for (const char* name : {"Up", "Up", "Return"}) key(desktop, window, name);
    EXPECT_TRUE(waitUntil([&] { return readText(settings).find("look = crt") != std::string::npos; }, 60))
        << readText(settings) << readText(dir / "err");
    for (const char* name : {"Tab", "Escape"}) key(desktop, window, name);
    EXPECT_TRUE(waitUntil([&] {
      if (waitFor(pid, 0, false) != -1000) return true;
      key(desktop, window, "Escape");
      return false;
    }, 120, 500));
  }
  EXPECT_EQ(readText(settings), "# my own words\nfilter = nearest\nlook = crt\n");
  const ParseResult parsed = parseHostOptions({"--config", settings.string()});
  ASSERT_EQ(parsed.status, ParseStatus::Run) << parsed.error;
  EXPECT_EQ(parsed.options.look, "crt");
  EXPECT_EQ(parsed.options.filter, "nearest");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
