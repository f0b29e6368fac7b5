// A phase-two scene in memory for the effect kinds' tests: the software Glide
// device at 640 x 480, the trig and ring tables, the orbiting camera near the
// node sphere, a fixed seed and a fixed frame length.
#pragma once

#include <gtest/gtest.h>

#include "app/director.h"
#include "app/display.h"
#include "app/scenecam.h"
#include "assets/textures.h"
#include "effects/kinds.h"
#include "math/vecmath.h"
#include "platform/glide.h"
#include "platform/win32.h"

inline void openEffectsScreen() {
  static bool opened = false;
  if (!opened) {
    grGlideInit();
    grSstSelect(0);
    opened = grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                          GR_ORIGIN_LOWER_LEFT, 2, 0);
    loadAllTextures();
  }
  screenWidth = 640;
  screenHeight = 480;
  screenCenterX = 320;
  screenCenterY = 240;
}

// One phase-two frame of effect passes, in the director's order.
inline void runEffectPasses(bool spawn = true) {
  if (spawn) spawnNetNodes();
  effectFramePasses();
}

template <typename Kind>
int listLength(const Kind* head) {
  int n = 0;
  for (const Sprite* s = head; s; s = s->next) n++;
  return n;
}

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    openEffectsScreen();
    buildTrigTables();
    buildBurstRing();
    buildShockRing();
    effectsResetAll();
    effectAllocator = savedAllocator();
    crtSrand(1234);
    frameDelta = 1.0f / 30.0f;
    elapsed = 120.0f;
    orbitDistance = 190.0f;
    setPhaseTwoCamera();
    orbitCamera();
    grBufferClear(0, 0, 0);
  }
  void TearDown() override {
    effectAllocator = savedAllocator();
    effectsResetAll();
    EXPECT_EQ(effectLiveObjects, 0);
  }
  static void* (*savedAllocator())(size_t) {
    static void* (*const original)(size_t) = effectAllocator;
    return original;
  }
};

// An allocator that refuses every request; for the skipped-creation cases.
inline void* refuseAllocation(size_t) { return nullptr; }
