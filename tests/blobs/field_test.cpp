// The blob field: values, normals, sampling and the guard at a centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "blobs/field.h"
#include "platform/win32.h"
#include "tests/blobs/blob_scene.h"

namespace {

class BlobFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blobscene::resetBlobState();
    ASSERT_TRUE(createFieldGrid());
  }
  void TearDown() override { blobscene::resetBlobState(); }
};

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TEST_F(BlobFieldTest, ValueIsSumOfInverseSquares) {
  blobCentres[0] = {10, 10, 10};
  blobCentres[1] = {12, 10, 10};
  blobCentres[2] = {10, 14, 10};
  const Vec3 p = {11, 10, 10};  // distances 1, 1 and sqrt(17)
  EXPECT_FLOAT_EQ(fieldValue(&p), 1.0f + 1.0f + 1.0f / 17.0f);
  // Only blobCount centres take part.
  blobCount = 1;
  EXPECT_FLOAT_EQ(fieldValue(&p), 1.0f);
}

TEST_F(BlobFieldTest, LoneBlobSurfaceIsSphereOfRadiusRootTen) {
  blobCount = 1;
  blobCentres[0] = {12, 12, 12};
  const float r = std::sqrt(10.0f);
  const Vec3 onSurface = {12 + r, 12, 12};
  EXPECT_NEAR(fieldValue(&onSurface), isoLevel, 1e-6f);
  const Vec3 within = {12, 12 + r - 0.01f, 12};
  EXPECT_GT(fieldValue(&within), isoLevel);
}

TEST_F(BlobFieldTest, NormalPointsIntoTheSurface) {
  blobCount = 1;
  blobCentres[0] = {12, 12, 12};
  const Vec3 offsets[] = {{4, 0, 0}, {0, -3, 0}, {0, 0, 2.5f}, {1, 2, -2}};
  for (const Vec3& o : offsets) {
    const Vec3 p = {12 + o.x, 12 + o.y, 12 + o.z};
    Vec3 n;
    fieldNormal(&p, &n);
    const float len = length(o);
    EXPECT_NEAR(n.x, -o.x / len, 1e-5f);
    EXPECT_NEAR(n.y, -o.y / len, 1e-5f);
    EXPECT_NEAR(n.z, -o.z / len, 1e-5f);
  }
  // Between two blobs the nearer one dominates the direction.
  blobCount = 2;
  blobCentres[1] = {20, 12, 12};
  const Vec3 p = {14, 12, 12};
  Vec3 n;
  fieldNormal(&p, &n);
  EXPECT_LT(n.x, 0.0f);
  EXPECT_NEAR(length(n), 1.0f, 1e-5f);
}

TEST_F(BlobFieldTest, SampleOnACentreStaysFinite) {
  blobCentres[0] = {12, 12, 12};
  blobCentres[1] = {12, 12, 12};
  blobCentres[2] = {5, 5, 5};
  const Vec3 p = {12, 12, 12};
  const float v = fieldValue(&p);
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(v, isoLevel);  // still inside
  Vec3 n;
  fieldNormal(&p, &n);
  EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
  // Close to a centre the guard does not change the field.
  const Vec3 q = {12.01f, 12, 12};
  EXPECT_NEAR(fieldValue(&q), 2.0f / (0.01f * 0.01f), 2.0f / (0.01f * 0.01f) * 1e-3f);
}

TEST_F(BlobFieldTest, SampleSliceFillsTheInteriorOnly) {
  blobCentres[0] = {12, 12, 12};
  blobCentres[1] = {8, 10, 14};
  blobCentres[2] = {15, 13, 9};
  sampleSlice(5);
  const float* slice = fieldGrid + 5 * 576;
  for (int z = 0; z < 24; z++)
    for (int x = 0; x < 24; x++) {
      const bool border = x == 0 || z == 0 || x == 23 || z == 23;
      const Vec3 p = {float(x), 5.0f, float(z)};
      if (border)
        EXPECT_EQ(slice[z * 24 + x], 0.0f);
      else
        EXPECT_EQ(slice[z * 24 + x], fieldValue(&p));
    }
  // The end slices are never sampled.
  sampleSlice(0);
  sampleSlice(23);
  for (int i = 0; i < 576; i++) {
    EXPECT_EQ(fieldGrid[i], 0.0f);
    EXPECT_EQ(fieldGrid[23 * 576 + i], 0.0f);
  }
}

TEST_F(BlobFieldTest, CentresStayWithinTheMiddleOfTheGrid) {
  blobPhase = 1234.0f;
  for (int step = 0; step < 5000; step++) {
    moveBlobs();
    for (int k = 0; k < 3; k++) {
      for (float c : {blobCentres[k].x, blobCentres[k].y, blobCentres[k].z}) {
        EXPECT_GE(c, 6.0f);
        EXPECT_LE(c, 18.0f);
      }
    }
  }
}

TEST_F(BlobFieldTest, PhaseAdvancesInSinglePrecision) {
  struct Case {
    float phase;
    float step;
  };
  // A large random start rounds the 0.0025 step to the float spacing.
  const Case cases[] = {{0.0f, 0.0025f}, {20000.0f, 1.0f / 512.0f}, {10000.0f, 3.0f / 1024.0f}};
  for (const Case& c : cases) {
    blobPhase = c.phase;
    moveBlobs();
    EXPECT_EQ(blobPhase - c.phase, c.step) << c.phase;
  }
}

TEST_F(BlobFieldTest, CentresFollowTheirPathsAtLargePhases) {
  // The phase starts anywhere up to 32767, where the angles reach ten
  // thousand radians: the rates and the 1.1 must not be float constants.
  struct Blob {
    int index;
    double rate, amplitude;
  };
  const Blob blobs[] = {{0, 0.25, 0.25}, {1, 0.185, 0.25}, {2, -0.355, 0.25}};
  for (float start : {0.0f, 1234.0f, 12345.0f, 30000.0f, 32767.0f}) {
    blobPhase = start;
    for (int step = 0; step < 50; step++) {
      moveBlobs();
      const double p = blobPhase;
      for (const Blob& b : blobs) {
        SCOPED_TRACE(testing::Message() << start << " step " << step << " blob " << b.index);
        const double angle = static_cast<float>(p * b.rate);
        const Vec3& c = blobCentres[b.index];
        EXPECT_NEAR(c.x, (b.amplitude * std::sin(angle) + 0.5) * 24.0, 1e-5);
        EXPECT_NEAR(c.y, (b.amplitude * std::cos(1.1 * angle) + 0.5) * 24.0, 1e-5);
        EXPECT_NEAR(c.z, (b.amplitude * std::cos(angle) + 0.5) * 24.0, 1e-5);
      }
    }
  }
}

TEST_F(BlobFieldTest, GridAllocationFailureKeepsTheOldGrid) {
  float* before = fieldGrid;
  void* (*saved)(size_t) = blobAllocator;
  blobAllocator = [](size_t) -> void* { return nullptr; };
  EXPECT_FALSE(createFieldGrid());
  blobAllocator = saved;
  EXPECT_EQ(fieldGrid, before);
}
