// The orbiting light of phase one (list 1, kind 10, texture 106).
#pragma once

#include "effects/sprite.h"

struct OrbitingLight : Sprite {};

extern OrbitingLight* orbitingLightList;
extern int orbitingLightTexture;

OrbitingLight* createOrbitingLight();
void frameOrbitingLights();
