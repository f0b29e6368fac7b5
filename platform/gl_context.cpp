// EGL set-up for the GL device. The surfaceless platform needs no display
// server at all; the default display with a surfaceless context is the
// fallback where only that is offered. The context draws into framebuffer
// objects only, so it never needs a surface.
#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace {

// Written by glContextAcquire only.
struct Context {
  bool tried = false;
  bool ok = false;
  std::string why;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};
Context ctx;

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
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

bool make(std::string& why) {
  ctx.display = openDisplay();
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
  EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(ctx.display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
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

}  // namespace

bool glContextAcquire(std::string& why) {
  if (!ctx.tried) {
    ctx.tried = true;
    ctx.ok = make(ctx.why);
  }
  if (!ctx.ok) {
    why = ctx.why;
    return false;
  }
  glContextMakeCurrent();
  return true;
}

void glContextMakeCurrent() {
  if (ctx.ok && eglGetCurrentContext() != ctx.context)
    eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx.context);
}
