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
};
// The window's place of the last run: $XDG_STATE_HOME/quorvane/window (default
// ~/.local/state/quorvane/window); not known when there is none.
WindowPlace hostRememberedPlace();
// Keeps it for the next run (a warning when it cannot).
void hostRememberPlace(const WindowPlace& place);

// What a restart hands to the program it starts, beyond --start and --seed.
struct RestartHandoff {
  WindowPlace place;
  bool overlay = false;
  double speed = 1.0;
  bool paused = false;
};
std::string hostRestartHandoff(const RestartHandoff& handoff);
bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff);
// Through the environment of the restarted program, which takes it once.
void hostSetRestartHandoff(const RestartHandoff& handoff);
bool hostTakeRestartHandoff(RestartHandoff& handoff);
// A restart that keeps the old window up until the new one shows: the write end
// of the pipe the old window's holder waits on (-1: none; the variable goes).
void hostSetRestartReady(int fd);
// The descriptor this run must signal once its window shows (-1: none), taken once.
int hostTakeRestartReady();
