#include "math/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/win32.h"

namespace {

constexpr double kStep = 0.00614192112138767;

void expectVec(const Vec3& actual, const Vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class TrigTables : public ::testing::Test {
 protected:
  void SetUp() override { buildTrigTables(); }
};

struct LookupCase {
  float angle;
  int index;
};

TEST_F(TrigTables, LookupTruncatesAngleTimes1023Over2Pi) {
  const LookupCase cases[] = {
      {0.0f, 0},
      {6.2831855f, 1023},                 // the float nearest 2 pi
      {static_cast<float>(std::numbers::pi / 2), 255},  // 255.75, not rounded up
      {static_cast<float>(std::numbers::pi), 511},
      {static_cast<float>(1.999 * kStep), 1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(tableCos(c.angle), static_cast<float>(std::cos(c.index * kStep)));
    EXPECT_EQ(tableSin(c.angle), static_cast<float>(std::sin(c.index * kStep)));
  }
}

TEST_F(TrigTables, BothEndsHoldAngleZero) {
  EXPECT_EQ(cosTable[0], 1.0f);
  EXPECT_EQ(sinTable[0], 0.0f);
  EXPECT_FLOAT_EQ(cosTable[1023], 1.0f);
  EXPECT_NEAR(sinTable[1023], 0.0f, 1e-6f);
  EXPECT_NEAR(tableCos(static_cast<float>(std::numbers::pi / 2)), 0.0046f, 1e-4f);
}

TEST_F(TrigTables, AnglesOutsideTheCircleStayInsideTheTable) {
  EXPECT_EQ(tableCos(-0.5f), cosTable[0]);
  EXPECT_EQ(tableSin(7.0f), sinTable[1023]);
  EXPECT_EQ(tableSin(std::numeric_limits<float>::quiet_NaN()), sinTable[0]);
  EXPECT_EQ(tableCos(std::numeric_limits<float>::infinity()), cosTable[1023]);
}

struct NormalizeCase {
  Vec3 in;
  float length;
  Vec3 out;
};

TEST(VecNormalize, ThresholdOnTheSquaredLength) {
  const NormalizeCase cases[] = {
      {{0.00005f, 0.0f, 0.0f}, 0.0f, {0.00005f, 0.0f, 0.0f}},  // too short: left as it was
      {{0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
      {{0.0f, -0.0002f, 0.0f}, 0.0002f, {0.0f, -1.0f, 0.0f}},
      {{3.0f, 4.0f, 0.0f}, 5.0f, {0.6f, 0.8f, 0.0f}},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.in.x + c.in.y);
    Vec3 v = c.in;
    EXPECT_FLOAT_EQ(vecNormalize(&v), c.length);
    EXPECT_FLOAT_EQ(v.x, c.out.x);
    EXPECT_FLOAT_EQ(v.y, c.out.y);
    EXPECT_FLOAT_EQ(v.z, c.out.z);
  }
}

TEST(VecCross, FollowsTheRightHandRuleInOrder) {
  Vec3 x = {1, 0, 0};
  Vec3 y = {0, 1, 0};
  Vec3 out;
  vecCross(&x, &y, &out);
  expectVec(out, {0, 0, 1}, 0.0f);
  vecCross(&y, &x, &out);
  expectVec(out, {0, 0, -1}, 0.0f);
}

struct OrientCase {
  Vec3 axis;
  Vec3 local;
  Vec3 world;
};

TEST(VecOrientToAxis, LocalZGoesToTheAxis) {
  const OrientCase cases[] = {
      {{0, 0, 1}, {0.3f, -0.4f, 0.5f}, {0.3f, -0.4f, 0.5f}},  // identity frame
      {{0, 1, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
      {{0.6f, 0.8f, 0}, {0, 0, 2}, {1.2f, 1.6f, 0}},
  };
  for (const OrientCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis.x << "," << c.axis.y << " local " << c.local.x
                                    << "," << c.local.y << "," << c.local.z);
    Vec3 out;
    vecOrientToAxis(&c.local, &c.axis, &out);
    expectVec(out, c.world, 1e-6f);
  }
}

TEST(VecRandomUnit, DrawsXYZInOrderFromTheCube) {
  crtSrand(1234);
  int r[3] = {crtRand(), crtRand(), crtRand()};
  const float k = 1.0f / 32767.0f;
  Vec3 drawn = {1.0f - 2.0f * r[0] * k, 1.0f - 2.0f * r[1] * k, 1.0f - 2.0f * r[2] * k};
  vecNormalize(&drawn);

  crtSrand(1234);
  Vec3 v;
  vecRandomUnit(&v);
  expectVec(v, drawn, 1e-6f);
  EXPECT_NEAR(vecLength(&v), 1.0f, 1e-6f);
  // Exactly three draws per call.
  int next = crtRand();
  crtSrand(1234);
  for (int i = 0; i < 3; ++i) crtRand();
  EXPECT_EQ(next, crtRand());
}

struct RotationCase {
  void (*build)(Matrix4*, float);
  Vec3 in;
  Vec3 out;
};

TEST(MatRotation, PlusNinetyDegreesIsRightHanded) {
  const RotationCase cases[] = {
      {matRotationX, {0, 1, 0}, {0, 0, 1}},
      {matRotationY, {0, 0, 1}, {1, 0, 0}},
      {matRotationZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const RotationCase& c : cases) {
    Matrix4 m;
    c.build(&m, 90.0f);
    Vec3 out;
    matTransformPoint(&c.in, &m, &out);
    expectVec(out, c.out, 1e-7f);
  }
}

TEST(MatMultiply, RightFactorAppliesFirst) {
  Vec3 t = {10, 20, 30};
  Vec3 p = {1, 0, 0};
  Matrix4 translation;
  Matrix4 rotation;
  Matrix4 product;
  Vec3 out;
  matTranslation(&t, &translation);
  matRotationZ(&rotation, 90.0f);

  matMultiply(&translation, &rotation, &product);
  matTransformPoint(&p, &product, &out);
  expectVec(out, {10, 21, 30}, 1e-5f);

  matMultiply(&rotation, &translation, &product);
  matTransformPoint(&p, &product, &out);
  expectVec(out, {-20, 11, 30}, 1e-5f);
}

TEST(MatTransform, IgnoresBottomRowAndRotateIgnoresTranslation) {
  Vec3 s = {2, 3, 4};
  Vec3 t = {1, 1, 1};
  Matrix4 scaling;
  Matrix4 translation;
  Matrix4 m;
  matScaling(&s, &scaling);
  matTranslation(&t, &translation);
  matMultiply(&translation, &scaling, &m);
  m.m[12] = 5;
  m.m[13] = 6;
  m.m[14] = 7;
  m.m[15] = 0;

  Vec3 p = {1, 1, 1};
  Vec3 out;
  matTransformPoint(&p, &m, &out);
  expectVec(out, {3, 4, 5}, 0.0f);
  matRotateVector(&p, &m, &out);
  expectVec(out, {2, 3, 4}, 0.0f);
}

}  // namespace
