// The display: the SDL window and the headless back end behind the Glide
// device's host callbacks, the pacing of buffer swaps to an emulated 60 Hz
// retrace, and the window system's events. The files the shown frames go
// to are host_record.cpp's.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/gl_host.h"
#include "platform/host.h"
#include "platform/host_image.h"
#include "platform/host_internal.h"

namespace {

constexpr double retraceSeconds = 1.0 / 60.0;

// Written by hostDisplayInit, the window calls and the Glide host callbacks.
struct Display {
  bool videoInitialised = false;  // SDL's video subsystem is up
  bool available = false;         // a real window can be shown
  bool warnedNoDisplay = false;
  std::string whyUnavailable;     // the window system's reason, when it had one
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  bool fullscreen = false;
  RgbImage shown;  // the last shown buffer, top row first
  bool hasShown = false;
  long shownFrames = 0;  // swaps shown this run, numbered from 1
};
Display display;

// Written by presentFrame (paceSwap) only.
struct Pacing {
  uint64_t lastShownRetrace = 0;
};
Pacing pacing;

bool hasDisplayEnvironment() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

void destroyWindowObjects() {
  if (display.texture) SDL_DestroyTexture(display.texture);
  if (display.renderer) SDL_DestroyRenderer(display.renderer);
  if (display.window) SDL_DestroyWindow(display.window);
  display.texture = nullptr;
  display.renderer = nullptr;
  display.window = nullptr;
  display.textureWidth = display.textureHeight = 0;
}

void setFullscreen(bool on, Uint32 mode) {
  if (!display.window) return;
  if (SDL_SetWindowFullscreen(display.window, on ? mode : 0) == 0) display.fullscreen = on;
}

// A swap of interval n shows after n retraces of the emulated 60 Hz display.
// Returns the retraces the previously shown frame stayed up (at least 1).
int paceSwap(int interval) {
  const HostOptions& options = hostOptions();
  // Interval 0 would show at once, and a modern CPU would run the per-frame
  // animation (fades, the blob motion) many times too fast; one frame per retrace
  // is the most the original's boards managed.
  const int wait = interval > 0 ? interval : 1;
  if (options.unthrottled) return wait;
  if (hostClockIsVirtual()) {
    hostClockAdvance(wait);
    return wait;
  }
  const uint64_t now = static_cast<uint64_t>(hostClockRealSeconds() / retraceSeconds);
  uint64_t target = pacing.lastShownRetrace + static_cast<uint64_t>(wait);
  if (target <= now) target = interval == 0 ? now : now + 1;  // late: at once, or next retrace
  const double due = static_cast<double>(target) * retraceSeconds;
  const double remaining = due - hostClockRealSeconds();
  if (remaining > 0) std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
  const uint64_t held = target - pacing.lastShownRetrace;
  pacing.lastShownRetrace = target;
  return held > 0 ? static_cast<int>(std::min<uint64_t>(held, 600)) : 1;
}

// The 4:3 picture as large as the window allows, black bars at the sides or top and bottom.
SDL_Rect letterbox(int outputWidth, int outputHeight) {
  SDL_Rect rect;
  if (static_cast<int64_t>(outputWidth) * 3 > static_cast<int64_t>(outputHeight) * 4) {
    rect.h = outputHeight;
    rect.w = outputHeight * 4 / 3;
  } else {
    rect.w = outputWidth;
    rect.h = outputWidth * 3 / 4;
  }
  rect.x = (outputWidth - rect.w) / 2;
  rect.y = (outputHeight - rect.h) / 2;
  return rect;
}

// The Glide device's present callback: one shown buffer, from swap to screen and files.
void presentFrame(void*, const GlideFrame& frame, int interval) {
  const HostOptions& options = hostOptions();
  // After --frames the run is over; a swap still made on the way out is not shown.
  if (options.frames > 0 && display.shownFrames >= options.frames) return;
  const long number = ++display.shownFrames;

  // Pace first: the frame appears on the retrace it waited for.
  const int held = paceSwap(interval);

  // Expand only when something looks at the pixels, so a bare headless run stays cheap.
  const bool record = hostRecordWants(number);
  if (record || display.window) {
    expandFrame(frame, display.shown);
    display.hasShown = true;
  }
  if (record) hostRecordFrame(number, display.shown, held);

  if (display.window && display.renderer) {
    // The buffer may be k times the opened size (--scale); the texture follows it.
    if (!display.texture || display.textureWidth != display.shown.width ||
        display.textureHeight != display.shown.height) {
      if (display.texture) SDL_DestroyTexture(display.texture);
      display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB24,
                                          SDL_TEXTUREACCESS_STREAMING, display.shown.width,
                                          display.shown.height);
      display.textureWidth = display.shown.width;
      display.textureHeight = display.shown.height;
      // Sharp pixels by default: the original's output was never smoothed beyond its DAC.
      if (display.texture)
        SDL_SetTextureScaleMode(display.texture,
                                options.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
    if (display.texture) {
      SDL_UpdateTexture(display.texture, nullptr, display.shown.pixels.data(),
                        display.shown.width * 3);
      int outputWidth = 0, outputHeight = 0;
      SDL_GetRendererOutputSize(display.renderer, &outputWidth, &outputHeight);
      // Both screens of the demo are 4:3 and were shown on 4:3 monitors.
      const SDL_Rect target = letterbox(outputWidth, outputHeight);
      SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
      SDL_RenderClear(display.renderer);
      SDL_RenderCopy(display.renderer, display.texture, nullptr, &target);
      SDL_RenderPresent(display.renderer);
    }
  }

  if (options.frames > 0 && number >= options.frames) hostRequestEscape();
}

bool openScreen(void*, int, int, int) {
  if (hostOptions().headless) return true;
  if (!display.available || !display.window) {
    // The original asks for a screen in two tries; one hint is enough.
    if (!display.warnedNoDisplay) {
      display.warnedNoDisplay = true;
      // With a display, the failed window creation has already said why.
      std::fprintf(stderr, "quorvane: %s%s; use --headless to run without one\n",
                   display.available ? "no window to show the demo in"
                                     : "no display to open a window on",
                   display.whyUnavailable.c_str());
    }
    return false;
  }
  // The texture is made to the buffer's size at the first present.
  SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
  SDL_RenderClear(display.renderer);
  SDL_RenderPresent(display.renderer);
  return true;
}

void closeScreen(void*) {}

const GlideHost glideHost = {nullptr, openScreen, presentFrame, closeScreen};

void saveScreenshot() {
  if (!display.hasShown) {
    std::fprintf(stderr, "quorvane: screenshot not saved: no frame has been shown yet\n");
    return;
  }
  std::error_code error;
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%04d.png", n);
    if (std::filesystem::exists(name, error)) continue;
    std::string reason;
    // The full path, so the message says which directory was meant even when it fails.
    std::filesystem::path where = std::filesystem::absolute(name, error);
    if (error) where = name;
    if (writePng(where.string(), display.shown, reason))
      std::fprintf(stderr, "quorvane: screenshot saved to %s\n", where.string().c_str());
    else
      std::fprintf(stderr, "quorvane: screenshot not saved: %s\n", reason.c_str());
    return;
  }
  std::fprintf(stderr, "quorvane: screenshot not saved: quorvane-0001 to 9999.png all exist\n");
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

}  // namespace

bool hostDisplayInit(const HostOptions& options) {
  display.shownFrames = 0;
  pacing = Pacing();
  if (!hostRecordOpen(options)) return false;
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
    }
  }
  return true;
}

void hostDisplayShutdown() {
  hostRecordClose();
  if (display.window && display.fullscreen) setFullscreen(false, 0);
  destroyWindowObjects();
  if (display.videoInitialised) {
    // Gives the desktop its mode back should a full-screen switch still stand.
    SDL_Quit();
    display.videoInitialised = false;
    display.available = false;
  }
}

bool hostShutdown() {
  hostDisplayShutdown();
  return !hostRecordFailed();
}

void hostInstallGlideHost() {
  const HostOptions& options = hostOptions();
  glHostSelectRenderer(options);
  GlideSettings settings = glideSettings();
  // A shared-output board is what makes the demo switch the desktop mode.
  settings.hardwareType = options.fullscreen ? 1 : 0;
  settings.trueColor = options.trueColor;
  settings.scale = options.scale;
  glideConfigure(settings);
  glideSetHost(&glideHost);
}

bool hostDisplayAvailable() { return display.available; }

bool hostDisplayCreateWindow(const char* title) {
  if (!display.available) return false;
  destroyWindowObjects();
  // Twice the first screen, 512 x 384, where the desktop has room; any size works.
  int width = 1024, height = 768;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.h > 0 && desktop.h < 860) {
    width = 640;
    height = 480;
  }
  display.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!display.window) {
    std::fprintf(stderr, "quorvane: cannot create a window: %s\n", SDL_GetError());
    return false;
  }
  display.renderer = SDL_CreateRenderer(display.window, -1, 0);
  if (!display.renderer) {
    std::fprintf(stderr, "quorvane: cannot draw into the window: %s\n", SDL_GetError());
    destroyWindowObjects();
    return false;
  }
  display.fullscreen = false;
  return true;
}

void hostDisplayShowWindow() {
  if (!display.window) return;
  // Shown, not maximised: the picture keeps 4:3 in any size the user gives the window.
  SDL_ShowWindow(display.window);
  SDL_RaiseWindow(display.window);
}

void hostDisplayDestroyWindow() { destroyWindowObjects(); }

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
  if (SDL_GetClosestDisplayMode(screen < 0 ? 0 : screen, &wanted, &closest) &&
      SDL_SetWindowDisplayMode(display.window, &closest) == 0)
    setFullscreen(true, SDL_WINDOW_FULLSCREEN);
  else
    setFullscreen(true, SDL_WINDOW_FULLSCREEN_DESKTOP);
  return DISP_CHANGE_SUCCESSFUL;
}

void hostDisplayMessageBox(const char* caption, const char* text) {
  if (hostOptions().headless || !display.available) return;
  // A box behind a full-screen window would wait unseen.
  if (display.fullscreen) setFullscreen(false, 0);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, display.window);
}

void hostPumpEvents() {
  HWND window = hostMainWindow();
  // Interrupts quit the way closing the window does, so the demo restores the desktop.
  if (hostTakeSignal()) hostPostMessage(window, WM_CLOSE, 0, 0);
  if (!display.videoInitialised) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        hostPostMessage(window, WM_CLOSE, 0, 0);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) hostPostMessage(window, WM_CLOSE, 0, 0);
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_F12) {
          if (!event.key.repeat) saveScreenshot();
          break;
        }
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT)) {
          if (!event.key.repeat) setFullscreen(!display.fullscreen, SDL_WINDOW_FULLSCREEN_DESKTOP);
          break;
        }
        const WPARAM code = virtualKey(key);
        if (code) hostPostMessage(window, WM_KEYDOWN, code, event.key.repeat ? 0x40000001 : 1);
        break;
      }
      case SDL_TEXTINPUT:
        // Plain ASCII only: the demo knew no other characters.
        for (const char* c = event.text.text; *c; ++c)
          if (static_cast<unsigned char>(*c) < 0x80 && *c >= 0x20)
            hostPostMessage(window, WM_CHAR, static_cast<WPARAM>(*c), 1);
        break;
      default:
        break;
    }
  }
}

float hostStartSeconds() { return static_cast<float>(hostOptions().start); }

void hostDemoTime(float elapsed) {
  const HostOptions& options = hostOptions();
  hostRecordDemoTime(elapsed);
  if (options.seconds > 0.0 && elapsed >= options.seconds) hostRequestEscape();
}
