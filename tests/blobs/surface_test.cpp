// The surface renderer and the orbiting light on the real software device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blobs/light.h"
#include "blobs/surface.h"
#include "render/camera.h"
#include "tests/blobs/blob_scene.h"

namespace {

using blobscene::backPixel;
using blobscene::depthAt;

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(blobscene::openDevice());
    blobscene::resetBlobState();
    buildTrigTables();
    setPhaseOneCamera();
    blobscene::installFlatTextures();
    envTexture = findTexture(132);
    clearAll();
  }
  void TearDown() override {
    blobscene::resetBlobState();
    blobscene::closeDevice();
  }
  static void clearAll() { grBufferClear(0, 0, 0xFFFF); }

  // One triangle around the middle of the grid, facing the camera, in the read buffer.
  static void singleTriangle(const Vec3 normals[3]) {
    MeshBuffer& mesh = meshBuffers[meshReadIndex];
    const Vec3 corners[3] = {{9, 9, 12}, {15, 9, 12}, {12, 15, 12}};
    for (int i = 0; i < 3; i++) {
      MeshVertex& v = mesh.vertices[i];
      v = {};
      v.x = corners[i].x;
      v.y = corners[i].y;
      v.z = corners[i].z;
      v.w = 1.0f;
      v.nx = normals[i].x;
      v.ny = normals[i].y;
      v.nz = normals[i].z;
      mesh.triangles[0].v[i] = &v;
    }
    mesh.vertexCount = 3;
    mesh.triangleCount = 1;
  }
};

int screenX(const Vec3& p) {
  int x = -1, y = -1;
  blobscene::screenPoint(p, &x, &y);
  return x;
}
int screenY(const Vec3& p) {
  int x = -1, y = -1;
  blobscene::screenPoint(p, &x, &y);
  return y;
}

}  // namespace

TEST_F(SurfaceTest, ShadeIsGreyFromTheLightWithAFloor) {
  struct Case {
    Vec3 normal;
    float grey;
  };
  lightDirection = {0, 0, 1};
  const Case cases[] = {
      {{0, 0, 1}, 176.0f},         // facing: (1 + 0.1) x 160
      {{0, 0.6f, 0.8f}, 144.0f},   // (0.8 + 0.1) x 160
      {{1, 0, 0}, 16.0f},          // edge-on keeps the 0.1 floor
      {{0, 0, -1}, 16.0f},         // turned away: the floor alone
  };
  for (const Case& c : cases) {
    MeshVertex v = {};
    v.nx = c.normal.x;
    v.ny = c.normal.y;
    v.nz = c.normal.z;
    shadeMeshVertex(&v);
    EXPECT_FLOAT_EQ(v.r, c.grey);
    EXPECT_EQ(v.g, v.r);
    EXPECT_EQ(v.b, v.r);
  }
}

TEST_F(SurfaceTest, EmptyReadBufferDrawsOnlyTheBackdrop) {
  const Vec3 light = {-18, -6.5f, 0};
  renderBlobSurface(&light);
  // The backdrop covers the screen and writes no depth.
  for (int y = 0; y < 384; y += 7)
    for (int x = 0; x < 512; x += 7) ASSERT_EQ(depthAt(x, y), 0xFFFF) << x << "," << y;
  for (auto [x, y] : {std::pair{2, 2}, {509, 2}, {2, 381}, {509, 381}, {256, 192}}) {
    const auto p = backPixel(x, y);
    EXPECT_GT(p.r, 100) << x << "," << y;  // the flat grey 128 texel
    EXPECT_LT(p.r, 150) << x << "," << y;
  }
}

TEST_F(SurfaceTest, SurfaceIsShadedAndHighlightedWhereAllCornersFaceTheLight) {
  struct Case {
    const char* name;
    Vec3 normals[3];
    bool highlighted;
  };
  const Case cases[] = {
      {"all facing", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, true},
      {"one turned away", {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}}, false},
  };
  const Vec3 centre = {12, 11, 12};
  const int x = screenX(centre), y = screenY(centre);
  ASSERT_GE(x, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearAll();
    singleTriangle(c.normals);
    const Vec3 light = {0, 0, 1};
    renderBlobSurface(&light);
    EXPECT_LT(depthAt(x, y), 0xFFFF);  // the surface wrote depth
    const auto p = backPixel(x, y);
    if (c.highlighted) {
      EXPECT_GT(p.r, 240);  // the white spot added onto the shaded surface
    } else {
      // Texel 128 tinted by a grey shade of at most 176: no spot added.
      EXPECT_GT(p.r, 10);
      EXPECT_LT(p.r, 100);
    }
  }
}

TEST_F(SurfaceTest, LightIsConstructedAtARandomPointOfTheCube) {
  crtSrand(77);
  const float x = 15.0f * signedDraw(), y = 15.0f * signedDraw(), z = 15.0f * signedDraw();
  crtSrand(77);
  OrbitingLight* light = createOrbitingLight();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(orbitingLightList, light);
  EXPECT_EQ(light->position.x, x);
  EXPECT_EQ(light->position.y, y);
  EXPECT_EQ(light->position.z, z);
  EXPECT_EQ(light->kind, 10);
  EXPECT_EQ(light->radius, 2.25f);
  EXPECT_EQ(light->intensity, 1.0f);
}

TEST_F(SurfaceTest, LightFollowsItsPathAndDrawsAroundTheGridMiddle) {
  createOrbitingLight();
  struct Case {
    float t;
    Vec3 position;
  };
  const float halfPi = 1.57079632679f;
  auto bob = [](float t) { return static_cast<float>(6.5 * std::cos(1.41210123 * t)); };
  const Case cases[] = {
      {0.0f, {18.0f, 6.5f, 0.0f}},
      {halfPi, {0.0f, bob(halfPi), 18.0f}},
      // Where the sine is negative the light stays on the camera's side: z is
      // +18 |sin t|, never behind the surface.
      {3.0f * halfPi, {0.0f, bob(3.0f * halfPi), 18.0f}},
      {4.0f, {-11.765585f, bob(4.0f), 13.622445f}},
      // Late in phase one a float 1.41210123 * t is 3e-5 off in height.
      {115.0f, {static_cast<float>(18.0 * std::cos(115.0)), bob(115.0f),
                static_cast<float>(18.0 * std::fabs(std::sin(115.0)))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    elapsed = c.t;
    frameOrbitingLights();
    const Vec3 p = orbitingLightList->position;
    EXPECT_NEAR(p.x, c.position.x, 1e-5f);
    EXPECT_NEAR(p.y, c.position.y, 1e-5f);
    EXPECT_NEAR(p.z, c.position.z, 1e-5f);

    // The next draw is centred on the position plus the grid middle, and
    // takes one random draw without changing the intensity.
    clearAll();
    crtSrand(9);
    crtRand();
    const int second = crtRand();
    crtSrand(9);
    frameOrbitingLights();
    EXPECT_EQ(crtRand(), second);
    EXPECT_EQ(orbitingLightList->intensity, 1.0f);
    // Left-handed view from +z: the light's x = 30 at t = 0 lies past the
    // left edge, so only part of its square is on the screen.
    const Vec3 drawn = {c.position.x + 12, c.position.y + 12, c.position.z + 12};
    const int cx = screenX(drawn), cy = screenY(drawn);
    int near = 0, far = 0;
    for (int y = 0; y < 384; y++)
      for (int x = 0; x < 512; x++) {
        const auto q = backPixel(x, y);
        if (q.r + q.g + q.b < 600) continue;
        const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        (d2 < 80 * 80 ? near : far)++;
      }
    EXPECT_GT(near, 100);
    EXPECT_EQ(far, 0);
  }
}

TEST_F(SurfaceTest, LightIsHiddenWhereSomethingIsNearer) {
  createOrbitingLight();
  elapsed = 0.0f;
  frameOrbitingLights();
  grBufferClear(0, 0, 0);  // everything nearer than the light
  frameOrbitingLights();
  for (int y = 0; y < 384; y++)
    for (int x = 0; x < 512; x++) {
      const auto p = backPixel(x, y);
      ASSERT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
    }
}

// The first two seconds of phase one through the real device: the blobs in
// the middle, the backdrop at the corners, the light where its path puts it.
TEST(BlobSceneRun, FirstSecondsOfPhaseOne) {
  ASSERT_TRUE(blobscene::openDevice());
  ASSERT_TRUE(blobscene::startScene(20260101, true));
  // Art that did not load gets a flat stand-in, so the checks still see pixels.
  for (int id : {132, 126, 124, 115, 106, 135, 134})
    if (findTexture(id) < 0) blobscene::setTexture(id, blobscene::flatTexture(id == 124 ? 0 : 200));
  if (envTexture < 0) envTexture = findTexture(132);

  int lightChecks = 0;
  for (int frame = 0; frame < 120; frame++) {
    blobscene::beginFrame();
    blobscene::sliceSteps();
    blobscene::drawSurface();
    const Vec3 p = orbitingLightList->position;
    const Vec3 drawn = {p.x + 12, p.y + 12, p.z + 12};
    int lx = -1, ly = -1;
    const bool onScreen = blobscene::screenPoint(drawn, &lx, &ly);
    // Away from the screen edge, where the square's centre is really drawn.
    const bool inner = onScreen && lx >= 4 && lx < 508 && ly >= 4 && ly < 380;
    const bool clear = inner && depthAt(lx, ly) == 0xFFFF;
    const auto before = clear ? backPixel(lx, ly) : blobscene::Rgb{};
    blobscene::drawOverlays();
    if (clear) {
      const auto after = backPixel(lx, ly);
      EXPECT_GT(after.r + after.g + after.b, before.r + before.g + before.b) << frame << " at " << lx << "," << ly;
      lightChecks++;
    }

    const MeshBuffer& mesh = meshBuffers[meshReadIndex];
    ASSERT_GT(mesh.triangleCount, 300) << frame;
    int covered = 0;
    for (int y = 172; y < 212; y++)
      for (int x = 236; x < 276; x++) covered += depthAt(x, y) < 0xFFFF;
    EXPECT_GT(covered, 40 * 40 / 2) << frame;
    for (auto [x, y] : {std::pair{1, 1}, {510, 1}, {1, 382}, {510, 382}}) {
      EXPECT_EQ(depthAt(x, y), 0xFFFF) << frame;
      const auto c = backPixel(x, y);
      EXPECT_GT(c.r + c.g + c.b, 0) << frame;
    }
  }
  EXPECT_GT(lightChecks, 10);
  blobscene::resetBlobState();
  blobscene::closeDevice();
}
