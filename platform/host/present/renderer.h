// The picture in the window through SDL's renderer (the software device's
// frames, and the GL device's where it cannot draw into the window itself):
// the shown buffer's streaming texture, the sharp filter's whole-multiple
// enlargement, and the key panel over them.
#pragma once

#include "platform/host/core/options.h"

struct SDL_Window;
struct SDL_Renderer;
struct RgbImage;

// A renderer for the window, with vsync when asked and offered; false (with a
// message) when the window cannot be drawn into.
bool hostRendererOpen(SDL_Window* window, bool vsync);
// With the display lost its objects went with it: they are only forgotten.
void hostRendererClose(bool lost);
bool hostRendererIsOpen();
// Whether presents wait for the display's refresh.
bool hostRendererVsync();
// The drawable's pixels, which a high-DPI desktop makes more than the window's size.
void hostRendererOutputSize(int& width, int& height);
// Puts the shown buffer into the streaming texture (made anew for another size).
bool hostRendererUpload(const RgbImage& image);
// Whether a picture has been uploaded (a redraw has something to show).
bool hostRendererHasPicture();
// Into the back buffer: black, the 4:3 picture scaled by the options' filter,
// the key panel over it. Safe to call again for the same picture.
void hostRendererDraw(const HostOptions& options);
// --look crt: the picture (the board's, at the frame's size, top row first)
// composed with the scanlines and the mask at the largest whole multiple of
// the opened screen's lines, put in the window unscaled, the key panel over
// it. False (nothing drawn) when the window has less than two rows a line.
bool hostRendererDrawCrt(const RgbImage& picture, int openWidth, int openHeight);
void hostRendererPresent();
// Black, shown at once (a screen just opened, before its first frame).
void hostRendererShowBlack();
