// What outlives a run: the window's place in the state folder, and what a
// restart hands to the program it starts.
#pragma once

#include <string>

// A window's size and place (the windowed ones, also while in full screen).
// True for the first window run of this user: the state folder did not exist
// yet (it does from now on).
bool hostFirstRun();

struct WindowPlace {
  bool known = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool fullscreen = false;  // Alt+Enter's full screen, not --fullscreen's mode switch

  bool operator==(const WindowPlace&) const = default;
};

// What a remembered or handed-over place may hold, so that sums of its numbers
// (a centre, a far edge) stay far inside an int: a size a window can have and
// a position X11 can express.
constexpr int kPlaceMinWidth = 160, kPlaceMinHeight = 120, kPlaceMaxSide = 16384;
constexpr int kPlaceMaxCoordinate = 32767;
// Whether a known place is within those bounds (an unknown one always is).
bool hostPlaceInBounds(const WindowPlace& place);

// The window's place of the last run: $XDG_STATE_HOME/quorvane/window (default
// ~/.local/state/quorvane/window); not known when there is none, or when what
// is there is not a place (with a warning on standard error).
WindowPlace hostRememberedPlace();
// Whether that last look found something there that is no place (the run that
// closes puts a sound one in its stead).
bool hostRememberedPlaceRefused();
// The state file's text read as a place; not known with a one-line warning
// when it holds no place within bounds.
WindowPlace hostReadPlace(const std::string& text, std::string& warning);
// Keeps it for the next run (a warning when it cannot).
void hostRememberPlace(const WindowPlace& place);

// What a restart hands to the program it starts, beyond --start and --seed.
struct RestartHandoff {
  WindowPlace place;
  bool overlay = false;
  double speed = 1.0;
  bool paused = false;

  bool operator==(const RestartHandoff&) const = default;
};
// The speeds a run may have: [ and ] halve and double between these.
constexpr double kHandoffMinSpeed = 0.125, kHandoffMaxSpeed = 8.0;
std::string hostRestartHandoff(const RestartHandoff& handoff);
// False when the text is not a handoff. A place out of bounds is dropped (the
// rest still taken) with a warning in `warning`.
bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff);
bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff,
                             std::string& warning);
// Through the environment of the restarted program, which takes it once.
void hostSetRestartHandoff(const RestartHandoff& handoff);
bool hostTakeRestartHandoff(RestartHandoff& handoff);
// A restart that keeps the old window up until the new one shows: the write end
// of the pipe the old window's holder waits on (-1: none; the variable goes).
void hostSetRestartReady(int fd);
// The descriptor this run must signal once its window shows (-1: none), taken once.
int hostTakeRestartReady();
