// Shock flares, comets, novas and spiral motes: the kinds that feed others.
#include <cmath>
#include <cstdlib>

#include "tests/effects/effects_fixture.h"

namespace {

class RingKindsTest : public EffectsTest {};

ShockFlare* stillFlareAt(float d) {
  const Vec3 start = {d, 0.0f, 0.0f};
  ShockFlare* flare = newShockFlare(&start);
  if (flare) flare->velocity = {0, 0, 0};
  return flare;
}

// --- Shock flares ---------------------------------------------------------

struct FlareBandCase {
  float d;
  bool dead;
  float radiusAfter;
};

TEST_F(RingKindsTest, FlareGrowsInsideTwelveShrinksUpToThirtyThreeAndRetiresBeyond) {
  const FlareBandCase cases[] = {
      {0.0f, false, 1.0f},
      {11.5f, false, 1.23f},
      {12.0f, false, 1.25f * 0.91f},  // exactly 12 already shrinks
      {33.0f, false, 1.25f * 0.91f},  // exactly 33 is not yet retired
      {33.5f, true, 1.25f},
  };
  for (const FlareBandCase& c : cases) {
    effectsResetAll();
    shockRadius = 5.0f;
    ShockFlare* flare = stillFlareAt(c.d);
    ASSERT_NE(flare, nullptr);
    frameShockFlares();
    if (c.dead) {
      EXPECT_EQ(shockFlareList, nullptr) << c.d;
      EXPECT_EQ(shockRadius, 0.0f) << c.d;
      continue;
    }
    ASSERT_EQ(shockFlareList, flare) << c.d;
    EXPECT_FLOAT_EQ(flare->radius, c.radiusAfter) << c.d;
    EXPECT_EQ(flare->distance, c.d);
    EXPECT_EQ(shockRadius, std::max(5.0f, c.d));
  }
}

TEST_F(RingKindsTest, FlareColourFadesByAnAcceleratingFactor) {
  ShockFlare* flare = stillFlareAt(1.0f);
  ASSERT_NE(flare, nullptr);
  for (int i = 0; i < 3; i++) frameShockFlares();
  // 0.9997^(0 + 1 + 2)
  EXPECT_FLOAT_EQ(flare->color.r, 255.0f * 0.9997f * 0.9997f * 0.9997f);
  EXPECT_FLOAT_EQ(flare->fade, 0.9997f * 0.9997f * 0.9997f);
}

struct SharedRadiusCase {
  const char* name;
  float firstCreated;
  float secondCreated;
  float radiusAfter;
};

// The list runs newest first, so the order of creation decides whether the
// retirement's reset comes before or after the other flare raises the radius.
TEST_F(RingKindsTest, ARetiringFlareResetsTheSharedRadiusForEveryRing) {
  const SharedRadiusCase cases[] = {
      {"retiring flare updated first", 20.0f, 34.0f, 20.0f},
      {"retiring flare updated last", 34.0f, 20.0f, 0.0f},
  };
  for (const SharedRadiusCase& c : cases) {
    effectsResetAll();
    shockRadius = 25.0f;
    ASSERT_NE(stillFlareAt(c.firstCreated), nullptr);
    ASSERT_NE(stillFlareAt(c.secondCreated), nullptr);
    frameShockFlares();
    EXPECT_EQ(shockRadius, c.radiusAfter) << c.name;
    EXPECT_EQ(listLength(shockFlareList), 1) << c.name;
    frameShockFlares();
    EXPECT_EQ(shockRadius, 20.0f) << c.name;
  }
}

TEST_F(RingKindsTest, FlareAtTheRimShedsDimEmbersOnItsCircle) {
  ShockFlare* flare = stillFlareAt(33.0f);
  ASSERT_NE(flare, nullptr);
  int frames = 0;
  while (!shockEmberList && frames < 50) {
    frameShockFlares();
    frames++;
    flare->position = {33.0f, 0.0f, 0.0f};
  }
  ASSERT_NE(shockEmberList, nullptr);
  const ShockEmber* ember = shockEmberList;
  EXPECT_NEAR(std::hypot(ember->position.x, ember->position.z), 33.0f, 0.01f);
  EXPECT_LE(std::fabs(ember->position.y), 0.25f);
  EXPECT_FLOAT_EQ(ember->color.r, 255.0f * 0.3f);
  EXPECT_FLOAT_EQ(ember->color.g, 150.0f * 0.3f);
}

TEST_F(RingKindsTest, RingFlaresMoveOutAtTwoAndAHalfUnitsPerSecond) {
  const Vec3 start = {0.01f, 0.0f, 0.0f};
  ShockFlare* flare = newShockFlare(&start);
  ASSERT_NE(flare, nullptr);
  frameDelta = 0.5f;
  for (int i = 0; i < 4; i++) frameShockFlares();
  EXPECT_NEAR(flare->distance, 5.01f, 1e-4f);
  EXPECT_NEAR(shockRadius, 5.01f, 1e-4f);
}

// --- Comets ---------------------------------------------------------------

struct CometBurstCase {
  Vec3 start;
  bool bursts;
};

TEST_F(RingKindsTest, CometBurstsInItsFirstUpdateWhenCreatedWithinHalfAUnit) {
  const CometBurstCase cases[] = {
      {{0.0f, 0.0f, 0.0f}, true},
      {{0.3f, -0.2f, 0.1f}, true},
      {{0.0f, 0.0f, 0.499f}, true},
      {{0.0f, 0.5f, 0.0f}, false},
      {{5.0f, 0.0f, 0.0f}, false},
  };
  for (const CometBurstCase& c : cases) {
    effectsResetAll();
    ASSERT_NE(newComet(&c.start), nullptr);
    frameComets();
    EXPECT_EQ(cometList == nullptr, c.bursts);
    // The bursting comet still sheds its last two embers.
    EXPECT_EQ(listLength(cometEmberList), 2);
    if (!c.bursts) {
      EXPECT_EQ(shockFlareList, nullptr);
      continue;
    }
    ASSERT_EQ(listLength(shockFlareList), 32);
    for (const ShockFlare* f = shockFlareList; f; f = static_cast<const ShockFlare*>(f->next)) {
      // Centred on the origin, in the horizontal plane, not around the comet.
      EXPECT_NEAR(vecLength(&f->position), 0.01f, 1e-6f);
      EXPECT_EQ(f->position.y, 0.0f);
      EXPECT_NEAR(vecLength(&f->velocity), 2.5f, 1e-4f);
    }
  }
}

TEST_F(RingKindsTest, CometFromTheSphereDriftsOutFallsInAndShedsTwoEmbersAFrame) {
  const Vec3 start = {34.0f, 0.0f, 0.0f};
  Comet* comet = newComet(&start);
  ASSERT_NE(comet, nullptr);
  int frames = 0;
  float farthest = 0.0f;
  while (cometList && frames < 1000) {
    frameComets();
    frames++;
    if (cometList) farthest = std::max(farthest, comet->position.x);
  }
  EXPECT_EQ(frames, 409);  // within 0.5 after 408 moves, burst in the next update
  EXPECT_NEAR(farthest, 56.0f, 1.0f);
  EXPECT_EQ(listLength(cometEmberList), 2 * frames);
  EXPECT_EQ(listLength(shockFlareList), 32);
}

// --- Novas ----------------------------------------------------------------

struct DrainCase {
  float distance;
  float energyBefore;
  float energyAfter;
};

TEST_F(RingKindsTest, EndingNovaDrainsNearerNodesAndLeavesOneComet) {
  const DrainCase cases[] = {
      {18.75f, 25.0f, 25.0f},  // exactly on the boundary: kept
      {18.7f, 25.0f, 3.0f},
      {0.0f, 3.5f, 3.0f},
      {5.0f, 2.0f, 2.0f},  // already below the cap
  };
  Nova* nova = newNova();
  ASSERT_NE(nova, nullptr);
  nova->position = {10.0f, 0.0f, 0.0f};
  nova->age = 7.9f;
  frameDelta = 0.2f;
  NetNode* nodes[4];
  for (int i = 0; i < 4; i++) {
    nodes[i] = newNetNode();
    ASSERT_NE(nodes[i], nullptr);
    nodes[i]->position = {10.0f, cases[i].distance, 0.0f};
    nodes[i]->energy = cases[i].energyBefore;
  }
  frameNovas();
  for (int i = 0; i < 4; i++) EXPECT_EQ(nodes[i]->energy, cases[i].energyAfter) << cases[i].distance;
  EXPECT_EQ(novaList, nullptr);
  ASSERT_EQ(listLength(cometList), 1);
  EXPECT_EQ(cometList->position.x, 10.0f);
  EXPECT_EQ(listLength(sparkList), 1);  // its last frame's spark
}

TEST_F(RingKindsTest, NovaShedsASparkInEveryUpdatePastFourFifthsOfItsLife) {
  frameDelta = 0.25f;
  Nova* nova = newNova();
  ASSERT_NE(nova, nullptr);
  nova->position = {1.0f, 2.0f, 3.0f};
  int updates = 0;
  while (novaList && updates < 100) {
    frameNovas();
    updates++;
    if (updates == 25) {
      EXPECT_EQ(sparkList, nullptr);  // age 6.25; 6.5 comes next
    }
  }
  EXPECT_EQ(updates, 33);              // age 8.25 is the first past 8
  EXPECT_EQ(listLength(sparkList), 8);  // ages 6.5 to 8.25
  for (const Spark* s = sparkList; s; s = static_cast<const Spark*>(s->next)) {
    EXPECT_NEAR(vecLength(&s->velocity), 5.0f, 1e-4f);
    EXPECT_EQ(s->position.y, 2.0f);
    EXPECT_FLOAT_EQ(std::max(s->color.r, std::max(s->color.g, s->color.b)), 255.0f);
  }
  EXPECT_EQ(listLength(cometList), 1);
}

struct NovaSparkCase {
  const char* name;
  float ageAfter;
  bool sheds;
};

TEST_F(RingKindsTest, NovaShedsOnlyOnceItsAgeIsPastSixPointFour) {
  frameDelta = 0.25f;
  const float sixPointFour = 6.4f;  // the float nearest 6.4 lies just above it
  const NovaSparkCase cases[] = {
      {"float just below 6.4", std::nextafter(sixPointFour, 0.0f), false},
      {"float just above 6.4", sixPointFour, true},
  };
  for (const NovaSparkCase& c : cases) {
    effectsResetAll();
    Nova* nova = newNova();
    ASSERT_NE(nova, nullptr);
    // Both sides of the subtraction share one binade, so adding the frame back is exact.
    nova->age = c.ageAfter - frameDelta;
    frameNovas();
    ASSERT_EQ(nova->age, c.ageAfter) << c.name;
    EXPECT_EQ(sparkList != nullptr, c.sheds) << c.name;
  }
}

TEST_F(RingKindsTest, NovaSwellsToTwentyIn179Frames) {
  frameDelta = 1.0f / 60.0f;
  Nova* nova = newNova();
  ASSERT_NE(nova, nullptr);
  for (int i = 0; i < 178; i++) frameNovas();
  EXPECT_GT(nova->radius, 19.0f);
  EXPECT_LT(nova->radius, 20.5f);
  EXPECT_NE(nova->radius, 20.0f);
  frameNovas();
  EXPECT_EQ(nova->radius, 20.0f);
  frameNovas();
  EXPECT_EQ(nova->radius, 20.0f);
}

// --- Spiral motes ---------------------------------------------------------

struct MoteCase {
  const char* name;
  float start;  // on the x axis; the spiral step shrinks the orbit by 1 % first
  float ring;   // shockRadius
  float radiusBefore;
  float radiusAfter;
  Color4 colorAfter;
  bool dead;
};

TEST_F(RingKindsTest, MoteSizeAndColourFollowItsOrbitAndTheShockRing) {
  const Color4 blueish = {100.0f, 214.5f, 150.0f, 255.0f};
  const MoteCase cases[] = {
      {"far out grows", 20.0f, 0.0f, 1.0f, 1.02f, {101.5f, 215.0f, 150.0f, 255.0f}, false},
      {"far out capped", 20.0f, 0.0f, 2.99f, 3.0f, {101.5f, 215.0f, 150.0f, 255.0f}, false},
      {"inner shrinks", 5.0f, 0.0f, 1.5f, 1.425f, {101.5f, 215.0f, 150.0f, 255.0f}, false},
      {"inner floor", 5.0f, 0.0f, 1.0f, 1.0f, {101.5f, 215.0f, 150.0f, 255.0f}, false},
      {"inside the ring", 5.0f, 10.0f, 1.0f, 0.95f, {105.0f, 219.5f, 155.0f, 255.0f}, false},
      {"ring not yet out to the orbit", 5.0f, 4.9f, 1.0f, 1.0f, {101.5f, 215.0f, 150.0f, 255.0f}, false},
      {"collapsed", 5.0f, 10.0f, 0.09f, 0.0f, {105.0f, 219.5f, 155.0f, 255.0f}, true},
  };
  for (const MoteCase& c : cases) {
    effectsResetAll();
    shockRadius = c.ring;
    SpiralMote* mote = newSpiralMote(c.start, 0.0f, 0.0f);
    ASSERT_NE(mote, nullptr);
    mote->radius = c.radiusBefore;
    mote->color = blueish;
    frameSpiralMotes();
    EXPECT_EQ(spiralMoteList == nullptr, c.dead) << c.name;
    if (c.dead) continue;
    EXPECT_FLOAT_EQ(mote->orbitRadius, c.start * 0.99f) << c.name;
    EXPECT_FLOAT_EQ(mote->radius, c.radiusAfter) << c.name;
    EXPECT_FLOAT_EQ(mote->color.r, c.colorAfter.r) << c.name;
    EXPECT_FLOAT_EQ(mote->color.g, c.colorAfter.g) << c.name;
    EXPECT_FLOAT_EQ(mote->color.b, c.colorAfter.b) << c.name;
  }
}

TEST_F(RingKindsTest, MoteCirclesFromXTowardsZAndEndsEachStepOnItsOrbit) {
  SpiralMote* mote = newSpiralMote(10.0f, 4.0f, 0.0f);
  ASSERT_NE(mote, nullptr);
  const float orbit = mote->orbitRadius;
  frameSpiralMotes();
  EXPECT_GT(mote->position.z, 0.0f);
  EXPECT_NEAR(vecLength(&mote->position), orbit * 0.99f, 1e-4f);
  SpiralMote* onAxis = newSpiralMote(0.0f, 10.0f, 0.0f);
  ASSERT_NE(onAxis, nullptr);
  frameSpiralMotes();
  EXPECT_EQ(onAxis->position.x, 0.0f);
  EXPECT_EQ(onAxis->position.z, 0.0f);
  EXPECT_FLOAT_EQ(onAxis->position.y, 9.9f);
}

TEST_F(RingKindsTest, EverySeventhPopThrowsTwoRingsOf32Sparks) {
  for (int pop = 1; pop <= 7; pop++) {
    ASSERT_NE(newSpiralMote(0.3f, 0.0f, 0.0f), nullptr);
    int frames = 0;
    while (spiralMoteList && frames < 1000) {
      frameSpiralMotes();
      frames++;
    }
    ASSERT_EQ(spiralMoteList, nullptr);
    if (pop < 7) {
      EXPECT_EQ(popCount, pop);
      EXPECT_EQ(sparkList, nullptr) << "pop " << pop;
    }
  }
  EXPECT_EQ(popCount, 0);
  EXPECT_EQ(spiralCount, 0);
  ASSERT_EQ(listLength(sparkList), 64);
  // Newest first: slow then fast for each ring direction.
  const Spark* slow = sparkList;
  const Spark* fast = static_cast<const Spark*>(slow->next);
  const Spark* nextSlow = static_cast<const Spark*>(fast->next);
  Vec3 axis;
  vecCross(&slow->velocity, &nextSlow->velocity, &axis);
  vecNormalize(&axis);
  const Color4 color = sparkList->color;
  EXPECT_FLOAT_EQ(std::max(color.r, std::max(color.g, color.b)), 255.0f);
  for (const Spark* s = sparkList; s; s = static_cast<const Spark*>(s->next->next)) {
    const Spark* f = static_cast<const Spark*>(s->next);
    EXPECT_NEAR(vecLength(&s->velocity), 8.0f, 1e-3f);
    EXPECT_NEAR(vecLength(&f->velocity), 25.0f, 1e-3f);
    EXPECT_NEAR(f->velocity.x, s->velocity.x * 25.0f / 8.0f, 1e-3f);
    EXPECT_NEAR(vecDot(&s->velocity, &axis), 0.0f, 1e-3f);  // one plane for the whole burst
    EXPECT_EQ(s->position.x, 0.0f);
    EXPECT_EQ(f->color.g, color.g);
  }
}

TEST_F(RingKindsTest, MoteInsideTheRingNeverPops) {
  shockRadius = 1.0f;
  SpiralMote* mote = newSpiralMote(0.3f, 0.0f, 0.0f);
  ASSERT_NE(mote, nullptr);
  int frames = 0;
  while (spiralMoteList && frames < 1000) {
    frameSpiralMotes();
    frames++;
  }
  EXPECT_EQ(popCount, 0);
  // 0.95^45 < 0.1 < 0.95^44: shrinks below 0.1 in 45 updates, dies in the 46th.
  EXPECT_EQ(frames, 46);
}

TEST_F(RingKindsTest, ASparkBurstWithRefusedAllocationsStillCreatesTheRest) {
  static int calls;
  calls = 0;
  popCount = 6;
  ASSERT_NE(newSpiralMote(0.3f, 0.0f, 0.0f), nullptr);
  effectAllocator = [](size_t size) -> void* { return (++calls % 4 == 0) ? nullptr : std::malloc(size); };
  while (spiralMoteList) frameSpiralMotes();
  EXPECT_EQ(listLength(sparkList), 48);
  EXPECT_EQ(effectLiveObjects, 48);
}

}  // namespace
