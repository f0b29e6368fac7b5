// Busy scenes drawn through the real device at a given thread count, scale and
// pixel format, for tests that hold one way of drawing against another: the
// vertices, a fixed random series, the 640 x 480 screen with a mipmapped
// texture, and the buffers' bytes read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"

namespace scene_test {

// A vertex at (x, y) of the screen, y up, with a colour from c, depth w and
// texel coordinates (s, t); alpha follows the colour so blends see it.
inline GrVertex vtx(float x, float y, float c, float w, float s, float t) {
  GrVertex v;
  std::memset(&v, 0, sizeof v);
  v.x = x + 524288.0f;
  v.y = y + 524288.0f;
  v.r = c;
  v.g = 255 - c;
  v.b = c * 0.5f;
  v.a = c;
  v.oow = 1.0f / w;
  v.tmuvtx[0].sow = s / w;
  v.tmuvtx[0].tow = t / w;
  return v;
}

// The same series from the same seed on every machine.
struct Rng {
  uint32_t seed;
  float operator()(float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
  }
};

// Resets the device and opens 640 x 480 with depth, drawn as the settings say.
inline void openScreen(int threads, int scale, bool trueColor) {
  grGlideShutdown();
  glideSetHost(nullptr);
  GlideSettings settings;
  settings.threads = threads;
  settings.scale = scale;
  settings.trueColor = trueColor;
  glideConfigure(settings);
  grGlideInit();
  EXPECT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 2, 1));
}

// A 64 x 64 RGB 565 texture's levels down to 1 x 1, texels of no pattern.
inline std::vector<uint8_t> mipTexels() {
  std::vector<uint8_t> texels;
  for (int l = 0; l <= 6; ++l)
    for (int i = 0; i < (64 >> l) * (64 >> l); ++i) {
      uint16_t v = uint16_t(i * 2654435761u >> 16);
      texels.push_back(uint8_t(v));
      texels.push_back(uint8_t(v >> 8));
    }
  return texels;
}

// The texture of mipTexels(), wrapped and filtered, downloaded.
inline GrMipMapId_t downloadMipTexture(const std::vector<uint8_t>& texels) {
  GrMipMapId_t tex = guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 64, 64, GR_TEXFMT_RGB_565,
                                         GR_MIPMAP_NEAREST, GR_LOD_1, GR_LOD_64, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP,
                                         GR_TEXTURECLAMP_WRAP, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR,
                                         0.0f, FXFALSE);
  guTexDownloadMipMap(tex, texels.data(), nullptr);
  return tex;
}

inline std::vector<uint8_t> bytesOf(int which) {
  GlideFrame f = glideBuffer(which);
  const uint8_t* p = static_cast<const uint8_t*>(f.pixels);
  return std::vector<uint8_t>(p, p + size_t(f.strideBytes) * size_t(f.height));
}

// The depth buffer of the 640 x 480 screen at the scale.
inline std::vector<uint16_t> depthOf(int scale) {
  const uint16_t* z = glideDepthBuffer();
  return std::vector<uint16_t>(z, z + size_t(640 * scale) * size_t(480 * scale));
}

// Closes the device and puts its settings back to the defaults.
inline void closeScreen() {
  grGlideShutdown();
  glideConfigure(GlideSettings{});
}

}  // namespace scene_test
