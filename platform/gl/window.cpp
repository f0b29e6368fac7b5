// The window presenter: the GL device's context is bound to a surface of the
// window itself, and each shown buffer is drawn into it by one small program
// that does the presentation's scaling (nearest, linear, or nearest to a
// whole multiple and then linear) by fetching texels itself. SDL keeps the
// window and its events; no SDL renderer draws into it meanwhile.
#include "platform/gl/window.h"

#include <SDL_syswm.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string>

#ifdef QUORVANE_HAVE_WAYLAND_EGL
#include <wayland-egl.h>
#endif

#include "platform/gl/context.h"
#include "platform/gl/shown.h"
#include "platform/look/look.h"

namespace {

const char* const kVertex = R"(#version 330 core
uniform vec4 uRect;  // x0, y0, x1, y1 in clip space
uniform bool uFlip;  // the source's top row first
out vec2 vUv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vUv = uFlip ? vec2(c.x, 1.0 - c.y) : c;
  gl_Position = vec4(mix(uRect.xy, uRect.zw, c), 0.0, 1.0);
}
)";

// Modes: 0 nearest, 1 linear over the source enlarged uPrescale times by
// nearest (1: plain linear), 2 the overlay (nearest, with its alpha), 3 the
// CRT look: each drawable pixel of the rectangle uCrt (x, y top-left, w, h)
// the source pixel it lies in (nearest), times the pattern of uRows rows a
// line. The look's functions (kLookGlsl) come before it.
const char* const kFragment = R"(
uniform ivec4 uCrt;
uniform int uRows;
uniform int uOutHeight;
uniform sampler2D uPicture;
uniform ivec2 uSize;
uniform int uMode;
uniform int uPrescale;
uniform bool uWide;
in vec2 vUv;
out vec4 fragColor;
vec3 texel(ivec2 p) {
  p = clamp(p, ivec2(0), uSize - 1);
  vec3 c = texelFetch(uPicture, p, 0).rgb;
  if (uWide) return c;
  // RGB565 kept in the top bits of each channel, widened as the files widen it.
  ivec3 v = ivec3(c * 255.0 + 0.5);
  ivec3 q = ivec3(v.r >> 3, v.g >> 2, v.b >> 3);
  return vec3(float(q.r << 3 | q.r >> 2), float(q.g << 2 | q.g >> 4), float(q.b << 3 | q.b >> 2)) / 255.0;
}
vec3 enlarged(ivec2 q) {
  q = clamp(q, ivec2(0), uSize * uPrescale - 1);
  return texel(q / uPrescale);
}
void main() {
  if (uMode == 3) {
    ivec2 f = ivec2(gl_FragCoord.xy);
    int px = f.x - uCrt.x;
    int py = (uOutHeight - 1 - f.y) - uCrt.y;
    ivec2 s = ivec2(px * uSize.x / uCrt.z, uSize.y - 1 - py * uSize.y / uCrt.w);
    ivec3 c = lookTexel(uPicture, uSize, true, s);
    fragColor = vec4(vec3(lookCrt(c, py % uRows, uRows, px)) / 255.0, 1.0);
    return;
  }
  if (uMode == 2) {
    fragColor = texelFetch(uPicture, clamp(ivec2(floor(vUv * vec2(uSize))), ivec2(0), uSize - 1), 0);
    return;
  }
  if (uMode == 0) {
    fragColor = vec4(texel(ivec2(floor(vUv * vec2(uSize)))), 1.0);
    return;
  }
  vec2 p = vUv * vec2(uSize * uPrescale) - 0.5;
  ivec2 i = ivec2(floor(p));
  vec2 t = p - floor(p);
  vec3 a = mix(enlarged(i), enlarged(i + ivec2(1, 0)), t.x);
  vec3 b = mix(enlarged(i + ivec2(0, 1)), enlarged(i + ivec2(1, 1)), t.x);
  fragColor = vec4(mix(a, b, t.y), 1.0);
}
)";

// The look's first pass, at the frame's own size: the board filter and the
// tone, into a texture the scaling then samples as a wide picture.
const char* const kLookPass = R"(
uniform sampler2D uPicture;
uniform ivec2 uSize;
uniform bool uWide;
uniform bool uBoard;
uniform bool uTone;
uniform float uGamma;
uniform float uBrightness;
out vec4 fragColor;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec3 c = (uBoard && !uWide) ? lookBoard(uPicture, uSize, p) : lookTexel(uPicture, uSize, uWide, p);
  if (uTone) c = lookTone(c, uGamma, uBrightness);
  fragColor = vec4(vec3(c) / 255.0, 1.0);
}
)";

const char* const kVersion = "#version 330 core\n";

// Written by the functions of this file only, on the device's thread.
struct Presenter {
  bool open = false;
  bool programTried = false;
  GLuint program = 0, vao = 0;
  GLint rect = -1, flip = -1, picture = -1, size = -1, mode = -1, prescale = -1, wide = -1;
  GLint crt = -1, rows = -1, outHeight = -1;
  GLuint lookProgram = 0;
  GLint lookRect = -1, lookFlip = -1, lookPicture = -1, lookSize = -1, lookWide = -1, lookBoard = -1,
        lookTone = -1, lookGamma = -1, lookBrightness = -1;
  GLuint lookTex = 0, lookFbo = 0;  // the look's first pass
  int lookWidth = 0, lookHeight = 0;
  GLuint shownTex = 0, shownFbo = 0;  // the window's picture
  int width = 0, height = 0;
  bool hasFrame = false;
  bool frameWide = false;
  GLuint overlayTex = 0;
  std::vector<uint16_t> rgb565;
  std::vector<uint32_t> xrgb;
  SDL_Window* window = nullptr;
  void* eglWindow = nullptr;  // a compositor's window: the wl_egl_window the surface draws into
  int eglWidth = 0, eglHeight = 0;  // its size as last asked for
};
Presenter presenter;

GLuint compile(GLenum type, const std::string& text) {
  GLuint shader = glCreateShader(type);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint link(const std::string& fragment) {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

bool buildProgram() {
  if (presenter.programTried) return presenter.program != 0;
  presenter.programTried = true;
  GLuint p = link(std::string(kVersion) + kLookGlsl + kFragment);
  GLuint look = p ? link(std::string(kVersion) + kLookGlsl + kLookPass) : 0;
  if (!look) {
    if (p) glDeleteProgram(p);
    return false;
  }
  presenter.program = p;
  presenter.crt = glGetUniformLocation(p, "uCrt");
  presenter.rows = glGetUniformLocation(p, "uRows");
  presenter.outHeight = glGetUniformLocation(p, "uOutHeight");
  presenter.lookProgram = look;
  presenter.lookRect = glGetUniformLocation(look, "uRect");
  presenter.lookFlip = glGetUniformLocation(look, "uFlip");
  presenter.lookPicture = glGetUniformLocation(look, "uPicture");
  presenter.lookSize = glGetUniformLocation(look, "uSize");
  presenter.lookWide = glGetUniformLocation(look, "uWide");
  presenter.lookBoard = glGetUniformLocation(look, "uBoard");
  presenter.lookTone = glGetUniformLocation(look, "uTone");
  presenter.lookGamma = glGetUniformLocation(look, "uGamma");
  presenter.lookBrightness = glGetUniformLocation(look, "uBrightness");
  glGenTextures(1, &presenter.lookTex);
  glGenFramebuffers(1, &presenter.lookFbo);
  presenter.rect = glGetUniformLocation(p, "uRect");
  presenter.flip = glGetUniformLocation(p, "uFlip");
  presenter.picture = glGetUniformLocation(p, "uPicture");
  presenter.size = glGetUniformLocation(p, "uSize");
  presenter.mode = glGetUniformLocation(p, "uMode");
  presenter.prescale = glGetUniformLocation(p, "uPrescale");
  presenter.wide = glGetUniformLocation(p, "uWide");
  glGenVertexArrays(1, &presenter.vao);
  glGenTextures(1, &presenter.overlayTex);
  glGenTextures(1, &presenter.shownTex);
  glGenFramebuffers(1, &presenter.shownFbo);
  return true;
}

void setNearest(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// One rectangle of the drawable (top-left origin) from a texture.
void drawQuad(GLuint texture, int texWidth, int texHeight, int mode, int prescale, bool wide, bool flip, int x,
              int y, int w, int h, int outWidth, int outHeight) {
  const float x0 = 2.0f * float(x) / float(outWidth) - 1.0f;
  const float x1 = 2.0f * float(x + w) / float(outWidth) - 1.0f;
  const float y1 = 1.0f - 2.0f * float(y) / float(outHeight);
  const float y0 = 1.0f - 2.0f * float(y + h) / float(outHeight);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform4f(presenter.rect, x0, y0, x1, y1);
  glUniform1i(presenter.flip, flip);
  glUniform2i(presenter.size, texWidth, texHeight);
  glUniform1i(presenter.mode, mode);
  glUniform1i(presenter.prescale, std::max(1, prescale));
  glUniform1i(presenter.wide, wide);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void toFrame(const uint8_t* p, int width, int height, bool wide, GlideFrame& frame) {
  const size_t n = size_t(width) * size_t(height);
  if (wide) {
    presenter.xrgb.resize(n);
    for (size_t i = 0; i < n; ++i, p += 4) presenter.xrgb[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    frame.pixels = presenter.xrgb.data();
  } else {
    presenter.rgb565.resize(n);
    for (size_t i = 0; i < n; ++i, p += 4)
      presenter.rgb565[i] = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    frame.pixels = presenter.rgb565.data();
  }
  frame.width = width;
  frame.height = height;
  frame.bitsPerPixel = wide ? 32 : 16;
  frame.strideBytes = width * (wide ? 4 : 2);
}

void dropReads(bool callGl);

// A compositor leaves a window's buffer size to the client: the EGL window follows
// SDL's window, in pixels.
void followWindowSize() {
#ifdef QUORVANE_HAVE_WAYLAND_EGL
  if (!presenter.eglWindow || !presenter.window) return;
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(presenter.window, &width, &height);
  if (width <= 0 || height <= 0 || (width == presenter.eglWidth && height == presenter.eglHeight)) return;
  // Takes effect at the next swap's buffer.
  wl_egl_window_resize(static_cast<wl_egl_window*>(presenter.eglWindow), width, height, 0, 0);
  presenter.eglWidth = width;
  presenter.eglHeight = height;
#endif
}

void destroyEglWindow() {
#ifdef QUORVANE_HAVE_WAYLAND_EGL
  if (presenter.eglWindow) wl_egl_window_destroy(static_cast<wl_egl_window*>(presenter.eglWindow));
#endif
  presenter.eglWindow = nullptr;
}

// The surface for a compositor's window; false with the reason.
bool attachWayland(SDL_Window* window, const SDL_SysWMinfo& info, bool& vsyncOn, std::string& why) {
#ifdef QUORVANE_HAVE_WAYLAND_EGL
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  wl_egl_window* egl = wl_egl_window_create(info.info.wl.surface, std::max(width, 1), std::max(height, 1));
  if (!egl) {
    why = "no EGL window for the compositor's surface";
    return false;
  }
  presenter.eglWindow = egl;
  presenter.eglWidth = std::max(width, 1);
  presenter.eglHeight = std::max(height, 1);
  if (!glContextAttachWaylandWindow(egl, vsyncOn, why)) {
    destroyEglWindow();
    return false;
  }
  return true;
#else
  (void)window;
  (void)info;
  vsyncOn = false;
  why = "built without the compositor's EGL windows";
  return false;
#endif
}

// The board filter and the tone over the kept frame, into the look's texture
// (made to the frame's size); false when the card refused its framebuffer.
bool lookPass(bool board, const GlWindowPlan& plan) {
  if (presenter.lookWidth != presenter.width || presenter.lookHeight != presenter.height) {
    setNearest(presenter.lookTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, presenter.width, presenter.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, presenter.lookFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, presenter.lookTex, 0);
    presenter.lookWidth = presenter.width;
    presenter.lookHeight = presenter.height;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, presenter.lookFbo);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glViewport(0, 0, presenter.width, presenter.height);
  glUseProgram(presenter.lookProgram);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, presenter.shownTex);
  glUniform1i(presenter.lookPicture, 0);
  glUniform4f(presenter.lookRect, -1.0f, -1.0f, 1.0f, 1.0f);
  glUniform1i(presenter.lookFlip, 0);
  glUniform2i(presenter.lookSize, presenter.width, presenter.height);
  glUniform1i(presenter.lookWide, presenter.frameWide);
  glUniform1i(presenter.lookBoard, board);
  glUniform1i(presenter.lookTone, plan.tone);
  glUniform1f(presenter.lookGamma, plan.gamma);
  glUniform1f(presenter.lookBrightness, plan.brightness);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  return true;
}

}  // namespace

bool glWindowOpen(SDL_Window* window, bool vsync, bool& vsyncOn, std::string& why) {
  vsyncOn = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) ||
      (info.subsystem != SDL_SYSWM_X11 && info.subsystem != SDL_SYSWM_WAYLAND)) {
    why = "the window is neither an X11 nor a Wayland one";
    return false;
  }
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    if (!attachWayland(window, info, vsyncOn, why)) return false;
  } else if (!glContextAttachWindow(static_cast<unsigned long>(info.info.x11.window), vsync, vsyncOn, why)) {
    return false;
  }
  if (!buildProgram()) {
    glContextDetachWindow();
    destroyEglWindow();
    why = "the OpenGL driver refused the window's program";
    return false;
  }
  presenter.open = true;
  presenter.hasFrame = false;
  presenter.window = window;
  glDeviceDeferReadBack(true);
  return true;
}

void glWindowClose() {
  if (!presenter.open) return;
  glContextMakeCurrent();
  dropReads(true);
  presenter.open = false;
  presenter.hasFrame = false;
  glDeviceDeferReadBack(false);
  glContextDetachWindow();
  destroyEglWindow();
  presenter.window = nullptr;
}

void glWindowAbandon() {
  presenter.open = false;
  presenter.hasFrame = false;
  dropReads(false);  // its display is gone; nothing to wait for
  glDeviceDeferReadBack(false);
  // The EGL window is client memory only, left with the rest of the dead connection.
  presenter.eglWindow = nullptr;
  presenter.window = nullptr;
}

bool glWindowIsOpen() { return presenter.open; }

void glWindowDrawableSize(int& width, int& height) {
  followWindowSize();
  glContextSurfaceSize(width, height);
}

namespace {

// The device's shown buffer copied into the presenter's picture.
bool takeFrame() {
  unsigned fbo = 0;
  int width = 0, height = 0;
  bool wide = false;
  if (!glDeviceShownFramebuffer(fbo, width, height, wide)) return false;
  if (width != presenter.width || height != presenter.height) {
    setNearest(presenter.shownTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, presenter.shownFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, presenter.shownTex, 0);
    presenter.width = width;
    presenter.height = height;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, presenter.shownFbo);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  presenter.frameWide = wide;
  presenter.hasFrame = true;
  return true;
}

void drawInto(GLuint target, int outWidth, int outHeight, const GlWindowPlan& plan,
              const GlWindowOverlay* overlay);

}  // namespace

bool glWindowTakeFrame() {
  if (!presenter.open) return false;
  glContextMakeCurrent();
  return takeFrame();
}

void glWindowDraw(const GlWindowPlan& plan, const GlWindowOverlay* overlay) {
  if (!presenter.open) return;
  glContextMakeCurrent();
  int outWidth = 0, outHeight = 0;
  glWindowDrawableSize(outWidth, outHeight);
  if (outWidth <= 0 || outHeight <= 0) return;
  drawInto(0, outWidth, outHeight, plan, overlay);
}

bool glWindowDrawOffscreen(const GlWindowPlan& plan, int outWidth, int outHeight) {
  static GLuint fbo = 0, texture = 0;
  static int width = 0, height = 0;
  glContextMakeCurrent();
  if (!buildProgram() || !takeFrame()) return false;
  if (!fbo) {
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &texture);
  }
  if (width != outWidth || height != outHeight) {
    setNearest(texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, outWidth, outHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    width = outWidth;
    height = outHeight;
  }
  drawInto(fbo, outWidth, outHeight, plan, nullptr);
  glFinish();
  return true;
}

namespace {

void drawInto(GLuint target, int outWidth, int outHeight, const GlWindowPlan& plan,
              const GlWindowOverlay* overlay) {
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, outWidth, outHeight);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindVertexArray(presenter.vao);
  // The look's first pass, when there is one: the picture the scaling samples.
  GLuint picture = presenter.shownTex;
  bool wide = presenter.frameWide;
  const bool board = plan.board && !presenter.frameWide;
  if (presenter.hasFrame && (board || plan.tone) && lookPass(board, plan)) {
    picture = presenter.lookTex;
    wide = true;
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, outWidth, outHeight);
  }
  glUseProgram(presenter.program);
  glUniform1i(presenter.picture, 0);
  glUniform1i(presenter.outHeight, outHeight);
  if (presenter.hasFrame && plan.w > 0 && plan.h > 0) {
    if (plan.crtRows > 1) {
      glUniform4i(presenter.crt, plan.x, plan.y, plan.w, plan.h);
      glUniform1i(presenter.rows, plan.crtRows);
      drawQuad(picture, presenter.width, presenter.height, 3, 1, true, false, plan.x, plan.y, plan.w, plan.h,
               outWidth, outHeight);
    } else {
      drawQuad(picture, presenter.width, presenter.height, plan.linear ? 1 : 0, plan.linear ? plan.prescale : 1,
               wide, false, plan.x, plan.y, plan.w, plan.h, outWidth, outHeight);
    }
  }
  if (overlay && overlay->pixels && overlay->width > 0 && overlay->height > 0) {
    setNearest(presenter.overlayTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, overlay->width, overlay->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 overlay->pixels);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawQuad(presenter.overlayTex, overlay->width, overlay->height, 2, 1, true, true, overlay->x, overlay->y,
             overlay->w, overlay->h, outWidth, outHeight);
    glDisable(GL_BLEND);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void glWindowSwap() {
  if (!presenter.open) return;
  glContextMakeCurrent();
  glContextSwapWindow();
}

namespace {

// One read-back of the window's picture into a pixel buffer, behind a fence.
struct PendingRead {
  GLuint pbo = 0;
  size_t bytes = 0;
  GLsync fence = nullptr;
  int width = 0, height = 0;
  bool wide = false;
};
PendingRead fileRead, shotRead;

bool startRead(PendingRead& r) {
  if (!presenter.open || !presenter.hasFrame) return false;
  glContextMakeCurrent();
  if (!r.pbo) glGenBuffers(1, &r.pbo);
  const size_t bytes = size_t(presenter.width) * size_t(presenter.height) * 4;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
  if (bytes != r.bytes) {
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    r.bytes = bytes;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, presenter.shownFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, presenter.width, presenter.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Unbound at once: the device's own read-backs go to client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (r.fence) glDeleteSync(r.fence);
  r.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  r.width = presenter.width;
  r.height = presenter.height;
  r.wide = presenter.frameWide;
  return true;
}

bool finishRead(PendingRead& r, GlideFrame& frame, bool wait) {
  if (!r.fence) return false;
  glContextMakeCurrent();
  const GLenum state =
      glClientWaitSync(r.fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? GLuint64(10) * 1000 * 1000 * 1000 : 0);
  if (!wait && state == GL_TIMEOUT_EXPIRED) return false;
  glDeleteSync(r.fence);
  r.fence = nullptr;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
  const size_t bytes = size_t(r.width) * size_t(r.height) * 4;
  const void* p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
  bool ok = p != nullptr;
  if (ok) {
    toFrame(static_cast<const uint8_t*>(p), r.width, r.height, r.wide, frame);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return ok;
}

void dropRead(PendingRead& r, bool callGl) {
  if (r.fence && callGl) glDeleteSync(r.fence);
  r.fence = nullptr;
}

}  // namespace

bool glWindowReadStart() { return startRead(fileRead); }
bool glWindowReadFinish(GlideFrame& frame) { return finishRead(fileRead, frame, true); }
bool glWindowShotStart() { return startRead(shotRead); }
bool glWindowShotPoll(GlideFrame& frame, bool wait) { return finishRead(shotRead, frame, wait); }

namespace {
void dropReads(bool callGl) {
  dropRead(fileRead, callGl);
  dropRead(shotRead, callGl);
}
}  // namespace
