// Every creator takes its random draws in one fixed order from the program's
// single sequence: a reordered or extra draw shifts everything that follows,
// so each case replays the same seed in that order and compares.
#include <numbers>
#include <vector>

#include "tests/effects/effects_fixture.h"

namespace {

class DrawOrderTest : public EffectsTest {};

struct DrawOrderCase {
  const char* name;
  // Sets the scene up and runs the creator; returns what it produced.
  std::vector<float> (*run)();
  // The draws in their order from the same seed; empty when this seed does not
  // take the path under test.
  std::vector<float> (*replay)();
};

std::vector<float> nodeValues(const NetNode* n) {
  if (!n) return {};
  return {n->energy, static_cast<float>(n->kindFlag), n->position.x, n->position.y, n->position.z};
}

float angle(float scale) { return static_cast<float>(scale * std::numbers::pi * uniformDraw()); }

const DrawOrderCase kCases[] = {
    {"node, no mark due: energy, then x, y, z",
     [] {
       elapsed = 150.0f;
       lastNovaMarkTime = 120.0f;
       return nodeValues(newNetNode());
     },
     [] {
       const float energy = 20.0f + 10.0f * uniformDraw();
       const float x = 30.0f * signedDraw(), y = 30.0f * signedDraw(), z = 30.0f * signedDraw();
       return std::vector<float>{energy, 0.0f, x, y, z};
     }},
    {"node, mark due: energy, mark, then x, y, z",
     [] {
       elapsed = 200.0f;
       lastNovaMarkTime = 120.0f;
       return nodeValues(newNetNode());
     },
     [] {
       const float energy = 20.0f + 10.0f * uniformDraw();
       const float mark = uniformDraw() > 0.9f ? 1.0f : 0.0f;
       const float x = 30.0f * signedDraw(), y = 30.0f * signedDraw(), z = 30.0f * signedDraw();
       return std::vector<float>{energy, mark, x, y, z};
     }},
    {"comet ember: theta, then phi",
     [] {
       Sprite parent;
       spriteInit(&parent);
       parent.position = {3.0f, -2.0f, 7.0f};
       const CometEmber* e = newCometEmber(&parent);
       return e ? std::vector<float>{e->position.x, e->position.y, e->position.z} : std::vector<float>{};
     },
     [] {
       const float theta = angle(2.0);
       const float phi = angle(1.0);
       const float c = tableCos(phi) * 0.01f;
       return std::vector<float>{3.0f + tableCos(theta) * c, -2.0f + tableSin(theta) * c,
                                 7.0f + tableSin(phi) * 0.01f};
     }},
    {"nova spark: direction, then colour",
     [] {
       Nova* nova = newNova();
       if (!nova) return std::vector<float>{};
       nova->radius = 0.005f;  // too small to draw, so the draw pass takes nothing
       nova->age = 7.0f;
       frameNovas();
       const Spark* s = sparkList;
       if (!s) return std::vector<float>{};
       return std::vector<float>{s->velocity.x, s->velocity.y, s->velocity.z,
                                 s->color.r,    s->color.g,    s->color.b};
     },
     [] {
       Vec3 direction;
       vecRandomUnit(&direction);
       Color4 color;
       randomColor(&color);
       return std::vector<float>{direction.x * 5.0f, direction.y * 5.0f, direction.z * 5.0f,
                                 color.r,            color.g,            color.b};
     }},
    {"flare shedding: the test, theta, then the height",
     [] {
       const Vec3 start = {20.0f, 0.0f, 0.0f};
       ShockFlare* flare = newShockFlare(&start);
       if (!flare) return std::vector<float>{};
       flare->velocity = {0, 0, 0};
       flare->radius = 0.0f;  // not drawn
       frameShockFlares();
       const ShockEmber* e = shockEmberList;
       return e ? std::vector<float>{e->position.x, e->position.y, e->position.z} : std::vector<float>{};
     },
     [] {
       if (uniformDraw() >= 0.5f) return std::vector<float>{};
       const float theta = angle(2.0);
       const float y = 0.25f * signedDraw();
       return std::vector<float>{tableCos(theta) * 20.0f, y, tableSin(theta) * 20.0f};
     }},
    {"spark burst: the flicker, the pop, colour, then axis",
     [] {
       popCount = 6;
       if (!newSpiralMote(0.3f, 0.0f, 0.0f)) return std::vector<float>{};
       frameSpiralMotes();
       const Spark* first = sparkList;  // newest first: the tail is the first fast spark
       if (!first) return std::vector<float>{};
       while (first->next) first = static_cast<const Spark*>(first->next);
       return std::vector<float>{first->velocity.x, first->velocity.y, first->velocity.z,
                                 first->color.r,    first->color.g,    first->color.b};
     },
     [] {
       crtRand();  // the mote's billboard
       if (uniformDraw() >= 0.1f) return std::vector<float>{};
       Color4 color;
       randomColor(&color);
       Vec3 axis, e;
       vecRandomUnit(&axis);
       vecOrientToAxis(&burstRing[0], &axis, &e);
       return std::vector<float>{e.x * 25.0f, e.y * 25.0f, e.z * 25.0f, color.r, color.g, color.b};
     }},
};

TEST_F(DrawOrderTest, EachCreatorTakesItsDrawsInItsFixedOrder) {
  for (const DrawOrderCase& c : kCases) {
    unsigned seed = 1;
    for (; seed < 1000; seed++) {
      crtSrand(seed);
      if (!c.replay().empty()) break;
    }
    ASSERT_LT(seed, 1000u) << c.name;

    crtSrand(seed);
    const std::vector<float> want = c.replay();
    const int nextAfterReplay = crtRand();
    effectsResetAll();
    crtSrand(seed);
    const std::vector<float> got = c.run();
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(crtRand(), nextAfterReplay) << c.name << ": a different number of draws";
  }
}

}  // namespace
