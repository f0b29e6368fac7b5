// Where the one camera stands: a fixed pose in phase one, a closing orbit
// around the origin in phase two.
#pragma once

#include "math/vecmath.h"

extern Vec3 cameraEye;
extern Vec3 cameraTarget;
extern Vec3 cameraUp;
extern float orbitDistance;  // 3000 at start, never below 190

void setPhaseOneCamera();
void setPhaseTwoCamera();
void orbitCamera();
