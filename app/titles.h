// The two title cards of phase one.
#pragma once

#include "math/vecmath.h"

extern Vec3 titleCardOneColor;  // starts (100, 200, 255)
extern Vec3 titleCardTwoColor;  // starts (155, 155, 255)

void drawTitleCardOne();
void drawTitleCardTwo();
void drawTexturedQuad(const Vec3* color, const Vec3* position, const Vec3* scale, float s0,
                      float s1, float t0, float t1);
