// The clipper far outside any scene: clip coordinates spanning dozens of
// orders of magnitude, where a single-precision cut lands on the outside
// vertex. What reaches the device must still lie in the view volume.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/screen.h"
#include "render/clipper.h"
#include "tests/render/glide_recorder.h"

namespace {

namespace rec = glide_recorder;

ClipVertex at(float x, float y, float z, float w) { return {x, y, z, w, 10, 20, 30, 1, 2}; }

bool inVolume(const ClipVertex& v) {
  return v.x >= -v.w && v.x <= v.w && v.y >= -v.w && v.y <= v.w && v.z >= -v.w && v.z <= 0.0f;
}
bool onAPlane(const ClipVertex& v) {
  return v.x == -v.w || v.x == v.w || v.y == -v.w || v.y == v.w || v.z == -v.w || v.z == 0.0f;
}

struct ExtremeCase {
  const char* what;
  std::vector<ClipVertex> triangle;
  int outCount;
  bool cutsOnPlanes;  // every new vertex exactly on a plane
};

class ClipperExtremes : public ::testing::Test {
 protected:
  void SetUp() override {
    rec::install();
    screenCenterX = 256;
    screenCenterY = 192;
  }
  void TearDown() override { rec::uninstall(); }
};

// In each, the first vertex lies just past the left plane (x + w > 0 by a
// whisker) and the cut of its edge to a second vertex is what goes wrong in
// single precision:
// - next to a vertex 3e36 away, t = 1e-30 / 3e36 underflows to 0, and the
//   cut is the outside vertex itself, at x/w = -2;
// - seen from an inside vertex 3e7 away, x + w = 1 is lost against 3e7, t
//   rounds to 1 and the cut is again the outside vertex.
// The true cuts lie on the plane: x/w = -1, which is pixel 1.
TEST_F(ClipperExtremes, CutsOfVerticesFarApartLieOnTheirPlaneAndInsideTheVolume) {
  const ExtremeCase cases[] = {
      {"t underflows next to a vertex 3e36 away",
       {at(-2e-30f, 0, -0.5e-30f, 1e-30f), at(1e36f, 0, -0.5e36f, 2e36f),
        at(0, 0, -0.5e-30f, 1e-30f)},
       4, true},
      {"the plane sum loses the outside vertex's small term",
       {at(1e7f, 0, -0.5e7f, 2e7f), at(-2, 0, -0.5f, 1), at(0, 0, -0.5f, 1)},
       4, true},
      // An ordinary triangle over four planes: a cut made between two earlier
      // cuts comes out a rounding step past the left plane (x = -0.289329231
      // against w = 0.28932938) unless it is put back.
      {"a later cut strays past an earlier plane by a rounding step",
       {at(2.83586144f, 1.25669515f, 0.250922084f, 0.950639546f),
        at(-0.44671008f, -0.237445086f, 0.0994306281f, 0.200205892f),
        at(-0.734982669f, -1.13532221f, -0.748211801f, 0.464160621f)},
       5, false},
      // x + w of a vertex inside the left plane overflows a float, so the
      // left cut's t is no number; the near plane then cuts that vertex away.
      {"a plane sum past the float range",
       {at(2e38f, 0, 1e38f, 2e38f), at(-2, 0, -0.5f, 1), at(0, 0, -0.5f, 1)},
       5, false},
  };
  for (const ExtremeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ClipVertex> v = c.triangle;
    ClipVertex* list[3 + 7] = {&v[0], &v[1], &v[2]};
    int outCount = -1;
    rec::log().clear();
    clipDrawPolygon(9, 3, list, &outCount, list);
    ASSERT_EQ(outCount, c.outCount);
    for (int i = 0; i < outCount; i++) {
      SCOPED_TRACE(i);
      const ClipVertex& o = *list[i];
      EXPECT_TRUE(inVolume(o)) << o.x << " " << o.y << " " << o.z << " " << o.w;
      const bool given = &o == &v[0] || &o == &v[1] || &o == &v[2];
      if (!given && c.cutsOnPlanes) {
        EXPECT_TRUE(onAPlane(o)) << o.x << " " << o.w;
      }
      // The attributes, equal at every corner, are carried unchanged.
      EXPECT_NEAR(o.r, 10.0f, 1e-5f);
      EXPECT_NEAR(o.t, 2.0f, 1e-6f);
    }
    // Drawn, and every vertex on the screen: x from pixel 1 to 511.
    const auto polygons = rec::polygons();
    ASSERT_EQ(polygons.size(), 1u);
    for (const GrVertex& g : polygons[0].vertices) {
      EXPECT_GE(g.x - 524288.0f, 1.0f);
      EXPECT_LE(g.x - 524288.0f, 511.0f);
      EXPECT_GE(g.y - 524288.0f, 1.0f);
      EXPECT_LE(g.y - 524288.0f, 383.0f);
    }
  }
}

// A vertex the stages cannot bring inside (a NaN w passes no test but makes
// every cut a NaN) is not handed on: the primitive is dropped whole. Nor is
// one with an infinite w, inside every plane but projecting to a 1/w of 0.
TEST_F(ClipperExtremes, APrimitiveLeftOutsideTheVolumeIsDropped) {
  for (const float w : {std::nanf(""), INFINITY}) {
    SCOPED_TRACE(w);
    rec::log().clear();
    std::vector<ClipVertex> v = {at(-0.5f, 0, -0.5f, 1), at(0.5f, 0, -0.5f, 1),
                                 at(0, 0.5f, -0.5f, w)};
    ClipVertex* list[3 + 7] = {&v[0], &v[1], &v[2]};
    int outCount = -1;
    clipDrawPolygon(9, 3, list, &outCount, list);
    EXPECT_TRUE(rec::polygons().empty());
    ClipVertex* line[2 + 7] = {&v[0], &v[2]};
    clipDrawLine(9, 2, line, &outCount, line);
    EXPECT_TRUE(rec::log().empty());
  }
}

}  // namespace
