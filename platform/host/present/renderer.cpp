// SDL's renderer in the window (renderer.h).
#include "platform/host/core/notice.h"
#include "platform/host/capture/image.h"
#include "platform/host/core/options.h"
#include "platform/host/core/present.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/overlay.h"
#include "platform/host/present/renderer.h"
#include "platform/look/look.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>


namespace {

// Written by the calls of this file only.
struct Renderer {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // the shown buffer, at its stored size
  int textureWidth = 0;
  int textureHeight = 0;
  SDL_Texture* prescaled = nullptr;  // the sharp filter's whole-multiple enlargement
  int prescaledWidth = 0;
  int prescaledHeight = 0;
  bool vsync = false;    // presents wait for the display's refresh
  bool targets = false;  // the renderer draws into textures (the sharp filter needs it)
  int maxTexture = 0;    // the renderer's largest texture side (0: not said)
  SDL_Texture* crt = nullptr;  // --look crt: the composed picture, at the window's pixels
  int crtWidth = 0;
  int crtHeight = 0;
  RgbImage crtPixels;
};
Renderer sdl;

// The target texture of the sharp filter's first step; false when the renderer cannot have it.
bool preparePrescaled(int width, int height) {
  if (sdl.prescaled && sdl.prescaledWidth == width && sdl.prescaledHeight == height) return true;
  if (sdl.prescaled) SDL_DestroyTexture(sdl.prescaled);
  sdl.prescaled =
      SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
  sdl.prescaledWidth = sdl.prescaled ? width : 0;
  sdl.prescaledHeight = sdl.prescaled ? height : 0;
  if (!sdl.prescaled) {
    // Plain linear from then on: softer, but still even.
    sdl.targets = false;
    std::fprintf(stderr, "quorvane: sharp scaling falls back to linear: %s\n", SDL_GetError());
    hostNotice("sharp scaling unavailable: linear");
  }
  return sdl.prescaled != nullptr;
}

}  // namespace

bool hostRendererOpen(SDL_Window* window, bool vsync) {
  hostRendererClose(false);
  sdl.renderer = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (!sdl.renderer && vsync) sdl.renderer = SDL_CreateRenderer(window, -1, 0);
  if (!sdl.renderer) {
    std::fprintf(stderr, "quorvane: cannot draw into the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info = {};
  SDL_GetRendererInfo(sdl.renderer, &info);
  sdl.vsync = vsync && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  sdl.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  sdl.maxTexture = std::min(info.max_texture_width, info.max_texture_height);
  return true;
}

void hostRendererClose(bool lost) {
  // A lost display takes its objects with it; calls on them would only meet the dead connection.
  if (!lost) {
    if (sdl.crt) SDL_DestroyTexture(sdl.crt);
    if (sdl.prescaled) SDL_DestroyTexture(sdl.prescaled);
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
  }
  sdl = Renderer();
}

bool hostRendererIsOpen() { return sdl.renderer != nullptr; }

bool hostRendererVsync() { return sdl.renderer && sdl.vsync; }

void hostRendererOutputSize(int& width, int& height) {
  width = height = 0;
  if (sdl.renderer) SDL_GetRendererOutputSize(sdl.renderer, &width, &height);
}

bool hostRendererUpload(const RgbImage& image) {
  if (!sdl.renderer) return false;
  if (!sdl.texture || sdl.textureWidth != image.width || sdl.textureHeight != image.height) {
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                    image.width, image.height);
    sdl.textureWidth = image.width;
    sdl.textureHeight = image.height;
    if (!sdl.texture) return false;
  }
  SDL_UpdateTexture(sdl.texture, nullptr, image.pixels.data(), image.width * 3);
  return true;
}

bool hostRendererHasPicture() { return sdl.renderer && sdl.texture; }

void hostRendererDraw(const HostOptions& options) {
  if (!sdl.renderer || !sdl.texture) return;
  int outputWidth = 0, outputHeight = 0;
  hostRendererOutputSize(outputWidth, outputHeight);
  const ScalePlan plan = planScaling(sdl.textureWidth, sdl.textureHeight, outputWidth, outputHeight,
                                     scaleFilterNamed(options.filter), options.integerScale, sdl.maxTexture);
  SDL_Texture* source = sdl.texture;
  if (plan.prescale > 1 && sdl.targets &&
      preparePrescaled(sdl.textureWidth * plan.prescale, sdl.textureHeight * plan.prescale)) {
    // Whole multiples by nearest keep every pixel square and every row even;
    // the linear step after it only blends at the pixels' edges.
    SDL_SetTextureScaleMode(sdl.texture, SDL_ScaleModeNearest);
    SDL_SetRenderTarget(sdl.renderer, sdl.prescaled);
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
    SDL_SetRenderTarget(sdl.renderer, nullptr);
    source = sdl.prescaled;
  }
  SDL_SetTextureScaleMode(source, plan.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  const SDL_Rect target = {plan.x, plan.y, plan.w, plan.h};
  SDL_RenderCopy(sdl.renderer, source, nullptr, &target);
  // The watcher's key panel, over the picture only: never in a file.
  hostOverlayDraw(sdl.renderer);
}

bool hostRendererDrawCrt(const RgbImage& picture, int openWidth, int openHeight) {
  if (!sdl.renderer) return false;
  int outputWidth = 0, outputHeight = 0;
  hostRendererOutputSize(outputWidth, outputHeight);
  const CrtPlan plan = lookPlanCrt(openWidth, openHeight, outputWidth, outputHeight);
  if (plan.rowsPerLine < 2) return false;
  if (!sdl.crt || sdl.crtWidth != plan.w || sdl.crtHeight != plan.h) {
    if (sdl.crt) SDL_DestroyTexture(sdl.crt);
    sdl.crt = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                plan.w, plan.h);
    sdl.crtWidth = sdl.crt ? plan.w : 0;
    sdl.crtHeight = sdl.crt ? plan.h : 0;
    if (!sdl.crt) return false;
  }
  // Composed here, at the window's own pixels, so the scanlines fall on whole rows;
  // the renderer only copies it.
  sdl.crtPixels.width = plan.w;
  sdl.crtPixels.height = plan.h;
  sdl.crtPixels.pixels.resize(static_cast<size_t>(plan.w) * plan.h * 3);
  lookComposeCrt(picture.pixels.data(), picture.width, picture.height, plan,
                 sdl.crtPixels.pixels.data(), plan.w * 3);
  SDL_UpdateTexture(sdl.crt, nullptr, sdl.crtPixels.pixels.data(), plan.w * 3);
  SDL_SetTextureScaleMode(sdl.crt, SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  const SDL_Rect target = {plan.x, plan.y, plan.w, plan.h};
  SDL_RenderCopy(sdl.renderer, sdl.crt, nullptr, &target);
  hostOverlayDraw(sdl.renderer);
  return true;
}

void hostRendererPresent() {
  if (sdl.renderer) SDL_RenderPresent(sdl.renderer);
}

void hostRendererShowBlack() {
  if (!sdl.renderer) return;
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  hostOverlayDraw(sdl.renderer);
  SDL_RenderPresent(sdl.renderer);
}

void hostOverlayDraw(SDL_Renderer* renderer) {
  if (!renderer) return;
  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight) != 0) return;
  OverlayImage panel;
  if (!hostOverlayImage(outputWidth, outputHeight, panel)) return;
  // Made and freed each time: the renderer may be made anew under us.
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                           SDL_TEXTUREACCESS_STATIC, panel.width, panel.height);
  if (!texture) return;
  SDL_UpdateTexture(texture, nullptr, panel.pixels.data(), panel.width * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  const SDL_Rect where = {panel.x, panel.y, panel.w, panel.h};
  SDL_RenderCopy(renderer, texture, nullptr, &where);
  SDL_DestroyTexture(texture);
}
