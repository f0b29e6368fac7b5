#include "render/quad.h"

#include "render/camera.h"
#include "render/clipper.h"

void drawModelQuad(const Matrix4* model, const Vec3 corners[4], const float texel[4][2], float r,
                   float g, float b) {
  ClipVertex vertices[4];
  ClipVertex* list[4 + 7];
  for (int i = 0; i < 4; i++) {
    Vec3 world;
    matTransformPoint(&corners[i], model, &world);
    Vec4 clip;
    cameraWorldToClip(&world, &clip);
    vertices[i] = {clip.x, clip.y, clip.z, clip.w, r, g, b, texel[i][0], texel[i][1]};
    list[i] = &vertices[i];
  }
  int outCount = 0;
  clipDrawPolygon(9, 4, list, &outCount, list);
}
