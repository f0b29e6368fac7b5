// Session and state: settings, the choice of back end, open and close,
// clear and swap, and the render-state calls.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/glide/front.h"

namespace glide {

FrontEnd fe;

void fail(GlideError e) {
  if (fe.error == GLIDE_OK) fe.error = e;
}

bool ready() {
  if (!fe.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return false;
  }
  if (!fe.open) {
    fail(GLIDE_ERROR_NO_WINDOW);
    return false;
  }
  return true;
}

namespace {

bool validBlend(int f) { return f == GR_BLEND_ZERO || f == GR_BLEND_SRC_ALPHA || f == GR_BLEND_ONE; }

GlideSettings clamped(const GlideSettings& settings) {
  GlideSettings s = settings;
  s.scale = std::clamp(s.scale, 1, backend().maxScale);
  s.maxColorBuffers = std::clamp(s.maxColorBuffers, 2, 3);
  return s;
}

Target targetAt(int scale) {
  Target t;
  t.width = fe.openWidth * scale;
  t.height = fe.openHeight * scale;
  t.colorBuffers = fe.colorBuffers;
  t.depth = fe.depth;
  t.wide = fe.wide;
  t.threads = fe.settings.threads;
  return t;
}

void freeWindow() {
  fe.textures.clear();
  fe.textureBytes = 0;
  fe.currentTexture = -1;
  fe.generation++;
  fe.open = false;
  fe.lfbLocked = false;
  fe.pendingScale = 0;
}

// The staging image all unwritten. Its memory outlives a close, so a screen
// opened again at the size it had fills it by doubling copies (a few memcpy
// calls, quick under the sanitizers too) rather than value by value.
void fillStaging(size_t count) {
  fe.lfb.resize(count);
  if (count == 0) return;
  uint32_t* out = fe.lfb.data();
  out[0] = kGlideLfbUnwritten;
  for (size_t have = 1; have < count; have *= 2) std::memcpy(out + have, out, std::min(have, count - have) * sizeof *out);
}

// Every colour and depth buffer is made anew at the requested scale. The
// shown frame has already gone to the host, and the caller clears before it
// draws, so nothing visible is lost. Without the memory the old buffers stay.
void applyPendingScale() {
  const int k = fe.pendingScale;
  fe.pendingScale = 0;
  if (!backend().resize(targetAt(k))) return;
  fe.scale = k;
  fe.settings.scale = k;
  fe.width = fe.openWidth * k;
  fe.height = fe.openHeight * k;
}

// ---------------------------------------------------------------------------
// Device interface

void configure(const GlideSettings& settings) {
  fe.requested = settings;
  fe.settings = clamped(settings);
}

GlideSettings settings() { return fe.settings; }

bool requestScale(int scale) {
  if (scale < 1 || scale > backend().maxScale) return false;
  if (!fe.open) {
    fe.settings.scale = scale;
    return true;
  }
  fe.pendingScale = scale == fe.scale ? 0 : scale;
  return true;
}

int currentScale() { return fe.open ? fe.scale : fe.settings.scale; }

void setHost(const GlideHost* host) { fe.host = host ? *host : GlideHost{}; }

// ---------------------------------------------------------------------------
// Session

void init() { fe.initialised = true; }

FxBool queryHardware(GrHwConfiguration* config) {
  if (!fe.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return FXFALSE;
  }
  if (!config) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  *config = GrHwConfiguration{};
  config->num_sst = 1;
  config->SSTs[0].type = fe.settings.hardwareType;
  return FXTRUE;
}

void select(int which) {
  if (!fe.initialised) return fail(GLIDE_ERROR_NOT_INITIALISED);
  if (which != 0) fail(GLIDE_ERROR_BAD_ARGUMENT);
}

void winClose() {
  if (!fe.initialised) return fail(GLIDE_ERROR_NOT_INITIALISED);
  if (!fe.open) return;  // closing twice is harmless, as the demo's exit path may do
  // The host first, while the buffers are still there: a host that takes the last shown
  // frame late (a recorder) reads it now.
  if (fe.hostOpened && fe.host.close) fe.host.close(fe.host.user);
  fe.hostOpened = false;
  backend().close();
  freeWindow();
}

FxBool winOpen(FxU32, GrScreenResolution_t resolution, GrScreenRefresh_t, GrColorFormat_t colorFormat,
               GrOriginLocation_t origin, int colorBuffers, int auxBuffers) {
  if (!fe.initialised) {
    fail(GLIDE_ERROR_NOT_INITIALISED);
    return FXFALSE;
  }
  int w = 0, h = 0;
  if (resolution == GR_RESOLUTION_512x384) {
    w = 512;
    h = 384;
  } else if (resolution == GR_RESOLUTION_640x480) {
    w = 640;
    h = 480;
  }
  if (w == 0 || (colorFormat != GR_COLORFORMAT_ARGB && colorFormat != GR_COLORFORMAT_ABGR) ||
      (origin != GR_ORIGIN_LOWER_LEFT && origin != GR_ORIGIN_UPPER_LEFT)) {
    fail(GLIDE_ERROR_BAD_ENUM);
    return FXFALSE;
  }
  if (colorBuffers < 2 || colorBuffers > 3 || auxBuffers < 0 || auxBuffers > 1) {
    fail(GLIDE_ERROR_BAD_ARGUMENT);
    return FXFALSE;
  }
  // Refusing more buffers than the host can show is a normal answer, not a
  // fault: the caller falls back to fewer.
  if (colorBuffers > fe.settings.maxColorBuffers) return FXFALSE;
  if (fe.open) winClose();

  fe.openWidth = w;
  fe.openHeight = h;
  fe.colorBuffers = colorBuffers;
  fe.depth = auxBuffers == 1;
  fe.wide = fe.settings.trueColor;
  int k = fe.settings.scale;
  // Without the buffers there is no screen; the host never hears of it.
  if (!backend().open(targetAt(k))) return FXFALSE;
  if (fe.host.open && !fe.host.open(fe.host.user, w, h, colorBuffers)) {
    backend().close();
    return FXFALSE;
  }
  // A scale the host asked for while opening (--scale auto) applies to this
  // open; where its buffers cannot be had, the first stays.
  if (fe.settings.scale != k) {
    if (backend().resize(targetAt(fe.settings.scale)))
      k = fe.settings.scale;
    else
      fe.settings.scale = k;
  }
  fe.hostOpened = fe.host.open != nullptr || fe.host.close != nullptr;
  fe.scale = k;
  fe.width = w * k;
  fe.height = h * k;
  fe.abgr = colorFormat == GR_COLORFORMAT_ABGR;
  fe.upperLeft = origin == GR_ORIGIN_UPPER_LEFT;
  fe.front = 0;
  fe.back = 1;
  fillStaging(size_t(w) * size_t(h + 2 * kLfbGuardRows));
  fe.open = true;
  fe.state = RenderState{};
  return FXTRUE;
}

FxU32 screenWidth() {
  if (!ready()) return 0;
  return FxU32(fe.openWidth);
}

FxU32 screenHeight() {
  if (!ready()) return 0;
  return FxU32(fe.openHeight);
}

FxBool control(GrControl_t code) {
  if (!ready()) return FXFALSE;
  if (code != GR_CONTROL_ACTIVATE && code != GR_CONTROL_DEACTIVATE) {
    fail(GLIDE_ERROR_BAD_ENUM);
    return FXFALSE;
  }
  return FXTRUE;
}

void shutdown() {
  if (!fe.initialised) return;
  if (fe.open) winClose();
  backend().shutdown();
  fe.initialised = false;
  fe.state = RenderState{};
}

// ---------------------------------------------------------------------------
// Frame

void bufferClear(GrColor_t color, GrAlpha_t, FxU16 depth) {
  if (!ready()) return;
  const RenderState& s = fe.state;
  uint32_t rgb = 0;
  if (s.colorMask) {
    uint32_t r = fe.abgr ? (color & 0xFF) : (color >> 16 & 0xFF);
    uint32_t g = color >> 8 & 0xFF;
    uint32_t b = fe.abgr ? (color >> 16 & 0xFF) : (color & 0xFF);
    // A clear is one flat colour, so it is rounded rather than dithered, and
    // handed on as the 16-bit format reads it back.
    rgb = fe.wide ? (r << 16 | g << 8 | b) : expand565(quantize565(r, g, b, kNoDither));
  }
  const bool depthToo = s.depthMask && fe.depth;
  if (!s.colorMask && !depthToo) return;
  backend().clear(renderTarget(), s.colorMask, rgb, depthToo, depth);
}

void bufferSwap(int interval) {
  if (!ready()) return;
  if (interval < 0) return fail(GLIDE_ERROR_BAD_ARGUMENT);
  fe.front = fe.back;
  fe.back = (fe.back + 1) % fe.colorBuffers;
  GlideFrame shown = backend().present(fe.front, fe.host.present != nullptr);
  if (fe.host.present && shown.drawing && !fe.host.takesDrawingFrames) {
    backend().finish();
    shown.drawing = false;
  }
  if (fe.host.present) fe.host.present(fe.host.user, shown, interval);
  if (fe.pendingScale) applyPendingScale();
}

// ---------------------------------------------------------------------------
// State

void depthBufferMode(GrDepthBufferMode_t mode) {
  if (!ready()) return;
  if (mode != GR_DEPTHBUFFER_DISABLE && mode != GR_DEPTHBUFFER_WBUFFER) return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.depthMode = mode;
}

void depthMask(FxBool enable) {
  if (!ready()) return;
  fe.state.depthMask = enable != 0;
}

void colorMask(FxBool rgb, FxBool) {
  if (!ready()) return;
  fe.state.colorMask = rgb != 0;  // the buffers keep no alpha, so its mask has nothing to guard
}

void renderBuffer(GrBuffer_t buffer) {
  if (!ready()) return;
  if (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER) return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.renderBuffer = buffer;
}

void cullMode(GrCullMode_t mode) {
  if (!ready()) return;
  if (mode != GR_CULL_DISABLE) fail(GLIDE_ERROR_BAD_ENUM);
}

void ditherMode(GrDitherMode_t mode) {
  if (!ready()) return;
  if (mode != GR_DITHER_DISABLE && mode != GR_DITHER_4x4) return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.dither = mode == GR_DITHER_4x4;
}

void depthBufferFunction(GrCmpFnc_t function) {
  if (!ready()) return;
  if (function < GR_CMP_NEVER || function > GR_CMP_ALWAYS) return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.depthFunction = function;
}

void alphaBlendFunction(GrAlphaBlendFnc_t rgbSrc, GrAlphaBlendFnc_t rgbDst, GrAlphaBlendFnc_t alphaSrc,
                        GrAlphaBlendFnc_t alphaDst) {
  if (!ready()) return;
  if (!validBlend(rgbSrc) || !validBlend(rgbDst) || !validBlend(alphaSrc) || !validBlend(alphaDst))
    return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.blendSrc = rgbSrc;
  fe.state.blendDst = rgbDst;
}

void colorCombineFunction(GrColorCombineFnc_t function) {
  if (!ready()) return;
  if (function != GR_COLORCOMBINE_ITRGB && function != GR_COLORCOMBINE_DECAL_TEXTURE &&
      function != GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB)
    return fail(GLIDE_ERROR_BAD_ENUM);
  fe.state.combine = function;
}

void texCombineFunction(GrChipID_t tmu, GrTextureCombineFnc_t function) {
  if (!ready()) return;
  if (tmu != GR_TMU0 || function != GR_TEXTURECOMBINE_DECAL) fail(GLIDE_ERROR_BAD_ENUM);
}

void alphaSource(GrAlphaSource_t source) {
  if (!ready()) return;
  if (source != GR_ALPHASOURCE_ITERATED_ALPHA) fail(GLIDE_ERROR_BAD_ENUM);
}

void hints(GrHint_t hint, FxU32) {
  if (!ready()) return;
  // Mip-map dithering is an allowance, not a demand; levels are chosen exactly.
  if (hint != GR_HINT_ALLOW_MIPMAP_DITHER) fail(GLIDE_ERROR_BAD_ENUM);
}

GlideError lastError() { return fe.error; }
void clearError() { fe.error = GLIDE_OK; }

}  // namespace

void fillSessionEntries(GlideEntryPoints& t) {
  t.glideConfigure = &configure;
  t.glideSettings = &settings;
  t.glideRequestScale = &requestScale;
  t.glideCurrentScale = &currentScale;
  t.glideSetHost = &setHost;
  t.glideLastError = &lastError;
  t.glideClearError = &clearError;
  t.grGlideInit = &init;
  t.grSstQueryHardware = &queryHardware;
  t.grSstSelect = &select;
  t.grSstWinOpen = &winOpen;
  t.grSstScreenWidth = &screenWidth;
  t.grSstScreenHeight = &screenHeight;
  t.grSstControl = &control;
  t.grSstWinClose = &winClose;
  t.grGlideShutdown = &shutdown;
  t.grBufferClear = &bufferClear;
  t.grBufferSwap = &bufferSwap;
  t.grDepthBufferMode = &depthBufferMode;
  t.grDepthMask = &depthMask;
  t.grColorMask = &colorMask;
  t.grRenderBuffer = &renderBuffer;
  t.grCullMode = &cullMode;
  t.grDitherMode = &ditherMode;
  t.grDepthBufferFunction = &depthBufferFunction;
  t.grAlphaBlendFunction = &alphaBlendFunction;
  t.guColorCombineFunction = &colorCombineFunction;
  t.grTexCombineFunction = &texCombineFunction;
  t.guAlphaSource = &alphaSource;
  t.grHints = &hints;
}

}  // namespace glide

const GlideEntryPoints& glideFrontEnd() {
  static const GlideEntryPoints table = [] {
    GlideEntryPoints t{};
    glide::fillSessionEntries(t);
    glide::fillTextureEntries(t);
    glide::fillLfbEntries(t);
    glide::fillDrawEntries(t);
    return t;
  }();
  return table;
}

void glideUseBackend(const GlideBackend* backend) {
  glide::fe.backend = backend;
  glide::fe.settings = glide::clamped(glide::fe.requested);
}

const GlideBackend& glideActiveBackend() { return glide::backend(); }
