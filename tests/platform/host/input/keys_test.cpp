// The watcher's keys without a demo: the real clock under pause, frame steps
// and speed (on a substituted time source), the key handler's decisions, the
// arguments of a restart and the key panel's state lines.
#include "platform/host.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/core/remember.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/overlay.h"
#include "platform/host/run/run.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "tests/platform/host/test_support.h"

namespace {

double fakeSeconds = 0.0;
double fakeSource() { return fakeSeconds; }

SDL_Event keyDown(SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

class HostKeys : public ::testing::Test {
 protected:
  void start(HostOptions options) {
    ASSERT_TRUE(hostConfigure(options));
    makeRecordingWindow();
  }
  void TearDown() override {
    hostClockSetRealSource(nullptr);
    hostShutdown();
    hostConfigure(headlessOptions());
    hostResetWindows();
    glideSetHost(nullptr);
  }
  // Messages the keys left for the demo's window.
  std::vector<UINT> queued() { return drainQueue(); }
};

TEST_F(HostKeys, RealClockStandsStillWhilePausedStepsByRetracesAndRunsAtTheSpeed) {
  start(headlessOptions());
  hostClockSetRealSource(fakeSource);
  fakeSeconds = 100.0;
  hostClockReset(false);
  const struct {
    const char* label;
    void (*act)();
    double seconds;  // the real time after the act
    DWORD ticks;
  } steps[] = {
      {"one real second", [] {}, 101.0, 1000},
      {"double speed", [] { hostClockSetSpeed(2.0); }, 102.0, 3000},
      {"paused", [] { hostClockSetPaused(true); }, 107.0, 3000},
      {"a phase-one step", [] { hostClockStep(1); }, 107.0, 3016},
      {"a phase-two step", [] { hostClockStep(2); }, 108.0, 3050},
      {"speed changed while paused", [] { hostClockSetSpeed(0.125); }, 109.0, 3050},
      {"resumed at 1/8", [] { hostClockSetPaused(false); }, 117.0, 4050},
      {"a step while running does nothing", [] { hostClockStep(2); }, 117.0, 4050},
      {"normal speed", [] { hostClockSetSpeed(1.0); }, 117.5, 4550},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.label);
    s.act();
    fakeSeconds = s.seconds;
    EXPECT_EQ(GetTickCount(), s.ticks);
  }

  // The virtual clock counts swaps only; pausing and stepping leave it alone.
  hostClockReset(true);
  hostClockAdvance(3);
  hostClockSetPaused(true);
  hostClockStep(2);
  EXPECT_EQ(GetTickCount(), 50u);
}

// A user's first window run says where the keys are, once: the state folder
// made then marks every later run (and a headless one never says it).
TEST_F(HostKeys, FirstWindowRunSaysF1ListsTheKeys) {
  start(headlessOptions());
  hostClockSetRealSource(fakeSource);
  fakeSeconds = 10.0;
  const std::string saved = std::getenv("XDG_STATE_HOME");
  const std::string fresh = saved + "/fresh";
  setenv("XDG_STATE_HOME", fresh.c_str(), 1);
  HostOptions window;
  window.hasSeed = true;
  window.seed = 7;
  struct Run {
    bool headless;
    const char* notice;
  };
  for (const Run& run : {Run{true, ""}, Run{false, "F1: keys"}, Run{false, ""}}) {
    window.headless = run.headless;
    hostKeysConfigure(window);
    EXPECT_EQ(hostNoticeText(), run.notice) << (run.headless ? "headless" : "window");
  }
  fakeSeconds = 14.9;
  EXPECT_EQ(hostNoticeText(), "") << "a later run's hint";
  setenv("XDG_STATE_HOME", fresh.c_str(), 1);
  std::filesystem::remove_all(fresh + "/quorvane");
  hostKeysConfigure(window);
  fakeSeconds = 19.8;
  EXPECT_EQ(hostNoticeText(), "F1: keys") << "stays up for a few seconds";
  fakeSeconds = 20.0;
  EXPECT_EQ(hostNoticeText(), "");
  setenv("XDG_STATE_HOME", saved.c_str(), 1);
  hostKeysConfigure(headlessOptions());
}

TEST_F(HostKeys, KeysPauseStepAndSetTheSpeedWithinItsRange) {
  start(headlessOptions());
  EXPECT_TRUE(hostKeysEvent(keyDown(SDLK_SPACE)));
  EXPECT_TRUE(hostKeysState().paused);
  EXPECT_TRUE(hostClockPaused());
  // A held key's repeats do not toggle it back; a modifier left looking held changes nothing.
  EXPECT_TRUE(hostKeysEvent(keyDown(SDLK_SPACE, KMOD_NONE, true)));
  EXPECT_TRUE(hostKeysState().paused);
  EXPECT_TRUE(hostKeysEvent(keyDown(SDLK_p, KMOD_LALT)));
  EXPECT_FALSE(hostKeysState().paused);
  // The step keys are the demo's while it runs.
  EXPECT_FALSE(hostKeysEvent(keyDown(SDLK_RIGHT)));
  EXPECT_FALSE(hostKeysEvent(keyDown(SDLK_PERIOD)));

  const struct {
    SDL_Keycode key;
    int times;
    double speed;
  } speeds[] = {
      {SDLK_RIGHTBRACKET, 1, 2.0}, {SDLK_RIGHTBRACKET, 5, 8.0},  {SDLK_BACKSPACE, 1, 1.0},
      {SDLK_LEFTBRACKET, 2, 0.25}, {SDLK_LEFTBRACKET, 9, 0.125}, {SDLK_BACKSPACE, 1, 1.0},
  };
  for (const auto& s : speeds) {
    for (int i = 0; i < s.times; ++i) EXPECT_TRUE(hostKeysEvent(keyDown(s.key)));
    EXPECT_EQ(hostKeysState().speed, s.speed);
    EXPECT_EQ(hostClockSpeed(), s.speed);
  }
  // Escape stays the demo's, and so does everything else.
  EXPECT_FALSE(hostKeysEvent(keyDown(SDLK_ESCAPE)));
  EXPECT_FALSE(hostKeysEvent(keyDown(SDLK_a)));
  EXPECT_EQ(queued(), std::vector<UINT>{});
}

TEST_F(HostKeys, RestartKeysAskForAFreshStartTenSecondsAwayNotBeforeZero) {
  const struct {
    const char* label;
    SDL_Keycode key;
    float now;
    double seconds;  // --seconds of the run
    bool recording;
    bool asked;
    double at;
  } cases[] = {
      {"later", SDLK_PAGEDOWN, 37.5f, 0.0, false, true, 47.5},
      {"earlier", SDLK_PAGEUP, 37.5f, 0.0, false, true, 27.5},
      {"not before 0", SDLK_PAGEUP, 4.25f, 0.0, false, true, 0.0},
      {"home", SDLK_HOME, 130.0f, 0.0, false, true, 0.0},
      {"to the millisecond", SDLK_PAGEDOWN, 1.23456f, 0.0, false, true, 11.235},
      {"past --seconds the run would end at once", SDLK_PAGEDOWN, 55.0f, 60.0, false, false, 0},
      {"a restart would write over the files", SDLK_HOME, 55.0f, 0.0, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    HostOptions options = headlessOptions();
    options.hasSeed = true;
    options.seed = 99;
    options.seconds = c.seconds;
    if (c.recording) options.captureDir = (dir.path() / "cap").string();
    start(options);
    hostKeysDemoTime(c.now);
    EXPECT_TRUE(hostKeysEvent(keyDown(c.key)));
    const WatchState state = hostKeysState();
    EXPECT_EQ(state.restartAsked, c.asked);
    if (c.asked) {
      EXPECT_DOUBLE_EQ(state.restartAt, c.at);
      EXPECT_EQ(state.seed, 99);
      // The demo is told to quit the way a closed window does.
      EXPECT_EQ(queued(), (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
    } else {
      EXPECT_EQ(queued(), std::vector<UINT>{});
    }
    hostShutdown();
  }
}

// --loop asks for the restart the restart keys ask for, once its span of demo
// time from --start has gone by, and only then.
TEST_F(HostKeys, LoopStartsTheDemoAgainFromItsStartAfterItsSpan) {
  const struct {
    double start, loop;
    float now;
    bool asked;
  } cases[] = {
      {0.0, 30.0, 29.9f, false},
      {0.0, 30.0, 30.0f, true},
      {120.0, 15.0, 134.0f, false},
      {120.0, 15.0, 135.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.loop));
    HostOptions options = headlessOptions();
    options.hasSeed = true;
    options.seed = 7;
    options.start = c.start;
    options.seekClock = true;
    options.loopSeconds = c.loop;
    start(options);
    hostDemoTime(c.now);
    const WatchState state = hostKeysState();
    EXPECT_EQ(state.restartAsked, c.asked);
    if (c.asked) {
      EXPECT_DOUBLE_EQ(state.restartAt, c.start);
      EXPECT_EQ(queued(), (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
    }
    hostShutdown();
  }
}

TEST_F(HostKeys, RestartArgumentsReplaceStartAndSeed) {
  const struct {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{}, {"--start", "12.500", "--seed", "7"}},
      {{"--fullscreen", "--seed", "3", "--start", "40", "--scale", "2"},
       {"--fullscreen", "--scale", "2", "--start", "12.500", "--seed", "7"}},
      // The demo's own words stay; a value left out takes nothing with it.
      {{"/x", "--start", "--smooth"}, {"/x", "--smooth", "--start", "12.500", "--seed", "7"}},
  };
  for (const auto& c : cases) EXPECT_EQ(hostRestartArguments(c.in, 12.5, 7), c.out);
}

TEST_F(HostKeys, AWindowWithoutSeedFixesTheCalendarTimeItSeedsFrom) {
  HostOptions options;  // a window, no --seed
  hostKeysConfigure(options);
  const long long seed = hostKeysState().seed;
  EXPECT_GT(seed, 0);
  EXPECT_EQ(crtTime(), seed);
  options.hasSeed = true;
  options.seed = 5;
  hostKeysConfigure(options);
  EXPECT_EQ(hostKeysState().seed, 5);
  crtSetFixedTime(-1);
}

// A restart hands on how the run was watched: the keys of the first run set the
// panel, the speed and the pause, the restart key hands them over with the
// window's place, and the restarted run (configured from the handoff alone) has
// them; it takes the handoff once.
TEST_F(HostKeys, RestartHandsThePanelSpeedPauseAndWindowToTheRunItStarts) {
  const struct {
    const char* label;
    std::vector<SDL_Keycode> keys;
    bool overlay;
    double speed;
    bool paused;
  } cases[] = {
      {"as started", {}, false, 1.0, false},
      {"panel, double speed twice, paused", {SDLK_F1, SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET, SDLK_SPACE},
       true, 4.0, true},
      {"an eighth of the speed, running", {SDLK_LEFTBRACKET, SDLK_LEFTBRACKET, SDLK_LEFTBRACKET,
       SDLK_LEFTBRACKET, SDLK_p, SDLK_p}, false, 0.125, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostOptions options;  // a window run (none can open here: the handoff is the host's alone)
    options.hasSeed = true;
    options.seed = 11;
    start(options);
    for (SDL_Keycode key : c.keys) EXPECT_TRUE(hostKeysEvent(keyDown(key)));
    EXPECT_TRUE(hostKeysEvent(keyDown(SDLK_PAGEDOWN)));
    ASSERT_TRUE(hostKeysState().restartAsked);
    RestartHandoff handoff = hostKeysRestartHandoff();
    handoff.place = WindowPlace{true, 120, 80, 900, 700, true};
    hostSetRestartHandoff(handoff);

    start(options);
    const WatchState state = hostKeysState();
    EXPECT_EQ(state.overlay, c.overlay);
    EXPECT_EQ(state.speed, c.speed);
    EXPECT_EQ(state.paused, c.paused);
    EXPECT_EQ(hostClockSpeed(), c.speed);
    EXPECT_EQ(hostClockPaused(), c.paused);
    const RestartHandoff* taken = hostKeysHandoff();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->place.known);
    EXPECT_EQ(taken->place.x, 120);
    EXPECT_EQ(taken->place.y, 80);
    EXPECT_EQ(taken->place.width, 900);
    EXPECT_EQ(taken->place.height, 700);
    EXPECT_TRUE(taken->place.fullscreen);
    EXPECT_EQ(std::getenv("QUORVANE_RESTART"), nullptr) << "a later start would take it again";
    start(options);
    EXPECT_FALSE(hostKeysHandoff());
    EXPECT_FALSE(hostKeysState().overlay);
    EXPECT_EQ(hostClockSpeed(), 1.0);
    TearDown();
  }
  crtSetFixedTime(-1);
}

TEST(HostKeysHandoff, TextRoundTripsAndBrokenTextIsRefused) {
  RestartHandoff handoff;
  handoff.place = WindowPlace{true, -30, 2000, 1919, 1081, false};
  handoff.overlay = true;
  handoff.speed = 0.125;
  handoff.paused = true;
  RestartHandoff back;
  ASSERT_TRUE(hostParseRestartHandoff(hostRestartHandoff(handoff), back));
  EXPECT_EQ(hostRestartHandoff(back), hostRestartHandoff(handoff));
  for (const char* broken : {"", "1 2 3", "0 0 640 480 0 1 1 0 0", "0 0 640 480 0 1 1 1 0 extra",
                             "0 0 640 480 0 1 1 fast 0"})
    EXPECT_FALSE(hostParseRestartHandoff(broken, back)) << '"' << broken << '"';
}

TEST_F(HostKeys, PanelShowsTheStateAndF1TogglesIt) {
  start(headlessOptions());
  EXPECT_FALSE(hostKeysState().overlay);
  EXPECT_TRUE(hostKeysEvent(keyDown(SDLK_F1)));
  EXPECT_TRUE(hostKeysState().overlay);
  WatchState state;
  state.paused = true;
  state.speed = 0.25;
  state.demoTime = 121.5f;
  state.width = 1280;
  state.height = 960;
  std::vector<std::string> lines = hostOverlayLines(state);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"PAUSED    speed 1/4", "demo time 121.50 s   phase 2",
                                      "internal 1280 x 960"}));
  state.paused = false;
  state.speed = 8;
  state.demoTime = 3;
  lines = hostOverlayLines(state);
  EXPECT_EQ(lines[lines.size() - 3], "playing   speed 8");
  EXPECT_EQ(lines[lines.size() - 2], "demo time 3.00 s   phase 1");
  // --scale auto shows the scale it chose and which rule chose it.
  for (bool budget : {true, false}) {
    HostOptions options = headlessOptions();
    options.scaleAuto = true;
    options.scaleBudget = budget;
    ASSERT_TRUE(hostConfigure(options));
    EXPECT_EQ(hostOverlayLines(state).back(), "internal 1280 x 960   scale " + std::to_string(glideCurrentScale()) +
                                                  (budget ? " auto" : " auto-fit"));
  }
}

// What a key did, said on the window for a moment and gone by the host's clock; the
// window is told to draw again when a notice comes and when it goes.
TEST_F(HostKeys, NoticesSayWhatAKeyDidAndRunOutByTheHostsClock) {
  ScratchDir dir;
  HostOptions options = headlessOptions();
  options.captureDir = (dir.path() / "cap").string();
  start(options);
  hostClockSetRealSource(fakeSource);
  const struct {
    SDL_Keycode key;
    int times;
    const char* notice;
  } cases[] = {
      {SDLK_SPACE, 1, "paused"},
      {SDLK_p, 1, "playing"},
      {SDLK_RIGHTBRACKET, 1, "speed 2"},
      {SDLK_RIGHTBRACKET, 3, "speed 8 (the fastest)"},
      {SDLK_BACKSPACE, 1, "speed 1"},
      {SDLK_LEFTBRACKET, 1, "speed 1/2"},
      {SDLK_LEFTBRACKET, 5, "speed 1/8 (the slowest)"},
      {SDLK_HOME, 1, "no restart while recording"},
  };
  OverlayImage image;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    fakeSeconds = 500.0;
    for (int i = 0; i < c.times; ++i) hostKeysEvent(keyDown(c.key));
    EXPECT_EQ(hostNoticeText(), c.notice);
    EXPECT_TRUE(hostNoticeChanged());
    ASSERT_TRUE(hostOverlayImage(1024, 768, image));
    EXPECT_FALSE(hostNoticeChanged());
    // One line in the panel's font and margins, at its own size in a 1024 x 768 window.
    EXPECT_EQ(image.height, 17 + 12);
    EXPECT_EQ(image.width, static_cast<int>(std::string(c.notice).size()) * 9 + 12);
    EXPECT_EQ(image.w, image.width);
    fakeSeconds = 501.4;
    EXPECT_EQ(hostNoticeText(), c.notice);
    fakeSeconds = 501.5;
    EXPECT_EQ(hostNoticeText(), "");
    EXPECT_TRUE(hostNoticeChanged());
    EXPECT_FALSE(hostOverlayImage(1024, 768, image));
    EXPECT_FALSE(hostNoticeChanged());
  }
  // With the panel, the notice comes under it in the same picture.
  hostKeysEvent(keyDown(SDLK_F1));
  ASSERT_TRUE(hostOverlayImage(1024, 768, image));
  const int panelHeight = image.height;
  hostKeysEvent(keyDown(SDLK_SPACE));
  ASSERT_TRUE(hostOverlayImage(1024, 768, image));
  EXPECT_EQ(image.height, panelHeight + 6 + 17 + 12);
}

// The panel, with a notice under it, stays inside every window: at its own size, larger
// by whole steps as windows grow (twice the font at 1080 lines), a little smaller
// (averaged, so the text stays legible) where it does not fit, and a single short line
// below 320 x 240.
TEST_F(HostKeys, PanelFitsTheWindowItIsDrawnIn) {
  start(headlessOptions());
  hostClockSetRealSource(fakeSource);
  fakeSeconds = 10.0;
  hostKeysEvent(keyDown(SDLK_F1));
  hostKeysEvent(keyDown(SDLK_RIGHTBRACKET));
  OverlayImage natural;
  ASSERT_TRUE(hostOverlayImage(1024, 768, natural));
  enum Fit { Shrunk, Whole, OneLine };
  const struct {
    int width, height;
    Fit fit;
    int zoom;
  } cases[] = {
      {160, 120, OneLine, 1}, {300, 200, OneLine, 1}, {320, 240, Shrunk, 1}, {640, 480, Whole, 1},
      {800, 600, Whole, 1},   {1024, 768, Whole, 1},  {1280, 720, Whole, 1},  {1920, 1080, Whole, 2},
      {2560, 1440, Whole, 3}, {3840, 2160, Whole, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    OverlayImage image;
    ASSERT_TRUE(hostOverlayImage(c.width, c.height, image));
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height * 4);
    EXPECT_GT(image.x, 0);
    EXPECT_GT(image.y, 0);
    EXPECT_LE(image.x + image.w, c.width);
    EXPECT_LE(image.y + image.h, c.height);
    switch (c.fit) {
      case Whole:
        EXPECT_EQ(image.width, natural.width);
        EXPECT_EQ(image.w, natural.width * c.zoom);
        EXPECT_EQ(image.h, natural.height * c.zoom);
        break;
      case Shrunk:
        // Its shape kept, within a pixel, and no smaller than four fifths of the font.
        EXPECT_EQ(image.w, image.width);
        EXPECT_NEAR(static_cast<double>(image.w) / image.h,
                    static_cast<double>(natural.width) / natural.height, 0.02);
        EXPECT_GE(static_cast<double>(image.h) / natural.height, 0.8);
        break;
      case OneLine:
        // The state's line and the speed's notice, each the font's own height.
        EXPECT_EQ(image.w, image.width);
        EXPECT_LE(image.h, 2 * (17 + 12) + 6);
        EXPECT_LT(image.w, natural.width);
        break;
    }
  }
}

}  // namespace

namespace {

SDL_Event placedKeyDown(SDL_Scancode scancode, SDL_Keycode key) {
  SDL_Event event = keyDown(key);
  event.key.keysym.scancode = scancode;
  return event;
}

// The speed keys are found by their place, so a layout that prints other characters on
// them (German: U-umlaut and +) still has them; the keypad's + and - too. A layout's
// own [ elsewhere (AltGr+8 on a German one) still counts; its - key does not.
TEST_F(HostKeys, SpeedKeysGoByTheirPlaceOnTheKeyboardAndTheKeypad) {
  start(headlessOptions());
  const struct {
    const char* label;
    SDL_Scancode scancode;
    SDL_Keycode key;
    bool taken;
    double speed;  // after the press
  } presses[] = {
      {"U-umlaut where [ is", SDL_SCANCODE_LEFTBRACKET, 0xFC, true, 0.5},
      {"+ where ] is", SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, true, 1.0},
      {"keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, true, 2.0},
      {"keypad -", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, true, 1.0},
      {"[ typed with AltGr+8", SDL_SCANCODE_8, SDLK_LEFTBRACKET, true, 0.5},
      {"the layout's - key", SDL_SCANCODE_SLASH, SDLK_MINUS, false, 0.5},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.label);
    EXPECT_EQ(hostKeysEvent(placedKeyDown(p.scancode, p.key)), p.taken);
    EXPECT_EQ(hostKeysState().speed, p.speed);
  }
}

TEST(HostKeyNames, AreSpeltInTheFontsAsciiWithoutAccents) {
  const struct {
    const char* utf8;
    const char* ascii;
  } names[] = {
      {"[", "["},         {"\xC3\x9C", "Ue"},  {"\xC3\xBC", "ue"},      {"\xC3\x9F", "ss"},
      {"\xC3\xA9", "e"},  {"Keypad +", "Keypad +"}, {"\xE2\x82\xAC", "?"}, {"\xC2\xB4", "?"},
  };
  for (const auto& n : names) EXPECT_EQ(hostKeysAsciiName(n.utf8), n.ascii) << n.ascii;
}

}  // namespace
