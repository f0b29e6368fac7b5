// Recording for the drawing threads. The stored screen is cut into bands of
// whole rows; each command goes into the bin of every band it touches, in
// submission order, and at a flush each band's bin is drawn by one thread. A
// pixel is so written by one thread only, in the caller's order, and every
// row of a primitive is computed from the primitive alone, so the picture is
// the one the calling thread would draw by itself, at any thread count.
//
// There are two sets of bins. The swap hands the recorded set to the workers
// and returns, and the caller records the next frame into the other set while
// they draw; the next hand-over, or anything that looks at the buffers, first
// waits for the set in flight. Sets are drawn strictly one after the other,
// so every pixel still sees the commands in the caller's order.
//
// The caller only records: a triangle's planes are found by the first
// drawing thread to reach it, once for every band it crosses, and left in
// its slot for the others. A thread that finds the slot being filled works
// them out for itself rather than wait (the one filling it may have lost its
// processor); the planes are the same whoever finds them.
#include "platform/cpus.h"
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/soft/pool.h"
#include "platform/soft/state.h"

namespace softdev {
namespace {

enum CmdKind : uint32_t { kCmdTriangle, kCmdLine, kCmdClear, kCmdLfb };

struct Cmd {
  CmdKind kind;
  uint32_t index;  // into the set's pipelines, clears or frame-buffer writes, by kind
  uint32_t setup;  // a triangle's, into the set's setups
  SnapVertex v[3];
};

enum SetupState : uint32_t { kSetupNone, kSetupFilling, kSetupReady };

// A triangle's set-up, filled while the set is in flight: the caller makes
// the slot before the hand-over, the drawing threads fill it after.
struct SetupSlot {
  std::atomic<uint32_t> state{kSetupNone};
  TriangleSetup setup;
  SetupSlot() = default;
  // Copied only as the caller's vector grows, with no set in flight.
  SetupSlot(const SetupSlot& o) noexcept : state(o.state.load(std::memory_order_relaxed)), setup(o.setup) {}
  SetupSlot& operator=(const SetupSlot&) = delete;
};

struct ClearCmd {
  void* color;  // null: the colour buffer is masked
  uint32_t value;
  uint16_t* depth;  // null: the depth buffer is masked or absent
  uint16_t depthValue;
};

// A frame-buffer write with its pixels copied: runs lfbRuns[run, run + runs).
struct LfbCmd {
  glide::LfbWrite write;  // its pointers unused
  size_t run, runs;
};

// One set of bins. Written by the calling thread while it records; read by
// the drawing threads while it is in flight, when the caller touches it no
// more until it has joined them.
struct BinSet {
  std::vector<Pipeline> pipelines;
  std::vector<SetupSlot> setups;
  std::vector<Cmd> cmds;
  std::vector<ClearCmd> clears;
  std::vector<LfbCmd> lfbs;
  std::vector<LfbRun> lfbRuns;
  std::vector<uint32_t> lfbPixels;
  std::vector<std::vector<uint32_t>> bands;  // command indices, in submission order
  // Emptied, keeping the memory for the frames to come.
  void clear() {
    for (std::vector<uint32_t>& bin : bands) bin.clear();
    cmds.clear();
    setups.clear();
    clears.clear();
    pipelines.clear();
    lfbs.clear();
    lfbRuns.clear();
    lfbPixels.clear();
  }
};

// The calling thread's own record of the recording. bandRows and bandCount
// change only in drawStart, with no set in flight.
struct Bins {
  bool deferred = false;     // recording for the pool rather than drawing at once
  bool memoryFailed = false; // bin memory ran out: one thread until the next shutdown
  int failedThreads = 0;     // a thread count the system refused; not tried again
  int bandRows = 1;
  int bandCount = 0;
  BinSet sets[2];
  BinSet* rec = &sets[0];  // being recorded
  BinSet* fly = &sets[1];  // handed over; drawing while poolLaunched()
  bool refuseMemory = false;
  bool pipelined = true;
};

Bins bins;

constexpr int kMaxThreads = 64;
// Bands per drawing thread: enough that a thread finding its own run light
// takes from the others', few enough that a primitive seldom crosses many.
// A small frame gets fewer, taller bands: every band a triangle crosses
// walks its edges again, and at small sizes that is much of the drawing.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 16;
// Commands held before a flush is forced: about 10 MB of bins, a few frames of
// the busiest scenes.
constexpr size_t kMaxCommands = size_t(1) << 16;

void fillRows(const ClearCmd& c, int rowLo, int rowHi) {
  const size_t from = size_t(rowLo) * size_t(dev.width), to = size_t(rowHi + 1) * size_t(dev.width);
  if (c.color) {
    if (dev.wide)
      fillValue(static_cast<uint32_t*>(c.color) + from, to - from, c.value);
    else
      fillValue(static_cast<uint16_t*>(c.color) + from, to - from, uint16_t(c.value));
  }
  if (c.depth) fillValue(c.depth + from, to - from, c.depthValue);
}

// The planes of triangle command c, found here unless another thread has.
const TriangleSetup& setupOf(BinSet& set, const Cmd& c, TriangleSetup& local) {
  SetupSlot& slot = set.setups[c.setup];
  std::atomic<uint32_t>& state = slot.state;
  uint32_t now = state.load(std::memory_order_acquire);
  if (now == kSetupReady) return slot.setup;
  const Pipeline& pl = set.pipelines[c.index];
  if (now == kSetupNone && state.compare_exchange_strong(now, kSetupFilling, std::memory_order_relaxed)) {
    setUpTriangle(pl, c.v[0], c.v[1], c.v[2], slot.setup);
    state.store(kSetupReady, std::memory_order_release);
    return slot.setup;
  }
  setUpTriangle(pl, c.v[0], c.v[1], c.v[2], local);
  return local;
}

void drawBand(void* context, int band) {
  BinSet& set = *static_cast<BinSet*>(context);
  const int rowLo = band * bins.bandRows, rowHi = std::min(dev.height - 1, rowLo + bins.bandRows - 1);
  for (uint32_t i : set.bands[size_t(band)]) {
    const Cmd& c = set.cmds[i];
    switch (c.kind) {
      case kCmdTriangle: {
        TriangleSetup local;
        drawTriangleSetUp(set.pipelines[c.index], setupOf(set, c, local), c.v[0], c.v[1], c.v[2], rowLo, rowHi);
        break;
      }
      case kCmdLine:
        drawLineSnapped(set.pipelines[c.index], c.v[0], c.v[1], rowLo, rowHi);
        break;
      case kCmdClear:
        fillRows(set.clears[c.index], rowLo, rowHi);
        break;
      case kCmdLfb: {
        const LfbCmd& w = set.lfbs[c.index];
        blendLfb(w.write, set.lfbRuns.data() + w.run, w.runs, set.lfbPixels.data(), rowLo, rowHi);
        break;
      }
    }
  }
}

// The set in flight is drawn; its bins are free for recording again.
void joinFlight() {
  if (!poolLaunched()) return;
  poolJoin();
  bins.fly->clear();
}

// A program that ends without closing its screen (or with a frame still
// drawing as it leaves) lets the drawing threads finish before the buffers
// and bins they read are gone.
void joinAtExit() { joinFlight(); }

// Drawing goes on the calling thread from here on, once said.
void fallBack(const char* why) {
  drawFlush();
  bins.deferred = false;
  std::fprintf(stderr, "quorvane: %s; drawing on the calling thread\n", why);
}

uint32_t pipelineIndex(const Pipeline& pl) {
  std::vector<Pipeline>& pipelines = bins.rec->pipelines;
  if (!pipelines.empty() && std::memcmp(&pipelines.back(), &pl, sizeof pl) == 0) return uint32_t(pipelines.size() - 1);
  pipelines.push_back(pl);
  return uint32_t(pipelines.size() - 1);
}

// Records one command for the bands of rows y0..y1; false when its memory
// could not be had, with nothing of it left in any bin.
bool record(CmdKind kind, uint32_t index, const SnapVertex* v, int count, int y0, int y1) {
  BinSet& set = *bins.rec;
  const uint32_t at = uint32_t(set.cmds.size());
  const size_t setups = set.setups.size();
  const int first = y0 / bins.bandRows, last = y1 / bins.bandRows;
  try {
    if (bins.refuseMemory) throw std::bad_alloc();
    Cmd c;
    c.kind = kind;
    c.index = index;
    c.setup = uint32_t(setups);
    for (int i = 0; i < count; ++i) c.v[i] = v[i];
    if (kind == kCmdTriangle) set.setups.emplace_back();
    set.cmds.push_back(c);
    for (int b = first; b <= last; ++b) set.bands[size_t(b)].push_back(at);
  } catch (const std::bad_alloc&) {
    for (int b = first; b <= last; ++b) {
      std::vector<uint32_t>& bin = set.bands[size_t(b)];
      if (!bin.empty() && bin.back() == at) bin.pop_back();
    }
    if (set.cmds.size() > at) set.cmds.resize(at);
    set.setups.resize(setups);
    bins.memoryFailed = true;
    fallBack("no memory for the drawing threads' bins");
    return false;
  }
  return true;
}

// A caller that never swaps still draws in bounded memory: a full set goes
// to the drawing threads as a swap would hand it.
void makeRoom() {
  if (bins.rec->cmds.size() >= kMaxCommands) drawHandOver();
}

// Stored rows from the 1/16-pixel y bounds, as the triangle walk finds them.
bool rowsOf(int64_t minY, int64_t maxY, int& y0, int& y1) {
  int64_t lo = std::max<int64_t>(0, -floorDiv(-(minY - kSub / 2), kSub));
  int64_t hi = std::min<int64_t>(dev.height - 1, floorDiv(maxY - kSub / 2, kSub));
  if (lo > hi) return false;
  y0 = int(lo);
  y1 = int(hi);
  return true;
}

}  // namespace

void submitTriangle(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b, const SnapVertex& c) {
  if (!bins.deferred) return drawTriangle(pl, a, b, c, 0, dev.height - 1);
  int y0, y1;
  if (!rowsOf(std::min({a.Y, b.Y, c.Y}), std::max({a.Y, b.Y, c.Y}), y0, y1)) return;
  const SnapVertex v[3] = {a, b, c};
  makeRoom();
  uint32_t index;
  try {
    if (bins.refuseMemory) throw std::bad_alloc();
    index = pipelineIndex(pl);
  } catch (const std::bad_alloc&) {
    bins.memoryFailed = true;
    fallBack("no memory for the drawing threads' bins");
    return drawTriangle(pl, a, b, c, 0, dev.height - 1);
  }
  if (!record(kCmdTriangle, index, v, 3, y0, y1)) drawTriangle(pl, a, b, c, 0, dev.height - 1);
}

void submitLine(const Pipeline& pl, const SnapVertex& a, const SnapVertex& b) {
  if (!bins.deferred) return drawLineSnapped(pl, a, b, 0, dev.height - 1);
  // Wide enough for any row the line's pixel centres round to; the walk
  // itself keeps to each band's rows.
  int y0 = int(std::clamp<int64_t>(floorDiv(std::min(a.Y, b.Y), kSub) - 1, 0, dev.height - 1));
  int y1 = int(std::clamp<int64_t>(floorDiv(std::max(a.Y, b.Y), kSub) + 1, 0, dev.height - 1));
  const SnapVertex v[2] = {a, b};
  makeRoom();
  uint32_t index;
  try {
    if (bins.refuseMemory) throw std::bad_alloc();
    index = pipelineIndex(pl);
  } catch (const std::bad_alloc&) {
    bins.memoryFailed = true;
    fallBack("no memory for the drawing threads' bins");
    return drawLineSnapped(pl, a, b, 0, dev.height - 1);
  }
  if (!record(kCmdLine, index, v, 2, y0, y1)) drawLineSnapped(pl, a, b, 0, dev.height - 1);
}

void submitClear(void* color, uint32_t value, uint16_t* depth, uint16_t depthValue) {
  const ClearCmd clear{color, value, depth, depthValue};
  if (!color && !depth) return;
  if (bins.deferred) {
    makeRoom();
    try {
      if (bins.refuseMemory) throw std::bad_alloc();
      bins.rec->clears.push_back(clear);
    } catch (const std::bad_alloc&) {
      bins.memoryFailed = true;
      fallBack("no memory for the drawing threads' bins");
    }
  }
  if (!bins.deferred || !record(kCmdClear, uint32_t(bins.rec->clears.size() - 1), nullptr, 0, 0, dev.height - 1))
    fillRows(clear, 0, dev.height - 1);
}

void submitLfb(const glide::LfbWrite& wr) {
  if (wr.count <= 0) return;
  // The stored rows the write reaches, for its bands.
  int yMin = wr.spans[0].y, yMax = yMin;
  for (int i = 1; i < wr.count; ++i) {
    yMin = std::min(yMin, wr.spans[i].y);
    yMax = std::max(yMax, wr.spans[i].y);
  }
  const int first = yMin * wr.scale, last = yMax * wr.scale + wr.scale - 1;
  const int lo = std::max(0, wr.flip ? dev.height - 1 - last : first);
  const int hi = std::min(dev.height - 1, wr.flip ? dev.height - 1 - first : last);
  if (bins.deferred && lo <= hi) {
    makeRoom();
    BinSet& set = *bins.rec;
    const size_t runs = set.lfbRuns.size(), pixels = set.lfbPixels.size(), lfbs = set.lfbs.size();
    try {
      if (bins.refuseMemory) throw std::bad_alloc();
      for (int i = 0; i < wr.count; ++i) {
        const glide::LfbSpan& sp = wr.spans[i];
        const uint32_t* src = wr.pixels + size_t(sp.y) * size_t(wr.stride);
        set.lfbRuns.push_back({sp.y, sp.x0, sp.x1, set.lfbPixels.size()});
        set.lfbPixels.insert(set.lfbPixels.end(), src + sp.x0, src + sp.x1);
      }
      LfbCmd cmd{wr, runs, size_t(wr.count)};
      cmd.write.pixels = nullptr;
      cmd.write.spans = nullptr;
      set.lfbs.push_back(cmd);
    } catch (const std::bad_alloc&) {
      set.lfbRuns.resize(runs);
      set.lfbPixels.resize(pixels);
      set.lfbs.resize(lfbs);
      bins.memoryFailed = true;
      fallBack("no memory for the drawing threads' bins");
    }
    if (bins.deferred && record(kCmdLfb, uint32_t(lfbs), nullptr, 0, lo, hi)) return;
  }
  // At once, straight from the caller's image.
  std::vector<LfbRun> runs;
  runs.reserve(size_t(wr.count));
  for (int i = 0; i < wr.count; ++i) {
    const glide::LfbSpan& sp = wr.spans[i];
    runs.push_back({sp.y, sp.x0, sp.x1, size_t(sp.y) * size_t(wr.stride) + size_t(sp.x0)});
  }
  blendLfb(wr, runs.data(), runs.size(), wr.pixels, 0, dev.height - 1);
}

bool drawHandOver() {
  if (!bins.pipelined) {
    drawFlush();
    return false;
  }
  joinFlight();
  if (bins.rec->cmds.empty()) return false;
  std::swap(bins.rec, bins.fly);
  poolLaunch(bins.bandCount, drawBand, bins.fly);
  if (poolLaunched()) return true;
  bins.fly->clear();  // no workers: drawn already
  return false;
}

void drawFlush() {
  joinFlight();
  if (bins.rec->cmds.empty()) return;
  poolRun(bins.bandCount, drawBand, bins.rec);
  bins.rec->clear();
}

void drawStart() {
  drawFlush();
  int want = dev.settings.threads > 0 ? dev.settings.threads : cpus::cpusUsable();
  want = std::clamp(want, 1, kMaxThreads);
  if (bins.memoryFailed || want == bins.failedThreads) want = 1;
  if (!poolStart(want)) {
    bins.failedThreads = want;
    std::fprintf(stderr, "quorvane: cannot start %d drawing threads; drawing on the calling thread\n", want);
  }
  const int threads = poolThreads();
  bins.deferred = threads > 1;
  if (!bins.deferred) return;
  bins.bandRows = std::max(kMinBandRows, (dev.height + threads * kBandsPerThread - 1) / (threads * kBandsPerThread));
  bins.bandCount = (dev.height + bins.bandRows - 1) / bins.bandRows;
  // Registered after the buffers and bins were made, so it runs before they go.
  static const bool joinsAtExit = std::atexit(joinAtExit) == 0;
  (void)joinsAtExit;
  try {
    if (bins.refuseMemory) throw std::bad_alloc();
    for (BinSet& set : bins.sets) set.bands.resize(size_t(bins.bandCount));
  } catch (const std::bad_alloc&) {
    bins.memoryFailed = true;
    fallBack("no memory for the drawing threads' bins");
  }
}

void drawStop() {
  drawFlush();
  poolStop();
  bins.deferred = false;
  bins.memoryFailed = false;
  bins.failedThreads = 0;
}

bool drawPipelined() { return bins.pipelined; }
void drawSetPipelined(bool on) { bins.pipelined = on; }

void binsRefuseMemoryForTest(bool refuse) { bins.refuseMemory = refuse; }

}  // namespace softdev
