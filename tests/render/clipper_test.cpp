#include "render/clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/display.h"

namespace {

ClipVertex at(float x, float y, float z, float w = 1.0f) { return {x, y, z, w, 0, 0, 0, 0, 0}; }

// Holds the vertices of one call and the pointer lists the clipper fills.
// outList gets exactly the count + 7 entries callers provide, followed by
// sentinels that must survive every call.
struct Polygon {
  std::vector<ClipVertex> vertices;
  std::vector<ClipVertex*> in;
  std::vector<ClipVertex*> out;
  ClipVertex sentinel{};
  int outCount = -1;

  explicit Polygon(std::vector<ClipVertex> v) : vertices(std::move(v)) {
    for (ClipVertex& c : vertices) in.push_back(&c);
    in.push_back(nullptr);
    out.assign(vertices.size() + 7 + 8, &sentinel);
  }
  int count() const { return static_cast<int>(vertices.size()); }
  void draw(int floatsPerVertex = 9) {
    clipDrawPolygon(floatsPerVertex, count(), in.data(), &outCount, out.data());
  }
  void drawLine() { clipDrawLine(9, count(), in.data(), &outCount, out.data()); }
  bool sentinelsIntact() const {
    for (size_t i = vertices.size() + 7; i < out.size(); ++i)
      if (out[i] != &sentinel) return false;
    return true;
  }
};

void expectVertex(const ClipVertex* v, const ClipVertex& e) {
  const float a[9] = {v->x, v->y, v->z, v->w, v->r, v->g, v->b, v->s, v->t};
  const float b[9] = {e.x, e.y, e.z, e.w, e.r, e.g, e.b, e.s, e.t};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << "field " << k;
}

TEST(ClipPolygon, InsideTrianglePassesThroughUnchanged) {
  Polygon p({at(-0.5f, -0.5f, -0.5f), at(0.5f, -0.5f, -0.2f), at(0.0f, 0.5f, -0.9f)});
  p.draw();
  ASSERT_EQ(p.outCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.out[i], &p.vertices[i]) << i;
  EXPECT_EQ(p.out[3], &p.vertices[0]);
  EXPECT_EQ(p.in[3], &p.vertices[0]);
}

TEST(ClipPolygon, WhollyNearerThanTheNearPlaneLeavesNothing) {
  Polygon p({at(-0.5f, -0.5f, 0.1f), at(0.5f, -0.5f, 0.2f), at(0.0f, 0.5f, 0.3f)});
  p.draw();
  EXPECT_EQ(p.outCount, 0);
}

TEST(ClipPolygon, CornerPastTheRightEdgeMakesAPentagonWithInterpolatedAttributes) {
  ClipVertex a = {-0.5f, -0.5f, -0.5f, 1, 0, 10, 20, 0, 0};
  ClipVertex b = {1.5f, -0.5f, -0.5f, 1, 200, 50, 60, 100, 40};
  ClipVertex c = {0.5f, 0.5f, -0.5f, 1, 100, 30, 0, 50, 200};
  ClipVertex d = {-0.5f, 0.5f, -0.5f, 1, 0, 0, 0, 0, 0};
  Polygon p({a, b, c, d});
  p.draw();
  ASSERT_EQ(p.outCount, 5);
  EXPECT_EQ(p.out[0], &p.vertices[0]);
  // a-b meets x = w at t = 0.75, b-c at t = 0.5.
  expectVertex(p.out[1], {1.0f, -0.5f, -0.5f, 1, 150, 40, 50, 75, 30});
  expectVertex(p.out[2], {1.0f, 0.0f, -0.5f, 1, 150, 40, 30, 75, 120});
  EXPECT_EQ(p.out[3], &p.vertices[2]);
  EXPECT_EQ(p.out[4], &p.vertices[3]);
  EXPECT_EQ(p.out[5], &p.vertices[0]);
}

// For each plane: a vertex exactly on it, one strictly outside, one inside.
struct PlaneCase {
  const char* plane;
  ClipVertex on;
  ClipVertex outside;
  ClipVertex inside;
};

const PlaneCase kPlaneCases[] = {
    {"left", at(-1, 0, -0.5f), at(-2, 0.2f, -0.5f), at(0, -0.2f, -0.5f)},
    {"right", at(1, 0, -0.5f), at(2, 0.2f, -0.5f), at(0, -0.2f, -0.5f)},
    {"bottom", at(0, -1, -0.5f), at(0.2f, -2, -0.5f), at(-0.2f, 0, -0.5f)},
    {"top", at(0, 1, -0.5f), at(0.2f, 2, -0.5f), at(-0.2f, 0, -0.5f)},
    {"far", at(0, 0, -1), at(0.2f, 0, -2), at(-0.2f, 0, -0.5f)},
    {"near", at(0, 0, -0.0f), at(0.2f, 0, 0.5f), at(-0.2f, 0, -0.5f)},
};

TEST(ClipPolygon, OnPlaneThenOutsideDuplicatesTheOnPlaneVertex) {
  for (const PlaneCase& c : kPlaneCases) {
    SCOPED_TRACE(c.plane);
    Polygon p({c.on, c.outside, c.inside});
    p.draw();
    ASSERT_EQ(p.outCount, 4);
    EXPECT_EQ(p.out[0], &p.vertices[0]);
    EXPECT_NE(p.out[1], &p.vertices[0]);
    expectVertex(p.out[1], c.on);  // the cut at t = 0
    EXPECT_EQ(p.out[3], &p.vertices[2]);
  }
}

TEST(ClipPolygon, OutsideThenOnPlaneAddsNoCut) {
  for (const PlaneCase& c : kPlaneCases) {
    SCOPED_TRACE(c.plane);
    Polygon p({c.outside, c.on, c.inside});
    p.draw();
    ASSERT_EQ(p.outCount, 3);
    EXPECT_EQ(p.out[0], &p.vertices[1]);
    EXPECT_EQ(p.out[1], &p.vertices[2]);
  }
}

// A diamond larger than the window whose depth rises across it: the four
// side planes cut its tips into an octagon, the near and far planes each cut
// one more corner. The caller's count + 7 entries are exactly enough.
TEST(ClipPolygon, QuadCrossingAllSixPlanesComesOutWithTenVertices) {
  auto depth = [](float x, float y) { return 0.5f * (x + 0.2f * y - 1.0f); };
  Polygon p({at(1.5f, 0, depth(1.5f, 0)), at(0, 1.5f, depth(0, 1.5f)),
             at(-1.5f, 0, depth(-1.5f, 0)), at(0, -1.5f, depth(0, -1.5f))});
  p.draw();
  ASSERT_EQ(p.outCount, 10);
  EXPECT_EQ(p.out[10], p.out[0]);
  EXPECT_TRUE(p.sentinelsIntact());
  for (int i = 0; i < 10; ++i) {
    const ClipVertex* v = p.out[i];
    EXPECT_LE(std::fabs(v->x), v->w + 1e-6f);
    EXPECT_LE(std::fabs(v->y), v->w + 1e-6f);
    EXPECT_LE(v->z, 1e-6f);
    EXPECT_GE(v->z, -v->w - 1e-6f);
  }
}

TEST(ClipPolygon, OutListMayBeTheInList) {
  auto depth = [](float x, float y) { return 0.5f * (x + 0.2f * y - 1.0f); };
  std::vector<ClipVertex> v = {at(1.5f, 0, depth(1.5f, 0)), at(0, 1.5f, depth(0, 1.5f)),
                               at(-1.5f, 0, depth(-1.5f, 0)), at(0, -1.5f, depth(0, -1.5f))};
  Polygon separate(v);
  separate.draw();
  std::vector<ClipVertex*> shared(11);
  for (int i = 0; i < 4; ++i) shared[i] = &separate.vertices[i];
  std::vector<ClipVertex> firstPass;
  for (int i = 0; i < separate.outCount; ++i) firstPass.push_back(*separate.out[i]);
  int outCount = -1;
  clipDrawPolygon(9, 4, shared.data(), &outCount, shared.data());
  ASSERT_EQ(outCount, 10);
  for (int i = 0; i < 10; ++i) expectVertex(shared[i], firstPass[i]);
}

TEST(ClipLine, CutWhereItMeetsTheNearPlane) {
  ClipVertex inside = {0.2f, 0.4f, -0.5f, 1, 100, 0, 0, 10, 0};
  ClipVertex nearer = {0.6f, 0.0f, 0.5f, 1, 200, 0, 0, 30, 0};
  Polygon line({inside, nearer});
  line.drawLine();
  ASSERT_GE(line.outCount, 2);
  EXPECT_EQ(line.out[0], &line.vertices[0]);
  expectVertex(line.out[1], {0.4f, 0.2f, 0.0f, 1, 150, 0, 0, 20, 0});
}

struct ProjectCase {
  int centerX, centerY;
  ClipVertex clip;
  float pixelX, pixelY;
};

TEST(ProjectToScreen, WindowEdgesMapToPixelOneAndTwiceTheCentreMinusOne) {
  const ProjectCase cases[] = {
      {256, 192, at(2, 2, 0, 2), 511, 383},
      {256, 192, at(-2, -2, 0, 2), 1, 1},
      {256, 192, at(0, 0, -1, 1), 256, 192},
      {320, 240, at(0.5f, 0.5f, 0, 0.5f), 639, 479},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centerX << " " << c.clip.x << "," << c.clip.w);
    screenCenterX = c.centerX;
    screenCenterY = c.centerY;
    GrVertex v;
    projectToScreen(&c.clip, &v);
    EXPECT_EQ(v.x, c.pixelX + 524288.0f);
    EXPECT_EQ(v.y, c.pixelY + 524288.0f);
  }
}

TEST(ProjectToScreen, GlideWIs65500TimesClipW) {
  screenCenterX = 256;
  screenCenterY = 192;
  ClipVertex c = {0, 0, -0.5f, 0.5f, 10, 20, 30, 64, 128};
  GrVertex v;
  projectToScreen(&c, &v);
  EXPECT_FLOAT_EQ(1.0f / v.oow, 65500.0f * 0.5f);
  EXPECT_FLOAT_EQ(v.tmuvtx[0].sow, v.oow * 64);
  EXPECT_FLOAT_EQ(v.tmuvtx[0].tow, v.oow * 128);
  EXPECT_EQ(v.r, 10);
  EXPECT_EQ(v.g, 20);
  EXPECT_EQ(v.b, 30);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.ooz, 0.0f);
  EXPECT_EQ(v.a, 0.0f);
  EXPECT_EQ(v.tmuvtx[0].oow, 0.0f);
  EXPECT_EQ(v.tmuvtx[1].sow, 0.0f);
}

// The same single vertex repeated is fine for these: the lists and the pool
// only count.
std::vector<ClipVertex> teeth(int count, const ClipVertex& base,
                              const std::vector<ClipVertex>& tips) {
  std::vector<ClipVertex> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(base);
    for (const ClipVertex& tip : tips) v.push_back(tip);
  }
  return v;
}

struct LimitCase {
  const char* what;
  int floatsPerVertex;
  std::vector<ClipVertex> vertices;
  int outCount;
};

TEST(ClipPolygon, CallsBeyondThePoolOrTheListsAreRejected) {
  const ClipVertex base = at(0, 0, -0.5f);
  // Each tooth pokes past the right edge and its two right cuts lie below the
  // bottom edge, so it costs two cuts in each of two stages without growing.
  const std::vector<ClipVertex> lowTips = {at(3, -3.2f, -0.5f), at(3, -3.4f, -0.5f)};
  const LimitCase cases[] = {
      {"no floats", 0, teeth(1, base, {at(0.5f, 0, -0.5f), at(0, 0.5f, -0.5f)}), 0},
      // Up to 12 floats may be asked for; the records carry the nine that are used.
      {"more floats than a ClipVertex", 10, teeth(1, base, lowTips), 3},
      {"the pool's widest slot", 12, teeth(1, base, lowTips), 3},
      {"wider than the pool's slots", 13, teeth(1, base, lowTips), 0},
      {"40 vertices", 9, std::vector<ClipVertex>(40, base), 0},
      {"39 vertices", 9, std::vector<ClipVertex>(39, base), 39},
      {"6 low teeth use 24 cuts", 9, teeth(6, base, lowTips), 18},
      {"13 low teeth need 52 cuts", 9, teeth(13, base, lowTips), 0},
      // One-vertex teeth add a vertex each: 30 entries after the right
      // stage, past the 27 the caller provides.
      {"10 teeth overflow outList", 9, teeth(10, base, {at(2, 0.5f, -0.5f)}), 0},
      {"19 teeth overflow the scratch list", 9, teeth(19, base, {at(-2, 0.5f, -0.5f)}), 0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Polygon p(c.vertices);
    p.outCount = -1;
    p.draw(c.floatsPerVertex);
    EXPECT_EQ(p.outCount, c.outCount);
    EXPECT_TRUE(p.sentinelsIntact());
  }
}

TEST(ClipPolygon, NegativeCountIsRejected) {
  Polygon p({at(0, 0, -0.5f)});
  clipDrawPolygon(9, -1, p.in.data(), &p.outCount, p.out.data());
  EXPECT_EQ(p.outCount, 0);
}

}  // namespace
