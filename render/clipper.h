// Clipping of polygons and lines in homogeneous clip space and their
// submission to Glide. Not re-entrant: one shared pool and scratch list.
#pragma once

#include "platform/glide.h"

struct ClipVertex {
  float x, y, z, w;
  float r, g, b;
  float s, t;
};

constexpr int CLIP_POOL_SLOTS = 40;
constexpr int CLIP_MAX_FLOATS = 12;

// inList holds count + 1 pointers (entry count is overwritten with entry 0);
// outList needs count + 7 entries and may be inList. Draws when at least 3
// vertices survive, all of them inside the view volume (a primitive that
// cannot be brought inside is dropped). floatsPerVertex may be 1 to 12; a
// ClipVertex holds nine, which are all that is interpolated and drawn.
// Calls that would overrun the pool or lists are rejected
// (nothing drawn, outCount 0).
void clipDrawPolygon(int floatsPerVertex, int count, ClipVertex** inList, int* outCount,
                     ClipVertex** outList);
// The same for a segment (count 2); draws a line when 2 vertices survive.
void clipDrawLine(int floatsPerVertex, int count, ClipVertex** inList, int* outCount,
                  ClipVertex** outList);
// Clip space to a Glide vertex around screenCenterX/Y, with the 2^19 offset.
void projectToScreen(const ClipVertex* c, GrVertex* v);
