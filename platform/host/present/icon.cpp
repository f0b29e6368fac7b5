// The window's icon: the program's own, drawn at build time with the textures.
#include <SDL.h>

#include "platform/host/present/display.h"
#include "platform/host/present/renderer.h"
#include "platform/resources.h"

void hostDisplaySetIcon(SDL_Window* window) {
  constexpr int size = 128;
  HRSRC found = FindResourceA(nullptr, "#128", "HOSTICON");
  if (!window || !found || SizeofResource(nullptr, found) != size * size * 4) return;
  void* pixels = LockResource(LoadResource(nullptr, found));
  // SDL copies the pixels into the window system; the surface only lends them.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, size, size, 32, size * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}
