// The off-screen OpenGL context the GL device draws with: EGL without any
// window system, so the same code runs headless, under a desktop and in CI.
#pragma once

#include <string>

// Makes (once) and makes current a desktop OpenGL 3.3 core context; false
// with the reason in `why` when the machine has none to give.
bool glContextAcquire(std::string& why);
// The driver's own words for the context, "RENDERER, OpenGL VERSION", made
// off-screen as the GL device makes it; empty with the reason in `why` when
// the machine gives none.
std::string glContextDescription(std::string& why);
// Makes the context current on the calling thread again (a no-op when it is).
void glContextMakeCurrent();
// The driver's name for the renderer (GL_RENDERER) of the acquired context;
// "" without one.
std::string glContextRendererName();

// Before the first glContextAcquire: make the context on the X server's own
// EGL display (the one $DISPLAY names), so that it can later draw into a
// window of it too; off-screen drawing is the same. Where that display gives
// no context, the window-free one is used as before.
void glContextPreferX11();
// The same for a compositor: the window system library's wl_display, whose
// surfaces the context can then draw into.
void glContextPreferWayland(void* display);
// Whether the context was made on the compositor's display.
bool glContextOnWayland();
// Binds the context to a window surface for the X window `window` (an XID),
// with vsync or without; false with the reason when the display or driver
// cannot. The context stays current on the surface until the detach.
bool glContextAttachWindow(unsigned long window, bool vsync, bool& vsyncOn, std::string& why);
// The same for a compositor's surface, through its wl_egl_window; never with
// vsync (the timer paces), so a hidden window cannot hold a swap.
bool glContextAttachWaylandWindow(void* eglWindow, bool& vsyncOn, std::string& why);
void glContextDetachWindow();
// The window surface's size in pixels (0 x 0 without one).
void glContextSurfaceSize(int& width, int& height);
// Shows what was drawn into framebuffer 0 (waits for the refresh with vsync).
void glContextSwapWindow();
