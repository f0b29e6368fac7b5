// The key panel names the speed keys as the user's keyboard layout shows them:
// SDL started on a virtual X server switched to a German layout, in a child
// process so that its video start stays out of the other tests.
#include <SDL.h>

#include "platform/host/input/keys.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

// The names under `layout` ("" when SDL would not start), through a pipe from a child.
std::string speedKeyNames(const VirtualDesktop& desktop, const char* layout) {
  if (runShell(desktop.run(std::string("setxkbmap ") + layout)) != 0) return "";
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("DISPLAY", desktop.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
    const std::string names = hostKeysSpeedKeyNames();
    const ssize_t written = write(fds[1], names.data(), names.size());
    _exit(written == static_cast<ssize_t>(names.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string names;
  char buffer[64];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) names.append(buffer, n);
  close(fds[0]);
  return waitFor(child, 60) == 0 ? names : "";
}

TEST(Window, SpeedKeysAreNamedAsTheKeyboardLayoutShowsThem) {
  if (!onPath("Xvfb") || !onPath("setxkbmap")) GTEST_SKIP() << "needs Xvfb and setxkbmap";
  const fs::path dir = fs::temp_directory_path() / ("qv-layout-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    VirtualDesktop desktop;
    if (!desktop.start(dir, "640x480x24", Manager::Bare)) GTEST_SKIP() << "could not start Xvfb";
    EXPECT_EQ(speedKeyNames(desktop, "us"), "[  ]");
    EXPECT_EQ(speedKeyNames(desktop, "de"), "Ue  +");
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
