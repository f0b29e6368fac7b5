// The blob surface renderer: rotating backdrop, the shaded surface and the
// highlight pass.
#pragma once

#include "blobs/polygonizer.h"
#include "math/vecmath.h"

extern int envTexture;
extern Vec3 lightDirection;
extern Matrix4 lightBasis;

void setupBlobRenderer();
// Null when there is no light: the surface keeps the shade floor alone and
// gets no highlight.
void renderBlobSurface(const Vec3* lightVector);
void drawBackdropQuad(float angle, float z, float xOffset, float repeat);
void shadeMeshVertex(MeshVertex* v);
void envMapVertex(MeshVertex* v);
