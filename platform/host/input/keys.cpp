// The watcher's keys. Pausing holds the demo inside its buffer swap, because
// the demo animates per frame: a demo that kept drawing with a stopped clock
// would still move. Restarting re-executes the program with --start and
// --seed: the demo keeps its state in globals that only a fresh process gives
// back exactly as a first start has them.
#include "platform/host/capture/record.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/events.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/core/remember.h"
#include "platform/host/input/keys.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>


namespace {

constexpr double minSpeed = 1.0 / 8.0;
constexpr double maxSpeed = 8.0;
constexpr double restartStepSeconds = 10.0;

// Written by hostKeysConfigure, the key handler, the hold's calls and the demo-time hook.
struct Watch {
  WatchState state;
  bool stepAsked = false;
  bool leaving = false;  // the run is ending: never hold again
  bool dirty = false;    // the window needs the held frame shown again
  long shownFrames = 0;
  void (*testHook)(long, bool) = nullptr;
  bool hasHandoff = false;  // started by a restart, which handed this over
  RestartHandoff handoff;
  WindowPlace closedPlace;  // the window's as it closed
  int recordPresses = 0;
  int shownShots = 0;
  std::vector<RestartOption> replaced;  // the settings menu's, for its restart
  bool pausedByFocus = false;  // the pause is the lost focus's, not the watcher's
};
Watch watch;

void setPaused(bool paused) {
  watch.state.paused = paused;
  hostClockSetPaused(paused);
  hostNotice(paused ? "paused" : "playing");
  watch.dirty = true;
}

void setSpeed(double speed, bool say = true) {
  speed = std::clamp(speed, minSpeed, maxSpeed);
  watch.state.speed = speed;
  hostClockSetSpeed(speed);
  if (!say) return;
  char text[48];
  if (speed < 1.0)
    std::snprintf(text, sizeof text, "speed 1/%d%s", static_cast<int>(1.0 / speed + 0.5),
                  speed == minSpeed ? " (the slowest)" : "");
  else
    std::snprintf(text, sizeof text, "speed %d%s", static_cast<int>(speed + 0.5),
                  speed == maxSpeed ? " (the fastest)" : "");
  hostNotice(text);
  watch.dirty = true;
}

void askRestart(double at) {
  const HostOptions& options = hostOptions();
  at = std::max(0.0, std::round(at * 1000.0) / 1000.0);
  // A fresh start would write its files anew over what this run recorded.
  if (!options.captureDir.empty() || !options.videoFile.empty() || hostRecordKeySeconds() >= 0.0) {
    std::fprintf(stderr, "quorvane: no restart while recording (--capture, --video, Ctrl+F12)\n");
    hostNotice("no restart while recording");
    return;
  }
  if (options.seconds > 0.0 && at >= options.seconds) {
    std::fprintf(stderr, "quorvane: no restart at %.3f s: the run ends at --seconds %g\n", at,
                 options.seconds);
    char text[64];
    std::snprintf(text, sizeof text, "no restart: the run ends at %g s", options.seconds);
    hostNotice(text);
    return;
  }
  watch.state.restartAsked = true;
  watch.state.restartAt = at;
  watch.leaving = true;
  // The demo quits the way it does when its window closes; main starts it anew.
  hostPostEvent({HostEventKind::Close, 0, 0});
}

}  // namespace

void hostKeysConfigure(const HostOptions& options) {
  void (*const hook)(long, bool) = watch.testHook;
  watch = Watch{};
  watch.testHook = hook;
  watch.state.demoTime = static_cast<float>(options.start);
  hostNotice("");
  hostClockSetPaused(false);
  hostClockSetSpeed(1.0);
  // A restart goes on as the run it replaces was watched.
  watch.hasHandoff = !options.headless && hostTakeRestartHandoff(watch.handoff);
  if (watch.hasHandoff) {
    watch.state.overlay = watch.handoff.overlay;
    setSpeed(watch.handoff.speed, false);
    if (watch.handoff.paused) {
      watch.state.paused = true;
      hostClockSetPaused(true);
    }
  }
  // Said at once, before the seek there has shown anything: the window is black meanwhile.
  if (!options.headless && (watch.hasHandoff || options.start > 0.0))
    hostNotice("starting at " + hostTimeText(options.start) +
               (watch.state.paused ? " (paused)" : ""));
  // A newcomer learns where the keys are; a restart is no first run.
  if (!options.headless && !watch.hasHandoff && hostFirstRun()) hostNoticeFor("F1: keys", 5.0);
  if (options.hasSeed) {
    watch.state.seed = options.seed;
  } else if (!options.headless) {
    // Both seedings of the run then draw from this one time, as with --seed.
    watch.state.seed = crtTime();
    crtSetFixedTime(watch.state.seed);
  }
}

bool hostKeysPress(WatchKey key, bool repeat) {
  if (key == WatchKey::Quit) {
    watch.leaving = true;
    return false;
  }
  // Modifiers are not looked at (but F12's, in keys_sdl.cpp): none of these keys means anything else with one.
  watch.dirty = true;
  switch (key) {
    case WatchKey::Pause:
      watch.pausedByFocus = false;
      if (!repeat) setPaused(!watch.state.paused);
      return true;
    case WatchKey::Step:
      // Held down, the step repeats.
      if (!watch.state.paused) return false;
      watch.stepAsked = true;
      return true;
    case WatchKey::Slower:
      if (!repeat) setSpeed(watch.state.speed / 2.0);
      return true;
    case WatchKey::Faster:
      if (!repeat) setSpeed(watch.state.speed * 2.0);
      return true;
    case WatchKey::NormalSpeed:
      setSpeed(1.0);
      return true;
    case WatchKey::Back:
    case WatchKey::Forward:
    case WatchKey::Home:
      if (!repeat && !watch.state.restartAsked) {
        const double now = watch.state.demoTime;
        askRestart(key == WatchKey::Home   ? 0.0
                   : key == WatchKey::Back ? now - restartStepSeconds
                                           : now + restartStepSeconds);
      }
      return true;
    case WatchKey::Panel:
      if (!repeat) watch.state.overlay = !watch.state.overlay;
      return true;
    case WatchKey::Record:
      if (!repeat) ++watch.recordPresses;
      return true;
    case WatchKey::ShotAsShown:
      if (!repeat) ++watch.shownShots;
      return true;
    default:
      return false;
  }
}

void hostKeysRedrawWanted() { watch.dirty = true; }

int hostKeysTakeRecordPresses() { return std::exchange(watch.recordPresses, 0); }
int hostKeysTakeShownShots() { return std::exchange(watch.shownShots, 0); }

void hostKeysShown(const GlideFrame& frame) {
  watch.state.width = frame.width;
  watch.state.height = frame.height;
  const long shown = ++watch.shownFrames;
  if (watch.testHook) watch.testHook(shown, false);
  watch.dirty = false;
}

bool hostKeysHolding() { return watch.state.paused && !watch.leaving && !watch.stepAsked; }

void hostKeysWaitTurn() {
  if (watch.testHook)
    watch.testHook(watch.shownFrames, true);
  else
    hostKeysWaitForEvents();
}

void hostKeysLeave() { watch.leaving = true; }

bool hostKeysTakeRedraw() {
  // A notice that ran out while paused is taken off the held frame.
  const bool dirty = watch.dirty || hostNoticeChanged();
  watch.dirty = false;
  return dirty;
}

void hostKeysReleased(int interval) {
  if (!watch.stepAsked) return;
  watch.stepAsked = false;
  // One frame at the pacing of the swap being held: 1/60 s, or 2/60 s in phase two.
  if (watch.state.paused && !watch.leaving) hostClockStep(interval > 0 ? interval : 1);
}

void hostKeysDemoTime(float elapsed) { watch.state.demoTime = elapsed; }

void hostKeysRestartAt(double at) {
  if (!watch.state.restartAsked) askRestart(at);
}

WatchState hostKeysState() { return watch.state; }

void hostKeysNoteWindowPlace(const WindowPlace& place) { watch.closedPlace = place; }

const RestartHandoff* hostKeysHandoff() { return watch.hasHandoff ? &watch.handoff : nullptr; }

RestartHandoff hostKeysRestartHandoff() {
  RestartHandoff handoff;
  handoff.place = watch.closedPlace;
  handoff.overlay = watch.state.overlay;
  handoff.speed = watch.state.speed;
  handoff.paused = watch.state.paused;
  return handoff;
}

void hostKeysSetTestHook(void (*hook)(long, bool)) { watch.testHook = hook; }

std::vector<std::string> hostRestartArguments(const std::vector<std::string>& arguments,
                                              double start, long long seed,
                                              const std::vector<RestartOption>& replaced) {
  std::vector<std::string> dropped = {"start", "seed"};
  for (const RestartOption& option : replaced) dropped.push_back(option.first);
  const auto named = [&](const std::string& word, bool withValue) {
    for (const std::string& name : dropped)
      if (withValue ? word.rfind("--" + name + "=", 0) == 0 : word == "--" + name) return true;
    return false;
  };
  std::vector<std::string> result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (named(arguments[i], true)) continue;
    if (named(arguments[i], false)) {
      // The value, unless it was left out (the parser never takes an option for one).
      if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) ++i;
      continue;
    }
    result.push_back(arguments[i]);
  }
  for (const RestartOption& option : replaced)
    if (!option.second.empty()) result.insert(result.end(), {"--" + option.first, option.second});
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", start);
  result.insert(result.end(), {"--start", text, "--seed", std::to_string(seed)});
  return result;
}

void hostKeysRestartHere(const std::vector<RestartOption>& replaced) {
  if (watch.state.restartAsked) return;
  watch.replaced = replaced;
  askRestart(watch.state.demoTime);
}

void hostKeysSetSpeed(double speed) {
  setSpeed(speed);
  watch.dirty = true;
}

void hostKeysFocus(bool focused) {
  if (!hostOptions().pauseOnFocusLoss || watch.leaving) return;
  if (!focused && !watch.state.paused) {
    watch.pausedByFocus = true;
    setPaused(true);
  } else if (focused && watch.pausedByFocus) {
    watch.pausedByFocus = false;
    if (watch.state.paused) setPaused(false);
  }
}

void hostKeysRestartIfAsked(char** argv) {
  if (!watch.state.restartAsked || !argv || !argv[0]) return;
  watch.state.restartAsked = false;
  std::vector<std::string> original;
  for (char** a = argv + 1; *a; ++a) original.emplace_back(*a);
  const long long seed = watch.state.seed >= 0 ? watch.state.seed : crtTime();
  const std::vector<std::string> words =
      hostRestartArguments(original, watch.state.restartAt, seed, watch.replaced);
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (const std::string& word : words) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  hostSetRestartHandoff(hostKeysRestartHandoff());
  std::fflush(nullptr);
  // The running binary itself, wherever argv[0] pointed; never through a shell. By its
  // resolved path: the kernel names a process after the file it was started from, and
  // pgrep, killall and task managers look for "quorvane", not "exe".
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    execv(path, args.data());
  }
  // Moved or deleted since it started: the open image itself, under the link's name.
  execv("/proc/self/exe", args.data());
  std::fprintf(stderr, "quorvane: cannot restart: %s\n", std::strerror(errno));
}
