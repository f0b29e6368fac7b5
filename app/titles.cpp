// The two title cards of phase one, added onto the frame and faded out.
#include "app/titles.h"

#include "app/director.h"
#include "assets/textures.h"
#include "platform/glide.h"
#include "render/quad.h"

Vec3 titleCardOneColor = {100.0f, 200.0f, 255.0f};
Vec3 titleCardTwoColor = {155.0f, 155.0f, 255.0f};

namespace {

struct CardQuad {
  Vec3 position;
  Vec3 scale;
  float s0, s1, t0, t1;
};

constexpr CardQuad cardOneQuads[] = {
    {{12.0f, 15.0f, 12.0f}, {1.0f, 1.0f, 1.0f}, 0.5f, 255.5f, 0.5f, 255.5f},
};
// Three horizontal strips of one texture, laid out in a row below card one.
constexpr CardQuad cardTwoQuads[] = {
    {{1.0f, 1.0f, 12.0f}, {0.66f, 0.167f, 1.0f}, 0.5f, 255.5f, 0.5f, 72.5f},
    {{23.0f, 1.0f, 12.0f}, {0.66f, 0.167f, 1.0f}, 0.5f, 255.5f, 80.5f, 152.5f},
    {{12.0f, 1.0f, 12.0f}, {0.66f, 0.167f, 1.0f}, 0.5f, 255.5f, 192.0f, 255.0f},
};

template <int N>
void drawTitleCard(Vec3* color, int texture, float fadeTime, const CardQuad (&quads)[N]) {
  // A faded card touches no render state at all.
  if (color->x < 1.0f) return;
  grHints(GR_HINT_ALLOW_MIPMAP_DITHER, 0);
  grDepthBufferFunction(GR_CMP_ALWAYS);
  grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ZERO);
  guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
  selectTexture(findTexture(texture));
  for (const CardQuad& q : quads) drawTexturedQuad(color, &q.position, &q.scale, q.s0, q.s1, q.t0, q.t1);
  // Per frame, not per second: the fade follows the frame rate.
  if (elapsed >= fadeTime) {
    color->x *= 0.99f;
    color->y *= 0.99f;
    color->z *= 0.99f;
  }
}

}  // namespace

void drawTitleCardOne() { drawTitleCard(&titleCardOneColor, 135, 10.0f, cardOneQuads); }

void drawTitleCardTwo() { drawTitleCard(&titleCardTwoColor, 134, 20.0f, cardTwoQuads); }

void drawTexturedQuad(const Vec3* color, const Vec3* position, const Vec3* scale, float s0,
                      float s1, float t0, float t1) {
  Matrix4 move, turn, stretch, turned, m;
  matTranslation(position, &move);
  matRotationY(&turn, 180.0f);
  matScaling(scale, &stretch);
  matMultiply(&turn, &stretch, &turned);
  matMultiply(&move, &turned, &m);

  const Vec3 local[4] = {{-8, 8, 0}, {8, 8, 0}, {8, -8, 0}, {-8, -8, 0}};
  const float texel[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  drawModelQuad(&m, local, texel, color->x, color->y, color->z);
}
