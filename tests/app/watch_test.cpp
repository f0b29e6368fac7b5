// Watching the demo through the host's keys: the whole program runs in a
// child process with a window on SDL's dummy driver and the virtual clock,
// the keys arrive as window-system events, and what it shows is compared with
// what the real program shows headless. One check runs a real window on a
// virtual X server.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/director.h"
#include "app/mainwin.h"
#include "effects/kinds.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/options.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/renderer.h"
#include "platform/host/run/run.h"
#include "tests/app/startup_objects.h"
#include "tests/platform/host/window_support.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Folder {
 public:
  Folder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("qv-watch-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Exit code of pid, or -1000 once it has run past the timeout (then it is killed).
int waitExit(pid_t pid, double timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Standard output and error go to dir/.NAME.out and .err (NAME empty: .out and .err).
pid_t spawnIn(const fs::path& dir, const std::vector<std::string>& argv,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& name = "") {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  if (chdir(dir.c_str()) != 0) _exit(127);
  const std::string log = name.empty() ? "" : "." + name;
  if (!freopen((dir / (log + ".out")).c_str(), "wb", stdout) ||
      !freopen((dir / (log + ".err")).c_str(), "wb", stderr))
    _exit(127);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The real program, headless, in dir; arguments after the program name.
int runHeadless(const fs::path& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {QUORVANE_BINARY, "--headless"});
  return waitExit(spawnIn(dir, arguments, {{"LSAN_OPTIONS", "detect_leaks=0"}}), 240);
}

// ---- The program in a child process, driven by a script of keys ----

// Not keys: what else ends a run.
constexpr SDL_Keycode kTerminate = -1;    // SIGTERM to the process
constexpr SDL_Keycode kCloseWindow = -2;  // the window manager's close

struct Press {
  long frame;  // shown frame
  int turn;    // 0: as it is shown; k: the k-th turn of the wait while paused
  SDL_Keycode key;
};

// One line per call of the watcher's test hook.
struct Sample {
  long frame;
  int turn;
  unsigned ticks;
  bool paused;
  double speed;
  float demoTime;
  long panelPixels;  // panel-coloured pixels on screen, on the turns asked for
};

// The child's script; written before the fork, read by the hook in the child.
struct Script {
  std::vector<Press> presses;
  std::vector<std::pair<long, int>> looks;  // (frame, turn) at which to read the screen back
  FILE* log = nullptr;
  long frame = 0;
  int turn = 0;
};
Script script;

// Pixels of the panel's white key text in the window's top left corner.
long countPanelPixels() {
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 16; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) window = w;
  SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
  if (!renderer) return -1;
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), width * 3))
    return -1;
  long count = 0;
  for (int y = 0; y < std::min(height, 240); ++y)
    for (int x = 0; x < std::min(width, 320); ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) count++;
    }
  return count;
}

void scriptHook(long frame, bool holding) {
  if (frame != script.frame) {
    script.frame = frame;
    script.turn = 0;
  }
  if (holding) script.turn++;
  // A script that never lets go would hang the test.
  if (script.turn > 200) _exit(4);
  long panel = 0;
  for (const auto& look : script.looks)
    if (look.first == frame && look.second == script.turn) panel = countPanelPixels();
  const WatchState state = hostKeysState();
  std::fprintf(script.log, "%ld %d %u %d %g %.6f %ld\n", frame, script.turn, GetTickCount(),
               hostClockPaused() ? 1 : 0, hostClockSpeed(), static_cast<double>(state.demoTime),
               panel);
  for (const Press& press : script.presses) {
    if (press.frame != frame || press.turn != script.turn) continue;
    if (press.key == kTerminate) {
      raise(SIGTERM);
      continue;
    }
    SDL_Event event = {};
    if (press.key == kCloseWindow) {
      event.type = SDL_WINDOWEVENT;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
      SDL_PushEvent(&event);
      continue;
    }
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = press.key;
    SDL_PushEvent(&event);
  }
}

struct Watched {
  int exitCode = -1;
  std::vector<Sample> samples;
  WatchState last;            // the watcher's state when the run ended
  long long crtSeconds = -1;  // the calendar time the run's seeding saw
  std::string err;
};

// Runs the whole program in a window on the dummy driver, in dir, on the virtual clock.
Watched runWatched(const fs::path& dir, HostOptions options, const std::vector<Press>& presses,
                   const std::vector<std::pair<long, int>>& looks = {}) {
  script = Script{presses, looks};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(".err", "wb", stderr)) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // As a fresh process has them, whatever the parent's tests did before.
    releaseStartupObjects();
    effectsResetAll();
    phaseTwoStarted = 0;
    script.log = std::fopen("samples", "w");
    if (!script.log || !hostConfigure(options)) _exit(3);
    hostClockReset(true);
    hostKeysSetTestHook(scriptHook);
    char text[] = "";
    const int result = WinMain(reinterpret_cast<HINSTANCE>(uintptr_t{0x400000}), nullptr, text, 1);
    hostShutdown();
    const WatchState state = hostKeysState();
    std::fprintf(script.log, "end %d %.6f %lld %lld\n", state.restartAsked ? 1 : 0, state.restartAt,
                 state.seed, crtTime());
    std::fclose(script.log);
    _exit(result == 0 ? 0 : 5);
  }
  Watched run;
  run.exitCode = waitExit(pid, 240);
  run.err = readAll(dir / ".err");
  std::istringstream in(readAll(dir / "samples"));
  std::string word;
  while (in >> word) {
    if (word == "end") {
      int asked = 0;
      in >> asked >> run.last.restartAt >> run.last.seed >> run.crtSeconds;
      run.last.restartAsked = asked != 0;
      break;
    }
    Sample s = {};
    s.frame = std::stol(word);
    int paused = 0;
    in >> s.turn >> s.ticks >> paused >> s.speed >> s.demoTime >> s.panelPixels;
    s.paused = paused != 0;
    run.samples.push_back(s);
  }
  return run;
}

HostOptions windowOptions(double start, long frames) {
  HostOptions options;
  options.hasSeed = true;
  options.seed = 1234;
  options.start = start;
  options.frames = frames;
  options.captureDir = "cap";
  options.screenshotDir = ".";  // F12 beside the captures, not in the user's pictures
  return options;
}

// The pixels of a PNG as 8-bit RGB, empty when it cannot be read: captures
// and screenshots are compressed differently, so only their pixels compare.
std::vector<uint8_t> pixelsOf(const fs::path& file) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

std::string frameName(long n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06ld.png", n);
  return name;
}

// Every captured frame of the watched run is the headless run's.
void expectSameFrames(const fs::path& watched, const fs::path& headless, long frames) {
  for (long n = 1; n <= frames; ++n) {
    const std::string a = readAll(watched / frameName(n)), b = readAll(headless / frameName(n));
    ASSERT_FALSE(b.empty()) << frameName(n);
    EXPECT_TRUE(a == b) << "frame " << n << " differs from the headless run's";
  }
}

const Sample* sampleAt(const Watched& run, long frame, int turn) {
  for (const Sample& s : run.samples)
    if (s.frame == frame && s.turn == turn) return &s;
  return nullptr;
}

TEST(Watch, PauseHoldsTheFrameAndTheClockAndAStepShowsExactlyTheNextFrame) {
  const struct {
    const char* label;
    double start;
    unsigned stepMinMs, stepMaxMs;  // one swap interval of demo time
  } phases[] = {{"phase one", 0.0, 16, 17}, {"phase two", 125.0, 33, 34}};
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.label);
    Folder dir;
    const long frames = 8;
    // Space shows frame 3 paused; two screenshots; a step to frame 4; Space goes on.
    const Watched run = runWatched(dir.path(), windowOptions(phase.start, frames),
                                   {{2, 0, SDLK_SPACE},
                                    {3, 1, SDLK_F12},
                                    {3, 2, SDLK_F12},
                                    {3, 3, SDLK_RIGHT},
                                    {4, 2, SDLK_SPACE}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    char start[16];
    std::snprintf(start, sizeof start, "%g", phase.start);
    ASSERT_EQ(runHeadless(dir.path(), {"--seed", "1234", "--start", start, "--frames", "8",
                                       "--capture", "ref"}),
              0);
    expectSameFrames(dir.path() / "cap", dir.path() / "ref", frames);

    // The screenshots taken apart while paused are the same, and the held frame.
    const std::vector<uint8_t> first = pixelsOf(dir.path() / "quorvane-0001.png");
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == pixelsOf(dir.path() / "quorvane-0002.png"));
    EXPECT_TRUE(first == pixelsOf(dir.path() / "cap" / frameName(3)));

    // The clock stood still through the turns of the wait.
    const Sample* shown3 = sampleAt(run, 3, 0);
    const Sample* shown4 = sampleAt(run, 4, 0);
    ASSERT_TRUE(shown3 && shown4);
    for (int turn = 1; turn <= 3; ++turn) {
      const Sample* s = sampleAt(run, 3, turn);
      ASSERT_TRUE(s) << turn;
      EXPECT_TRUE(s->paused);
      EXPECT_EQ(s->ticks, shown3->ticks);
      EXPECT_EQ(s->demoTime, shown3->demoTime);
    }
    EXPECT_FALSE(sampleAt(run, 3, 4)) << "the step did not let the demo go";
    EXPECT_TRUE(sampleAt(run, 4, 2)) << "the demo did not wait again after the step";
    EXPECT_FALSE(sampleAt(run, 5, 1)) << "Space did not resume";
    const unsigned step = shown4->ticks - shown3->ticks;
    EXPECT_GE(step, phase.stepMinMs);
    EXPECT_LE(step, phase.stepMaxMs);
  }
}

TEST(Watch, EveryWayOutEndsAPausedRun) {
  const struct {
    const char* label;
    SDL_Keycode how;
  } ways[] = {{"Escape", SDLK_ESCAPE}, {"closed window", kCloseWindow}, {"SIGTERM", kTerminate}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    Folder dir;
    HostOptions options = windowOptions(0.0, 0);
    options.captureDir.clear();
    const Watched run = runWatched(dir.path(), options, {{2, 0, SDLK_SPACE}, {3, 2, way.how}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(run.samples.empty());
    EXPECT_TRUE(sampleAt(run, 3, 2));
    EXPECT_LE(run.samples.back().frame, 4);
  }
}

TEST(Watch, FramesAtOtherSpeedsAreTheFramesAtNormalSpeed) {
  Folder dir;
  const long frames = 12;
  const Watched run = runWatched(dir.path(), windowOptions(0.0, frames),
                                 {{2, 0, SDLK_RIGHTBRACKET},
                                  {4, 0, SDLK_RIGHTBRACKET},
                                  {6, 0, SDLK_LEFTBRACKET},
                                  {6, 0, SDLK_LEFTBRACKET},
                                  {6, 0, SDLK_LEFTBRACKET},
                                  {9, 0, SDLK_BACKSPACE}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(runHeadless(dir.path(), {"--seed", "1234", "--frames", "12", "--capture", "ref"}), 0);
  expectSameFrames(dir.path() / "cap", dir.path() / "ref", frames);
  // The keys took effect between the frames they were pressed at.
  const double expected[] = {1, 1, 2, 2, 4, 4, 0.5, 0.5, 0.5, 1, 1, 1};
  for (long n = 1; n <= frames; ++n) {
    const Sample* s = sampleAt(run, n, 0);
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(s->speed, expected[n - 1]) << "frame " << n;
  }
}

TEST(Watch, PanelIsOnTheScreenButNeverInACaptureOrScreenshot) {
  Folder dir;
  const long frames = 8;
  // F1 at frame 2; paused at 5: a screenshot, the screen read back, F1 off, read again.
  // The pause's and the screenshot's notices are on the window then too, and in no file.
  const Watched run = runWatched(
      dir.path(), windowOptions(0.0, frames),
      {{2, 0, SDLK_F1}, {4, 0, SDLK_SPACE}, {5, 1, SDLK_F12}, {5, 2, SDLK_F1}, {5, 3, SDLK_SPACE}},
      {{1, 0}, {5, 2}, {5, 3}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(runHeadless(dir.path(), {"--seed", "1234", "--frames", "8", "--capture", "ref"}), 0);
  expectSameFrames(dir.path() / "cap", dir.path() / "ref", frames);
  const std::vector<uint8_t> screenshot = pixelsOf(dir.path() / "quorvane-0001.png");
  EXPECT_FALSE(screenshot.empty());
  EXPECT_TRUE(screenshot == pixelsOf(dir.path() / "ref" / frameName(5)));
  const Sample* before = sampleAt(run, 1, 0);
  const Sample* shown = sampleAt(run, 5, 2);
  const Sample* hidden = sampleAt(run, 5, 3);
  ASSERT_TRUE(before && shown && hidden);
  if (shown->panelPixels < 0) GTEST_SKIP() << "this renderer cannot be read back";
  // The panel's text is hundreds of pure white pixels; the demo's first frames have few.
  EXPECT_GT(shown->panelPixels, before->panelPixels + 500);
  EXPECT_LT(hidden->panelPixels, shown->panelPixels - 500);
}

TEST(Watch, RestartAsksForTheStartThatShowsTheSameFramesWithTheFirstRunsSeed) {
  Folder dir;
  // No --seed: the first run's seed is fixed for it and handed to the restart.
  HostOptions options;
  const Watched run = runWatched(dir.path(), options, {{30, 0, SDLK_PAGEDOWN}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Sample* pressed = sampleAt(run, 30, 0);
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(run.last.restartAsked);
  EXPECT_FALSE(sampleAt(run, 32, 0)) << "the demo ran on after the restart key";
  EXPECT_NEAR(run.last.restartAt, pressed->demoTime + 10.0, 0.0006);
  EXPECT_GT(run.last.seed, 0);
  EXPECT_EQ(run.last.seed, run.crtSeconds);

  // The restart's arguments start the program as --start and --seed by hand do.
  const std::vector<std::string> restart = hostRestartArguments(
      {"--frames", "3", "--capture", "a", "--start", "2"}, run.last.restartAt, run.last.seed);
  ASSERT_EQ(runHeadless(dir.path(), restart), 0);
  char start[32];
  std::snprintf(start, sizeof start, "%.3f", run.last.restartAt);
  ASSERT_EQ(runHeadless(dir.path(), {"--start", start, "--seed", std::to_string(run.last.seed),
                                     "--frames", "3", "--capture", "b"}),
            0);
  expectSameFrames(dir.path() / "a", dir.path() / "b", 3);

  // And that seed is the one the first run drew from.
  Folder again;
  HostOptions recorded;
  recorded.frames = 4;
  recorded.captureDir = "cap";
  const Watched first = runWatched(again.path(), recorded, {});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(runHeadless(again.path(), {"--seed", std::to_string(first.last.seed), "--frames", "4",
                                       "--capture", "ref"}),
            0);
  expectSameFrames(again.path() / "cap", again.path() / "ref", 4);
}

// ---- A real window on a virtual X server ----

// Standard output of a shell command line (the test's own tools, fixed words only).
std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

// Every wait is for what the key should bring: a screenshot saved (keys are
// handled in order, so a screenshot asked after a key shows that the key was
// taken), the screen changing or settling, the process started anew or ended.
TEST(Watch, RealWindowPausesOnSpaceShowsThePanelOnF1AndRestartsOnPageDown) {
  using window_test::waitUntil;
  if (!window_test::onPath("Xvfb") || !window_test::onPath("xdotool") ||
      !window_test::onPath("xwd"))
    GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
  Folder dir;
  window_test::VirtualDesktop x;
  if (!x.start(dir.path(), "1024x768x24")) GTEST_SKIP() << "could not start Xvfb";
  const std::string on = "DISPLAY=" + x.display() + " ";
  const pid_t pid = spawnIn(dir.path(), {QUORVANE_BINARY, "--seed", "5", "--screenshot-dir", "."},
                            {{"DISPLAY", x.display()}, {"LSAN_OPTIONS", "detect_leaks=0"}});
  // A search can fail with an X error when a window goes away under it (the
  // old one at the restart): then it is asked again.
  std::string window;
  int status = 0;
  bool reaped = false;
  const auto exited = [&] {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    return reaped;
  };
  const auto find = [&] {
    waitUntil([&] {
      if (exited()) return true;
      window = output(on + "timeout 10 xdotool search --sync --onlyvisible --pid " +
                      std::to_string(pid) + " --name Quorvane 2>/dev/null");
      window = window.substr(0, window.find('\n'));
      return !window.empty();
    });
    return !window.empty();
  };
  ASSERT_TRUE(find()) << readAll(dir.path() / ".err");
  const auto key = [&](const std::string& names) {
    std::system((on + "xdotool key --window " + window + " " + names).c_str());
  };
  const auto screen = [&] { return output(on + "xwd -root -silent"); };
  const auto saved = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%04d.png", n);
    return waitUntil([&] {
      // "screenshot saved to DIR/NAME", written once the file is whole.
      return readAll(dir.path() / ".err").find(std::string(name) + "\n") != std::string::npos;
    });
  };
  // The screen as it stays while paused: unchanged for longer than a key's notice
  // shows (1.5 s), so a notice still up, or one not yet taken off, is not taken
  // for the picture.
  const auto settled = [&] {
    std::string last = screen();
    auto since = std::chrono::steady_clock::now();
    waitUntil(
        [&] {
          std::string now = screen();
          if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since > std::chrono::seconds(3);
        },
        60, 200);
    return last;
  };
  const std::string first = screen();
  ASSERT_TRUE(waitUntil([&] { return screen() != first; })) << "the demo never drew";

  // The first screenshot only shows that Space was taken: a frame already on its
  // way may still be shown after it.
  key("space F12");
  ASSERT_TRUE(saved(1)) << readAll(dir.path() / ".err");
  const std::string paused = settled();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(screen() == paused) << "the picture moved while paused";
  key("F12");
  ASSERT_TRUE(saved(2)) << readAll(dir.path() / ".err");
  EXPECT_TRUE(waitUntil([&] { return screen() != paused; })) << "no notice of the screenshot";
  EXPECT_TRUE(settled() == paused) << "the notice stayed";
  key("F1");
  EXPECT_TRUE(waitUntil([&] { return screen() != paused; })) << "F1 showed no panel while paused";
  key("F12");
  ASSERT_TRUE(saved(3)) << readAll(dir.path() / ".err");
  const std::string before = readAll(dir.path() / "quorvane-0002.png");
  EXPECT_FALSE(before.empty());
  EXPECT_TRUE(before == readAll(dir.path() / "quorvane-0003.png"))
      << "the panel is in a screenshot";
  key("F1");
  EXPECT_TRUE(settled() == paused) << "F1 did not hide the panel";
  key("space");
  EXPECT_TRUE(waitUntil([&] { return screen() != paused; })) << "Space did not resume";

  // Page Down: the same process starts anew 10 s on, with the run's seed.
  key("Next");
  std::string arguments;
  waitUntil([&] {
    arguments = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    return arguments.find("--start") != std::string::npos;
  });
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  const size_t at = arguments.find("--start ");
  ASSERT_NE(at, std::string::npos) << arguments;
  EXPECT_GE(std::stod(arguments.substr(at + 8)), 10.0) << arguments;
  EXPECT_NE(arguments.find("--seed 5"), std::string::npos) << arguments;
  ASSERT_TRUE(find()) << "no window after the restart";
  // Escape until the process ends: one sent before the new window takes input is
  // lost, and the window found first may still have been the old one going away.
  int polls = 0;
  const bool ended = waitUntil([&] {
    if (exited()) return true;
    if (polls++ % 40 == 0 && find()) key("Escape");
    return exited();
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "Escape did not end the run";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(dir.path() / ".err");
}

}  // namespace
