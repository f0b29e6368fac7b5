// The scalar field of the blob surface: three moving centres on a
// 24 x 24 x 24 grid, sampled one slice at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/vecmath.h"

extern Vec3 blobCentres[8];
extern int32_t blobCount;  // 3
extern float blobPhase;
extern float isoLevel;     // 0.1
extern float* fieldGrid;   // 24 * 24 * 24 floats, index y * 576 + z * 24 + x

// Allocates and zeroes fieldGrid; false when the allocation failed.
bool createFieldGrid();
void placeBlob(int i, float angle, float amplitude);
void moveBlobs();
float fieldValue(const Vec3* p);
void fieldNormal(const Vec3* p, Vec3* out);
void sampleSlice(int y);

// The field grid and the BlobField arrays are allocated through these; tests
// may replace them to simulate exhaustion.
extern void* (*blobAllocator)(size_t size);
extern void (*blobRelease)(void* block);
