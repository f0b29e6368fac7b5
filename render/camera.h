// The one camera: pose, distances and the matrices derived from them.
#pragma once

#include "math/vecmath.h"

struct Camera {
  Vec3 eye;
  Vec3 target;
  Vec3 up;
  float viewDistance;
  float nearDistance;
  float farDistance;
  Matrix4 viewMatrix;
  Matrix4 projectionMatrix;
  Matrix4 viewProjectionMatrix;
  Matrix4 modelViewProjection;
};

extern Camera camera;

// Copies the pose and distances and normalises the stored up; does not rebuild.
void cameraSet(const Vec3* eye, const Vec3* target, const Vec3* up, float viewDistance,
               float nearDistance, float farDistance);
void cameraBuildMatrices();
void cameraWorldToClip(const Vec3* p, Vec4* out);
void cameraWorldToView(const Vec3* p, Vec3* out);
void cameraViewToClip(const Vec3* p, Vec4* out);
void cameraRotateToView(const Vec3* d, Vec3* out);
// Rows: up x d, d x (up x d), d; nothing normalised.
void cameraDirectionBasis(const Vec3* d, Matrix4* out);
