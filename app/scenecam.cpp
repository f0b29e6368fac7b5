#include "app/scenecam.h"

#include <cmath>

#include "app/director.h"
#include "render/camera.h"

Vec3 cameraEye;
Vec3 cameraTarget;
Vec3 cameraUp;
float orbitDistance = 3000.0f;

namespace {

constexpr float kNearDistance = 2.0f;
constexpr float kFarDistance = 3000.0f;

}  // namespace

// Straight down -z at the middle of the 24-unit blob grid, 88 units away.
void setPhaseOneCamera() {
  cameraEye = {12.0f, 12.0f, 100.0f};
  cameraTarget = {12.0f, 12.0f, 12.0f};
  cameraUp = {0.0f, 1.0f, 0.0f};
  cameraSet(&cameraEye, &cameraTarget, &cameraUp, 7.5f, kNearDistance, kFarDistance);
  cameraBuildMatrices();
}

// The eye stays where phase one left it until the first orbit step moves it.
void setPhaseTwoCamera() {
  cameraTarget = {0.0f, 0.0f, 0.0f};
  cameraUp = {0.0f, 1.0f, 0.0f};
  cameraSet(&cameraEye, &cameraTarget, &cameraUp, 5.5f, kNearDistance, kFarDistance);
  cameraBuildMatrices();
}

// The radius shrinks per frame, not per second, so the approach speed follows
// the frame rate; the angle follows demo time.
void orbitCamera() {
  float shrunk = static_cast<float>(orbitDistance * 0.99);
  orbitDistance = shrunk > 190.0f ? shrunk : 190.0f;
  float angle = static_cast<float>(0.3 * elapsed);
  cameraEye.x = static_cast<float>(orbitDistance * std::sin(static_cast<double>(angle)));
  cameraEye.y = 45.6f;
  cameraEye.z = static_cast<float>(orbitDistance * std::cos(static_cast<double>(angle)));
  cameraSet(&cameraEye, &cameraTarget, &cameraUp, 5.5f, kNearDistance, kFarDistance);
  cameraBuildMatrices();
}
