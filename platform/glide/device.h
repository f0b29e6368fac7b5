// The Glide device's own interface: settings chosen by the host, the
// hand-over of shown buffers, and read access for tests. The device renders
// into buffers only; it knows nothing of windows.
#pragma once

#include <cstdint>

struct GlideSettings {
  int hardwareType = 0;     // reported by grSstQueryHardware; 0 = stand-alone board
  bool trueColor = false;   // 32-bit colour buffers without dither instead of RGB565
  int scale = 1;            // render at k x the opened resolution (1 to 8)
  int maxColorBuffers = 3;  // grSstWinOpen refuses more colour buffers than this
  int threads = 0;          // worker threads for drawing (0: every core; 1: the calling thread)
};

// Applies to the next grSstWinOpen. Out-of-range values are clamped.
void glideConfigure(const GlideSettings& settings);
GlideSettings glideSettings();

// Asks for a new render scale (1 to 8). Before a screen is open it applies to
// the next grSstWinOpen; while one is open it takes effect at the next
// grBufferSwap, right after the shown buffer went to the host: every buffer
// is made anew at the new size and cleared, and nothing the caller sees
// (grSstScreenWidth, its pixel coordinates) changes. False at once for a
// scale out of range. When the new buffers cannot be had, the old scale stays.
bool glideRequestScale(int scale);
// The scale the open screen renders at (the settings' scale when none is open).
int glideCurrentScale();

// One colour buffer as stored: bitsPerPixel 16 (RGB565) or 32 (0x00RRGGBB).
// Row 0 is the bottom row of the screen. width and height are the stored size
// (the opened size times the scale).
struct GlideFrame {
  const void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int strideBytes = 0;
  int bitsPerPixel = 16;
  // Handed to a host that takes frames still drawing (GlideHost): the pixels
  // are not all in yet, and glideBuffer(GR_BUFFER_FRONTBUFFER) returns this
  // frame once they are.
  bool drawing = false;
};

// The host side. Any callback may be null. Without a host the device opens
// every screen in memory.
struct GlideHost {
  void* user = nullptr;
  // Asked at grSstWinOpen with the opened size; false refuses the open.
  bool (*open)(void* user, int width, int height, int colorBuffers) = nullptr;
  // Called by grBufferSwap with the newly shown buffer and the swap interval.
  void (*present)(void* user, const GlideFrame& frame, int interval) = nullptr;
  // Called by grSstWinClose before the buffers go: glideBuffer still reads the
  // screen's last shown frame.
  void (*close)(void* user) = nullptr;
  // The host reads a frame marked `drawing` only through glideBuffer, so the
  // swap may return while the device still draws it. Otherwise every frame
  // present is handed is complete.
  bool takesDrawingFrames = false;
};
void glideSetHost(const GlideHost* host);

// Read access for tests and the host. which: GR_BUFFER_FRONTBUFFER or GR_BUFFER_BACKBUFFER.
// Everything drawn before the call is in the pixels; later drawing may not
// be until the next call.
GlideFrame glideBuffer(int which);
// The 16-bit depth buffer (row 0 at the bottom), null when none is open;
// current as of the call, as for glideBuffer.
const uint16_t* glideDepthBuffer();

// Sticky error: the first bad call since the last clear.
enum GlideError {
  GLIDE_OK = 0,
  GLIDE_ERROR_NOT_INITIALISED,
  GLIDE_ERROR_NO_WINDOW,
  GLIDE_ERROR_BAD_ENUM,
  GLIDE_ERROR_BAD_HANDLE,
  GLIDE_ERROR_BAD_ARGUMENT,
};
GlideError glideLastError();
void glideClearError();

// grLfbLock fills the staging pixels with this value; at grLfbUnlock every
// pixel holding any other value counts as written. Callers never write it.
constexpr uint32_t kGlideLfbUnwritten = 0x00FE01FDu;

// Quiet: the drawing calls (buffer clears, polygons, lines, frame-buffer
// writes) are taken and do nothing, while everything else (screens, state,
// textures, swaps and their hand-over to the host) goes on as usual. A
// caller's logic runs forward at little cost with the device in the state it
// would be in had it drawn. A frame-buffer write lock taken while quiet is
// also released quietly.
void glideSetQuiet(bool on);
bool glideQuiet();

// Bytes of texture memory in use on TMU 0 (2 MB in all).
int glideTextureMemoryUsed();
