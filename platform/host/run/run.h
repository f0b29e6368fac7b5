// The run (platform/host/run/): the top room of the host. It owns the process
// (options applied, outputs opened and closed, WinMain's start and end), the
// message queue the demo's window procedure reads, the screen that takes each
// shown frame from the device's swap and hands it on (to the window, to the
// files, to the watcher's pause), and the seek to --start. It calls down into
// every other room: presentation (present/), the watcher's keys (input/), the
// files (capture/) and the shared records (core/); none of them calls it.
#pragma once

#include <string>

#include "platform/host/core/events.h"
#include "platform/host/core/options.h"
#include "platform/win32.h"

// Process (system.cpp): applies the options (the clock, the back end, the
// outputs). Called once by main before WinMain; tests may call it again. False
// (with a message on standard error) when an output cannot be prepared.
bool hostConfigure(const HostOptions& options);
// Closes the outputs and the window system; main calls it after WinMain.
// Returns false when an output failed during the run.
bool hostShutdown();

// Message queue (window.cpp).
void hostPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The window the host's events are addressed to (the last one created).
HWND hostMainWindow();
// Forgets every window, class, message and event (tests).
void hostResetWindows();

// The screen (screen.cpp): the Glide device's host callbacks, each shown
// buffer from swap to window and files, the pause held in the swap, F12.
// Forgets the frames shown and the pacing (a new run).
void hostScreenReset();
// Frames presented in the window this run (none while it is minimised or hidden).
long hostScreenPresented();
void hostInstallGlideHost();
// The demo's window: SDL's, drawn into by the GL device or SDL's renderer.
bool hostScreenOpenWindow(const char* title);
void hostScreenCloseWindow();
// Hands the last read-backs to the files and closes the window.
void hostScreenShutdown();
// One look at the window system's events (and F12's read-back); what they ask
// of the run goes into events.h.
void hostPumpEvents();

// Seek to --start (seek.cpp): the demo's frames run from 0 with the device quiet
// on the retrace count until its clock reaches the start. Begun by hostConfigure
// (nothing to do at 0 or with --seek clock).
void hostSeekBegin(const HostOptions& options);
bool hostSeeking();
// Quiet swaps made by the seek so far.
long hostSeekSwaps();
// Where it goes, and how far it is there (0 to 1; 1 once it has ended).
double hostSeekTarget();
double hostSeekDone();
// The demo clock of each frame: true while it belongs to the seek (the host
// then looks no further at it).
bool hostSeekDemoTime(float elapsed);
// Each swap: true when it belongs to the seek (it moves the retrace count and
// is not shown); the last one ends the seek.
bool hostSeekSwap(int interval);

// A restart that keeps a window on the screen (restart.cpp). Begin notes the
// program's arguments and the pipe a restart that started this run waits on.
void hostRestartBegin(char** argv);
// When a restart was asked for and a window is shown: hands the window to a
// holder and replaces the process; returns (false) when it cannot, and the run
// then ends the way it did before, to be restarted by main.
bool hostRestartInPlace();
// After a present: once this run's window shows a picture, the old window may go.
void hostRestartShown();
