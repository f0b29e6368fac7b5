#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kD = 7.5f;
constexpr float kN = 2.0f;
constexpr float kF = 3000.0f;

// The first-phase pose: looking down -z with up +y.
class PhaseOnePose : public ::testing::Test {
 protected:
  void SetUp() override {
    Vec3 eye = {12, 12, 100};
    Vec3 target = {12, 12, 12};
    Vec3 up = {0, 1, 0};
    cameraSet(&eye, &target, &up, kD, kN, kF);
    cameraBuildMatrices();
  }

  static Vec4 clipAhead(float distance) {
    Vec3 p = {12.0f, 12.0f, 100.0f - distance};
    Vec4 c;
    cameraWorldToClip(&p, &c);
    return c;
  }
};

// Which side of a plane a point lies on; a point on the plane itself is held
// there only to float precision, so only its values are checked.
enum Side { INSIDE, ON_PLANE, OUTSIDE };

struct DepthCase {
  float distance;  // in front of the eye along the viewing direction
  Side nearSide;
  Side farSide;
};

TEST_F(PhaseOnePose, ClipDepthAlongTheViewingAxis) {
  const DepthCase cases[] = {
      {0.0f, OUTSIDE, INSIDE},  // the eye itself is nearer than the near plane
      {kN, ON_PLANE, INSIDE},
      {100.0f, INSIDE, INSIDE},
      {kF, INSIDE, ON_PLANE},
      {kF + 1.0f, INSIDE, OUTSIDE},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.distance);
    Vec4 clip = clipAhead(c.distance);
    EXPECT_NEAR(clip.x, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.z, (kN - c.distance) / (kF - kN), 2e-7f);
    EXPECT_NEAR(clip.w, (c.distance + kD) / (kD + kF), 2e-7f);
    if (c.nearSide == ON_PLANE) {
      EXPECT_NEAR(clip.z, 0.0f, 1e-8f);
    } else {
      EXPECT_EQ(clip.z <= 0.0f, c.nearSide == INSIDE);
    }
    if (c.farSide == ON_PLANE) {
      EXPECT_NEAR(clip.z + clip.w, 0.0f, 2e-7f);
    } else {
      EXPECT_EQ(clip.z >= -clip.w, c.farSide == INSIDE);
    }
  }
}

TEST_F(PhaseOnePose, RightIsWorldMinusXAndOneUnitUpIsTheTopEdge) {
  Vec3 toWorldPlusX = {13, 12, 100};
  Vec3 oneUp = {12, 13, 100};
  Vec4 c;
  cameraWorldToClip(&toWorldPlusX, &c);
  EXPECT_NEAR(c.x / c.w, -0.75f, 2e-6f);
  cameraWorldToClip(&oneUp, &c);
  EXPECT_NEAR(c.y / c.w, 1.0f, 2e-6f);
  EXPECT_NEAR(c.x, 0.0f, 1e-7f);
}

TEST_F(PhaseOnePose, ViewSpaceMeetsClipSpaceAtTheEye) {
  Vec3 view;
  cameraWorldToView(&camera.eye, &view);
  EXPECT_NEAR(view.x, 0.0f, 1e-6f);
  EXPECT_NEAR(view.y, 0.0f, 1e-6f);
  EXPECT_NEAR(view.z, kD, 1e-5f);

  Vec4 fromView;
  Vec4 fromWorld;
  Vec3 eyeInView = {0, 0, kD};
  cameraViewToClip(&eyeInView, &fromView);
  cameraWorldToClip(&camera.eye, &fromWorld);
  EXPECT_NEAR(fromView.z, fromWorld.z, 1e-8f);
  EXPECT_NEAR(fromView.w, fromWorld.w, 1e-8f);
  EXPECT_NEAR(fromWorld.z, kN / (kF - kN), 1e-8f);
  EXPECT_NEAR(fromWorld.w, kD / (kD + kF), 1e-8f);

  Vec3 forward = {0, 0, -1};
  Vec3 rotated;
  cameraRotateToView(&forward, &rotated);
  EXPECT_EQ(rotated.x, 0.0f);
  EXPECT_EQ(rotated.y, 0.0f);
  EXPECT_EQ(rotated.z, 1.0f);
}

TEST(CameraSet, NormalisesTheStoredUpOnly) {
  Vec3 eye = {1, 2, 3};
  Vec3 target = {4, 5, 6};
  Vec3 up = {0, 2, 0};
  cameraSet(&eye, &target, &up, 5.5f, 2.0f, 3000.0f);
  EXPECT_EQ(camera.up.y, 1.0f);
  EXPECT_EQ(up.y, 2.0f);
  EXPECT_EQ(camera.target.z, 6.0f);
  EXPECT_EQ(camera.viewDistance, 5.5f);
}

// The axes keep length sin(angle between up and the view direction), so a
// camera looking down on its target sees the picture shrunk about the centre.
TEST(CameraAxes, ShrinkByTheSineOfTheAngleToUp) {
  Vec3 eye = {0.0f, 45.6f, 190.0f};
  Vec3 target = {0, 0, 0};
  Vec3 up = {0, 1, 0};
  cameraSet(&eye, &target, &up, 5.5f, 2.0f, 3000.0f);
  cameraBuildMatrices();

  Vec3 d;
  Vec3 right;
  vecSub(&target, &eye, &d);
  vecNormalize(&d);
  vecCross(&up, &d, &right);
  vecNormalize(&right);
  Vec3 edge;
  vecScaleAdd(&right, &eye, 4.0f / 3.0f, &edge);
  Vec4 c;
  cameraWorldToClip(&edge, &c);
  float sine = 190.0f / std::sqrt(190.0f * 190.0f + 45.6f * 45.6f);
  EXPECT_NEAR(c.x / c.w, sine, 1e-5f);
  EXPECT_NEAR(c.x / c.w, 0.972f, 5e-4f);
}

TEST(CameraDirectionBasis, RowsAreUpCrossDAndNotNormalised) {
  Vec3 eye = {0, 0, 0};
  Vec3 target = {0, 0, 1};
  Vec3 up = {0, 1, 0};
  cameraSet(&eye, &target, &up, 7.5f, 2.0f, 3000.0f);
  const float h = std::sqrt(0.5f);
  Vec3 d = {h, h, 0};
  Matrix4 m;
  cameraDirectionBasis(&d, &m);
  const float expected[16] = {
      0, 0, -h, 0,  //
      -h * h, h * h, 0, 0,  // d x (up x d), length 1/2
      h, h, 0, 0,  //
      0, 0, 0, 1,
  };
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-7f) << i;
}

}  // namespace
