// The browser host: the Glide device's frames on a page's canvas, paced by the
// page's animation frames to the emulated 60 Hz retrace, the watcher's keys
// from the page, and the deterministic run whose digest the page reports.
// The demo's loop runs unchanged on the page's main thread: where it would
// wait (for a retrace, in a pause) the page is given back its event loop
// until the next animation frame, and the loop resumes there.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl/backend.h"
#include "platform/glide/backend.h"
#include "platform/host.h"
#include "platform/host/capture/digest.h"
#include "platform/host/capture/image.h"
#include "platform/host/capture/record.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/events.h"
#include "platform/host/core/options.h"
#include "platform/host/core/present.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/display.h"
#include "platform/host/present/look.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/overlay.h"
#include "platform/host/present/renderer.h"
#include "platform/host/run/run.h"

// The page has no command line to parse; the panel's version is the program's.
const char* hostVersion() { return "quorvane " QUORVANE_VERSION; }
#include "platform/web/page.h"

// The page's side (page.js): its canvas, its key queue, its read-outs.
EM_ASYNC_JS(void, pageNextAnimationFrame, (), {
  await new Promise(resolve => requestAnimationFrame(resolve));
});
// A turn of the page's event loop without a timer's clamp of a few milliseconds.
EM_ASYNC_JS(void, pageYield, (), {
  await new Promise(resolve => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
});
EM_JS(double, pageRefreshRate, (), { return Module.page.refreshRate(); });
EM_JS(void, pageShowPicture,
      (const uint8_t* rgba, int width, int height, int x, int y, int w, int h, int prescale,
       int linear),
      {
        // A copy: the canvas takes no view of the program's (maybe shared) memory.
        const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
        Module.page.showPicture(pixels, width, height, x, y, w, h, prescale, linear);
      });
EM_JS(void, pageShowPanel, (const uint8_t* rgba, int width, int height, int x, int y, int w, int h),
      {
        const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
        Module.page.showPanel(pixels, width, height, x, y, w, h);
      });
EM_JS(void, pageOutputSize, (int* width, int* height), {
  const size = Module.page.outputSize();
  HEAP32[width >> 2] = size[0];
  HEAP32[height >> 2] = size[1];
});
// The next key press as its KeyboardEvent.key text and whether it repeats; false when none.
EM_JS(int, pageTakeKey, (char* key, int capacity, int* repeat), {
  const press = Module.page.takeKey();
  if (!press) return 0;
  stringToUTF8(press.key, key, capacity);
  HEAP32[repeat >> 2] = press.repeat ? 1 : 0;
  return 1;
});
EM_JS(void, pageSavePicture, (const uint8_t* rgba, int width, int height, int number), {
  const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
  Module.page.savePicture(pixels, width, height, number);
});
EM_JS(void, pageStatus, (const char* text, int frames, double demoTime, int paused), {
  Module.page.status(UTF8ToString(text), {frames, demoTime, paused: !!paused});
});
EM_JS(void, pageMessage, (const char* text), { Module.page.message(UTF8ToString(text)); });
EM_JS(void, pageDigests, (const char* text), { Module.page.digests(UTF8ToString(text)); });
EM_JS(void, pageEnded, (double restartAt, double seed, int restart), {
  Module.page.ended(restart ? {start: restartAt, seed: seed} : null);
});

namespace {

// The stream the deterministic run hashes, in the page's memory file system.
constexpr const char* digestStream = "/run.y4m";

// Written by the Glide host callbacks and the calls below.
struct Page {
  HostOptions options;
  WebOptions web;
  PaceState pace;
  bool open = false;
  long shownFrames = 0;
  RgbImage shown;              // the last shown buffer, top row first
  std::vector<uint8_t> rgba;   // the same for the canvas (and F12)
  int openWidth = 0, openHeight = 0;  // the demo's opened screen
  // The look (look=...): the picture as it shows it before enlargement, and
  // what the canvas gets of it; the digests and F12 keep the frame as drawn.
  RgbImage looked;
  std::vector<uint8_t> lookRgba;
  std::vector<uint8_t> crt;    // the crt look composed at the canvas's size
  bool saidCrtNoRoom = false;
  Y4mWriter stream;            // the deterministic run's frames
  bool streamFailed = false;
  double refreshHz = 60.0;
  // Read-outs: frames shown in the last second of real time.
  double readoutSince = -1.0;
  long readoutFrames = 0;
  double fps = 0.0;
  float demoTime = 0.0f;
};
Page page;

void toRgba(const uint8_t* rgb, size_t pixels, std::vector<uint8_t>& out) {
  out.resize(pixels * 4);
  const uint8_t* s = rgb;
  uint8_t* d = out.data();
  for (size_t i = 0; i < pixels; ++i, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}

void toRgba(const RgbImage& image, std::vector<uint8_t>& out) {
  toRgba(image.pixels.data(), static_cast<size_t>(image.width) * image.height, out);
}

// The crt look's scanlines at a whole multiple of the screen's lines, when the
// canvas has room for two rows a line; said once when it has not, and then the
// board's picture is shown the usual way, as in the desktop's window.
bool drawCrt(int outputWidth, int outputHeight) {
  const CrtPlan plan = lookPlanCrt(page.openWidth, page.openHeight, outputWidth, outputHeight);
  if (plan.rowsPerLine < 2) {
    if (!page.saidCrtNoRoom) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "The crt look needs two rows of the page for each of the screen's %d lines; "
                    "showing the board look until the picture has at least %d x %d pixels.",
                    page.openHeight, page.openWidth * 2, page.openHeight * 2);
      pageMessage(text);
    }
    page.saidCrtNoRoom = true;
    toRgba(page.looked, page.lookRgba);
    return false;
  }
  std::vector<uint8_t>& rgb = page.crt;
  rgb.resize(static_cast<size_t>(plan.w) * plan.h * 3);
  lookComposeCrt(page.looked.pixels.data(), page.looked.width, page.looked.height, plan, rgb.data(),
                 plan.w * 3);
  toRgba(rgb.data(), static_cast<size_t>(plan.w) * plan.h, page.lookRgba);
  pageShowPicture(page.lookRgba.data(), plan.w, plan.h, plan.x, plan.y, plan.w, plan.h, 1, 0);
  return true;
}

// The shown picture into the canvas as it now is: the 4:3 picture by the
// desktop's plan, the key panel over it.
void drawPicture() {
  if (page.rgba.empty()) return;
  const HostOptions& options = hostOptions();
  int outputWidth = 0, outputHeight = 0;
  pageOutputSize(&outputWidth, &outputHeight);
  const bool look = hostLookActive();
  if (!(look && options.look == "crt" && drawCrt(outputWidth, outputHeight))) {
    const ScalePlan plan = planScaling(page.shown.width, page.shown.height, outputWidth,
                                       outputHeight, scaleFilterNamed(options.filter),
                                       options.integerScale);
    pageShowPicture(look ? page.lookRgba.data() : page.rgba.data(), page.shown.width,
                    page.shown.height, plan.x, plan.y, plan.w, plan.h, plan.prescale,
                    plan.linear ? 1 : 0);
  }
  OverlayImage panel;
  if (hostOverlayImage(outputWidth, outputHeight, panel))
    pageShowPanel(panel.pixels.data(), panel.width, panel.height, panel.x, panel.y, panel.w,
                  panel.h);
}

void readouts() {
  const double now = hostClockRealSeconds();
  ++page.readoutFrames;
  if (page.readoutSince < 0.0) page.readoutSince = now;
  if (now - page.readoutSince >= 1.0) {
    page.fps = page.readoutFrames / (now - page.readoutSince);
    page.readoutFrames = 0;
    page.readoutSince = now;
  }
  const WatchState watch = hostKeysState();
  char text[256];
  const bool gl = std::strcmp(glideActiveBackend().name, "software") != 0;
  char drawer[64];
  if (gl)
    std::snprintf(drawer, sizeof drawer, "%s on WebGL 2", glideActiveBackend().name);
  else
    std::snprintf(drawer, sizeof drawer, "%s, %d thread%s", glideActiveBackend().name,
                  page.web.threads, page.web.threads == 1 ? "" : "s");
  std::snprintf(text, sizeof text, "%s · %d x %d · %.1f frames/s · demo time %.2f s%s%s", drawer,
                page.shown.width, page.shown.height, page.fps, page.demoTime,
                watch.paused ? " · paused" : "", watch.speed != 1.0 ? " · speed changed" : "");
  pageStatus(text, static_cast<int>(page.shownFrames), page.demoTime, watch.paused ? 1 : 0);
}

bool openScreen(void*, int width, int height, int) {
  page.open = true;
  page.openWidth = width;
  page.openHeight = height;
  return true;
}

void presentFrame(void*, const GlideFrame& frame, int interval) {
  // The seek's swaps (to start) count retraces and show nothing, as on the desktop.
  if (hostSeekSwap(interval)) return;
  const HostOptions& options = hostOptions();
  // After the frames asked for, a swap still made on the way out is not shown.
  if (options.frames > 0 && page.shownFrames >= options.frames) return;
  const long number = ++page.shownFrames;

  const PaceStep step = paceRunSwap(page.pace, interval, page.refreshHz);
  expandFrame(frame, page.shown);
  if (page.stream.isOpen() && !page.streamFailed) {
    std::string error;
    if (!page.stream.write(page.shown, step.held, error)) {
      page.streamFailed = true;
      pageMessage(("The frames' digest cannot be made: " + error).c_str());
      hostRequestEscape();
    }
  }
  toRgba(page.shown, page.rgba);
  if (hostLookActive()) {
    // The look belongs to what the page shows: the stream above and F12 keep the frame.
    hostLookPicture(frame, page.looked);
    if (options.look != "crt") toRgba(page.looked, page.lookRgba);
  }

  if (hostClockIsVirtual() || options.unthrottled) {
    // Drawn at once; the page still gets its turn, so it stays alive and shows progress.
    drawPicture();
    pageYield();
  } else {
    // A canvas shows what was drawn when the page next paints: the frame is drawn in
    // the first animation frame at or after its time, which is the refresh nearest its
    // retrace (paceNext hands it over half a refresh early).
    while (hostClockRealSeconds() < step.presentAt) pageNextAnimationFrame();
    drawPicture();
    paceShown(page.pace, hostClockRealSeconds());
    // The demo's next frame is made in a task of its own, not in this animation
    // frame's callback: where making a frame takes longer than a refresh, the
    // page would otherwise go from one animation frame to the next and never
    // run its other tasks (timers, the network, a driver's commands), and the
    // browser takes it for hung.
    pageYield();
  }
  readouts();

  // While the watcher pauses, the demo is held inside its swap, and the page
  // keeps answering its keys.
  hostKeysShown(frame);
  while (hostKeysHolding()) {
    hostKeysWaitTurn();
    hostPumpEvents();
    if (hostKeysTakeRedraw()) drawPicture();
  }
  hostKeysReleased(interval);
  if (options.frames > 0 && number >= options.frames) hostRequestEscape();
}

void closeScreen(void*) { page.open = false; }

const GlideHost glideHost = {nullptr, openScreen, presentFrame, closeScreen};

// Virtual-key codes for KeyboardEvent.key names the demo could see.
WPARAM virtualKey(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return static_cast<WPARAM>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<WPARAM>(c);
    if (c == ' ') return 0x20;
    return 0;
  }
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<WPARAM>(0x70 + n - 1);
  }
  static const struct {
    const char* name;
    WPARAM code;
  } named[] = {
      {"Escape", 0x1B},    {"Enter", 0x0D},   {"Backspace", 0x08}, {"Tab", 0x09},
      {"ArrowLeft", 0x25}, {"ArrowUp", 0x26}, {"ArrowRight", 0x27}, {"ArrowDown", 0x28},
  };
  for (const auto& entry : named)
    if (key == entry.name) return entry.code;
  return 0;
}

// The watcher's key a KeyboardEvent.key names, as on the desktop.
bool watchKey(const std::string& key, WatchKey& out) {
  static const struct {
    const char* name;
    WatchKey key;
  } keys[] = {
      {"Escape", WatchKey::Quit},        {" ", WatchKey::Pause},
      {"p", WatchKey::Pause},            {"P", WatchKey::Pause},
      {"ArrowRight", WatchKey::Step},    {".", WatchKey::Step},
      {"[", WatchKey::Slower},           {"]", WatchKey::Faster},
      {"Backspace", WatchKey::NormalSpeed}, {"PageUp", WatchKey::Back},
      {"PageDown", WatchKey::Forward},   {"Home", WatchKey::Home},
      {"F1", WatchKey::Panel},
  };
  for (const auto& entry : keys)
    if (key == entry.name) {
      out = entry.key;
      return true;
    }
  return false;
}

void savePicture() {
  static int saved = 0;
  if (page.rgba.empty()) {
    pageMessage("No frame has been shown yet: no picture to save.");
    return;
  }
  // The buffer as the demo drew it, at its stored size, as the desktop's F12 writes it.
  pageSavePicture(page.rgba.data(), page.shown.width, page.shown.height, ++saved);
}

}  // namespace

void webConfigure(const WebOptions& options) { page.web = options; }

void webRunEnded() {
  if (page.stream.isOpen()) {
    std::string error;
    const bool closed = page.stream.close(error);
    std::FILE* file = std::fopen(digestStream, "rb");
    if (closed && file && !page.streamFailed) {
      uint64_t digest = fnv1aBasis;
      std::vector<uint8_t> chunk(1 << 16);
      for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
        digest = fnv1a(chunk.data(), n, digest);
      pageDigests(digestText(digest).c_str());
    } else if (!page.streamFailed) {
      pageMessage(("The frames' digest cannot be made: " + error).c_str());
    }
    if (file) std::fclose(file);
    std::remove(digestStream);
  }
  const WatchState watch = hostKeysState();
  pageEnded(watch.restartAt, static_cast<double>(watch.seed), watch.restartAsked ? 1 : 0);
}

// The host's options: set once a run by hostConfigure.
void hostSetOptions(const HostOptions& options) { page.options = options; }
const HostOptions& hostOptions() { return page.options; }

// The files of the run: only the deterministic run's stream, which the digest is made of.
bool hostRecordOpen(const HostOptions& options) {
  page.streamFailed = false;
  if (!page.web.digest) return true;
  // The stream of the desktop's --video at its default size, so the digests compare.
  std::string error;
  if (!page.stream.open(digestStream, 640 * options.scale, 480 * options.scale, error)) {
    pageMessage(("The frames' digest cannot be made: " + error).c_str());
    return false;
  }
  return true;
}
void hostRecordDemoTime(double elapsed) { page.demoTime = static_cast<float>(elapsed); }
bool hostRecordFailed() { return page.streamFailed; }
// The page has no record key: it never records a video of its own.
double hostRecordKeySeconds() { return -1.0; }

void hostScreenReset() {
  page.shownFrames = 0;
  page.pace = PaceState();
}

void hostInstallGlideHost() {
  const HostOptions& options = hostOptions();
  // The GL back end on WebGL 2 for renderer=gl; where it cannot be had, the page says why.
  const GlideBackend* backend = nullptr;
  if (options.renderer == "gl") {
    std::string why;
    backend = glideGlBackend(why);
    if (!backend) pageMessage(("The GL renderer cannot start (" + why + "): drawing with the software device.").c_str());
  }
  glideUseBackend(backend);
  GlideSettings settings = glideSettings();
  settings.hardwareType = 0;
  settings.trueColor = options.trueColor;
  settings.scale = options.scale;
  settings.threads = options.threads;
  glideConfigure(settings);
  glideSetHost(&glideHost);
}

// The canvas is the window; it is always there.
bool hostScreenOpenWindow(const char*) { return true; }
void hostScreenCloseWindow() {}
void hostScreenShutdown() {}

bool hostDisplayInit(const HostOptions&) {
  page.refreshHz = pageRefreshRate();
  return true;
}
void hostDisplayShutdown() {}
bool hostDisplayAvailable() { return true; }
void hostDisplayShowWindow() {}
void hostDisplayShowCursor(bool) {}

void hostKeysWaitForEvents() {
  // The page's keys arrive between animation frames; the held frame is shown again
  // when they ask for it.
  pageNextAnimationFrame();
}

// The page takes the speed keys by the characters they type.
std::string hostKeysSpeedKeyNames() { return "[  ]"; }

// A page has no desktop mode to switch: it reports what the headless host does, so
// the demo decides as it does there.
int hostDesktopCaps(int index) {
  switch (index) {
    case HORZRES: return 640;
    case VERTRES: return 480;
    case BITSPIXEL: return 32;
    default: return 0;
  }
}
void hostResetDesktopMode() {}
int hostDesktopModeRequests() { return 0; }
long hostDisplayChangeMode(const DEVMODEA*) { return DISP_CHANGE_SUCCESSFUL; }

void hostDisplayMessageBox(const char* caption, const char* text) {
  pageMessage((std::string(caption) + ": " + text).c_str());
}

void hostPumpEvents() {
  char name[32];
  int repeat = 0;
  while (pageTakeKey(name, sizeof name, &repeat)) {
    const std::string key = name;
    if (key == "F12") {
      if (!repeat) savePicture();
      continue;
    }
    WatchKey watch;
    if (watchKey(key, watch) && hostKeysPress(watch, repeat != 0)) continue;
    if (const WPARAM code = virtualKey(key))
      hostPostEvent({HostEventKind::Key, code, repeat ? 0x40000001 : 1});
    // Plain ASCII characters, as the desktop's text events give them.
    if (key.size() == 1 && key[0] >= 0x20 && static_cast<unsigned char>(key[0]) < 0x80)
      hostPostEvent({HostEventKind::Char, static_cast<WPARAM>(key[0]), 1});
  }
}
