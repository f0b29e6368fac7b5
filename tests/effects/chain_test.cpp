// A marked node's death followed frame by frame through the whole chain of
// effects it sets off, with real objects and full effect passes.
#include <cmath>

#include "tests/effects/effects_fixture.h"

namespace {

class EffectChainTest : public EffectsTest {};

TEST_F(EffectChainTest, MarkedNodeLeadsThroughNovaCometAndShockRingToEmbersAndCollapsingMotes) {
  elapsed = 300.0f;
  lastNovaMarkTime = elapsed;  // no further marks
  NetNode* marked = newNetNode();
  NetNode* neighbour = newNetNode();
  ASSERT_TRUE(marked && neighbour);
  marked->position = {34.0f, 0.0f, 0.0f};
  marked->energy = 0.02f;
  marked->kindFlag = 1;
  neighbour->position = {33.0f, 8.2f, 0.0f};
  neighbour->energy = 25.0f;

  int frame = 0;
  auto step = [&frame] {
    frame++;
    elapsed += frameDelta;
    runEffectPasses(false);
  };

  step();
  ASSERT_EQ(listLength(novaList), 1) << "the marked node becomes a nova";
  EXPECT_EQ(netNodeCount, 1);
  EXPECT_EQ(spiralCount, 0);
  const Vec3 novaPlace = novaList->position;
  EXPECT_EQ(novaList->color.r, 255.0f);
  EXPECT_EQ(novaList->color.g, 160.0f);

  // Sparks only in the last fifth of the nova's life.
  int firstSparkFrame = 0;
  while (novaList && frame < 400) {
    step();
    if (!firstSparkFrame && sparkList) firstSparkFrame = frame;
  }
  ASSERT_EQ(novaList, nullptr);
  EXPECT_GE(firstSparkFrame, 190);
  EXPECT_LE(firstSparkFrame, 196);
  ASSERT_EQ(listLength(cometList), 1) << "the nova leaves one comet";
  EXPECT_LE(neighbour->energy, 3.0f) << "the neighbour within 18.75 is drained";
  EXPECT_EQ(listLength(cometEmberList), 2);
  // Born at the nova's place and moved once in the same frame.
  EXPECT_NEAR(cometList->position.x, novaPlace.x * 1.01f, 1e-3f);
  EXPECT_NEAR(cometList->position.y, novaPlace.y * 1.01f, 1e-3f);

  // The drained neighbour dies and releases a mote; the comet trails embers
  // and bursts at the centre.
  Comet* comet = cometList;
  float farthest = 0.0f;
  bool moteReleased = false;
  while (cometList && frame < 1200) {
    farthest = std::max(farthest, vecLength(&comet->position));
    step();
    if (spiralCount > 0) moteReleased = true;
    if (cometList) {
      ASSERT_GT(listLength(cometEmberList), 0);
    }
  }
  ASSERT_EQ(cometList, nullptr);
  EXPECT_TRUE(moteReleased);
  EXPECT_EQ(netNodeCount, 0);
  EXPECT_GT(farthest, 50.0f);
  EXPECT_EQ(listLength(shockFlareList), 32) << "the comet bursts into a ring";
  ASSERT_EQ(spiralCount, 1);
  const float moteOrbit = spiralMoteList->orbitRadius;
  EXPECT_GT(moteOrbit, shockRadius);

  // The ring expands, sheds embers and swallows the mote, which collapses
  // instead of popping.
  bool embersSeen = false;
  bool collapseSeen = false;
  float lastRadius = 0.0f;
  while (shockFlareList && frame < 2500) {
    step();
    if (shockFlareList) {
      // One ring: every flare at the same distance, so nothing resets it early.
      EXPECT_GE(shockRadius, lastRadius);
    }
    lastRadius = shockRadius;
    if (shockEmberList) embersSeen = true;
    if (spiralMoteList && spiralMoteList->orbitRadius < shockRadius && spiralMoteList->radius < 1.0f) {
      collapseSeen = true;
      EXPECT_GT(spiralMoteList->color.r, 150.0f);
    }
  }
  EXPECT_TRUE(embersSeen);
  EXPECT_TRUE(collapseSeen);
  EXPECT_EQ(popCount, 0);
  EXPECT_EQ(spiralCount, 0);
  EXPECT_EQ(shockRadius, 0.0f) << "reset by the last retirement";

  // Everything burns out and the whole chain is freed.
  for (int i = 0; i < 120; i++) step();
  EXPECT_EQ(effectLiveObjects, 0);
}

}  // namespace
