// Pacing and scaling decisions of the window, on a virtual clock and a
// simulated display: no window and no wall-clock time.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/host/core/present.h"

namespace {

struct Shown {
  double at;      // when the frame reached the screen
  long refresh;   // which refresh of the simulated display showed it (vsync)
  double due;
  int held;
};

// Frames that take renderSeconds to draw, handed to a display refreshing at
// refreshHz. With vsync the present returns at the first refresh after it is
// called; without, the frame shows as soon as the timer lets it.
std::vector<Shown> simulate(double refreshHz, bool vsync, int interval, int frames,
                            double renderSeconds, double speed = 1.0) {
  PaceState state;
  std::vector<Shown> shown;
  double now = 0.3217;  // an arbitrary phase against the refreshes
  for (int i = 0; i < frames; ++i) {
    now += renderSeconds;
    const PaceStep step = paceNext(state, {now, interval, speed, vsync ? refreshHz : 0.0});
    const double handed = std::max(now, step.presentAt);
    Shown s;
    s.refresh = static_cast<long>(std::floor(handed * refreshHz)) + 1;
    s.at = vsync ? s.refresh / refreshHz : handed;
    s.due = step.due;
    s.held = step.held;
    shown.push_back(s);
    now = s.at;
    paceShown(state, now);
  }
  return shown;
}

TEST(Pacing, DemoClockKeepsItsDesignedRateAtEveryRefresh) {
  // Phase one swaps with interval 0 (at most one frame a retrace), phase two with 2.
  const struct {
    double refreshHz;
    int interval;
    int fewestRefreshes, mostRefreshes;  // refreshes a frame stays up
  } cases[] = {
      {60, 0, 1, 1}, {60, 2, 2, 2},  {75, 0, 1, 2},
      {75, 2, 2, 3}, {144, 0, 2, 3}, {144, 2, 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refreshHz << " Hz, interval " << c.interval);
    const int frames = 600;
    const double perFrame = (c.interval > 0 ? c.interval : 1) / 60.0;
    for (bool vsync : {true, false}) {
      SCOPED_TRACE(vsync ? "vsync" : "timer");
      const std::vector<Shown> shown = simulate(c.refreshHz, vsync, c.interval, frames, 0.002);
      // The demo reads its clock once a frame: over the run it advances as designed,
      // to within one refresh, whatever the display's rate.
      const double span = shown.back().at - shown.front().at;
      EXPECT_NEAR(span, (frames - 1) * perFrame, 1.0 / c.refreshHz);
      // From the second frame on: the first one puts the retraces in step with the refreshes.
      for (size_t i = 2; i < shown.size(); ++i) {
        ASSERT_EQ(shown[i].held, c.interval > 0 ? c.interval : 1) << i;
        ASSERT_NEAR(shown[i].due - shown[i - 1].due, perFrame, 1e-9) << i;
        if (!vsync) continue;
        // Shown on the refresh nearest its retrace, never two frames on one refresh.
        ASSERT_LE(std::fabs(shown[i].at - shown[i].due), 0.5 / c.refreshHz + 1e-9) << i;
        const long up = shown[i].refresh - shown[i - 1].refresh;
        ASSERT_GE(up, c.fewestRefreshes) << i;
        ASSERT_LE(up, c.mostRefreshes) << i;
      }
    }
  }
}

TEST(Pacing, LateFramesCountTheRetracesThatPassed) {
  // 25 ms a frame: phase one shows each at once, phase two (33 ms) keeps up, and
  // 40 ms frames of phase two wait for the next retrace after they are ready.
  const struct {
    int interval;
    double render;
    double framesPerSecond;
  } cases[] = {{0, 0.025, 40.0}, {2, 0.025, 30.0}, {2, 0.040, 20.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << ", " << c.render << " s");
    const std::vector<Shown> shown = simulate(60, false, c.interval, 241, c.render);
    const double span = shown.back().at - shown.front().at;
    EXPECT_NEAR(240 / span, c.framesPerSecond, 0.5);
    // The held counts add up to the retraces that passed, so a video keeps real time.
    long retraces = 0;
    for (size_t i = 1; i < shown.size(); ++i) retraces += shown[i].held;
    EXPECT_NEAR(retraces / 60.0, span, 1.0 / 60.0);
  }
}

TEST(Pacing, AfterALongStopTheRetracesGoOnFromItsEnd) {
  // A pause of the watcher, or a window dragged for ten seconds.
  PaceState state;
  paceNext(state, {1.0, 2, 1.0, 0.0});
  paceShown(state, 1.0);
  const PaceStep late = paceNext(state, {11.0, 2, 1.0, 0.0});
  EXPECT_EQ(late.held, 600);
  EXPECT_GE(late.due, 11.0);
  EXPECT_LT(late.due, 11.0 + 1 / 60.0);
  const PaceStep next = paceNext(state, {late.due + 0.001, 2, 1.0, 0.0});
  EXPECT_EQ(next.held, 2);
  EXPECT_NEAR(next.due - late.due, 2 / 60.0, 1e-9);
}

TEST(Pacing, SpeedDividesTheRetrace) {
  for (double speed : {0.5, 2.0}) {
    SCOPED_TRACE(speed);
    const std::vector<Shown> shown = simulate(144, true, 2, 300, 0.001, speed);
    const double span = shown.back().at - shown.front().at;
    EXPECT_NEAR(span, 299 * 2 / (60.0 * speed), 1.0 / 144);
  }
}

TEST(Scaling, PlansForEachFilterAndWindow) {
  const ScaleFilter S = ScaleFilter::Sharp, N = ScaleFilter::Nearest, L = ScaleFilter::Linear;
  const struct {
    int sw, sh, ow, oh;
    ScaleFilter filter;
    bool integer;
    ScalePlan plan;
  } cases[] = {
      // Exact multiples are a plain nearest copy under sharp.
      {512, 384, 1024, 768, S, false, {0, 0, 1024, 768, 1, false}},
      {512, 384, 1300, 768, S, false, {138, 0, 1024, 768, 1, false}},
      // 2.5x: nearest to 3x, then linear down; bars top and bottom.
      {512, 384, 1280, 1024, S, false, {0, 32, 1280, 960, 3, true}},
      // 1.6x: nearest to 2x, then linear down.
      {640, 480, 1024, 768, S, false, {0, 0, 1024, 768, 2, true}},
      // Shrinking: linear from the picture itself.
      {512, 384, 400, 300, S, false, {0, 0, 400, 300, 1, true}},
      {640, 480, 640, 480, S, false, {0, 0, 640, 480, 1, false}},
      {640, 480, 1024, 768, N, false, {0, 0, 1024, 768, 1, false}},
      {512, 384, 1024, 768, L, false, {0, 0, 1024, 768, 1, true}},
      // A tall window: bars above and below.
      {512, 384, 800, 1000, S, false, {0, 200, 800, 600, 2, true}},
      // Whole multiples only, centred in black.
      {640, 480, 1024, 768, S, true, {192, 144, 640, 480, 1, false}},
      {512, 384, 1280, 1024, S, true, {128, 128, 1024, 768, 1, false}},
      {512, 384, 1280, 1024, L, true, {128, 128, 1024, 768, 1, true}},
      // Not even once: shrunk after all, filtered unless nearest was asked for.
      {512, 384, 400, 300, S, true, {0, 0, 400, 300, 1, true}},
      {512, 384, 400, 300, N, true, {0, 0, 400, 300, 1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " in " << c.ow << "x" << c.oh
                                    << " filter " << static_cast<int>(c.filter)
                                    << (c.integer ? " integer" : ""));
    const ScalePlan p = planScaling(c.sw, c.sh, c.ow, c.oh, c.filter, c.integer);
    EXPECT_EQ(p.x, c.plan.x);
    EXPECT_EQ(p.y, c.plan.y);
    EXPECT_EQ(p.w, c.plan.w);
    EXPECT_EQ(p.h, c.plan.h);
    EXPECT_EQ(p.prescale, c.plan.prescale);
    EXPECT_EQ(p.linear, c.plan.linear);
  }
  // A pre-scaled texture beyond what the renderer takes is made smaller.
  EXPECT_EQ(planScaling(512, 384, 5000, 3750, S, false).prescale, 10);
  EXPECT_EQ(planScaling(512, 384, 5000, 3750, S, false, 4096).prescale, 8);
  EXPECT_EQ(scaleFilterNamed("nearest"), N);
  EXPECT_EQ(scaleFilterNamed("linear"), L);
  EXPECT_EQ(scaleFilterNamed("sharp"), S);
}

TEST(Scaling, AutoScaleIsTheLargestWholeMultipleThatFits) {
  const struct {
    int ow, oh, dw, dh, scale;
  } cases[] = {
      {512, 384, 1024, 768, 2},  {640, 480, 1024, 768, 1}, {512, 384, 1920, 1080, 2},
      {640, 480, 3840, 2160, 4}, {512, 384, 3840, 2160, 5}, {512, 384, 100, 100, 1},
      {512, 384, 8000, 6000, 8}, {640, 480, 5120, 3840, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(autoRenderScale(c.ow, c.oh, c.dw, c.dh), c.scale)
        << c.ow << "x" << c.oh << " in " << c.dw << "x" << c.dh;
}


// A simulated machine on a virtual clock: each frame costs fixed seconds of
// the demo's own work plus perPixel seconds per pixel of the internal
// picture at scale 1, times the scale squared; a frame's time at the scale
// it was drawn at is what the budget sees, and the clock moves on by the
// retraces the frame took. Returns the scale asked for at every frame.
struct BudgetRun {
  std::vector<int> scales;
  std::vector<double> stepTimes;
};

BudgetRun runBudget(double fixed, double perPixel, int fit, double seconds, int start, bool recording = false,
                    double slowerFrom = 1e30, double slower = 1.0) {
  const double budget = 1.0 / 60.0;
  BudgetScaleState state;
  state.lastStep = 0.0;
  BudgetRun run;
  int scale = start;
  for (double now = 0.0; now < seconds;) {
    const double cost = (fixed + perPixel * scale * scale) * (now >= slowerFrom ? slower : 1.0);
    BudgetScaleInput in;
    in.now = now;
    in.frameSeconds = cost;
    in.budgetSeconds = budget;
    in.current = scale;
    in.fit = fit;
    in.recording = recording;
    const int next = budgetScaleNext(state, in);
    if (next != scale) run.stepTimes.push_back(now);
    scale = next;
    run.scales.push_back(scale);
    now += budget * std::ceil(std::max(cost, 1e-9) / budget);
  }
  return run;
}

TEST(BudgetScale, SettlesOnTheLargestScaleTheMachineDrawsWithinTheRetrace) {
  const struct {
    double fixed, perPixel;  // seconds
    int fit, start, settles;
  } cases[] = {
      // Draws scale 5 in 13.5 ms, scale 6 in 18.5 ms: steps down from 8 to 5.
      {1.0e-3, 0.5e-3, 8, 8, 5},
      // Everything fits: stays at the window's scale.
      {1.0e-3, 0.1e-3, 8, 8, 8},
      // Even scale 1 is late: down to 1 and no further.
      {20.0e-3, 0.5e-3, 4, 4, 1},
      // Started low on a fast machine: climbs to the window's scale.
      {1.0e-3, 0.1e-3, 6, 1, 6},
      // Scale 3 takes 10 ms, so 4 (~16.7 ms expected) is never tried.
      {1.0e-3, 1.0e-3, 8, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fixed " << c.fixed << " perPixel " << c.perPixel << " fit " << c.fit);
    const BudgetRun run = runBudget(c.fixed, c.perPixel, c.fit, 120.0, c.start);
    EXPECT_EQ(run.scales.back(), c.settles);
    // Never two steps within the hold, and no step back and forth: once
    // settled, the last minute keeps one scale.
    for (size_t i = 1; i < run.stepTimes.size(); ++i)
      EXPECT_GE(run.stepTimes[i] - run.stepTimes[i - 1], kBudgetScaleHold);
    std::set<int> lastMinute(run.scales.end() - 60 * 30, run.scales.end());
    EXPECT_EQ(lastMinute.size(), 1u);
    for (int s : run.scales) {
      EXPECT_GE(s, 1);
      EXPECT_LE(s, c.fit);
    }
  }
}

TEST(BudgetScale, FollowsTheMachineDownAndUpAgainButNeverWhileRecording) {
  // Draws scale 6 in 11.8 ms until the machine gets three times slower at
  // 40 s (scale 3 then takes 11.1 ms, scale 4 17.4), then fast again at 80 s.
  BudgetScaleState state;
  state.lastStep = 0.0;
  int scale = 6;
  double now = 0.0;
  std::vector<int> at;  // the scale at each whole second
  for (int frame = 0; now < 160.0; ++frame) {
    const double slow = now >= 40.0 && now < 80.0 ? 3.0 : 1.0;
    const double cost = (1.0e-3 + 0.3e-3 * scale * scale) * slow;
    BudgetScaleInput in{now, cost, 1.0 / 60.0, scale, 8, false};
    scale = budgetScaleNext(state, in);
    if (int(now) >= int(at.size())) at.push_back(scale);
    now += (1.0 / 60.0) * std::ceil(cost * 60.0);
  }
  EXPECT_EQ(at[39], 6);
  EXPECT_EQ(at[79], 3);  // stepped down under the load
  EXPECT_EQ(at[159], 6);  // and back once the machine had room again
  // Recording: the same slow machine keeps its scale.
  const BudgetRun recording = runBudget(1.0e-3, 0.4e-3, 8, 60.0, 6, true, 10.0, 3.0);
  EXPECT_TRUE(recording.stepTimes.empty());
  // A window made smaller takes its scale at once, recording or not.
  BudgetScaleState s2;
  s2.lastStep = 0.0;
  EXPECT_EQ(budgetScaleNext(s2, BudgetScaleInput{0.1, 1e-3, 1.0 / 60.0, 6, 3, true}), 3);
}

// A step up is taken only when the frame, grown by the square of the scale
// ratio (its pixels), would leave the headroom free; frames that a linear
// estimate would let through stay where they are.
TEST(BudgetScale, StepsUpOnlyWhenTheSquaredCostLeavesTheHeadroom) {
  struct Case {
    int current;
    double shareOfBudget;  // the frame's time as a share of the retrace
    bool stepsUp;
  };
  const Case cases[] = {
      {1, 0.15, true},  {1, 0.25, false},  // x4: 0.60 and 1.00 of the budget
      {2, 0.30, true},  {2, 0.40, false},  // x2.25: 0.675 and 0.90
      {4, 0.45, true},  {4, 0.55, false},  // x1.5625: 0.70 and 0.86
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.current << ", " << c.shareOfBudget);
    BudgetScaleState state;
    int scale = c.current;
    const double budget = 1.0 / 60.0;
    for (double now = 0.0; now < kBudgetScaleRoom + 1.0; now += budget)
      scale = budgetScaleNext(state, BudgetScaleInput{now, c.shareOfBudget * budget, budget, scale, 8, false});
    EXPECT_EQ(scale, c.stepsUp ? c.current + 1 : c.current);
  }
}

}  // namespace

TEST(Scaling, WindowLargerThanTheScreenIsShrunkKeepingItsShape) {
  const struct {
    int width, height, screenWidth, screenHeight;
    bool changed;
    int fittedWidth, fittedHeight;
  } cases[] = {
      {800, 600, 1920, 1080, false, 800, 600},
      {1920, 1080, 1920, 1080, false, 1920, 1080},
      {5000, 4000, 2048, 1536, true, 1920, 1536},
      {5000, 1000, 2048, 1536, true, 2048, 409},
      {1024, 2000, 1920, 1080, true, 552, 1080},
      {640, 480, 0, 0, false, 640, 480},  // a screen that says nothing
  };
  for (const auto& c : cases) {
    int width = c.width, height = c.height;
    EXPECT_EQ(fitWindowToScreen(width, height, c.screenWidth, c.screenHeight), c.changed)
        << c.width << "x" << c.height;
    EXPECT_EQ(width, c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(height, c.fittedHeight) << c.width << "x" << c.height;
    EXPECT_LE(width, std::max(c.screenWidth, c.width));
  }
}

// A frame is kept whole on its screen: title bars and borders count, and a frame
// that straddles two screens belongs to the one holding its centre.
TEST(Scaling, FrameIsMovedAndShrunkUntilAllOfItShows) {
  const FrameBorders twm{2, 29, 2, 2};
  const std::vector<ScreenArea> areas = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    const char* what;
    FramePlace place;
    FrameBorders borders;
    int area;
    bool changed;
    FramePlace fitted;
  } cases[] = {
      {"on the screen", {300, 200, 640, 480}, twm, 0, false, {300, 200, 640, 480}},
      {"148 px off the bottom", {300, 460, 1024, 768}, twm, 0, true, {300, 281, 1024, 768}},
      {"the title bar above the top", {100, -10, 640, 480}, twm, 0, true, {100, 0, 640, 480}},
      {"the borders alone off the right", {1278, 0, 640, 480}, twm, 0, true, {1276, 0, 640, 480}},
      {"too tall with its title", {0, 0, 1440, 1080}, twm, 0, true, {0, 0, 1398, 1049}},
      {"on the second screen", {2000, 100, 1280, 960}, twm, 1, true, {1920, 36, 1276, 957}},
      {"over both, its centre on the first", {1500, 0, 800, 600}, twm, 0, true,
       {1116, 0, 800, 600}},
      {"smaller than the smallest", {10, 10, 100, 50}, {}, 0, false, {10, 10, 100, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int area = frameArea(c.place, c.borders, areas);
    EXPECT_EQ(area, c.area);
    FramePlace place = c.place;
    EXPECT_EQ(fitFrameToArea(place, c.borders, areas[static_cast<size_t>(area)]), c.changed);
    EXPECT_EQ(place.x, c.fitted.x);
    EXPECT_EQ(place.y, c.fitted.y);
    EXPECT_EQ(place.width, c.fitted.width);
    EXPECT_EQ(place.height, c.fitted.height);
  }
  // Off every screen: none is its own.
  EXPECT_EQ(frameArea({5000, 5000, 640, 480}, twm, areas), -1);
  // A screen smaller than the smallest window: the frame's corner stays on it.
  FramePlace place{50, 50, 640, 480};
  fitFrameToArea(place, twm, {0, 0, 100, 80});
  EXPECT_EQ(place.width, kMinWindowWidth);
  EXPECT_EQ(place.height, kMinWindowHeight);
  EXPECT_EQ(place.x, 0);
  EXPECT_EQ(place.y, 0);
}
