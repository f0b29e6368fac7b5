#include "render/camera.h"

Camera camera;

namespace {

float rowDot(const Matrix4* m, int row, const Vec3* p) {
  const float* e = m->m + 4 * row;
  return static_cast<float>(static_cast<double>(e[0]) * p->x + static_cast<double>(e[1]) * p->y +
                            static_cast<double>(e[2]) * p->z + e[3]);
}

// All four rows, no division: the clipper works on the homogeneous point.
void transformHomogeneous(const Vec3* p, const Matrix4* m, Vec4* out) {
  out->x = rowDot(m, 0, p);
  out->y = rowDot(m, 1, p);
  out->z = rowDot(m, 2, p);
  out->w = rowDot(m, 3, p);
}

// Rows up x d, d x (up x d), d. The rows are left at length sin(angle between
// up and d): the picture shrinks by that factor, and the look of the scenes
// was tuned with it, so it stays.
void basisRows(const Vec3* up, const Vec3* d, Matrix4* out) {
  Vec3 right;
  Vec3 trueUp;
  vecCross(up, d, &right);
  vecCross(d, &right, &trueUp);
  matIdentity(out);
  out->m[0] = right.x;
  out->m[1] = right.y;
  out->m[2] = right.z;
  out->m[4] = trueUp.x;
  out->m[5] = trueUp.y;
  out->m[6] = trueUp.z;
  out->m[8] = d->x;
  out->m[9] = d->y;
  out->m[10] = d->z;
}

}  // namespace

void cameraSet(const Vec3* eye, const Vec3* target, const Vec3* up, float viewDistance,
               float nearDistance, float farDistance) {
  camera.eye = *eye;
  camera.target = *target;
  camera.up = *up;
  camera.viewDistance = viewDistance;
  camera.nearDistance = nearDistance;
  camera.farDistance = farDistance;
  vecNormalize(&camera.up);
}

void cameraBuildMatrices() {
  const float D = camera.viewDistance;
  const float N = camera.nearDistance;
  const float F = camera.farDistance;

  Vec3 negatedEye;
  vecScale(&camera.eye, &negatedEye, -1.0f);
  Matrix4 toEye;
  matTranslation(&negatedEye, &toEye);

  Vec3 d;
  vecSub(&camera.target, &camera.eye, &d);
  vecNormalize(&d);
  Matrix4 rotation;
  basisRows(&camera.up, &d, &rotation);

  // The centre of projection sits D behind the eye, so the eye is the centre
  // of the window plane rather than the viewpoint.
  Matrix4 rotated;
  matMultiply(&rotation, &toEye, &rotated);
  Vec3 back = {0.0f, 0.0f, D};
  Matrix4 pushBack;
  matTranslation(&back, &pushBack);
  matMultiply(&pushBack, &rotated, &camera.viewMatrix);

  // Perspective-to-parallel normalisation: the 4:3 window of height 2 through
  // the eye fills x, y in [-w, w]; z is 0 on the near plane and -w on the far.
  Vec3 scale = {0.75f * D / (D + F), D / (D + F), -1.0f / (D + F)};
  Matrix4 normalise;
  matScaling(&scale, &normalise);
  float a = -(D + N) / (D + F);
  Matrix4 perspective;
  matIdentity(&perspective);
  perspective.m[10] = 1.0f / (a + 1.0f);
  perspective.m[11] = -a / (a + 1.0f);
  perspective.m[14] = -1.0f;
  perspective.m[15] = 0.0f;
  matMultiply(&perspective, &normalise, &camera.projectionMatrix);

  matMultiply(&camera.projectionMatrix, &camera.viewMatrix, &camera.viewProjectionMatrix);
}

void cameraWorldToClip(const Vec3* p, Vec4* out) {
  transformHomogeneous(p, &camera.viewProjectionMatrix, out);
}

void cameraWorldToView(const Vec3* p, Vec3* out) { matTransformPoint(p, &camera.viewMatrix, out); }

void cameraViewToClip(const Vec3* p, Vec4* out) {
  transformHomogeneous(p, &camera.projectionMatrix, out);
}

void cameraRotateToView(const Vec3* d, Vec3* out) { matRotateVector(d, &camera.viewMatrix, out); }

void cameraDirectionBasis(const Vec3* d, Matrix4* out) { basisRows(&camera.up, d, out); }
