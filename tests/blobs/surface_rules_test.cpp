// The surface renderer's texel rules, its texture choice, its facing test
// and its backdrop, checked on what reaches the device: the polygons as
// submitted, with their texel coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "blobs/surface.h"
#include "tests/blobs/blob_scene.h"
#include "tests/render/glide_recorder.h"

namespace {

namespace rec = glide_recorder;

class SurfaceRules : public ::testing::Test {
 protected:
  void SetUp() override {
    rec::install();
    ASSERT_TRUE(blobscene::openDevice());
    blobscene::resetBlobState();
    buildTrigTables();
    setPhaseOneCamera();
    blobscene::installFlatTextures();
    envTexture = findTexture(132);
    grBufferClear(0, 0, 0xFFFF);
    rec::log().clear();
  }
  void TearDown() override {
    blobscene::resetBlobState();
    blobscene::closeDevice();
    rec::uninstall();
  }

  // One triangle in the middle of the view, wholly inside it, in the read buffer.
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

// The phase-one camera looks down world -z with up +y, and its right is world
// -x (a left-handed view from +z), so a world normal (x, y, z) is (-x, y, -z)
// in view space. Then s = (1 - n'.x) 128 and t = (n'.y - 1) 128.
TEST_F(SurfaceRules, EnvironmentTexelsComeFromTheViewSpaceNormal) {
  const struct {
    Vec3 normal;
    float s, t;
  } cases[] = {
      {{0, 0, -1}, 128.0f, -128.0f},
      {{0, 0.6f, 0.8f}, 128.0f, -51.2f},
      {{0, -1, 0}, 128.0f, -256.0f},
      {{0.6f, 0, 0.8f}, 204.8f, -128.0f},
      {{-0.8f, 0.6f, 0}, 25.6f, -51.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.normal.x << "," << c.normal.y << "," << c.normal.z);
    MeshVertex v = {};
    v.nx = c.normal.x;
    v.ny = c.normal.y;
    v.nz = c.normal.z;
    envMapVertex(&v);
    EXPECT_NEAR(v.s, c.s, 1e-3f);
    EXPECT_NEAR(v.t, c.t, 1e-3f);
  }
}

// The first draw R of the generator after seeding, from its recurrence.
int firstDraw(uint32_t seed) { return static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF); }

uint32_t seedWhoseFirstDrawIs(int r) {
  for (uint32_t seed = 0;; seed++)
    if (firstDraw(seed) == r) return seed;
}

TEST_F(SurfaceRules, RockIsChosenOnlyAboveAUniformDrawOfPoint33) {
  const int rock = blobscene::flatTexture(200);
  const int contour = blobscene::flatTexture(60);
  blobscene::setTexture(132, rock);
  blobscene::setTexture(126, contour);
  // 0.33 x 32767 = 10813.11: 10813 / 32767 lies just below, 10814 / 32767 just above.
  const struct {
    int draw;
    int chosen;
  } cases[] = {{0, contour}, {10813, contour}, {10814, rock}, {32767, rock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draw);
    crtSrand(seedWhoseFirstDrawIs(c.draw));
    setupBlobRenderer();
    EXPECT_EQ(envTexture, c.chosen);
  }
}

// With the light along +z and up +y the light's basis has the rows (1, 0, 0),
// (0, 1, 0) and (0, 0, 1), so h is the normal itself: s = (1 - n.x) 128 and
// t = (1 - n.y) 128 on the highlight, the fifth polygon after the three
// backdrop squares and the surface.
TEST_F(SurfaceRules, HighlightTexelsComeFromTheNormalInTheLightsBasis) {
  const Vec3 normals[3] = {{0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
  const float expectS[3] = {128.0f, 51.2f, 128.0f};
  const float expectT[3] = {51.2f, 128.0f, 204.8f};
  singleTriangle(normals);
  const Vec3 light = {0, 0, 1};
  renderBlobSurface(&light);
  const auto polygons = rec::polygons();
  ASSERT_EQ(polygons.size(), 5u);
  const rec::Call& highlight = polygons[4];
  ASSERT_EQ(highlight.vertices.size(), 3u);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(rec::texelS(highlight.vertices[i]), expectS[i], 0.01f);
    EXPECT_NEAR(rec::texelT(highlight.vertices[i]), expectT[i], 0.01f);
  }
}

// The facing test turns a triangle away only for a strictly negative h.z: a
// normal whose products with the light are all negative zeros gives -0.0,
// which passes; the smallest step below zero does not.
TEST_F(SurfaceRules, OnlyAStrictlyNegativeFacingValueSkipsTheHighlight) {
  const struct {
    const char* name;
    Vec3 normal;
    bool highlighted;
  } cases[] = {
      {"negative zero", {-0.6f, -0.8f, -0.0f}, true},
      {"positive zero", {0.6f, 0.8f, 0.0f}, true},
      {"just below zero", {-0.6f, -0.8f, -1e-7f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec::log().clear();
    const Vec3 normals[3] = {c.normal, c.normal, c.normal};
    singleTriangle(normals);
    const Vec3 light = {0, 0, 1};
    renderBlobSurface(&light);
    Vec3 h;
    matRotateVector(&c.normal, &lightBasis, &h);
    ASSERT_EQ(std::signbit(h.z), std::signbit(c.normal.z)) << "the light's basis keeps the sign";
    const auto polygons = rec::polygons();
    ASSERT_EQ(polygons.size(), c.highlighted ? 5u : 4u);
    if (c.highlighted) {
      EXPECT_NEAR(rec::texelS(polygons[4].vertices[0]), (1.0f - c.normal.x) * 128.0f, 0.01f);
      EXPECT_NEAR(rec::texelT(polygons[4].vertices[0]), (1.0f - c.normal.y) * 128.0f, 0.01f);
    }
  }
}

// No light object: the surface is drawn at the shade floor (0.1 x 160) and
// no highlight is added, though every normal faces the missing light's zero
// direction.
TEST_F(SurfaceRules, WithoutALightTheSurfaceKeepsItsFloorAndGetsNoHighlight) {
  const Vec3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  singleTriangle(normals);
  renderBlobSurface(nullptr);
  const auto polygons = rec::polygons();
  ASSERT_EQ(polygons.size(), 4u);
  for (const GrVertex& v : polygons[3].vertices) {
    EXPECT_EQ(v.r, 16.0f);
    EXPECT_EQ(v.g, 16.0f);
    EXPECT_EQ(v.b, 16.0f);
  }
}

// The opaque backdrop turns by -1.5 t degrees and its texture repeats
// 10 + 0.1 sin t times; the two cloud layers turn by 3.5 t and 3.0 t.
TEST_F(SurfaceRules, BackdropTurnsAndBreathesWithTheClock) {
  for (float t : {1.0f, 2.5f, 40.0f}) {
    SCOPED_TRACE(t);
    rec::log().clear();
    elapsed = t;
    const Vec3 light = {0, 0, 1};
    renderBlobSurface(&light);
    const auto drawn = rec::polygons();
    ASSERT_EQ(drawn.size(), 3u);

    rec::log().clear();
    drawBackdropQuad(-1.5f * t, -10.0f, 0.0f, 10.0f + 0.1f * std::sin(t));
    drawBackdropQuad(3.5f * t, -10.0f, 0.0f, 1.0f);
    drawBackdropQuad(3.0f * t, -10.0f, 0.0f, 2.0f);
    const auto expected = rec::polygons();
    ASSERT_EQ(expected.size(), 3u);
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(k);
      ASSERT_EQ(drawn[k].vertices.size(), expected[k].vertices.size());
      for (size_t i = 0; i < drawn[k].vertices.size(); i++) {
        const GrVertex& a = drawn[k].vertices[i];
        const GrVertex& b = expected[k].vertices[i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.tmuvtx[0].sow, b.tmuvtx[0].sow);
        EXPECT_EQ(a.tmuvtx[0].tow, b.tmuvtx[0].tow);
      }
    }
  }
}

// The square's own corners, where a view from far enough away leaves them
// unclipped: the texture runs 0.5 to 255.5 x repeat across it. The corner
// (-120, 120) is moved to (-108, 132, -10), turned about the world's z axis
// and tilted by -60 degrees about x: unturned it ends at world
// (-108, 57.3, -119.3); turned by +90 degrees, at (-132, -62.7, 88.5).
TEST_F(SurfaceRules, BackdropCornersCarryTheirTexelsAndTurnAboutZ) {
  Vec3 eye = {12, 12, 1500};
  Vec3 target = {12, 12, 12};
  Vec3 up = {0, 1, 0};
  cameraSet(&eye, &target, &up, 7.5f, 2.0f, 3000.0f);
  cameraBuildMatrices();
  drawBackdropQuad(0.0f, -10.0f, 0.0f, 2.0f);
  drawBackdropQuad(90.0f, -10.0f, 0.0f, 2.0f);
  const auto polygons = rec::polygons();
  ASSERT_EQ(polygons.size(), 2u);
  ASSERT_EQ(polygons[0].vertices.size(), 4u) << "the square lies wholly in view";
  ASSERT_EQ(polygons[1].vertices.size(), 4u);
  const float c = 255.5f * 2.0f;
  const float s[4] = {0.5f, c, c, 0.5f};
  const float t[4] = {0.5f, 0.5f, c, c};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(rec::texelS(polygons[0].vertices[i]), s[i], 0.01f);
    EXPECT_NEAR(rec::texelT(polygons[0].vertices[i]), t[i], 0.01f);
  }
  // The view's right is world -x: both lie right of the middle, the first
  // above it and the turned one below (a turn by -90 would put it above, left).
  const float middleX = static_cast<float>(screenCenterX) + 524288.0f;
  const float middleY = static_cast<float>(screenCenterY) + 524288.0f;
  const GrVertex& still = polygons[0].vertices[0];
  const GrVertex& turned = polygons[1].vertices[0];
  EXPECT_GT(still.x, middleX);
  EXPECT_GT(still.y, middleY);
  EXPECT_GT(turned.x, middleX);
  EXPECT_LT(turned.y, middleY);
}

}  // namespace
