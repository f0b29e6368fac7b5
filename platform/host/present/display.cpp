// The window system through SDL: its start and end, the demo's window, full
// screen and the desktop's modes, the cursor, message boxes, and its events,
// which become the watcher's keys (keys.h) and the run's events (events.h).
// What is drawn into the window is screen.cpp's.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/core/events.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/core/present.h"
#include "platform/host/core/remember.h"
#include "platform/host/core/signals.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/display.h"
#include "platform/host/present/fullscreen.h"
#include "platform/host/present/lost.h"
#include "platform/host/present/renderer.h"

#ifdef QUORVANE_HAVE_WAYLAND
#include <wayland-client.h>
#endif

namespace {

// Written by hostDisplayInit, the window calls and the event turn.
struct Display {
  bool videoInitialised = false;  // SDL's video subsystem is up
  bool available = false;         // a real window can be shown
  std::string whyUnavailable;     // the window system's reason, when it had one
  SDL_Window* window = nullptr;
  bool fullscreen = false;
  bool userFullscreen = false;   // Alt+Enter's (or a remembered) full screen, not the mode switch's
  bool startFullscreen = false;  // to be entered when the window is first shown
  bool placeAsked = false;       // a kept place, put again once the window is shown
  int askedX = 0, askedY = 0;
  WindowPlace windowed;          // the window's place out of full screen
};
Display display;

bool hasDisplayEnvironment() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

#ifdef QUORVANE_HAVE_WAYLAND
// SDL's Wayland driver crashes in its video start on a compositor with no seat
// (weston's headless back end, a kiosk without input): the compositor's globals
// are read first, on a connection of the program's own. True when it offers one,
// or when it cannot be asked (SDL's start then says why it failed).
bool waylandOffersSeat() {
  wl_display* connection = wl_display_connect(nullptr);
  if (!connection) return true;
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(connection);
  const wl_registry_listener listener = {
      [](void* data, wl_registry*, uint32_t, const char* name, uint32_t) {
        if (std::strcmp(name, "wl_seat") == 0) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, uint32_t) {}};
  const bool asked = registry && wl_registry_add_listener(registry, &listener, &seat) == 0 &&
                     wl_display_roundtrip(connection) >= 0;
  if (registry) wl_registry_destroy(registry);
  wl_display_disconnect(connection);
  return seat || !asked;
}
#endif

// Where SDL would start on Wayland: asked for by name, or (X11 being its first
// choice) with no X display to start on.
bool waylandWouldStart() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return std::strncmp(asked, "wayland", 7) == 0;
  const char* x = std::getenv("DISPLAY");
  return !(x && *x);
}

// False with the reason when SDL's start must not be tried; may turn SDL to X11 instead.
bool videoStartSafe(std::string& why) {
#ifdef QUORVANE_HAVE_WAYLAND
  if (!waylandWouldStart() || waylandOffersSeat()) return true;
  const char* x = std::getenv("DISPLAY");
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (x && *x) {
    std::fprintf(stderr, "quorvane: the Wayland compositor %s offers no seat (keyboard or pointer), "
                 "which SDL's Wayland driver cannot start without; opening on the X display %s instead\n",
                 name && *name ? name : "wayland-0", x);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    return true;
  }
  why = std::string(" (the Wayland compositor ") + (name && *name ? name : "wayland-0") +
        " offers no seat (keyboard or pointer), which SDL's Wayland driver cannot start without)";
  return false;
#else
  (void)why;
  return true;
#endif
}

// The window's size and place now, unless it is in full screen (whose are the screen's).
void noteWindowedPlace() {
  if (!display.window || display.fullscreen) return;
  WindowPlace& place = display.windowed;
  SDL_GetWindowPosition(display.window, &place.x, &place.y);
  SDL_GetWindowSize(display.window, &place.width, &place.height);
  place.known = place.width > 0 && place.height > 0;
}

// Full screen refused is said once on the terminal, and each time on the window.
void fullscreenRefused(const std::string& why) {
  static bool said = false;
  if (!said) std::fprintf(stderr, "quorvane: full screen refused: %s; the window stays as it is\n", why.c_str());
  said = true;
  hostNotice("full screen refused by the window system");
}

void setFullscreen(bool on, Uint32 mode) {
  if (!display.window) return;
  std::string why;
  if (on && !hostFullscreenOffered(display.window, why)) {
    fullscreenRefused(why);
    return;
  }
  if (on) noteWindowedPlace();
  if (SDL_SetWindowFullscreen(display.window, on ? mode : 0) == 0)
    display.fullscreen = on;
  else if (on)
    fullscreenRefused(SDL_GetError());
}

// Virtual-key codes of the keys the original could see.
WPARAM virtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<WPARAM>(0x70 + (key - SDLK_F1));
  switch (key) {
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_RETURN: return 0x0D;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_SPACE: return 0x20;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    default: return 0;
  }
}

// The monitor asked for by --display, or the first one (with a warning when it does not exist).
int chosenScreen() {
  const int asked = hostOptions().displayIndex;
  if (asked < 0) return -1;
  const int screens = SDL_GetNumVideoDisplays();
  if (asked < screens) return asked;
  std::fprintf(stderr, "quorvane: there is no display %d (%d found, numbered from 0); opening "
               "on the default one\n", asked, screens);
  hostNotice("no display " + std::to_string(asked) + ": opened on the first");
  return -1;
}

// The place a window ends with: kept for the next run, on a desktop (SDL's
// invisible drivers have none to keep), and told to the keys for a restart.
void closeWindowPlace() {
  if (!display.window || hostDisplayLost()) return;
  noteWindowedPlace();
  WindowPlace closed = display.windowed;
  closed.fullscreen = display.userFullscreen && display.fullscreen;
  hostKeysNoteWindowPlace(closed);
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool desktop = driver && std::strcmp(driver, "dummy") != 0 &&
                       std::strcmp(driver, "offscreen") != 0;
  if (desktop && !hostOptions().headless) hostRememberPlace(closed);
}

// Where a window opens: as a restart hands it over, else as the last run left it where the
// command line or the settings file do not say otherwise (a size, a screen, --fullscreen),
// and only where it still lies on a screen.
WindowPlace openingPlace(const HostOptions& options) {
  if (const RestartHandoff* handoff = hostKeysHandoff())
    if (handoff->place.known) return handoff->place;
  WindowPlace place = hostRememberedPlace();
  if (!place.known || options.displayIndex >= 0) return WindowPlace{};
  if (options.windowWidth > 0 || options.fullscreen) place.fullscreen = false;
  if (options.windowWidth > 0) {
    place.width = options.windowWidth;
    place.height = options.windowHeight;
  }
  const long long centreX = 0LL + place.x + place.width / 2,
                  centreY = 0LL + place.y + place.height / 2;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && centreX >= bounds.x &&
        centreX < bounds.x + bounds.w && centreY >= bounds.y && centreY < bounds.y + bounds.h)
      return place;
  }
  // Its screen is gone: the size, centred.
  place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
  return place;
}

// Twice the first screen, 512 x 384, where the desktop has room; any size works.
void defaultWindowSize(int screen, int& width, int& height) {
  width = 1024;
  height = 768;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(screen < 0 ? 0 : screen, &desktop) == 0 && desktop.h > 0 &&
      desktop.h < 860) {
    width = 640;
    height = 480;
  }
}

}  // namespace

bool hostDisplayInit(const HostOptions& options) {
  if (options.headless || display.videoInitialised) {
    display.available = !options.headless && display.videoInitialised;
    return true;
  }
  display.available = false;
  if (!hasDisplayEnvironment()) {
    display.whyUnavailable = " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return true;
  }
  display.whyUnavailable.clear();
  if (!videoStartSafe(display.whyUnavailable)) return true;
  // The display may go away from the video start's first request on.
  hostGuardDisplayStart();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    display.whyUnavailable = std::string(" (") + SDL_GetError() + ")";
  } else {
    display.videoInitialised = true;
    display.available = true;
    // With an unreachable display SDL falls back to drivers that show nothing, and the
    // demo would run on unseen; only a driver asked for by name may be one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 ||
                                      std::strcmp(driver, "dummy") == 0 ||
                                      std::strcmp(driver, "evdev") == 0);
    if (invisible && !(asked && *asked)) {
      display.whyUnavailable = std::string(" (no window system answered; only the invisible \"") +
                               driver + "\" video driver started)";
      SDL_Quit();
      display.videoInitialised = false;
      display.available = false;
    } else {
      hostWatchDisplay(driver);
    }
  }
  return true;
}

void hostDisplayShutdown() {
  // Before the connection closes under the watcher.
  hostStopWatching();
  // With the display gone, SDL's own shutdown would only meet the broken connection.
  if (display.videoInitialised && hostDisplayLost()) {
    display.videoInitialised = false;
    display.available = false;
  }
  if (display.videoInitialised) {
    hostKeepLibrariesForLeakCheck();
    // Gives the desktop its mode back should a full-screen switch still stand.
    SDL_Quit();
    display.videoInitialised = false;
    display.available = false;
  }
}

bool hostDisplayAvailable() { return display.available; }

std::string hostDisplayWhyUnavailable() { return display.whyUnavailable; }

SDL_Window* hostDisplayWindow() { return display.window; }

SDL_Window* hostDisplayOpenWindow(const char* title) {
  hostDisplayCloseWindow();
  const HostOptions& options = hostOptions();
  const int screen = chosenScreen();
  WindowPlace place = openingPlace(options);
  int width = place.known ? place.width : options.windowWidth;
  int height = place.known ? place.height : options.windowHeight;
  if (width <= 0 || height <= 0) defaultWindowSize(screen, width, height);
  SDL_Rect usable;
  if (options.windowWidth > 0 &&
      SDL_GetDisplayUsableBounds(screen < 0 ? 0 : screen, &usable) == 0 &&
      fitWindowToScreen(width, height, usable.w, usable.h)) {
    std::fprintf(stderr, "quorvane: --window %dx%d is larger than the screen (%dx%d free); "
                 "opening %dx%d\n", options.windowWidth, options.windowHeight, usable.w,
                 usable.h, width, height);
    hostNotice("window made " + std::to_string(width) + "x" + std::to_string(height) +
               " to fit the screen");
  }
  const int position = screen < 0 ? SDL_WINDOWPOS_CENTERED
                                   : static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen));
  // High-DPI: the drawable gets the desktop's real pixels, and the picture is scaled to them.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  display.window = SDL_CreateWindow(title, place.known ? place.x : position,
                                    place.known ? place.y : position, width, height, flags);
  if (!display.window && place.known) {
    // A remembered size the window system refuses would fail every later start as well,
    // until the user found the file: the default size instead, once.
    const std::string why = SDL_GetError();
    const int rememberedWidth = width, rememberedHeight = height;
    defaultWindowSize(screen, width, height);
    std::fprintf(stderr, "quorvane: the remembered window size %dx%d cannot be made (%s); "
                 "opening %dx%d\n", rememberedWidth, rememberedHeight, why.c_str(), width, height);
    place = WindowPlace{};
    display.window = SDL_CreateWindow(title, position, position, width, height, flags);
  }
  if (!display.window) {
    // The window system's refusal, not the accelerator's: the board was never the trouble.
    std::fprintf(stderr, "quorvane: cannot make a %dx%d window: %s\n", width, height, SDL_GetError());
    std::fflush(stderr);
    std::exit(kExitNoWindow);
  }
  hostDisplaySetIcon(display.window);
  hostWatchConnection(display.window);
  // The smallest window --window takes, for resizing by hand too.
  SDL_SetWindowMinimumSize(display.window, 160, 120);
  display.fullscreen = false;
  display.windowed = WindowPlace{true, 0, 0, width, height, false};
  SDL_GetWindowPosition(display.window, &display.windowed.x, &display.windowed.y);
  display.userFullscreen = false;
  display.startFullscreen = place.known && place.fullscreen;
  display.placeAsked = place.known && place.x != static_cast<int>(SDL_WINDOWPOS_CENTERED);
  display.askedX = place.x;
  display.askedY = place.y;
  return display.window;
}

void hostDisplayCloseWindow() {
  closeWindowPlace();
  if (display.window && !hostDisplayLost()) {
    if (display.fullscreen) setFullscreen(false, 0);
    SDL_DestroyWindow(display.window);
  }
  display.window = nullptr;
  display.fullscreen = false;
}

void hostDisplayShowWindow() {
  if (!display.window) return;
  // Shown, not maximised: the picture keeps 4:3 in any size the user gives the window.
  SDL_ShowWindow(display.window);
  SDL_RaiseWindow(display.window);
  // A window manager puts its frame, not the window, where a new window asks to be; moved
  // once it is up, the window itself goes there, where the last run read its place.
  if (display.placeAsked) {
    display.placeAsked = false;
    SDL_SetWindowPosition(display.window, display.askedX, display.askedY);
  }
  if (display.startFullscreen) {
    display.startFullscreen = false;
    setFullscreen(true, SDL_WINDOW_FULLSCREEN_DESKTOP);
    display.userFullscreen = display.fullscreen;
  }
}

void hostDisplayShowCursor(bool show) {
  if (display.videoInitialised) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

namespace {
struct DesktopMode {
  int width, height, bits;
};
// The desktop as the program found it, read once; and the mode the program
// last asked for, which is what the desktop reports from then on. Written by
// desktopModes and hostDisplayChangeMode.
struct DesktopModes {
  bool known = false;
  DesktopMode original = {};
  DesktopMode current = {};
  int requests = 0;  // calls of ChangeDisplaySettingsA
};
DesktopModes desktopModes;

DesktopModes& currentDesktopModes() {
  if (!desktopModes.known) {
    DesktopMode mode = {640, 480, 32};
    SDL_DisplayMode desktop;
    if (display.available && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      mode.width = desktop.w;
      mode.height = desktop.h;
      // 24-bit formats are stored in 32 bits, which is what the original reported.
      mode.bits = SDL_BITSPERPIXEL(desktop.format) == 24 ? 32 : SDL_BITSPERPIXEL(desktop.format);
    }
    desktopModes.original = desktopModes.current = mode;
    desktopModes.known = true;
  }
  return desktopModes;
}
}  // namespace

int hostDesktopCaps(int index) {
  const DesktopMode& mode = currentDesktopModes().current;
  switch (index) {
    case HORZRES: return mode.width;
    case VERTRES: return mode.height;
    case BITSPIXEL: return mode.bits;
    default: return 0;
  }
}

void hostResetDesktopMode() { desktopModes = DesktopModes{}; }

int hostDesktopModeRequests() { return desktopModes.requests; }

long hostDisplayChangeMode(const DEVMODEA* mode) {
  desktopModes.requests++;
  // A stand-alone board never switches the desktop; only --fullscreen makes one that does.
  if (!hostOptions().fullscreen) return DISP_CHANGE_SUCCESSFUL;
  DesktopModes& modes = currentDesktopModes();
  const bool restore = !mode || (static_cast<int>(mode->dmPelsWidth) == modes.original.width &&
                                 static_cast<int>(mode->dmPelsHeight) == modes.original.height &&
                                 static_cast<int>(mode->dmBitsPerPel) == modes.original.bits);
  if (restore)
    modes.current = modes.original;
  else
    modes.current = {static_cast<int>(mode->dmPelsWidth), static_cast<int>(mode->dmPelsHeight),
                     static_cast<int>(mode->dmBitsPerPel)};
  // Headless, the switch is only recorded.
  if (!display.window) return DISP_CHANGE_SUCCESSFUL;
  if (restore) {
    setFullscreen(false, 0);
    return DISP_CHANGE_SUCCESSFUL;
  }
  // The nearest mode the display offers; the picture is scaled into it.
  SDL_DisplayMode wanted = {};
  wanted.w = static_cast<int>(mode->dmPelsWidth);
  wanted.h = static_cast<int>(mode->dmPelsHeight);
  SDL_DisplayMode closest;
  const int screen = SDL_GetWindowDisplayIndex(display.window);
  // A render scale that follows the output wants the desktop's whole resolution.
  if (hostOptions().scaleAuto)
    setFullscreen(true, SDL_WINDOW_FULLSCREEN_DESKTOP);
  else if (SDL_GetClosestDisplayMode(screen < 0 ? 0 : screen, &wanted, &closest) &&
      SDL_SetWindowDisplayMode(display.window, &closest) == 0)
    setFullscreen(true, SDL_WINDOW_FULLSCREEN);
  else
    setFullscreen(true, SDL_WINDOW_FULLSCREEN_DESKTOP);
  return DISP_CHANGE_SUCCESSFUL;
}

void hostDisplayMessageBox(const char* caption, const char* text) {
  if (hostOptions().headless || !display.available || hostDisplayLost()) return;
  // Run from a terminal, the message is already on it: a box would only hold the end
  // of the run until someone found and answered it. A box is for a start from the
  // desktop, whose user sees no terminal.
  if (isatty(STDERR_FILENO)) return;
  // An interrupt already on its way ends the run rather than wait behind a box.
  if (hostSignalExitCode() != 0) std::exit(hostSignalExitCode());
  // A box behind a full-screen window would wait unseen.
  if (display.fullscreen) setFullscreen(false, 0);
  hostSignalsBoxShown();
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, display.window);
  hostSignalsBoxGone();
  if (hostSignalExitCode() != 0) std::exit(hostSignalExitCode());
}

int hostDisplayPoll() {
  if (!display.videoInitialised) return 0;
  int shots = 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (hostKeysEvent(event)) continue;
    switch (event.type) {
      case SDL_QUIT:
        // A window system that went away also arrives as a quit; that one ends the run here.
        hostCheckDisplayConnection(display.window);
        hostPostEvent({HostEventKind::Close, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) hostPostEvent({HostEventKind::Close, 0, 0});
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_F12) {
          if (!event.key.repeat) ++shots;
          break;
        }
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT)) {
          if (!event.key.repeat) {
            setFullscreen(!display.fullscreen, SDL_WINDOW_FULLSCREEN_DESKTOP);
            display.userFullscreen = display.fullscreen;
          }
          break;
        }
        const WPARAM code = virtualKey(key);
        if (code) hostPostEvent({HostEventKind::Key, code, event.key.repeat ? 0x40000001 : 1});
        break;
      }
      case SDL_TEXTINPUT:
        // Plain ASCII only: the demo knew no other characters.
        for (const char* c = event.text.text; *c; ++c)
          if (static_cast<unsigned char>(*c) < 0x80 && *c >= 0x20)
            hostPostEvent({HostEventKind::Char, static_cast<WPARAM>(*c), 1});
        break;
      default:
        break;
    }
  }
  return shots;
}

void hostDisplayNotePlace() { closeWindowPlace(); }
