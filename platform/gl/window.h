// The window presenter of the GL device: its frames drawn into the SDL
// window by the same OpenGL context, without a copy through the CPU.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/glide/device.h"

// Takes over drawing into the window (an X11 or a Wayland one); false with the reason
// where it cannot be had, and then nothing has changed. While open, the GL
// device's present gets frames without pixels (see gl_shown.h).
bool glWindowOpen(SDL_Window* window, bool vsync, bool& vsyncOn, std::string& why);
void glWindowClose();
// Gives the window up without a call to the display (it is gone): the device
// hands out its frames with pixels again.
void glWindowAbandon();
bool glWindowIsOpen();
// The window's drawable in pixels.
void glWindowDrawableSize(int& width, int& height);

// Keeps the device's shown buffer as the window's picture (a copy on the
// card), so redraws and screenshots keep it after the device moves on.
bool glWindowTakeFrame();

// How the picture goes into the drawable: host_present.h's plan, and the look
// (platform/look/look.h), which is drawn from the frame's copy on the card
// by the same arithmetic as the software presentation's.
struct GlWindowPlan {
  int x = 0, y = 0, w = 0, h = 0;  // top-left origin, drawable pixels
  int prescale = 1;
  bool linear = false;
  bool board = false;  // the board filter (16-bit frames only)
  bool tone = false;   // gamma and brightness
  float gamma = 1.0f, brightness = 1.0f;
  int crtRows = 0;     // above 1: the CRT pattern, this many rows a line, over x, y, w, h unscaled
};
// An RGBA picture (top row first) blended over the window at x, y (top-left), w x h.
struct GlWindowOverlay {
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
// Black, the picture by the plan, the overlay when given; then shown.
void glWindowDraw(const GlWindowPlan& plan, const GlWindowOverlay* overlay);
void glWindowSwap();
// For the bench: the device's shown frame drawn by the plan into an
// off-screen picture of that size, waited for; false without a frame.
bool glWindowDrawOffscreen(const GlWindowPlan& plan, int outWidth, int outHeight);

// The picture read back as the device stores it, for the files: started
// into a pixel buffer behind a fence, finished later (a frame on), so the
// card is not waited for at once. Finish fills frame (pointing into the
// presenter's own storage, valid until the next read); false when nothing
// was started.
bool glWindowReadStart();
bool glWindowReadFinish(GlideFrame& frame);
// A screenshot's read-back, apart from the files': started into a pixel
// buffer of its own; Poll fills frame (as Finish does) once the card is done,
// or at once with wait. false while it is not (or none was started).
bool glWindowShotStart();
bool glWindowShotPoll(GlideFrame& frame, bool wait);
