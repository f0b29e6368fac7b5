// The title cards: drawn additively at full colour, then faded per frame.
#include <gtest/gtest.h>

#include "app/titles.h"
#include "tests/blobs/blob_scene.h"

namespace {

class TitleCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(blobscene::openDevice());
    blobscene::resetBlobState();
    buildTrigTables();
    setPhaseOneCamera();
    blobscene::installFlatTextures();
    grBufferClear(0, 0, 0xFFFF);
  }
  void TearDown() override {
    blobscene::resetBlobState();
    blobscene::closeDevice();
  }
};

struct Card {
  const char* name;
  void (*draw)();
  Vec3* color;
  float fadeTime;
  int drawnFadingFrames;
};

const Card cards[] = {
    {"one", drawTitleCardOne, &titleCardOneColor, 10.0f, 459},
    {"two", drawTitleCardTwo, &titleCardTwoColor, 20.0f, 502},
};

bool sameColor(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST_F(TitleCardTest, KeepsItsColourBeforeTheFadeTime) {
  for (const Card& c : cards) {
    SCOPED_TRACE(c.name);
    const Vec3 start = *c.color;
    elapsed = c.fadeTime - 0.001f;
    for (int i = 0; i < 100; i++) c.draw();
    EXPECT_TRUE(sameColor(*c.color, start));
  }
}

TEST_F(TitleCardTest, FadesForAFixedNumberOfFramesThenStops) {
  for (const Card& c : cards) {
    SCOPED_TRACE(c.name);
    elapsed = c.fadeTime;
    int drawn = 0;
    for (int frame = 0; frame < 1000; frame++) {
      const Vec3 before = *c.color;
      c.draw();
      if (!sameColor(*c.color, before)) {
        EXPECT_EQ(drawn, frame);  // drawn frames come first, without a gap
        drawn++;
      }
    }
    EXPECT_EQ(drawn, c.drawnFadingFrames);
    EXPECT_LT(c.color->x, 1.0f);
  }
  // Card two's blue outlasts its red.
  EXPECT_GT(titleCardTwoColor.z, 1.5f);
  EXPECT_EQ(titleCardTwoColor.x, titleCardTwoColor.y);
}

TEST_F(TitleCardTest, CardsAreAddedOntoTheFrameInTheirColour) {
  int x = 0, y = 0;
  // Card one sits over the grid middle, a little higher.
  ASSERT_TRUE(blobscene::screenPoint({12, 15, 12}, &x, &y));
  elapsed = 0.0f;
  drawTitleCardOne();
  auto p = blobscene::backPixel(x, y);
  EXPECT_NEAR(p.r, 100, 9);
  EXPECT_NEAR(p.g, 200, 9);
  EXPECT_NEAR(p.b, 255, 9);
  drawTitleCardOne();  // additive: the second copy saturates red and green
  p = blobscene::backPixel(x, y);
  EXPECT_NEAR(p.r, 200, 16);  // 16-bit colour with dither
  EXPECT_GT(p.g, 245);

  // A faded card draws nothing.
  grBufferClear(0, 0, 0xFFFF);
  titleCardOneColor = {0.99f, 1.0f, 1.0f};
  drawTitleCardOne();
  p = blobscene::backPixel(x, y);
  EXPECT_EQ(p.r + p.g + p.b, 0);
  EXPECT_EQ(titleCardOneColor.x, 0.99f);

  // Card two's three bands lie in a row below the middle.
  elapsed = 0.0f;
  drawTitleCardTwo();
  for (float bx : {1.0f, 12.0f, 23.0f}) {
    ASSERT_TRUE(blobscene::screenPoint({bx, 1, 12}, &x, &y));
    p = blobscene::backPixel(x, y);
    EXPECT_NEAR(p.r, 155, 9) << bx;
    EXPECT_NEAR(p.b, 255, 9) << bx;
  }
}
