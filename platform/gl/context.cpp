// EGL set-up for the GL device. The surfaceless platform needs no display
// server at all; the default display with a surfaceless context is the
// fallback where only that is offered. The context draws into framebuffer
// objects only, so it never needs a surface.
#include "platform/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace {

// Written by glContextAcquire only.
struct Context {
  bool tried = false;
  bool ok = false;
  std::string why;
  bool preferX11 = false;
  void* preferWayland = nullptr;  // the window system library's wl_display
  bool x11 = false;  // made on the X server's display: windows can be drawn into
  bool wayland = false;  // made on the compositor's display: its surfaces can be drawn into
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;  // the window's, while one is attached
};
Context ctx;

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// The X server's display, opened by EGL itself from $DISPLAY (its own
// connection, apart from the window system library's).
EGLDisplay openX11Display() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(client, "EGL_KHR_platform_x11") && !hasExtension(client, "EGL_EXT_platform_x11"))
    return EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  return EGL_NO_DISPLAY;
}

// The compositor's display, through the window system library's own connection, so
// that surfaces of its windows can be drawn into.
EGLDisplay openWaylandDisplay(void* native) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(client, "EGL_KHR_platform_wayland") && !hasExtension(client, "EGL_EXT_platform_wayland"))
    return EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, native, nullptr);
  EGLint major = 0, minor = 0;
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  return EGL_NO_DISPLAY;
}

EGLDisplay openDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      EGLint major = 0, minor = 0;
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  return EGL_NO_DISPLAY;
}

enum class Platform { Surfaceless, X11, Wayland };

bool make(std::string& why, Platform platform) {
  const bool windowed = platform != Platform::Surfaceless;
  ctx.display = platform == Platform::X11       ? openX11Display()
                : platform == Platform::Wayland ? openWaylandDisplay(ctx.preferWayland)
                                                : openDisplay();
  ctx.x11 = platform == Platform::X11;
  ctx.wayland = platform == Platform::Wayland;
  if (ctx.display == EGL_NO_DISPLAY) {
    why = "no EGL display";
    return false;
  }
  if (!hasExtension(eglQueryString(ctx.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    why = "the EGL driver cannot draw without a surface";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    why = "EGL offers no desktop OpenGL";
    return false;
  }
  // On a window system's display the context must suit a window's surface too.
  EGLint windowAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(ctx.display, windowed ? windowAttribs : configAttribs, &config, 1, &count) || count < 1)
    config = nullptr;
  if (windowed && !config) {
    why = "the window system's EGL display has no window configuration";
    return false;
  }
  ctx.config = config;
  EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                             3,
                             EGL_CONTEXT_MINOR_VERSION,
                             3,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
  ctx.context = eglCreateContext(ctx.display, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx.context == EGL_NO_CONTEXT) {
    why = "no OpenGL 3.3 core context";
    return false;
  }
  if (!eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx.context)) {
    why = "the OpenGL context cannot be made current";
    return false;
  }
  return true;
}

bool bindSurface(EGLSurface surface, bool vsync, bool& vsyncOn, std::string& why);

void release() {
  if (ctx.context != EGL_NO_CONTEXT) {
    eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(ctx.display, ctx.context);
  }
  if (ctx.display != EGL_NO_DISPLAY) eglTerminate(ctx.display);
  ctx.display = EGL_NO_DISPLAY;
  ctx.context = EGL_NO_CONTEXT;
  ctx.config = nullptr;
  ctx.x11 = false;
  ctx.wayland = false;
}

}  // namespace

void glContextPreferX11() { ctx.preferX11 = true; }

void glContextPreferWayland(void* display) { ctx.preferWayland = display; }

bool glContextOnWayland() { return ctx.ok && ctx.wayland; }

bool glContextAcquire(std::string& why) {
  if (!ctx.tried) {
    ctx.tried = true;
    std::string windowWhy;
    const bool windowed = ctx.preferX11 || ctx.preferWayland;
    ctx.ok = windowed && make(windowWhy, ctx.preferWayland ? Platform::Wayland : Platform::X11);
    if (!ctx.ok) {
      if (windowed) release();
      ctx.ok = make(ctx.why, Platform::Surfaceless);
    }
  }
  if (!ctx.ok) {
    why = ctx.why;
    return false;
  }
  glContextMakeCurrent();
  return true;
}

std::string glContextRendererName() {
  if (!ctx.ok) return "";
  glContextMakeCurrent();
  // Through EGL, so that this file needs no GL headers of its own.
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

std::string glContextDescription(std::string& why) {
  if (!glContextAcquire(why)) return "";
  const std::string renderer = glContextRendererName();
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlVersion = 0x1F02;
  const auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  const unsigned char* version = getString ? getString(kGlVersion) : nullptr;
  return (renderer.empty() ? std::string("?") : renderer) + ", OpenGL " +
         (version ? reinterpret_cast<const char*>(version) : "?");
}

void glContextMakeCurrent() {
  if (ctx.ok && (eglGetCurrentContext() != ctx.context || eglGetCurrentSurface(EGL_DRAW) != ctx.surface))
    eglMakeCurrent(ctx.display, ctx.surface, ctx.surface, ctx.context);
}

bool glContextAttachWindow(unsigned long window, bool vsync, bool& vsyncOn, std::string& why) {
  vsyncOn = false;
  if (!ctx.ok || !ctx.x11) {
    why = ctx.ok ? "the OpenGL context is not on the X server's display" : ctx.why;
    return false;
  }
  glContextDetachWindow();
  EGLSurface surface =
      eglCreateWindowSurface(ctx.display, ctx.config, static_cast<EGLNativeWindowType>(window), nullptr);
  if (surface == EGL_NO_SURFACE) {
    why = "EGL cannot draw into the window";
    return false;
  }
  return bindSurface(surface, vsync, vsyncOn, why);
}

bool glContextAttachWaylandWindow(void* eglWindow, bool& vsyncOn, std::string& why) {
  vsyncOn = false;
  if (!ctx.ok || !ctx.wayland) {
    why = ctx.ok ? "the OpenGL context is not on the compositor's display" : ctx.why;
    return false;
  }
  glContextDetachWindow();
  auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
  EGLSurface surface =
      createSurface ? createSurface(ctx.display, ctx.config, eglWindow, nullptr) : EGL_NO_SURFACE;
  if (surface == EGL_NO_SURFACE) {
    why = "EGL cannot draw into the window";
    return false;
  }
  // Never waiting for the compositor's frame events: a hidden window gets none, and
  // the swap would wait for ever. The timer paces the frames.
  return bindSurface(surface, false, vsyncOn, why);
}

namespace {
bool bindSurface(EGLSurface surface, bool vsync, bool& vsyncOn, std::string& why) {
  if (!eglMakeCurrent(ctx.display, surface, surface, ctx.context)) {
    eglDestroySurface(ctx.display, surface);
    glContextMakeCurrent();
    why = "the OpenGL context cannot be made current on the window";
    return false;
  }
  ctx.surface = surface;
  vsyncOn = eglSwapInterval(ctx.display, vsync ? 1 : 0) == EGL_TRUE && vsync;
  return true;
}
}  // namespace

void glContextDetachWindow() {
  if (ctx.surface == EGL_NO_SURFACE) return;
  eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx.context);
  eglDestroySurface(ctx.display, ctx.surface);
  ctx.surface = EGL_NO_SURFACE;
}

void glContextSurfaceSize(int& width, int& height) {
  EGLint w = 0, h = 0;
  if (ctx.surface != EGL_NO_SURFACE) {
    eglQuerySurface(ctx.display, ctx.surface, EGL_WIDTH, &w);
    eglQuerySurface(ctx.display, ctx.surface, EGL_HEIGHT, &h);
  }
  width = w;
  height = h;
}

void glContextSwapWindow() {
  if (ctx.surface != EGL_NO_SURFACE) eglSwapBuffers(ctx.display, ctx.surface);
}
