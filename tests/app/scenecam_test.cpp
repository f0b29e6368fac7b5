#include "app/scenecam.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/director.h"
#include "render/camera.h"

namespace {

// Phase two as the director enters it: the phase-one pose, then the change,
// with the clock already past two minutes.
class PhaseTwoOrbit : public ::testing::Test {
 protected:
  void SetUp() override {
    orbitDistance = 3000.0f;
    elapsed = 120.0f;
    setPhaseOneCamera();
    setPhaseTwoCamera();
  }
};

TEST(SceneCamera, PhaseOneLooksDownMinusZAndPhaseTwoKeepsTheEye) {
  setPhaseOneCamera();
  EXPECT_EQ(camera.eye.z, 100.0f);
  EXPECT_EQ(camera.target.z, 12.0f);
  EXPECT_EQ(camera.viewDistance, 7.5f);
  EXPECT_EQ(camera.nearDistance, 2.0f);
  EXPECT_EQ(camera.farDistance, 3000.0f);
  // The grid centre sits in the middle of the screen.
  Vec4 c;
  cameraWorldToClip(&cameraTarget, &c);
  EXPECT_NEAR(c.x, 0.0f, 1e-6f);
  EXPECT_NEAR(c.y, 0.0f, 1e-6f);

  setPhaseTwoCamera();
  EXPECT_EQ(camera.eye.x, 12.0f);
  EXPECT_EQ(camera.eye.z, 100.0f);
  EXPECT_EQ(camera.target.x, 0.0f);
  EXPECT_EQ(camera.target.y, 0.0f);
  EXPECT_EQ(camera.viewDistance, 5.5f);
  EXPECT_EQ(camera.farDistance, 3000.0f);
}

TEST_F(PhaseTwoOrbit, FirstFrameAtDistance2970AndAngleFromTheClock) {
  orbitCamera();
  EXPECT_FLOAT_EQ(orbitDistance, 2970.0f);
  // 0.3 * 120 s = 36 radians: the orbit does not start at angle 0.
  EXPECT_NEAR(camera.eye.x, 2970.0 * std::sin(36.0), 1e-3);
  EXPECT_NEAR(camera.eye.z, 2970.0 * std::cos(36.0), 1e-3);
  EXPECT_EQ(camera.eye.y, 45.6f);
}

TEST_F(PhaseTwoOrbit, ReachesTheFloorOf190OnFrame275AndStays) {
  for (int frame = 1; frame <= 400; ++frame) {
    elapsed += 0.02f;
    orbitCamera();
    SCOPED_TRACE(frame);
    if (frame < 275) {
      ASSERT_GT(orbitDistance, 190.0f);
    } else {
      ASSERT_EQ(orbitDistance, 190.0f);
    }
    ASSERT_EQ(camera.eye.y, 45.6f);
    ASSERT_NEAR(std::hypot(camera.eye.x, camera.eye.z), orbitDistance, 1e-3f * orbitDistance);
    ASSERT_EQ(camera.target.x, 0.0f);
    ASSERT_EQ(camera.target.z, 0.0f);
  }
}

// The camera's axes keep length sin(angle to up): looking down from 45.6 at
// radius 190 shrinks the picture to about 0.972 of the window.
TEST_F(PhaseTwoOrbit, AtTheFloorTheWindowEdgeLandsAt0972) {
  for (int frame = 0; frame < 300; ++frame) orbitCamera();
  Vec3 d;
  Vec3 right;
  vecSub(&camera.target, &camera.eye, &d);
  vecNormalize(&d);
  vecCross(&camera.up, &d, &right);
  vecNormalize(&right);
  Vec3 edge;
  vecScaleAdd(&right, &camera.eye, 4.0f / 3.0f, &edge);
  Vec4 c;
  cameraWorldToClip(&edge, &c);
  EXPECT_NEAR(c.x / c.w, 0.9724f, 2e-4f);

  Vec3 origin = {0, 0, 0};
  cameraWorldToClip(&origin, &c);
  EXPECT_NEAR(c.x / c.w, 0.0f, 1e-5f);
  EXPECT_NEAR(c.y / c.w, 0.0f, 1e-5f);
}

}  // namespace
