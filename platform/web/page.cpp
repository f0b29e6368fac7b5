// The browser host: the Glide device's frames on a page's canvas, paced by the
// page's animation frames to the emulated 60 Hz retrace, the watcher's keys
// from the page, and the deterministic run whose digest the page reports.
// The demo's loop runs unchanged, on a thread of its own in the threaded
// program and on the page's main thread in the other (see the page's side below).
#include <emscripten.h>
#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl/backend.h"
#include "platform/gl/shown.h"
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
#include "platform/look/look.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/overlay.h"
#include "platform/host/present/renderer.h"
#include "platform/host/run/run.h"

// The page has no command line to parse; the panel's version is the program's.
const char* hostVersion() { return "quorvane " QUORVANE_VERSION; }
#include "platform/web/page.h"

// The page's side (page.js): its canvas, its key queue, its read-outs. In the
// threaded program the demo runs on a thread of its own, so the page's main
// thread only draws and answers: each call below runs there, the demo's thread
// waiting for it, and where the demo waits for the page (an animation frame,
// the tab shown again) it sleeps until the page wakes it. The one-thread
// program runs the demo on the page's own thread and gives the page its event
// loop back where it waits (asyncify).
#if defined(__EMSCRIPTEN_PTHREADS__)
#define PAGE_CALL MAIN_THREAD_EM_ASM
#define PAGE_CALL_INT MAIN_THREAD_EM_ASM_INT
#define PAGE_CALL_DOUBLE MAIN_THREAD_EM_ASM_DOUBLE
#else
#define PAGE_CALL EM_ASM
#define PAGE_CALL_INT EM_ASM_INT
#define PAGE_CALL_DOUBLE EM_ASM_DOUBLE
#endif

namespace {

enum PageEvent { AnimationFrame = 0, Shown = 1, Turn = 2 };

#if defined(__EMSCRIPTEN_PTHREADS__)
// Sleeps until the page's event of that kind; the main thread never waits for this one.
void pageWaitFor(PageEvent event) {
  alignas(4) int32_t done = 0;
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        Module.page.when($1, () => {
          Atomics.store(HEAP32, $0 >> 2, 1);
          Atomics.notify(HEAP32, $0 >> 2);
        });
      },
      &done, static_cast<int>(event));
  while (__atomic_load_n(&done, __ATOMIC_ACQUIRE) == 0)
    emscripten_futex_wait(&done, 0, INFINITY);
}
#else
EM_ASYNC_JS(void, pageWaitForJs, (int event), {
  await new Promise(resolve => Module.page.when(event, resolve));
});
void pageWaitFor(PageEvent event) { pageWaitForJs(static_cast<int>(event)); }
#endif

void pageNextAnimationFrame() { pageWaitFor(AnimationFrame); }

// A turn of the page's event loop, so its timers, keys and driver are answered
// between frames. The demo's own thread need not give the page anything.
void pageYield() {
#if !defined(__EMSCRIPTEN_PTHREADS__)
  pageWaitFor(Turn);
#endif
}

double pageRefreshRate() { return PAGE_CALL_DOUBLE({ return Module.page.refreshRate(); }); }

// The frames for the screen go through three slots, so that the demo writes
// one while the page reads another and the third holds the newest whole frame:
// the page takes it at its next animation frame (no display shows more), and
// the demo never waits for the page to draw. The header is what the page reads.
struct ScreenHeader {
  int32_t width, height, x, y, w, h, prescale, linear;                  // the picture, its plan
  int32_t panelWidth, panelHeight, panelX, panelY, panelW, panelH;      // no panel: width 0
  int32_t frames, paused;
  float demoTime, pictureTime;
  const uint8_t* picture;
  const uint8_t* panel;
  char status[256];
};
static_assert(sizeof(void*) == 4 && offsetof(ScreenHeader, picture) == 18 * 4 &&
              offsetof(ScreenHeader, status) == 20 * 4, "the page reads the header by these offsets");

struct ScreenSlot {
  ScreenHeader header{};
  std::vector<uint8_t> picture, panel;
};
ScreenSlot screenSlots[3];
int screenWriting = 0;                  // the demo's
std::atomic<int> screenMiddle{1};      // the newest whole frame's slot, with 4 while untaken
int screenReading = 2;                  // the page's

// What the page tells the demo without being asked: the canvas's size, the
// tab hidden, keys waiting (page.js).
std::atomic<int> outputWidthNow{0}, outputHeightNow{0};
std::atomic<int> hiddenNow{-1};
std::atomic<int> keysWaiting{1};

}  // namespace

extern "C" {
// The newest frame for the screen, or null when the page has it already; on the page's thread.
EMSCRIPTEN_KEEPALIVE const ScreenHeader* qvTakeScreen() {
  if (!(screenMiddle.load(std::memory_order_acquire) & 4)) return nullptr;
  screenReading = screenMiddle.exchange(screenReading, std::memory_order_acq_rel) & 3;
  return &screenSlots[screenReading].header;
}
EMSCRIPTEN_KEEPALIVE void qvSetOutputSize(int width, int height) {
  outputWidthNow.store(width);
  outputHeightNow.store(height);
}
EMSCRIPTEN_KEEPALIVE void qvSetHidden(int hidden) { hiddenNow.store(hidden); }
EMSCRIPTEN_KEEPALIVE void qvKeyPushed() { keysWaiting.fetch_add(1); }
}

namespace {

// The page's reading of the slots, in its own scope (the program's memory views).
void pageInstallScreen() {
  PAGE_CALL({
    // (Commas only inside parentheses: the code is a macro's argument.)
    Module.page.takeScreen = () => {
      const at = _qvTakeScreen();
      if (!at) return null;
      const i = at >> 2;
      const w = HEAP32;
      const f = HEAPF32;
      const frame = ({
        width: w[i], height: w[i + 1], x: w[i + 2], y: w[i + 3], w: w[i + 4], h: w[i + 5],
        prescale: w[i + 6], linear: !!w[i + 7],
        state: {frames: w[i + 14], demoTime: f[i + 16], pictureTime: f[i + 17], paused: !!w[i + 15],
                seeking: false, progress: 1, memory: HEAPU8.length},
        status: UTF8ToString(at + 80)
      });
      // Copies: the canvas takes no view of the program's (maybe shared) memory.
      const picture = w[i + 18];
      frame.pixels = new Uint8ClampedArray(HEAPU8.subarray(picture, picture + frame.width * frame.height * 4));
      if (w[i + 8] > 0) {
        const panel = w[i + 19];
        frame.panel = ({width: w[i + 8], height: w[i + 9], x: w[i + 10], y: w[i + 11], w: w[i + 12], h: w[i + 13],
                        pixels: new Uint8ClampedArray(HEAPU8.subarray(panel, panel + w[i + 8] * w[i + 9] * 4))});
      }
      return frame;
    };
    Module.page.programReady();
  });
}

bool pageHidden() {
  int hidden = hiddenNow.load();
  if (hidden < 0) {
    hidden = PAGE_CALL_INT({ return document.hidden ? 1 : 0; });
    int unset = -1;
    hiddenNow.compare_exchange_strong(unset, hidden);
  }
  return hidden > 0;
}

void pageOutputSize(int* width, int* height) {
  *width = outputWidthNow.load();
  *height = outputHeightNow.load();
  if (*width > 0 && *height > 0) return;
  PAGE_CALL(
      {
        const size = Module.page.outputSize();
        HEAP32[$0 >> 2] = size[0];
        HEAP32[$1 >> 2] = size[1];
      },
      width, height);
}
// The next key press as its KeyboardEvent.key text and whether it repeats; false when none.
bool pageTakeKey(char* key, int capacity, int* repeat) {
  if (keysWaiting.load() <= 0) return false;
  const bool got = PAGE_CALL_INT(
                       {
                         const press = Module.page.takeKey();
                         if (!press) return 0;
                         stringToUTF8(press.key, $0, $1);
                         HEAP32[$2 >> 2] = press.repeat ? 1 : 0;
                         return 1;
                       },
                       key, capacity, repeat) != 0;
  if (got)
    keysWaiting.fetch_sub(1);
  else
    keysWaiting.store(0);
  return got;
}
void pageSavePicture(const uint8_t* rgba, int width, int height, int number) {
  PAGE_CALL(
      {
        const pixels = new Uint8ClampedArray(HEAPU8.subarray($0, $0 + $1 * $2 * 4));
        Module.page.savePicture(pixels, $1, $2, $3);
      },
      rgba, width, height, number);
}
// The read-outs; the state is the page's controls' and the tests'.
void pageStatus(const char* text, int frames, double demoTime, double pictureTime, bool paused,
                bool seeking, double progress) {
  PAGE_CALL(
      {
        Module.page.status(UTF8ToString($0), {
          frames: $1, demoTime: $2, pictureTime: $3, paused: !!$4, seeking: !!$5, progress: $6,
          memory: HEAPU8.length
        });
      },
      text, frames, demoTime, pictureTime, paused ? 1 : 0, seeking ? 1 : 0, progress);
}
void pageMessage(const char* text) {
  PAGE_CALL({ Module.page.message(UTF8ToString($0)); }, text);
}
void pageDigests(const char* text) {
  PAGE_CALL({ Module.page.digests(UTF8ToString($0)); }, text);
}
void pageEnded(double restartAt, double seed, bool restart) {
  PAGE_CALL({ Module.page.ended($2 ? {start: $0, seed: $1} : null); }, restartAt, seed,
            restart ? 1 : 0);
}

}  // namespace

void webPageMessage(const char* text) { pageMessage(text); }

namespace {

// The deterministic run's stream is hashed as it is made: nothing of it is kept,
// so a run of any length holds its memory. The writer gives the stream's header
// (into a file of the page's memory file system, which it then keeps open) and
// each frame's bytes; the frames are never written.
constexpr const char* digestHeaderFile = "/digest-header.y4m";

// Written by the Glide host callbacks and the calls below.
struct Page {
  HostOptions options;
  WebOptions web;
  PaceState pace;
  bool open = false;
  long shownFrames = 0;
  RgbImage shown;              // the last shown buffer, top row first
  std::vector<uint8_t> rgba;   // the last frame handed to the screen, for the canvas (and F12)
  int openWidth = 0, openHeight = 0;  // the demo's opened screen
  // The look (look=...): the picture as it shows it before enlargement, and
  // what the canvas gets of it; the digests and F12 keep the frame as drawn.
  RgbImage looked;
  std::vector<uint8_t> lookRgba;
  std::vector<uint8_t> crt;    // the crt look composed at the canvas's size
  bool saidCrtNoRoom = false;
  Y4mWriter stream;            // the deterministic run's frames
  uint64_t digest = fnv1aBasis;  // of the stream so far
  std::vector<uint8_t> frameBytes;
  bool streamFailed = false;
  double refreshHz = 60.0;
  // Read-outs: frames shown in the last second of real time.
  double readoutSince = -1.0;
  long readoutFrames = 0;
  double fps = 0.0;
  float demoTime = 0.0f;
  float pictureTime = 0.0f;  // the demo time the shown picture was drawn at: the one before
  double seekShownAt = -1.0;
  char statusText[256] = "";   // the read-outs the next frame for the screen carries
  bool statusPaused = false;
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
// The picture (RGBA) and its plan into the slot the demo writes.
void screenPicture(const std::vector<uint8_t>& rgba, int width, int height, int x, int y, int w,
                   int h, int prescale, bool linear) {
  ScreenSlot& slot = screenSlots[screenWriting];
  slot.picture.resize(static_cast<size_t>(width) * height * 4);
  std::memcpy(slot.picture.data(), rgba.data(), slot.picture.size());
  slot.header.picture = slot.picture.data();
  slot.header.width = width;
  slot.header.height = height;
  slot.header.x = x;
  slot.header.y = y;
  slot.header.w = w;
  slot.header.h = h;
  slot.header.prescale = prescale;
  slot.header.linear = linear ? 1 : 0;
}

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
  screenPicture(page.lookRgba, plan.w, plan.h, plan.x, plan.y, plan.w, plan.h, 1, false);
  return true;
}

// The shown picture for the canvas as it now is: the 4:3 picture by the
// desktop's plan, the key panel over it, the read-outs; handed to the page.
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
    screenPicture(look ? page.lookRgba : page.rgba, page.shown.width, page.shown.height, plan.x,
                  plan.y, plan.w, plan.h, plan.prescale, plan.linear);
  }
  ScreenSlot& slot = screenSlots[screenWriting];
  ScreenHeader& header = slot.header;
  OverlayImage panel;
  header.panelWidth = 0;
  if (hostOverlayImage(outputWidth, outputHeight, panel)) {
    slot.panel.resize(static_cast<size_t>(panel.width) * panel.height * 4);
    const uint8_t* s = panel.pixels.data();
    std::memcpy(slot.panel.data(), s, slot.panel.size());
    header.panelWidth = panel.width;
    header.panelHeight = panel.height;
    header.panelX = panel.x;
    header.panelY = panel.y;
    header.panelW = panel.w;
    header.panelH = panel.h;
    header.panel = slot.panel.data();
  }
  header.frames = static_cast<int32_t>(page.shownFrames);
  header.paused = page.statusPaused ? 1 : 0;
  header.demoTime = page.demoTime;
  header.pictureTime = page.pictureTime;
  std::snprintf(header.status, sizeof header.status, "%s", page.statusText);
  screenWriting = screenMiddle.exchange(screenWriting | 4, std::memory_order_acq_rel) & 3;
}

void readoutText() {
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
  std::snprintf(page.statusText, sizeof page.statusText, "%s", text);
  page.statusPaused = watch.paused;
}

// The read-outs of a shown frame: frames per second over the last second of real time.
void readouts() {
  const double now = hostClockRealSeconds();
  ++page.readoutFrames;
  if (page.readoutSince < 0.0) page.readoutSince = now;
  if (now - page.readoutSince >= 1.0) {
    page.fps = page.readoutFrames / (now - page.readoutSince);
    page.readoutFrames = 0;
    page.readoutSince = now;
  }
  readoutText();
}

// The seek's progress on the page a few times a second; the one-thread program
// gives the page its turn then, so a long seek never freezes it.
void seekProgress() {
  const double now = hostClockRealSeconds();
  if (now - page.seekShownAt < 0.1) return;
  page.seekShownAt = now;
  const HostOptions& options = hostOptions();
  // The seek runs the demo from 0 on the retrace count: its tick count is how far it is.
  const double at = GetTickCount() / 1000.0;
  const double progress = options.start > 0.0 ? std::min(1.0, at / options.start) : 1.0;
  char text[128];
  std::snprintf(text, sizeof text, "Going to %.2f s: %.0f %%", options.start, progress * 100.0);
  pageStatus(text, 0, at, at, false, true, progress);
  pageYield();
}

// A hidden tab stops the demo's clock, as a pause does, until it is shown again:
// the demo goes on from where it was, not from where the time has run to.
void holdWhileHidden() {
  if (!pageHidden()) return;
  const bool paused = hostClockPaused();
  hostClockSetPaused(true);
  pageStatus("Paused while the page is hidden", static_cast<int>(page.shownFrames),
             page.demoTime, page.pictureTime, true, false, 1.0);
  while (pageHidden()) pageWaitFor(Shown);
  if (!paused) hostClockSetPaused(false);
  // The frames go on from the next retrace, not from those missed.
  page.pace = PaceState();
}

bool openScreen(void*, int width, int height, int) {
  page.open = true;
  page.openWidth = width;
  page.openHeight = height;
  return true;
}

void presentFrame(void*, const GlideFrame& frame, int interval) {
  // The seek's swaps (to start) count retraces and show nothing, as on the desktop.
  if (hostSeekSwap(interval)) {
    seekProgress();
    return;
  }
  const HostOptions& options = hostOptions();
  // After the frames asked for, a swap still made on the way out is not shown.
  if (options.frames > 0 && page.shownFrames >= options.frames) return;
  const long number = ++page.shownFrames;

  const PaceStep step = paceRunSwap(page.pace, interval, page.refreshHz);
  // Made as fast as it can be, a frame the page has had no animation frame to
  // take the last one since is not handed over: no display would show it. The
  // last frame of a run always is, so the page ends on it.
  const bool atOnce = hostClockIsVirtual() || options.unthrottled;
  const bool last = (options.frames > 0 && number >= options.frames) ||
                    (options.seconds > 0.0 && page.demoTime >= options.seconds);
  const bool forScreen = !atOnce || last || !(screenMiddle.load(std::memory_order_acquire) & 4);
  const bool streaming = page.stream.isOpen() && !page.streamFailed;
  // The GL back end leaves the shown buffer on the card: its pixels are read back
  // only for a frame that is shown or streamed, not for one the page passes over.
  const GlideFrame drawn = frame.pixels || !(forScreen || streaming) ? frame : glideBuffer(GR_BUFFER_FRONTBUFFER);
  if (forScreen || streaming) expandFrame(drawn, page.shown);
  if (streaming) {
    page.stream.convert(page.shown, page.frameBytes);
    for (int i = 0; i < step.held; ++i)
      page.digest = fnv1a(page.frameBytes.data(), page.frameBytes.size(), page.digest);
  }
  if (forScreen) {
    toRgba(page.shown, page.rgba);
    if (hostLookActive()) {
      // The look belongs to what the page shows: the stream above and F12 keep the frame.
      hostLookPicture(drawn, page.looked);
      if (options.look != "crt") toRgba(page.looked, page.lookRgba);
    }
  }

  readouts();
  if (atOnce) {
    // Handed over at once; the page still gets its turn, so it stays alive and shows progress.
    if (forScreen) drawPicture();
    pageYield();
  } else {
    // A canvas shows what was drawn when the page next paints: the frame is handed
    // over in the first animation frame at or after its time, which is the refresh
    // nearest its retrace (paceNext hands it over half a refresh early).
    // A hidden tab has no animation frames: the page wakes the wait when it hides.
    while (hostClockRealSeconds() < step.presentAt && !pageHidden()) pageNextAnimationFrame();
    drawPicture();
    paceShown(page.pace, hostClockRealSeconds());
    // The demo's next frame is made in a task of its own, not in this animation
    // frame's callback: where making a frame takes longer than a refresh, the
    // page would otherwise go from one animation frame to the next and never
    // run its other tasks (timers, the network, a driver's commands), and the
    // browser takes it for hung.
    pageYield();
  }

  // While the watcher pauses, the demo is held inside its swap, and the page
  // keeps answering its keys; the read-outs say it is paused.
  hostKeysShown(frame);
  bool held = false;
  while (hostKeysHolding()) {
    if (!held) {
      held = true;
      readoutText();
      drawPicture();
    }
    hostKeysWaitTurn();
    hostPumpEvents();
    if (hostKeysTakeRedraw()) drawPicture();
  }
  hostKeysReleased(interval);
  if (options.frames > 0 && number >= options.frames) hostRequestEscape();
  if (!hostClockIsVirtual()) holdWhileHidden();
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

void webConfigure(const WebOptions& options) {
  page.web = options;
  pageInstallScreen();
}

void webRunEnded() {
  if (page.stream.isOpen()) {
    std::string error;
    if (page.stream.close(error) && !page.streamFailed)
      pageDigests(digestText(page.digest).c_str());
    else if (!page.streamFailed)
      pageMessage(("The frames' digest cannot be made: " + error).c_str());
    std::remove(digestHeaderFile);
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
  if (!page.stream.open(digestHeaderFile, 640 * options.scale, 480 * options.scale, error)) {
    pageMessage(("The frames' digest cannot be made: " + error).c_str());
    return false;
  }
  page.digest = fnv1aBasis;
  std::vector<char> header(256);
  std::FILE* file = std::fopen(digestHeaderFile, "rb");
  const size_t size = file ? std::fread(header.data(), 1, header.size(), file) : 0;
  if (file) std::fclose(file);
  if (size == 0) {
    pageMessage("The frames' digest cannot be made: the stream's header cannot be read back.");
    return false;
  }
  page.digest = fnv1a(header.data(), size);
  return true;
}

void hostRecordDemoTime(double elapsed) {
  // Each swap shows the picture drawn the frame before: a start at that frame's
  // time shows this picture first.
  page.pictureTime = page.demoTime;
  page.demoTime = static_cast<float>(elapsed);
}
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
  if (backend) glDeviceDeferReadBack(true);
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
