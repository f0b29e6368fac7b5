// Choosing the device implementation for the host.
#include "platform/gl/select.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/gl/backend.h"
#include "platform/gl/context.h"

namespace {
bool glActive = false;  // written by glHostSelectRenderer only
std::string autoChoice;  // written by glHostSelectAuto only
std::string fallback;    // written when --renderer gl falls back

// The compositor's connection SDL opened, read off a window made for the purpose: SDL
// tells it only through a window.
void* sdlWaylandDisplay() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!probe) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  void* display = nullptr;
  if (SDL_GetWindowWMInfo(probe, &info) && info.subsystem == SDL_SYSWM_WAYLAND) display = info.info.wl.display;
  SDL_DestroyWindow(probe);
  return display;
}

}  // namespace

bool glHostActive() { return glActive; }

void glHostFallBackToSoftware(const std::string& why) {
  if (!glActive) return;
  fallback = why;
  std::fprintf(stderr, "quorvane: --renderer gl: %s; drawing in software\n", why.c_str());
  glideUseBackend(nullptr);
  glActive = false;
}

namespace {

// Makes the GL back end the active one; false with the reason when it cannot.
bool useGl(bool headless, std::string& why) {
  // In an X11 window the context is made on the X server's display, so the
  // frames can be drawn into the window itself (gl_window.h).
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  const bool wayland = !headless && driver && std::strcmp(driver, "wayland") == 0;
  if (!headless && driver && std::strcmp(driver, "x11") == 0) glContextPreferX11();
  // Under a compositor likewise on its display, through SDL's own connection.
  if (wayland) {
    if (void* display = sdlWaylandDisplay()) glContextPreferWayland(display);
  }
  const GlideBackend* backend = glideGlBackend(why);
  if (!backend) return false;
  if (wayland && !glContextOnWayland()) {
    // The read-back frames have no way into a compositor's window: SDL's renderers
    // there draw through OpenGL of their own, on this thread, over the device's context.
    why = "no OpenGL context on the compositor's display";
    return false;
  }
  // Where the window cannot be drawn into by the device's context, it shows
  // the read-back frame. The device's context is current on the demo's
  // thread; a GL-based window renderer on the same thread would take it away
  // between frames (and track its own as still current), so that is done with
  // SDL's software renderer, onto a window surface of the window system's own
  // (not one SDL would draw through GL again).
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  glideUseBackend(backend);
  glActive = true;
  return true;
}

// A graphics card's driver shows itself as a render node; without one, any GL
// there is would be a software one, and no context need be made to know it.
bool renderNodeExists() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool glRendererIsSoftware(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"}) {
    if (lower.find(software) != std::string::npos) return true;
  }
  return lower.empty();
}

std::string glHostChoice() { return autoChoice; }

std::string glHostFallback() { return fallback; }

std::string glHostAutoWouldChoose() {
  if (!renderNodeExists()) return "software (no graphics card's driver found)";
  std::string why;
  if (!glContextAcquire(why)) return "software (OpenGL: " + why + ")";
  const std::string name = glContextRendererName();
  if (glRendererIsSoftware(name)) return "software (the OpenGL driver, " + name + ", draws on the processor)";
  return "gl (" + name + ")";
}

void glHostSelectAuto(bool headless) {
  glActive = false;
  glideUseBackend(nullptr);
  if (headless) {
    autoChoice = "software (headless: the exact picture)";
    return;
  }
  if (!renderNodeExists()) {
    autoChoice = "software (no graphics card's driver found)";
    return;
  }
  std::string why;
  if (!useGl(headless, why)) {
    autoChoice = "software (OpenGL: " + why + ")";
    return;
  }
  const std::string name = glContextRendererName();
  if (glRendererIsSoftware(name)) {
    // The context stays made but unused; SDL's renderer goes back to its own choice.
    glideUseBackend(nullptr);
    glActive = false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "");
    autoChoice = "software (the OpenGL driver, " + name + ", draws on the processor)";
    return;
  }
  autoChoice = "gl (" + name + ")";
}

void glHostSelectRenderer(bool gl, bool headless) {
  glActive = false;
  autoChoice.clear();
  fallback.clear();
  if (!gl) {
    glideUseBackend(nullptr);
    return;
  }
  std::string why;
  if (!useGl(headless, why)) {
    std::fprintf(stderr, "quorvane: --renderer gl: %s; drawing in software\n", why.c_str());
    fallback = why;
    glideUseBackend(nullptr);
  }
}
