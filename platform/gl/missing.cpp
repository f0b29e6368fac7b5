// Built where the EGL and OpenGL development files are missing: the GL
// device is simply not there, and --renderer gl draws in software.
#include "platform/gl/backend.h"

// Returning null makes useGl in select.cpp stop before it changes SDL's hints or sets glActive;
// its callers then stay with software and put the text of why in their message.
const GlideBackend* glideGlBackend(std::string& why) {
  why = "this build has no OpenGL support";
  return nullptr;
}

#include "platform/gl/context.h"
#include "platform/gl/window.h"

std::string glContextDescription(std::string& why) {
  why = "this build has no OpenGL support";
  return "";
}
// glRendererIsSoftware counts an empty name as software, so this one cannot pass for a graphics
// card.
std::string glContextRendererName() { return ""; }
bool glContextAcquire(std::string& why) {
  why = "this build has no OpenGL support";
  return false;
}
void glContextPreferX11() {}
void glContextPreferWayland(void*) {}
bool glContextOnWayland() { return false; }

bool glWindowOpen(SDL_Window*, bool, bool& vsyncOn, std::string& why) {
  // Written on failure too, so the caller's flag does not keep an earlier true.
  vsyncOn = false;
  why = "this build has no OpenGL support";
  return false;
}
void glWindowClose() {}
void glWindowAbandon() {}
bool glWindowIsOpen() { return false; }
void glWindowDrawableSize(int& width, int& height) { width = height = 0; }
bool glWindowTakeFrame() { return false; }
void glWindowDraw(const GlWindowPlan&, const GlWindowOverlay*) {}
void glWindowSwap() {}
bool glWindowDrawOffscreen(const GlWindowPlan&, int, int) { return false; }
bool glWindowReadStart() { return false; }
// The frame is left untouched; the false result alone says that it holds no new picture.
bool glWindowReadFinish(GlideFrame&) { return false; }
bool glWindowShotStart() { return false; }
bool glWindowShotPoll(GlideFrame&, bool) { return false; }
