// The director's sequences step by step: what each call to the device finds
// already done, read off the demo's state at the moment the call arrives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/director.h"
#include "app/display.h"
#include "app/mainwin.h"
#include "app/scenecam.h"
#include "assets/stats.h"
#include "blobs/light.h"
#include "effects/kinds.h"
#include "math/vecmath.h"
#include "platform/glide/device.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"
#include "tests/app/startup_objects.h"
#include "tests/render/glide_recorder.h"

namespace {

namespace rec = glide_recorder;

constexpr long long kCalendarSeconds = 1234;

bool acceptOpen(void*, int, int, int) { return true; }
const GlideHost quietHost = {nullptr, acceptOpen, nullptr, nullptr};

class DirectorTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.headless = true;
    options.hasSeed = true;
    options.seed = kCalendarSeconds;
    ASSERT_TRUE(hostConfigure(options));
    startUp();
  }
  // The rest of the start, after the host is configured.
  void startUp() {
    crtSetFixedTime(kCalendarSeconds);
    glideConfigure(GlideSettings{});
    glideSetHost(&quietHost);
    rec::install();
    elapsed = 0;
    phaseTwoStarted = 0;
    orbitDistance = 3000.0f;
    initGlide();
    mainWindow = createMainWindow(nullptr);
    directorStartup();
  }
  void TearDown() override {
    closeGlide();
    rec::uninstall();
    effectsResetAll();
    releaseStartupObjects();
    glideSetHost(nullptr);
    hostShutdown();
    hostResetWindows();
  }
};

// The generator's first result after srand(seed), from its recurrence.
int firstDrawAfterSeeding(uint32_t seed) {
  return static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF);
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// Tables and rings wiped, a stats sample planted: each step's work shows as
// soon as it is done. At the open the probe draws a number, so a reseed
// before the open would show as a spent first draw at the textures.
TEST_F(DirectorTrace, ChangeOfPhaseRebuildsInItsFixedOrder) {
  for (float& c : cosTable) c = 0.0f;
  for (float& s : sinTable) s = 0.0f;
  for (Vec3& v : burstRing) v = {0, 0, 0};
  for (Vec3& v : shockRing) v = {0, 0, 0};
  statsHistory[5] = StatsSample{77, 7.0f};
  rec::log().clear();
  bool downloaded = false;
  rec::probe() = [&](const rec::Call& call) -> std::string {
    if (call.what == "open") {
      crtRand();
      return "tables " + yesNo(cosTable[0] == 1.0f);
    }
    if (call.what != "download" || downloaded) return "";
    downloaded = true;
    return "tables " + yesNo(cosTable[0] == 1.0f) + ", draw " + std::to_string(crtRand()) +
           ", camera " + yesNo(cameraTarget.x == 0.0f) + ", stats " +
           yesNo(statsHistory[5].frame == 0) + ", rings " +
           yesNo(burstRing[0].x == 1.0f || shockRing[0].x == 1.0f);
  };
  elapsed = 120.0f;
  directorFrame();
  rec::probe() = nullptr;
  ASSERT_EQ(phaseTwoStarted, 1);
  EXPECT_EQ(lastNovaMarkTime, 120.0f);

  std::vector<std::string> notes;
  for (const rec::Call& c : rec::log())
    if (!c.note.empty()) notes.push_back(c.what + ": " + c.note);
  const int fresh = firstDrawAfterSeeding(static_cast<uint32_t>(kCalendarSeconds % 32767));
  const std::vector<std::string> expected = {
      "open: tables no",
      "download: tables yes, draw " + std::to_string(fresh) +
          ", camera no, stats no, rings no",
  };
  EXPECT_EQ(notes, expected);
  // What comes after the textures: the camera, the stats and, last, both rings.
  EXPECT_EQ(cameraTarget.x, 0.0f);
  EXPECT_EQ(statsHistory[5].frame, 0);
  EXPECT_EQ(burstRing[0].x, 1.0f);
  EXPECT_EQ(shockRing[8].z, 1.0f);
}

// One phase-two frame: the orbit before the swap (every second retrace), the
// black clear after it, the new population before the effect passes draw it,
// and the frame rate written last.
TEST_F(DirectorTrace, FrameRunsOrbitSwapClearSpawnPassesReadOut) {
  elapsed = 120.0f;
  directorFrame();
  ASSERT_EQ(phaseTwoStarted, 1);
  statsFrameCount = 200;  // enough history for the read-out to show
  rec::log().clear();
  rec::probe() = [](const rec::Call&) -> std::string {
    return "orbit " + yesNo(orbitDistance == 3000.0f * 0.99f) + ", nodes " +
           std::to_string(netNodeCount);
  };
  directorFrame();
  rec::probe() = nullptr;

  std::vector<std::string> steps;
  for (const rec::Call& c : rec::log()) {
    std::string what = c.what == "polygon" || c.what == "line" ? "draw" : c.what;
    if (c.what == "swap") what += " " + std::to_string(c.value);
    if (c.what == "clear") what += " " + std::to_string(c.value);
    const std::string step = what + " (" + c.note + ")";
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  const std::vector<std::string> expected = {
      "swap 2 (orbit yes, nodes 0)",
      "clear 0 (orbit yes, nodes 0)",
      "draw (orbit yes, nodes 60)",
      "lock (orbit yes, nodes 60)",
  };
  EXPECT_EQ(steps, expected);
}

// Polygons drawn under the depth test "equal": the highlight pass of the blob surface.
int highlightPolygons() {
  int count = 0;
  int function = -1;
  for (const rec::Call& c : rec::log()) {
    if (c.what == "depth") function = c.value;
    if (c.what == "polygon" && function == GR_CMP_EQUAL) count++;
  }
  return count;
}

// Without its light (the allocation refused) the blob surface gets no highlight;
// with it, the same frame has one.
TEST_F(DirectorTrace, PhaseOneFrameWithoutTheLightDrawsNoHighlight) {
  rec::log().clear();
  directorFrame();
  EXPECT_GT(highlightPolygons(), 0);
  OrbitingLight* light = orbitingLightList;
  ASSERT_NE(light, nullptr);
  orbitingLightList = nullptr;
  rec::log().clear();
  directorFrame();
  EXPECT_EQ(highlightPolygons(), 0);
  orbitingLightList = light;
}

// Phase two keeps its first minute free of marked nodes: counted from 120 s
// for a run that crosses it (arriving there a fraction of a frame late, as a
// run from --start 119.5 does), from its own start for one started later
// (without that, the first population at 181 s would already hold a marked
// node for most seeds).
TEST_F(DirectorTrace, FirstMinuteOfPhaseTwoHasNoMarkedNodeWhereverItStarts) {
  const struct {
    double start;
    float markTime;
  } cases[] = {{119.5, 120.0f}, {181.0, 181.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    TearDown();
    HostOptions options;
    options.headless = true;
    options.hasSeed = true;
    options.seed = kCalendarSeconds;
    options.start = c.start;
    // The clock alone is set, so the director's own frames cross 120 s here.
    options.seekClock = true;
    ASSERT_TRUE(hostConfigure(options));
    startUp();
    ASSERT_EQ(elapsed, static_cast<float>(c.start));
    // Frames of a 60 Hz display, as the host's swaps count them.
    for (int frame = 0; frame < 100 && !phaseTwoStarted; ++frame) {
      hostClockAdvance(1);
      directorFrame();
    }
    ASSERT_EQ(phaseTwoStarted, 1);
    EXPECT_GT(elapsed, 120.0f);
    EXPECT_EQ(lastNovaMarkTime, c.markTime);
    spawnNetNodes();
    ASSERT_EQ(netNodeCount, 60);
    int marked = 0;
    for (const NetNode* n = netNodeList; n; n = static_cast<const NetNode*>(n->next))
      marked += n->kindFlag;
    EXPECT_EQ(marked, 0);
  }
}

}  // namespace
