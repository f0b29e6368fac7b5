// The screen the demo's frames are shown on: the Glide device's host
// callbacks, each shown buffer's way from swap to window and files (pacing to
// an emulated 60 Hz retrace over the display's own refresh, scaling, the
// render scale that follows the window), the pause held inside the swap, and
// F12. The window itself is display.cpp's; the picture goes into it through
// SDL's renderer (renderer.cpp) or, drawn by the GL device, from the card
// (platform/gl/window.h, with its read-backs in readback.cpp); the files are
// record.cpp's; the decisions that need no window are present.cpp's.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gl/select.h"
#include "platform/gl/window.h"
#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/host/capture/fit.h"
#include "platform/host/capture/image.h"
#include "platform/host/capture/progress.h"
#include "platform/host/capture/record.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/events.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/core/paths.h"
#include "platform/host/core/present.h"
#include "platform/host/core/signals.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/display.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/lost.h"
#include "platform/host/present/overlay.h"
#include "platform/host/present/readback.h"
#include "platform/host/present/renderer.h"
#include "platform/host/run/run.h"
#include "platform/look/look.h"

namespace {

// Written by the window calls, the Glide host callbacks and the event turn.
struct Screen {
  bool warnedNoDisplay = false;
  bool glWindow = false;   // the GL device draws into the window itself (platform/gl/window.h)
  bool glVsync = false;    // and its swaps wait for the refresh
  int pictureWidth = 0;    // the GL window's kept frame
  int pictureHeight = 0;
  int openWidth = 0;       // the demo's opened screen
  int openHeight = 0;
  int drawableWidth = 0;   // the drawable the render scale was last chosen for
  int drawableHeight = 0;
  int requestedScale = 0;  // asked of the device at the last swap (0: nothing asked)
  BudgetScaleState budget;  // --scale auto's frame budget
  double lastShownAt = -1.0;  // real seconds when the last present returned (-1: none yet)
  double frameSeconds = 0.0;  // the last frame's own time, from that return to its present, waits left out
  RgbImage shown;          // the last shown buffer, top row first
  RgbImage looked;         // and as the look shows it, before enlargement
  RgbImage shot;           // a screenshot's picture (the GL window's, read back)
  RgbImage composed;       // a screenshot as shown, at the window's size
  bool saidCrtNoRoom = false;
  std::string recordingPath;  // the record key's file, while it records
  bool hasShown = false;
  long shownFrames = 0;    // swaps shown this run, numbered from 1
  long presented = 0;      // of them, presented in the window
  bool unseenQuiet = false;  // the device is kept quiet while nobody can see the window
  int colorBuffers = 0;    // of the open screen
  long optionChanges = 0;  // the settings menu's changes applied so far
};
Screen screen;

// Written by the seek's swaps (seekProgress) only.
struct SeekShown {
  double began = -1.0;     // real seconds of the seek's first swap
  double drawnAt = -1.0;   // of the last progress shown in the window
  int saidTenths = 0;      // tenths told to the terminal so far
  bool titled = false;     // the window's title shows the progress
  std::string title;       // and was this before
};
SeekShown seekShown;

// Headless, nothing needs a shown frame's pixels at its swap: it goes to the files at the
// next swap (or the screen's close), when the device has finished it while the demo went
// on with the next one, so recording never waits for the drawing. Written by the Glide
// host callbacks.
struct LateFrame {
  bool pending = false;
  GlideFrame frame;
  long number = 0;
  int held = 1;
  bool capture = false;
  FrameFinish finish;  // --record-look's, fixed at its swap
};
LateFrame late;

// The frame waiting since the last swap, whole by now: each swap waits for the frame before
// it to be drawn before it hands the next one to the drawing threads.
void recordLateFrame() {
  if (!late.pending) return;
  late.pending = false;
  hostRecordStoredFrame(late.number, late.frame, late.held, late.capture, late.finish);
  late.finish = {};
}

// At the screen's close or the end: the last frame, once drawn.
void finishLateFrame() {
  if (!late.pending) return;
  const GlideFrame front = glideBuffer(GR_BUFFER_FRONTBUFFER);
  if (front.pixels != late.frame.pixels) {
    late.pending = false;  // the buffers went with the screen
    return;
  }
  recordLateFrame();
}

// Written by presentFrame (paceSwap) only.
struct Pacing {
  PaceState state;
};
Pacing pacing;

void writeScreenshot(bool asShown);

// Minimised or hidden: nothing in the window can be seen.
bool windowUnseen() {
  SDL_Window* window = hostDisplayWindow();
  return window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

// While the window cannot be seen the device draws nothing (unless files want the
// frames) and the demo runs on at its pace. True when this frame must not be shown:
// unseen, or the first one seen again, whose picture was never drawn.
bool skipUnseen(long number) {
  const HostOptions& options = hostOptions();
  // Every frame may be a capture's (the record key's video wants each of them).
  const bool recording =
      !options.captureDir.empty() || !options.videoFile.empty() || hostRecordWants(number);
  const bool unseen = windowUnseen() && !recording;
  if (unseen == screen.unseenQuiet) return unseen;
  screen.unseenQuiet = unseen;
  glideSetQuiet(unseen);
  return true;
}

// A retrace's wait while the window is unseen: answered early by the window
// system's next event, so a window shown again is drawn at once.
void waitUnseen(double presentAt) {
  const double remaining = presentAt - hostClockRealSeconds();
  if (remaining > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(remaining * 1000.0) + 1);
}

bool hasWindow() {
  return hostDisplayWindow() && (hostRendererIsOpen() || screen.glWindow) && !hostDisplayLost();
}

// The GL window's screenshot, once the card has it (at once with wait).
void takeGlShot(bool wait) {
  bool asShown = false;
  if (hostReadBackShotPoll(wait, screen.shot, &asShown)) writeScreenshot(asShown);
}

void closeWindowObjects() {
  const bool lost = hostDisplayLost();
  if (screen.glWindow) {
    if (lost) {
      hostReadBackDrop();
      glWindowAbandon();
    } else {
      hostReadBackFinish();
      takeGlShot(true);
      glWindowClose();
    }
    screen.glWindow = false;
  }
  hostRendererClose(lost);
  hostDisplayCloseWindow();
}

// The refresh rate of the display the window is on; 60 when it does not say.
double refreshRate() {
  SDL_DisplayMode mode;
  const int index = SDL_GetWindowDisplayIndex(hostDisplayWindow());
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60.0;
}

bool vsyncOn() { return screen.glWindow ? screen.glVsync : hostRendererVsync(); }

PaceStep paceSwap(int interval) {
  return paceRunSwap(pacing.state, interval,
                     hostDisplayWindow() && vsyncOn() ? refreshRate() : 0.0);
}

void waitUntil(double seconds) {
  const double remaining = seconds - hostClockRealSeconds();
  if (remaining > 0) std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
}

// The drawable's pixels, which a high-DPI desktop makes more than the window's size.
void drawableSize(int& width, int& height) {
  width = height = 0;
  if (screen.glWindow)
    glWindowDrawableSize(width, height);
  else
    hostRendererOutputSize(width, height);
}

// --look crt in a window under two rows a line of the screen: said once, and
// the board's picture shown the usual way until the window grows.
bool crtPlanned(const CrtPlan& plan) {
  if (plan.rowsPerLine >= 2) return true;
  if (!screen.saidCrtNoRoom) {
    std::fprintf(stderr,
                 "quorvane: --look crt: the window has less than two rows for each of the "
                 "screen's %d lines; showing the board look until it is at least %d x %d\n",
                 screen.openHeight, screen.openWidth * 2, screen.openHeight * 2);
    hostNotice("crt look from " + std::to_string(screen.openWidth * 2) + "x" +
               std::to_string(screen.openHeight * 2) + ": board look until then");
  }
  screen.saidCrtNoRoom = true;
  return false;
}

bool crtLook() { return hostOptions().look == "crt"; }

// The software device's picture (as the look shows it) through SDL's renderer.
void drawSoftPicture() {
  if (crtLook()) {
    int outputWidth = 0, outputHeight = 0;
    drawableSize(outputWidth, outputHeight);
    if (crtPlanned(lookPlanCrt(screen.openWidth, screen.openHeight, outputWidth, outputHeight)) &&
        hostRendererDrawCrt(screen.looked, screen.openWidth, screen.openHeight))
      return;
  }
  hostRendererDraw(hostOptions());
}

// The GL device's frame, drawn from the card by the same plan as SDL's renderer's; the key panel over it.
void drawGlPicture() {
  const HostOptions& options = hostOptions();
  int outputWidth = 0, outputHeight = 0;
  drawableSize(outputWidth, outputHeight);
  // The program enlarges as it samples: no texture size bounds the sharp filter's pre-scale.
  const ScalePlan plan = planScaling(screen.pictureWidth, screen.pictureHeight, outputWidth, outputHeight,
                                     scaleFilterNamed(options.filter), options.integerScale, 0);
  GlWindowPlan glPlan = {plan.x, plan.y, plan.w, plan.h, plan.prescale, plan.linear};
  glPlan.board = options.look != "exact";
  glPlan.tone = !lookToneIsIdentity(options.gamma, options.brightness);
  glPlan.gamma = static_cast<float>(options.gamma);
  glPlan.brightness = static_cast<float>(options.brightness);
  if (crtLook()) {
    const CrtPlan crt = lookPlanCrt(screen.openWidth, screen.openHeight, outputWidth, outputHeight);
    if (crtPlanned(crt)) {
      glPlan.x = crt.x;
      glPlan.y = crt.y;
      glPlan.w = crt.w;
      glPlan.h = crt.h;
      glPlan.crtRows = crt.rowsPerLine;
    }
  }
  OverlayImage panel;
  GlWindowOverlay overlay;
  if (hostOverlayImage(outputWidth, outputHeight, panel))
    overlay = {panel.pixels.data(), panel.width, panel.height, panel.x, panel.y, panel.w, panel.h};
  glWindowDraw(glPlan, overlay.pixels ? &overlay : nullptr);
}

// --scale auto: the render scale follows the drawable (the desktop's in full
// screen). Asked during the present, it takes effect right after it, at this
// same swap, so the next frame is drawn at the new size.
void followDrawable(int interval) {
  if (!hostOptions().scaleAuto || screen.openWidth == 0) return;
  if (screen.requestedScale && glideCurrentScale() != screen.requestedScale)
    std::fprintf(stderr,
                 "quorvane: cannot render at %d x (%d x %d): not enough memory for its "
                 "buffers; staying at %d x\n",
                 screen.requestedScale, screen.openWidth * screen.requestedScale,
                 screen.openHeight * screen.requestedScale, glideCurrentScale());
  screen.requestedScale = 0;
  int width = 0, height = 0;
  drawableSize(width, height);
  // Chosen again only when the drawable changes, so a refused scale is not
  // asked for each frame (following the budget, at most every few seconds).
  if (width == screen.drawableWidth && height == screen.drawableHeight && !hostOptions().scaleBudget) return;
  screen.drawableWidth = width;
  screen.drawableHeight = height;
  const int fit = autoRenderScale(screen.openWidth, screen.openHeight, width, height);
  int scale = fit;
  if (hostOptions().scaleBudget && screen.frameSeconds > 0.0) {
    const HostOptions& options = hostOptions();
    BudgetScaleInput in;
    in.now = hostClockRealSeconds();
    in.frameSeconds = screen.frameSeconds;
    in.budgetSeconds = std::max(1, interval) / (60.0 * hostClockSpeed());
    in.current = glideCurrentScale();
    in.fit = fit;
    in.recording = !options.videoFile.empty() || !options.captureDir.empty();
    scale = budgetScaleNext(screen.budget, in);
  }
  if (scale != glideCurrentScale() && glideRequestScale(scale)) screen.requestedScale = scale;
}

// The settings menu's changes: the look and the render scale here, the filter,
// integer scaling, gamma and brightness as the next drawing reads the options.
void applySettingsChanges() {
  if (screen.optionChanges == hostOptionsChanges()) return;
  screen.optionChanges = hostOptionsChanges();
  const HostOptions& options = hostOptions();
  hostLookConfigure(options);
  screen.saidCrtNoRoom = false;
  // Chosen again for the drawable as it is, or the scale asked for, from the next frame on.
  screen.drawableWidth = screen.drawableHeight = 0;
  screen.budget = BudgetScaleState{};
  screen.budget.lastStep = hostClockRealSeconds();
  if (!options.scaleAuto && screen.openWidth > 0 && glideCurrentScale() != options.scale &&
      glideRequestScale(options.scale))
    screen.requestedScale = options.scale;
}

// The last shown frame again (a redraw while the watcher holds the demo in a
// pause): the picture as the window now is, the overlay, and a present.
void redrawWindow() {
  applySettingsChanges();
  if (!hostDisplayWindow() || hostDisplayLost()) return;
  if (screen.glWindow) {
    drawGlPicture();
    glWindowSwap();
    return;
  }
  if (!hostRendererHasPicture()) return;
  drawSoftPicture();
  hostRendererPresent();
}

// While the watcher pauses, the demo is held inside its swap, so its
// per-frame animation stands still too; the window keeps being redrawn.
void holdWhilePaused(const GlideFrame& frame, int interval) {
  hostKeysShown(frame);
  while (hostKeysHolding()) {
    hostKeysWaitTurn();
    // An interrupt must end a paused run too; the event turn would queue the same close.
    if (hostTakeSignal()) {
      hostPostEvent({HostEventKind::Close, 0, 0});
      hostKeysLeave();
    }
    hostPumpEvents();
    if (hostKeysTakeRedraw()) redrawWindow();
  }
  hostKeysReleased(interval);
}

// Black with the notice over it, shown at once (a screen just opened, a seek on its way).
void showBlack() {
  if (screen.glWindow) {
    int width = 0, height = 0;
    drawableSize(width, height);
    OverlayImage panel;
    GlWindowOverlay overlay;
    if (hostOverlayImage(width, height, panel))
      overlay = {panel.pixels.data(), panel.width, panel.height, panel.x, panel.y, panel.w, panel.h};
    glWindowDraw(GlWindowPlan{}, overlay.pixels ? &overlay : nullptr);
    glWindowSwap();
  } else {
    hostRendererShowBlack();
  }
  hostRestartShown();
}

// A seek runs the demo from 0 with nothing drawn, which takes a while for a late
// start (a second for 10 minutes, 12 s for two hours): past 0.3 s the window says
// how far it is, in the picture and the title, and past 3 s the terminal too.
void seekProgress() {
  const double now = hostClockRealSeconds();
  if (seekShown.began < 0.0) seekShown.began = now;
  const double took = now - seekShown.began;
  const bool done = !hostSeeking();
  const int percent = static_cast<int>(hostSeekDone() * 100.0);
  const std::string where = hostTimeText(hostSeekTarget());
  if (!hostOptions().quiet && took >= 3.0) {
    if (seekShown.saidTenths == 0)
      std::fprintf(stderr, "quorvane: seeking to %s: the demo runs there from 0 unseen "
                   "(--seek clock starts its clock there instead)\n", where.c_str());
    const int tenths = done ? 10 : percent / 10;
    if (tenths > seekShown.saidTenths || seekShown.saidTenths == 0) {
      if (done)
        std::fprintf(stderr, "quorvane: at %s after %.1f s\n", where.c_str(), took);
      else
        std::fprintf(stderr, "quorvane: seeking to %s: %d%%\n", where.c_str(), percent);
      seekShown.saidTenths = std::max(1, tenths);
    }
  }
  SDL_Window* window = hostDisplayWindow();
  if (!hasWindow()) return;
  if (done) {
    if (seekShown.titled) {
      SDL_SetWindowTitle(window, seekShown.title.c_str());
      hostNotice("starting at " + where);
    }
    seekShown.titled = false;
    return;
  }
  if (took < 0.3 || now - seekShown.drawnAt < 0.1) return;
  seekShown.drawnAt = now;
  char text[96];
  std::snprintf(text, sizeof text, "starting at %s: %d%%", where.c_str(), percent);
  hostNotice(text);
  if (!seekShown.titled) seekShown.title = SDL_GetWindowTitle(window);
  seekShown.titled = true;
  SDL_SetWindowTitle(window, (seekShown.title + " - " + text).c_str());
  showBlack();
  // The window answers (moves, the close button, Escape) while the seek runs.
  hostPumpEvents();
}

// The Glide device's present callback: one shown buffer, from swap to screen and files.
void presentFrame(void*, const GlideFrame& frame, int interval) {
  // Before anything else: the frame before this one is whole only until the demo draws again.
  recordLateFrame();
  // The seek's swaps count retraces and show nothing but its progress.
  if (hostSeekSwap(interval)) {
    seekProgress();
    return;
  }
  applySettingsChanges();
  const HostOptions& options = hostOptions();
  // A display the watcher found gone ends the run here, before anything talks to it.
  hostEndIfDisplayLost();
  // After --frames the run is over; a swap still made on the way out is not shown.
  if (options.frames > 0 && screen.shownFrames >= options.frames) return;
  const long number = ++screen.shownFrames;
  const bool unseen = hasWindow() && skipUnseen(number);
  const bool window = hasWindow() && !unseen;
  // The GL device's frame stays on the card: no pixels come with it.
  const bool gpu = frame.pixels == nullptr && screen.glWindow;
  hostProgressFrame(number);

  // 1. Pace: the retrace this frame is due at and how long the last one stayed up.
  const PaceStep step = paceSwap(interval);

  // 2. Expand, only when something looks at the pixels, so a bare headless run stays cheap.
  bool record = hostRecordWants(number);
  if (gpu) {
    // Kept on the card as the window's picture; the files get it read back one frame
    // late, so the read is not waited for at once (the previous frame's goes out first).
    if (glWindowTakeFrame()) {
      screen.hasShown = true;
      screen.pictureWidth = frame.width;
      screen.pictureHeight = frame.height;
    }
    hostReadBackFinish();
    takeGlShot(false);
    if (record) hostReadBackStart(number, step.held, hostRecordTakeCapture(number));
  }
  if (record && !gpu && !window && screen.colorBuffers >= 2) {
    late = {true, frame, number, step.held, hostRecordTakeCapture(number),
            hostLookRecording(frame)};
    record = false;
  }
  // The software device may still be drawing the frame; a run that looks at
  // none of its pixels goes on with the next one meanwhile.
  const GlideFrame drawn = frame.drawing && !gpu && (record || window) ? glideBuffer(GR_BUFFER_FRONTBUFFER) : frame;
  if (!gpu && (record || window)) {
    expandFrame(drawn, screen.shown);
    screen.hasShown = true;
    // The look belongs to the window: F12 and the files keep the frame as rendered.
    if (window && hostLookActive()) hostLookPicture(drawn, screen.looked);
  }
  // 3. Record: the files get the frame as rendered (or with --record-look, the look, which
  //    the recorder's threads apply to a copy), held for its retraces.
  if (record && !gpu) {
    if (options.recordLook && hostLookActive()) {
      hostRecordStoredFrame(number, drawn, step.held, hostRecordTakeCapture(number),
                            hostLookRecording(drawn));
    } else {
      hostRecordFrame(number, screen.shown, step.held);
    }
  }

  if (window) {
    // 4. Upload, then scale into the window's back buffer (black, the 4:3 picture, the
    //    watcher's key panel over it). The GL device's frame is drawn from the card.
    if (gpu)
      drawGlPicture();
    else if (hostRendererUpload(hostLookActive() ? screen.looked : screen.shown))
      drawSoftPicture();

    // 5. Present on the frame's retrace: the timer waits until just before it and,
    //    with vsync, the present itself waits for the refresh.
    const double ready = hostClockRealSeconds();
    if (screen.lastShownAt >= 0.0) screen.frameSeconds = ready - screen.lastShownAt;
    waitUntil(step.presentAt);
    if (gpu) {
      // The card's connection says nothing when the server dies (its swaps only slow
      // down); SDL's is asked first.
      hostPingDisplay(hostDisplayWindow());
      glWindowSwap();
    } else {
      hostRendererPresent();
    }
    paceShown(pacing.state, hostClockRealSeconds());
    ++screen.presented;
    hostRestartShown();

    // 6. --scale auto: a new drawable size, or the frame budget, asks for a new render scale.
    followDrawable(interval);
  } else if (unseen) {
    if (!options.unthrottled) waitUnseen(step.presentAt);
  } else if (!options.unthrottled && !hostClockIsVirtual()) {
    waitUntil(step.presentAt);
  }

  // 7. The watcher's pause holds the demo here.
  holdWhilePaused(frame, interval);
  // The next frame's own time starts here, after any pause.
  if (window) screen.lastShownAt = hostClockRealSeconds();

  if (options.frames > 0 && number >= options.frames) hostRequestEscape();
}

bool openScreen(void*, int width, int height, int colorBuffers) {
  screen.colorBuffers = colorBuffers;
  if (hostOptions().headless) return true;
  if (!hostDisplayAvailable() || !hostDisplayWindow()) {
    // The original asks for a screen in two tries; one hint is enough.
    if (!screen.warnedNoDisplay) {
      screen.warnedNoDisplay = true;
      // With a display, the failed window creation has already said why.
      std::fprintf(stderr, "quorvane: %s%s; use --headless to run without one\n",
                   hostDisplayAvailable() ? "no window to show the demo in"
                                          : "no display to open a window on",
                   hostDisplayWhyUnavailable().c_str());
    }
    return false;
  }
  screen.openWidth = width;
  screen.openHeight = height;
  // The budget starts afresh with each screen, its first step a hold away.
  screen.budget = BudgetScaleState{};
  screen.budget.lastStep = hostClockRealSeconds();
  screen.frameSeconds = 0.0;
  screen.lastShownAt = -1.0;
  if (hostOptions().scaleAuto) {
    // Asked while no screen is open, the scale applies to this open.
    drawableSize(screen.drawableWidth, screen.drawableHeight);
    glideRequestScale(autoRenderScale(width, height, screen.drawableWidth, screen.drawableHeight));
    screen.requestedScale = 0;
  }
  // The texture is made to the buffer's size at the first present.
  showBlack();
  return true;
}

// The last frame goes to the files before the screen is gone.
void closeScreen(void*) {
  finishLateFrame();
  hostReadBackFinish();
}

const GlideHost glideHost = {nullptr, openScreen, presentFrame, closeScreen, true};

// The picture as the window shows it, at the drawable's size: the look's picture (before
// enlargement) put where and as the window draws it, the CRT's pattern composed there.
// Without the overlay, which is never part of a picture.
void composeShown(const RgbImage& looked, RgbImage& out) {
  const HostOptions& options = hostOptions();
  int width = 0, height = 0;
  drawableSize(width, height);
  if (width <= 0 || height <= 0) {
    out = looked;
    return;
  }
  if (crtLook()) {
    const CrtPlan plan = lookPlanCrt(screen.openWidth, screen.openHeight, width, height);
    if (plan.rowsPerLine >= 2) {
      out.width = width;
      out.height = height;
      out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
      lookComposeCrt(looked.pixels.data(), looked.width, looked.height, plan,
                     out.pixels.data() + (static_cast<size_t>(plan.y) * width + plan.x) * 3,
                     width * 3);
      return;
    }
  }
  fitPicture(looked, width, height, scaleFilterNamed(options.filter), options.integerScale, out);
}

// F12 (asShown false: the frame as rendered) and Shift+F12 (the window's picture).
void saveScreenshot(bool asShown) {
  if (!screen.hasShown) {
    std::fprintf(stderr, "quorvane: screenshot not saved: no frame has been shown yet\n");
    hostNotice("screenshot not saved: no frame yet");
    return;
  }
  if (screen.glWindow) {
    // The window's picture, read from the card only now that it is wanted, and
    // written once the card is done (at an event turn or frame); an earlier one goes first.
    takeGlShot(true);
    hostReadBackShotStart(asShown);
    return;
  }
  screen.shot = asShown && hostLookActive() ? screen.looked : screen.shown;
  writeScreenshot(asShown);
}

// screen.shot as a numbered PNG; as shown, enlarged into the window's size first.
void writeScreenshot(bool asShown) {
  const RgbImage* picture = &screen.shot;
  if (asShown) {
    composeShown(screen.shot, screen.composed);
    picture = &screen.composed;
  }
  std::error_code error;
  const std::filesystem::path folder = hostScreenshotFolder(hostOptions());
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%04d.png", n);
    if (std::filesystem::exists(folder / name, error)) continue;
    std::string reason;
    // The full path, so the message says which directory was meant even when it fails.
    std::filesystem::path where = std::filesystem::absolute(folder / name, error);
    if (error) where = folder / name;
    // The terminal gets the whole path; the window, the path with ~ for the home folder.
    if (writePng(where.string(), *picture, reason)) {
      std::fprintf(stderr, "quorvane: screenshot saved to %s\n", where.string().c_str());
      hostNotice("screenshot saved: " + hostShortPath(where.string()));
    } else {
      std::fprintf(stderr, "quorvane: screenshot not saved: %s\n", reason.c_str());
      hostNotice("screenshot not saved: " + hostShortPath(reason, 70));
    }
    return;
  }
  std::fprintf(stderr, "quorvane: screenshot not saved: quorvane-0001 to 9999.png all exist\n");
  hostNotice("screenshot not saved: quorvane-9999.png exists");
}

// Ctrl+F12: a video of the window's frames, as --video records them, in the videos folder;
// the second press ends it.
void toggleRecording() {
  const HostOptions& options = hostOptions();
  if (hostRecordKeySeconds() >= 0.0) {
    std::string error;
    long frames = 0;
    if (hostRecordKeyStop(error, frames)) {
      std::fprintf(stderr, "quorvane: recording saved to %s (%ld frames, %.2f s)\n",
                   screen.recordingPath.c_str(), frames, frames / 60.0);
      hostNotice("recording saved: " + std::filesystem::path(screen.recordingPath).filename().string());
    } else {
      std::fprintf(stderr, "quorvane: the recording %s could not be finished: %s\n",
                   screen.recordingPath.c_str(), error.c_str());
      hostNotice("recording not finished (see the terminal)");
    }
    return;
  }
  if (!options.videoFile.empty() || !options.captureDir.empty()) {
    hostNotice("already recording (--video, --capture)");
    return;
  }
  std::string why;
  const std::string folder = hostVideoFolder(why);
  std::string path;
  for (int n = 1; n <= 9999 && !folder.empty(); ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-%04d.mkv", n);
    std::error_code error;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (std::filesystem::exists(candidate, error) ||
        std::filesystem::exists(candidate.string() + ".part", error))
      continue;
    path = candidate.string();
    break;
  }
  if (path.empty()) {
    if (why.empty()) why = folder + ": quorvane-0001 to 9999.mkv all exist";
    std::fprintf(stderr, "quorvane: cannot record: %s\n", why.c_str());
    hostNotice("cannot record (see the terminal)");
    return;
  }
  // The size --video would record at: 640 x 480 times the render scale, which both of the
  // demo's screens fit exactly.
  const int scale = std::max(1, glideCurrentScale());
  const int width = options.videoWidth > 0 ? options.videoWidth : 640 * scale;
  const int height = options.videoHeight > 0 ? options.videoHeight : 480 * scale;
  std::string error;
  if (!hostRecordKeyStart(path, width, height, scaleFilterNamed(options.filter), error)) {
    std::fprintf(stderr, "quorvane: cannot record: %s\n", error.c_str());
    hostNotice("cannot record (see the terminal)");
    return;
  }
  screen.recordingPath = path;
  std::fprintf(stderr, "quorvane: recording to %s (Ctrl+F12 again ends it)\n", path.c_str());
  hostNotice("recording: " + std::filesystem::path(path).filename().string());
}

}  // namespace

long hostScreenPresented() { return screen.presented; }

void hostScreenReset() {
  seekShown = SeekShown{};
  screen.shownFrames = 0;
  screen.presented = 0;
  if (screen.unseenQuiet) glideSetQuiet(false);
  screen.unseenQuiet = false;
  late = LateFrame();
  pacing = Pacing();
}

void hostInstallGlideHost() {
  const HostOptions& options = hostOptions();
  // Another program's window was made as its owner chose, and the X server refuses
  // the device's context there (which would end the program): the software device
  // draws for it.
  const bool foreign = !options.headless && hostDisplayWantsForeign(options);
  if (foreign) {
    if (options.renderer == "gl")
      std::fprintf(stderr, "quorvane: --renderer gl: not in another program's window; drawing "
                   "in software\n");
    glHostSelectRenderer(false, options.headless);
  } else if (options.renderer == "auto") {
    glHostSelectAuto(options.headless);
  } else {
    glHostSelectRenderer(options.renderer == "gl", options.headless);
  }
  if (!glHostFallback().empty()) hostNotice("OpenGL unavailable: drawing in software");
  GlideSettings settings = glideSettings();
  // A shared-output board is what makes the demo switch the desktop mode.
  settings.hardwareType = options.fullscreen ? 1 : 0;
  settings.trueColor = options.trueColor;
  settings.scale = options.scale;
  settings.threads = options.threads;
  glideConfigure(settings);
  glideSetHost(&glideHost);
}

bool hostScreenOpenWindow(const char* title) {
  if (!hostDisplayAvailable()) return false;
  closeWindowObjects();
  const HostOptions& options = hostOptions();
  SDL_Window* window = hostDisplayOpenWindow(title);
  if (!window) return false;
  // Without vsync the timer paces alone, as it must for --unthrottled too.
  const bool vsync = options.vsync && !options.unthrottled;
  screen.drawableWidth = screen.drawableHeight = 0;
  if (glHostActive()) {
    // The GL device draws into the window itself; SDL keeps only the window and its events.
    std::string why;
    bool glVsync = false;
    if (glWindowOpen(window, vsync, glVsync, why)) {
      screen.glWindow = true;
      screen.glVsync = glVsync;
      return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "wayland") == 0) {
      // SDL's renderers draw through OpenGL of their own there, over the device's
      // context: the read-back frames would never reach the window.
      glHostFallBackToSoftware(why);
      hostNotice("OpenGL cannot draw here: drawing in software");
    } else {
      static bool said = false;
      if (!said)
        std::fprintf(stderr, "quorvane: --renderer gl: the window shows frames copied back through "
                     "the CPU (%s)\n", why.c_str());
      said = true;
    }
  }
  if (!hostRendererOpen(window, vsync)) {
    closeWindowObjects();
    return false;
  }
  return true;
}

void hostScreenCloseWindow() { closeWindowObjects(); }

void hostScreenShutdown() {
  finishLateFrame();
  hostReadBackFinish();
  takeGlShot(true);
  hostRecordClose();
  // Before the window's renderer unloads its GL driver, whose leaks would lose their names.
  hostKeepLibrariesForLeakCheck();
  closeWindowObjects();
}

void hostPumpEvents() {
  hostEndIfDisplayLost();
  // Interrupts quit the way closing the window does, so the demo restores the desktop.
  if (hostTakeSignal()) hostPostEvent({HostEventKind::Close, 0, 0});
  takeGlShot(false);
  const bool lookByDefault = hostOptions().screenshotLook;
  for (int shots = hostDisplayPoll(); shots > 0; --shots) saveScreenshot(lookByDefault);
  for (int shots = hostKeysTakeShownShots(); shots > 0; --shots) saveScreenshot(true);
  for (int presses = hostKeysTakeRecordPresses(); presses > 0; --presses) toggleRecording();
  if (hostRecordKeyTakeFailure()) hostNotice("recording stopped (see the terminal)");
  // A restart key: the window stays up while the program starts anew.
  if (hostKeysState().restartAsked) hostRestartInPlace();
}
