// Choosing the device implementation for the host.
#include "platform/gl_host.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/gl_backend.h"
#include "platform/host_options.h"

void glHostSelectRenderer(const HostOptions& options) {
  if (options.renderer != "gl") {
    glideUseBackend(nullptr);
    return;
  }
  std::string why;
  const GlideBackend* gl = glideGlBackend(why);
  if (!gl) {
    std::fprintf(stderr, "quorvane: --renderer gl: %s; drawing in software\n", why.c_str());
    glideUseBackend(nullptr);
    return;
  }
  // The device's context is current on the demo's thread; a GL-based window
  // renderer on the same thread would take it away between frames (and track
  // its own as still current), so the window draws the read-back frame with
  // SDL's software renderer, onto a window surface of the window system's own
  // (not one SDL would draw through GL again).
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  glideUseBackend(gl);
}
