// The window system through SDL: its start and end, the demo's window, full
// screen and the desktop's modes, the cursor, message boxes, and its events,
// which become the watcher's keys (keys.h) and the run's events (events.h).
// What is drawn into the window is screen.cpp's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef QUORVANE_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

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
  bool placeAsked = false;       // a kept place (the frame's corner), put once the window is shown
  int askedX = 0, askedY = 0;
  WindowPlace windowed;          // the window's place out of full screen (the frame's corner)
  WindowPlace opened;            // and as it was once shown: what the user changes is kept
  bool replaceKept = false;      // the kept place was none a window can have: put a sound one
  bool foreign = false;          // another program's window (--window-id, --root): never moved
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

// The client's place on the desktop and its size: the X server's own answer where
// there is one (SDL's copy trails the window manager's moves by an event turn).
SDL_Rect clientRect(SDL_Window* window) {
  SDL_Rect rect = {0, 0, 0, 0};
#ifdef QUORVANE_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    ::Display* x = info.info.x11.display;
    XWindowAttributes attributes;
    Window child = 0;
    if (XGetWindowAttributes(x, info.info.x11.window, &attributes) &&
        XTranslateCoordinates(x, info.info.x11.window, DefaultRootWindow(x), 0, 0, &rect.x,
                              &rect.y, &child)) {
      rect.w = attributes.width;
      rect.h = attributes.height;
      return rect;
    }
  }
#endif
  SDL_GetWindowPosition(window, &rect.x, &rect.y);
  SDL_GetWindowSize(window, &rect.w, &rect.h);
  return rect;
}

// The decorations the window manager put around the window: as it says
// (_NET_FRAME_EXTENTS, which SDL reads), else as the frame window it made the
// client's parent shows (managers that do not say, such as twm).
FrameBorders frameBorders(SDL_Window* window) {
  FrameBorders borders;
  if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom,
                               &borders.right) == 0 &&
      (borders.top | borders.left | borders.bottom | borders.right) != 0)
    return borders;
  borders = FrameBorders{};
#ifdef QUORVANE_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return borders;
  ::Display* x = info.info.x11.display;
  const Window client = info.info.x11.window;
  Window top = client;
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, top, &root, &parent, &children, &count)) return borders;
    if (children) XFree(children);
    if (!parent || parent == root) break;
    top = parent;
  }
  if (top == client) return borders;
  XWindowAttributes frame, inner;
  int clientX = 0, clientY = 0;
  Window child = 0;
  if (!XGetWindowAttributes(x, top, &frame) || !XGetWindowAttributes(x, client, &inner) ||
      !XTranslateCoordinates(x, client, DefaultRootWindow(x), 0, 0, &clientX, &clientY, &child))
    return borders;
  // The frame's own X border is part of what shows on the screen.
  const int frameW = frame.width + 2 * frame.border_width;
  const int frameH = frame.height + 2 * frame.border_width;
  borders.left = clientX - frame.x;
  borders.top = clientY - frame.y;
  borders.right = frame.x + frameW - (clientX + inner.width);
  borders.bottom = frame.y + frameH - (clientY + inner.height);
  if (borders.left < 0 || borders.top < 0 || borders.right < 0 || borders.bottom < 0)
    borders = FrameBorders{};
#endif
  return borders;
}

// The window's frame now: its top-left corner and the client's size.
FramePlace framePlace(SDL_Window* window) {
  const SDL_Rect client = clientRect(window);
  const FrameBorders borders = frameBorders(window);
  return FramePlace{client.x - borders.left, client.y - borders.top, client.w, client.h};
}

// The window's size and place now (its frame's corner), unless it is in full
// screen (whose are the screen's).
void noteWindowedPlace() {
  if (!display.window || display.fullscreen || display.foreign) return;
  WindowPlace& place = display.windowed;
  const FramePlace frame = framePlace(display.window);
  place.x = frame.x;
  place.y = frame.y;
  place.width = frame.width;
  place.height = frame.height;
  place.known = place.width > 0 && place.height > 0;
}

// Every screen's area that windows may take (without panels and docks).
std::vector<ScreenArea> usableAreas() {
  std::vector<ScreenArea> areas;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(i, &bounds) == 0 || SDL_GetDisplayBounds(i, &bounds) == 0)
      areas.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
  }
  return areas;
}

bool onX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

// Waits for the window manager to answer a move or a resize: until the client
// is no longer as it was (true), or a second has gone by (a manager may refuse).
bool awaitChange(const SDL_Rect& before) {
  // Elsewhere there is no server to ask, and a compositor places windows itself.
  if (!onX11()) return false;
  const Uint64 deadline = SDL_GetTicks64() + 1000;
  while (SDL_GetTicks64() < deadline) {
    const SDL_Rect now = clientRect(display.window);
    if (now.x != before.x || now.y != before.y || now.w != before.w || now.h != before.h)
      return true;
    SDL_Delay(5);
  }
  return false;
}

// Puts the frame's corner at the place. Managers read a move of the client
// differently (the frame's corner there, the client's corner there, or SDL's
// idea of the borders taken off first), but each by a fixed offset: the
// first answer shows it, and the second move takes it into account.
void moveFrameTo(int frameX, int frameY) {
  if (!onX11()) {
    const FrameBorders borders = frameBorders(display.window);
    SDL_SetWindowPosition(display.window, frameX + borders.left, frameY + borders.top);
    return;
  }
  int askX = 0, askY = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    SDL_PumpEvents();
    const SDL_Rect client = clientRect(display.window);
    const FrameBorders borders = frameBorders(display.window);
    const int wantX = frameX + borders.left, wantY = frameY + borders.top;
    if (client.x == wantX && client.y == wantY) return;
    if (attempt == 0) {
      askX = wantX;
      askY = wantY;
    } else {
      askX += wantX - client.x;
      askY += wantY - client.y;
    }
    SDL_SetWindowPosition(display.window, askX, askY);
    // A manager that places windows itself (a tiling one) is not asked again.
    if (!awaitChange(client)) return;
  }
}

// The smallest size, told the window manager again: SDL writes the size hints
// anew when it moves a window, without it. Not through SDL, whose call would
// also move the window back to where SDL last saw it.
void keepMinimumSize() {
#ifdef QUORVANE_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(display.window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied);
  hints->min_width = kMinWindowWidth;
  hints->min_height = kMinWindowHeight;
  hints->flags |= PMinSize;
  XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
  XFree(hints);
  XFlush(info.info.x11.display);
#endif
}

// The window once mapped: where it was asked to be, as far as the screen has
// room for all of its frame, decorations included.
void settlePlace() {
  SDL_PumpEvents();
  const FrameBorders borders = frameBorders(display.window);
  const FramePlace now = framePlace(display.window);
  FramePlace wanted = now;
  if (display.placeAsked) {
    wanted.x = display.askedX;
    wanted.y = display.askedY;
  }
  const std::vector<ScreenArea> areas = usableAreas();
  int area = frameArea(wanted, borders, areas);
  if (area < 0) area = std::max(0, SDL_GetWindowDisplayIndex(display.window));
  if (area < static_cast<int>(areas.size())) fitFrameToArea(wanted, borders, areas[area]);
  const HostOptions& options = hostOptions();
  if (options.windowWidth > 0 && area < static_cast<int>(areas.size()) &&
      (wanted.width < options.windowWidth || wanted.height < options.windowHeight)) {
    const ScreenArea& free = areas[area];
    std::fprintf(stderr, "quorvane: --window %dx%d is larger than the screen (%dx%d free inside "
                 "the window's frame); opening %dx%d\n", options.windowWidth,
                 options.windowHeight, free.w - borders.left - borders.right,
                 free.h - borders.top - borders.bottom, wanted.width, wanted.height);
    hostNotice("window made " + std::to_string(wanted.width) + "x" +
               std::to_string(wanted.height) + " to fit the screen");
  }
  if (wanted.width != now.width || wanted.height != now.height) {
    const SDL_Rect before = clientRect(display.window);
    SDL_SetWindowSize(display.window, wanted.width, wanted.height);
    awaitChange(before);
  }
  if (wanted.x != now.x || wanted.y != now.y || display.placeAsked) moveFrameTo(wanted.x, wanted.y);
  display.placeAsked = false;
}

// Full screen refused is said once on the terminal, and each time on the window.
void fullscreenRefused(const std::string& why) {
  static bool said = false;
  if (!said) std::fprintf(stderr, "quorvane: full screen refused: %s; the window stays as it is\n", why.c_str());
  said = true;
  hostNotice("full screen refused by the window system");
}

void setFullscreen(bool on, Uint32 mode) {
  if (!display.window || display.foreign) return;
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

// The monitor asked for by --display (a number or a name), or the first one (with
// a warning when it does not exist).
int chosenScreen() {
  const HostOptions& options = hostOptions();
  const int screens = SDL_GetNumVideoDisplays();
  if (!options.displayName.empty()) {
    for (int i = 0; i < screens; ++i) {
      const char* name = SDL_GetDisplayName(i);
      if (name && options.displayName == name) return i;
    }
    std::fprintf(stderr, "quorvane: there is no display named \"%s\" (see --list-displays); "
                 "opening on the default one\n", options.displayName.c_str());
    return -1;
  }
  const int asked = options.displayIndex;
  if (asked < 0) return -1;
  if (asked < screens) return asked;
  std::fprintf(stderr, "quorvane: there is no display %d (%d found, numbered from 0); opening "
               "on the default one\n", asked, screens);
  hostNotice("no display " + std::to_string(asked) + ": opened on the first");
  return -1;
}

// The place a window ends with: told to the keys for a restart, and kept for the
// next run when the user moved it, resized it or changed its full screen (a
// one-off --window is not), on a desktop (SDL's invisible drivers have none to keep).
void closeWindowPlace() {
  if (!display.window || hostDisplayLost() || display.foreign) return;
  noteWindowedPlace();
  WindowPlace closed = display.windowed;
  closed.fullscreen = display.userFullscreen && display.fullscreen;
  hostKeysNoteWindowPlace(closed);
  const WindowPlace& opened = display.opened;
  const bool changed = closed.x != opened.x || closed.y != opened.y ||
                       closed.width != opened.width || closed.height != opened.height ||
                       closed.fullscreen != opened.fullscreen;
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool desktop = driver && std::strcmp(driver, "dummy") != 0 &&
                       std::strcmp(driver, "offscreen") != 0;
  if ((changed || display.replaceKept) && desktop && !hostOptions().headless)
    hostRememberPlace(closed);
}

// Where a window opens (its frame's corner): as a restart hands it over, else as the
// last run left it where the command line or the settings file do not say otherwise
// (a size, a screen, --fullscreen), and only where it still lies on a screen.
WindowPlace openingPlace(const HostOptions& options) {
  if (const RestartHandoff* handoff = hostKeysHandoff())
    if (handoff->place.known) return handoff->place;
  WindowPlace place = hostRememberedPlace();
  display.replaceKept = hostRememberedPlaceRefused();
  if (!place.known || options.displayIndex >= 0 || !options.displayName.empty())
    return WindowPlace{};
  if (options.windowWidth > 0 || options.fullscreen) place.fullscreen = false;
  if (options.windowWidth > 0) {
    place.width = options.windowWidth;
    place.height = options.windowHeight;
  }
  place.width = std::max(place.width, kMinWindowWidth);
  place.height = std::max(place.height, kMinWindowHeight);
  const FramePlace frame{place.x, place.y, place.width, place.height};
  if (frameArea(frame, FrameBorders{}, usableAreas()) >= 0) return place;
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

int hostDisplayList() {
  HostOptions options;
  hostDisplayInit(options);
  if (!display.available) {
    std::fprintf(stderr, "quorvane: no display to list%s\n", display.whyUnavailable.c_str());
    return 255;
  }
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds = {0, 0, 0, 0};
    SDL_GetDisplayBounds(i, &bounds);
    SDL_DisplayMode mode = {};
    const bool hasMode = SDL_GetDesktopDisplayMode(i, &mode) == 0;
    const char* name = SDL_GetDisplayName(i);
    std::printf("%d: %s, %dx%d", i, name && *name ? name : "(no name)", bounds.w, bounds.h);
    if (hasMode && mode.refresh_rate > 0)
      std::printf(", %d Hz", mode.refresh_rate);
    else
      std::printf(", refresh unknown");
    std::printf(", at %d,%d\n", bounds.x, bounds.y);
  }
  hostDisplayShutdown();
  return 0;
}

bool hostDisplayAvailable() { return display.available; }

std::string hostDisplayWhyUnavailable() { return display.whyUnavailable; }

SDL_Window* hostDisplayWindow() { return display.window; }

bool hostDisplayForeign() { return display.window && display.foreign; }

bool hostDisplayWantsForeign(const HostOptions& options) {
  const char* saver = std::getenv("XSCREENSAVER_WINDOW");
  return options.windowId || options.rootWindow || (saver && *saver);
}

namespace {

// The X window another program gave to draw into (--window-id, else a
// screensaver's XSCREENSAVER_WINDOW), or the root window (--root); 0 for a
// window of the program's own.
unsigned long foreignWindow(const HostOptions& options) {
  if (options.windowId) return options.windowId;
  if (const char* saver = std::getenv("XSCREENSAVER_WINDOW"); saver && *saver) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(saver, &end, 0);
    if (*end == '\0' && id != 0) return id;
    std::fprintf(stderr, "quorvane: XSCREENSAVER_WINDOW=%s is no window id; ignored\n", saver);
  }
  if (!options.rootWindow) return 0;
#ifdef QUORVANE_HAVE_X11
  // SDL names no root window; it is the same on every connection to the display.
  if (::Display* x = XOpenDisplay(nullptr)) {
    const unsigned long root = DefaultRootWindow(x);
    XCloseDisplay(x);
    return root;
  }
#endif
  std::fprintf(stderr, "quorvane: --root needs an X display\n");
  return 0;
}

// Another program's window, drawn into as it is: never moved, resized, retitled
// or shown by this one.
SDL_Window* openForeignWindow(unsigned long id) {
  // The GL device and SDL's renderers draw into it through OpenGL.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  display.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
  if (!display.window) {
    std::fprintf(stderr, "quorvane: cannot draw into window 0x%lx: %s\n", id, SDL_GetError());
    return nullptr;
  }
  display.foreign = true;
#ifdef QUORVANE_HAVE_X11
  // Its resizes, heard on this program's own connection (masks are each client's own),
  // reach SDL as they do for a window of its own.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  XWindowAttributes attributes;
  if (SDL_GetWindowWMInfo(display.window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
    XSelectInput(info.info.x11.display, info.info.x11.window,
                 attributes.your_event_mask | StructureNotifyMask | ExposureMask);
    XFlush(info.info.x11.display);
  }
#endif
  hostWatchConnection(display.window);
  display.fullscreen = display.userFullscreen = display.startFullscreen = false;
  display.placeAsked = false;
  display.windowed = display.opened = WindowPlace{};
  return display.window;
}

}  // namespace

SDL_Window* hostDisplayOpenWindow(const char* title) {
  hostDisplayCloseWindow();
  const HostOptions& options = hostOptions();
  display.foreign = false;
  display.replaceKept = false;
  if (const unsigned long id = foreignWindow(options)) return openForeignWindow(id);
  const int screen = chosenScreen();
  WindowPlace place = openingPlace(options);
  int width = place.known ? place.width : options.windowWidth;
  int height = place.known ? place.height : options.windowHeight;
  if (width <= 0 || height <= 0) defaultWindowSize(screen, width, height);
  // Fitted once more when shown, with the frame's decorations counted (and said then).
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(screen < 0 ? 0 : screen, &usable) == 0)
    fitWindowToScreen(width, height, usable.w, usable.h);
  const int position = screen < 0 ? SDL_WINDOWPOS_CENTERED
                                   : static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen));
  // High-DPI: the drawable gets the desktop's real pixels, and the picture is scaled to them.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  bool placed = place.known && place.x != static_cast<int>(SDL_WINDOWPOS_CENTERED);
  display.window = SDL_CreateWindow(title, placed ? place.x : position,
                                    placed ? place.y : position, width, height, flags);
  if (!display.window && place.known) {
    // A remembered size the window system refuses would fail every later start as well,
    // until the user found the file: the default size instead, once.
    const std::string why = SDL_GetError();
    const int rememberedWidth = width, rememberedHeight = height;
    defaultWindowSize(screen, width, height);
    std::fprintf(stderr, "quorvane: the remembered window size %dx%d cannot be made (%s); "
                 "opening %dx%d\n", rememberedWidth, rememberedHeight, why.c_str(), width, height);
    place = WindowPlace{};
    placed = false;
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
  SDL_SetWindowMinimumSize(display.window, kMinWindowWidth, kMinWindowHeight);
  display.fullscreen = false;
  display.windowed = WindowPlace{true, 0, 0, width, height, false};
  SDL_GetWindowPosition(display.window, &display.windowed.x, &display.windowed.y);
  display.userFullscreen = false;
  display.startFullscreen = place.known && place.fullscreen;
  display.placeAsked = placed;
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
  if (!display.window || display.foreign) return;
  // Shown, not maximised: the picture keeps 4:3 in any size the user gives the window.
  SDL_ShowWindow(display.window);
  SDL_RaiseWindow(display.window);
  // Mapped, the window has its frame: only now can the frame be put where the last
  // run's was, and kept whole on the screen.
  settlePlace();
  keepMinimumSize();
  noteWindowedPlace();
  display.opened = display.windowed;
  display.opened.fullscreen = display.startFullscreen;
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
