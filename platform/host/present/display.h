// Presentation (platform/host/present/): the window system and what is drawn
// in it. It owns SDL's window and display (display.cpp), the renderer and the
// GL window's read-backs, the looks applied to the picture, the key panel and
// notices drawn over it, full screen, the icon and the watcher of the display
// connection. Called by the run; it calls down into the watcher's keys
// (input/, for the window system's key events), the files (capture/, for
// read-back pixels and a lost display's last frames) and the core records.
#pragma once

#include <string>

#include "platform/host/core/options.h"
#include "platform/win32.h"

// Window system (display.cpp).
struct SDL_Window;
bool hostDisplayInit(const HostOptions& options);
void hostDisplayShutdown();
// The window system's events since the last look: the watcher's keys take
// theirs, Alt+Enter switches full screen here, the rest become events (events.h).
// Returns how often F12 was pressed.
int hostDisplayPoll();
// --list-displays: each screen's number, name, size, refresh and place on the
// desktop, one a line on standard output. Returns the exit status (255 with no display).
int hostDisplayList();
// Why no window can be shown (" (...)"), when the window system said.
std::string hostDisplayWhyUnavailable();
// The exit code of a run whose window the window system would not make (as when
// no display can be opened at all).
constexpr int kExitNoWindow = 255;
// SDL's window alone (hidden until shown). A remembered size the window system
// refuses is replaced by the default size with a warning; a window that cannot be
// made at all ends the program with its own message and kExitNoWindow.
SDL_Window* hostDisplayOpenWindow(const char* title);
void hostDisplayCloseWindow();
SDL_Window* hostDisplayWindow();
// The window is another program's (--window-id, --root, XSCREENSAVER_WINDOW);
// Wants: it will be, by these options and the environment.
bool hostDisplayForeign();
bool hostDisplayWantsForeign(const HostOptions& options);
void hostDisplayShowWindow();
void hostDisplayShowCursor(bool show);
// True when a real window can be shown (not headless, a display exists).
bool hostDisplayAvailable();
int hostDesktopCaps(int index);
// With --fullscreen records the requested desktop mode (reported by
// hostDesktopCaps from then on) and switches the window; otherwise does nothing.
long hostDisplayChangeMode(const DEVMODEA* mode);
// Forgets the desktop mode read and requested so far (tests).
void hostResetDesktopMode();
// How often the program asked for a desktop mode change since then.
int hostDesktopModeRequests();
void hostDisplayMessageBox(const char* caption, const char* text);
// The program's icon on a window (icon.cpp).
void hostDisplaySetIcon(SDL_Window* window);
// The window's place now, kept and told to the keys as a closing window's is
// (for a restart that leaves the window up).
void hostDisplayNotePlace();
