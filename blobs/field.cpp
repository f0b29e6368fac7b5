// The scalar field of the blob surface.
#include "blobs/field.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

Vec3 blobCentres[8];
int32_t blobCount = 3;
float blobPhase = 0.0f;
float isoLevel = 0.1f;
float* fieldGrid = nullptr;

static void* mallocAllocator(size_t size) { return std::malloc(size); }
void* (*blobAllocator)(size_t size) = mallocAllocator;
static void freeRelease(void* block) { std::free(block); }
void (*blobRelease)(void* block) = freeRelease;

namespace {

constexpr int GRID_SIZE = 24;
constexpr int GRID_SLICE = GRID_SIZE * GRID_SIZE;

// 1/r^2 has a pole at a centre. A sample that lands exactly on one would give
// an infinite value and a NaN edge position; this floor keeps the value finite
// (1e6, far above the iso level, so the point still counts as inside) without
// changing any value more than a thousandth of a grid unit from a centre.
constexpr float MIN_DISTANCE_SQUARED = 1e-6f;

}  // namespace

bool createFieldGrid() {
  constexpr size_t bytes = GRID_SLICE * GRID_SIZE * sizeof(float);
  float* grid = static_cast<float*>(blobAllocator(bytes));
  if (!grid) return false;
  std::memset(grid, 0, bytes);
  if (fieldGrid) blobRelease(fieldGrid);
  fieldGrid = grid;
  return true;
}

void placeBlob(int i, float angle, float amplitude) {
  // The factor 24 belongs to the motion, not to the grid object. The angles
  // reach the thousands, where a float product 1.1 * angle would already be
  // a thousandth of a radian off, so each coordinate is worked out in double
  // and rounded once when stored.
  const double a = angle;
  blobCentres[i].x = static_cast<float>((amplitude * std::sin(a) + 0.5) * 24.0);
  blobCentres[i].y = static_cast<float>((amplitude * std::cos(1.1 * a) + 0.5) * 24.0);
  blobCentres[i].z = static_cast<float>((amplitude * std::cos(-a) + 0.5) * 24.0);
}

void moveBlobs() {
  // The phase is a float: from a start in the thousands the step rounds to
  // the float spacing there, which sets the speed of the motion.
  blobPhase = static_cast<float>(blobPhase + 0.0025);
  const float p = blobPhase;
  placeBlob(0, static_cast<float>(p * 0.25), 0.25f);
  placeBlob(1, static_cast<float>(p * 0.185), 0.25f);
  placeBlob(2, static_cast<float>(p * -0.355), 0.25f);
  // Never read while blobCount is 3; kept so a fourth blob only needs the count.
  placeBlob(3, static_cast<float>(p * 0.355), 0.3f);
}

// The squared distance is summed as dx^2 + (dy^2 + dz^2) so that sampleSlice,
// which keeps the second part per row, gets bit-identical values.
static inline float inverseSquare(float dx, float dyz) {
  float d2 = dx * dx + dyz;
  if (d2 < MIN_DISTANCE_SQUARED) d2 = MIN_DISTANCE_SQUARED;
  return 1.0f / d2;
}

float fieldValue(const Vec3* p) {
  float sum = 0.0f;
  for (int k = 0; k < blobCount; k++) {
    const float dy = p->y - blobCentres[k].y;
    const float dz = p->z - blobCentres[k].z;
    sum += inverseSquare(p->x - blobCentres[k].x, dy * dy + dz * dz);
  }
  return sum;
}

void fieldNormal(const Vec3* p, Vec3* out) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (int k = 0; k < blobCount; k++) {
    const double dx = blobCentres[k].x - p->x;
    const double dy = blobCentres[k].y - p->y;
    const double dz = blobCentres[k].z - p->z;
    double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < MIN_DISTANCE_SQUARED) d2 = MIN_DISTANCE_SQUARED;
    const double w = 1.0 / (d2 * d2);
    nx += dx * w;
    ny += dy * w;
    nz += dz * w;
  }
  *out = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
  vecNormalize(out);
}

void sampleSlice(int y) {
  if (y <= 0 || y >= GRID_SIZE - 1) return;
  float* slice = fieldGrid + y * GRID_SLICE;
  const float fy = static_cast<float>(y);
  // Centre by centre over a whole row, so the inner loop is plain arithmetic
  // over x that the compiler can vectorise; the per-point sum order is the
  // one fieldValue uses.
  for (int z = 1; z < GRID_SIZE - 1; z++) {
    const float fz = static_cast<float>(z);
    float sum[GRID_SIZE - 2] = {};
    for (int k = 0; k < blobCount; k++) {
      const float dy = fy - blobCentres[k].y;
      const float dz = fz - blobCentres[k].z;
      const float dyz = dy * dy + dz * dz;
      const float cx = blobCentres[k].x;
      for (int x = 1; x < GRID_SIZE - 1; x++) sum[x - 1] += inverseSquare(static_cast<float>(x) - cx, dyz);
    }
    float* row = slice + z * GRID_SIZE;
    for (int x = 1; x < GRID_SIZE - 1; x++) row[x] = sum[x - 1];
  }
}
