// The watcher's keys (platform/host/input/): pause, frame step, speed,
// restarts and the panel's state, whatever window system the keys come from.
// Called by presentation (the window system's events) and by the run (the
// hold in the swap, the restart after the run); it calls only the core
// records (clock, notices, events, the hand-over) and never draws: the panel
// is presentation's, which reads the state kept here.
//
// The watcher's keys in a window: pause, frame step, playback speed, restart
// at a time and the key panel (F1). Host only: the demo sees none of it, only
// a tick count that stands still or runs faster or slower.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/glide/device.h"
#include "platform/host/core/options.h"
#include "platform/host/core/remember.h"

// The window system's event, for the SDL side only (keys_sdl.cpp).
union SDL_Event;

// A run's watcher state from its options. In a window without --seed it fixes
// the calendar time the demo seeds from, so that a restart repeats the run.
void hostKeysConfigure(const HostOptions& options);
// Takes the watcher's keys from the window system's events; true for an
// event that was one of them and must go no further.
bool hostKeysEvent(const SDL_Event& event);
// The slower and faster keys' names as the user's keyboard layout shows them
// ("[  ]" on a US one), in ASCII for the panel's font.
std::string hostKeysSpeedKeyNames();
// A key's name (UTF-8) in ASCII: accented Latin letters without their accent.
std::string hostKeysAsciiName(const char* utf8);
// The watcher's keys, whatever window system they come from.
enum class WatchKey {
  Quit,         // Escape: goes on to the demo, which ends the run
  Pause,        // Space, P
  Step,         // Right, . (while paused)
  Slower,       // [ and keypad -, by their place on the keyboard
  Faster,       // ] and keypad +
  NormalSpeed,  // Backspace
  Back,         // Page Up: restart 10 s back
  Forward,      // Page Down: restart 10 s on
  Home,         // restart at 0 s
  Panel,        // F1
  Record,       // Ctrl+F12: start or stop the record key's video
  ShotAsShown,  // Shift+F12: a screenshot of the window's picture
};
// The record key's and Shift+F12's presses since the last look (the screen acts on them).
int hostKeysTakeRecordPresses();
int hostKeysTakeShownShots();
// One press of a watcher's key (repeat: held down); true when it must go no further.
bool hostKeysPress(WatchKey key, bool repeat);
// The window needs the held frame shown again (exposed, resized).
void hostKeysRedrawWanted();
// The hold in the swap while paused, asked by the screen (screen.cpp) after
// each shown frame: Shown notes the frame; while Holding, the screen answers
// events between WaitTurn's waits and redraws when TakeRedraw says the window
// needs the held frame again; Released then lets a frame step through.
void hostKeysShown(const GlideFrame& frame);
bool hostKeysHolding();
void hostKeysWaitTurn();
// WaitTurn's wait outside tests: the window system's next event, or a
// retrace's time when none comes (keys_sdl.cpp; the browser host has its own).
void hostKeysWaitForEvents();
bool hostKeysTakeRedraw();
void hostKeysReleased(int interval);
// The run is ending (an interrupt): hold no more.
void hostKeysLeave();
// The demo clock, once a frame.
void hostKeysDemoTime(float elapsed);
// A restart at this demo time, as the restart keys ask for one (--loop).
void hostKeysRestartAt(double at);
// After the run: when a restart was asked for, replaces the process with the
// program started at the new time; returns only when that failed.
void hostKeysRestartIfAsked(char** argv);
// Options a restart gives the new program instead of the run's own: name
// without dashes and value ("": the option left out, its default).
using RestartOption = std::pair<std::string, std::string>;
// The arguments of a restart: these without their --start and --seed (and the
// replaced options, in either form), then the replaced ones, then both.
std::vector<std::string> hostRestartArguments(const std::vector<std::string>& arguments,
                                              double start, long long seed,
                                              const std::vector<RestartOption>& replaced = {});
// A restart at the demo time now with those options replaced (the settings menu).
void hostKeysRestartHere(const std::vector<RestartOption>& replaced);
// The speed, as the speed keys set it (clamped, said in a notice).
void hostKeysSetSpeed(double speed);
// The window got or lost the focus: with --pause-on-focus-loss, a pause that ends
// when it comes back (unless the watcher paused it too).
void hostKeysFocus(bool focused);

// The handoff this run was started with, if it was (hostKeysConfigure takes it).
const RestartHandoff* hostKeysHandoff();
// The window's place as it closed (the window system tells it).
void hostKeysNoteWindowPlace(const WindowPlace& place);
// What a restart now would hand over: the window as it closed, the panel, speed and pause.
RestartHandoff hostKeysRestartHandoff();

struct WatchState {
  bool paused = false;
  double speed = 1.0;
  float demoTime = 0.0f;
  int width = 0, height = 0;  // the last shown buffer (internal resolution)
  bool overlay = false;
  bool restartAsked = false;
  double restartAt = 0.0;
  long long seed = -1;  // the calendar time the run seeds from
};
WatchState hostKeysState();
// Tests: called after each shown frame (holding false) and once for each
// turn of the wait while paused (holding true), in place of the wait.
void hostKeysSetTestHook(void (*hook)(long shownFrame, bool holding));
