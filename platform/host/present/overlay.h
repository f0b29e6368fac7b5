// The key panel (F1) and the notices drawn over the window's picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/host/input/keys.h"

struct SDL_Renderer;

// The smallest window the whole panel is drawn in; below it, one short line.
inline constexpr int kOverlayFullWidth = 320;
inline constexpr int kOverlayFullHeight = 240;
// The one line a window below that gets: pause, demo time and speed.
std::string hostOverlayShortLine(const WatchState& state);
// The key panel's lines for a state.
std::vector<std::string> hostOverlayLines(const WatchState& state);
// Draws the key panel and the notice, when shown, over what the renderer holds (never
// into a frame).
void hostOverlayDraw(SDL_Renderer* renderer);
// The key panel and the notice for a drawable of that size (made smaller to fit a
// small one), for a window drawn without SDL's renderer: RGBA pixels, top row first,
// and where they go; false while neither is shown.
struct OverlayImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int x = 0, y = 0, w = 0, h = 0;
};
bool hostOverlayImage(int outputWidth, int outputHeight, OverlayImage& image);
