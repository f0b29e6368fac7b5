// A flat four-corner polygon given in model space.
#pragma once

#include "math/vecmath.h"

// Each corner through `model` (no division) and the camera to clip space, with
// its texel coordinates and one colour for all four; clipped and drawn.
void drawModelQuad(const Matrix4* model, const Vec3 corners[4], const float texel[4][2], float r,
                   float g, float b);
