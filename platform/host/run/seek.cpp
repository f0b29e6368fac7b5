// The seek to --start: the demo starts at 0 and its own frames run forward
// with the device quiet (no pixel drawn) on the 60 Hz retrace count, one
// retrace a frame in phase one and two in phase two as its swaps ask, until
// its clock reaches the start time. So it arrives with the state a run from 0
// has there: every random draw, fade, screen change and texture load on the
// way has happened. The first frame shown is the first picture the demo
// draws at the start time or later. --seek clock instead starts the demo's
// clock at the start time, as a fresh start there.
#include <algorithm>

#include "platform/glide/device.h"
#include "platform/host.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"

namespace {

enum class SeekPhase { Off, Running, Landing };

// Written by hostSeekBegin, hostSeekDemoTime and hostSeekSwap.
struct Seek {
  SeekPhase phase = SeekPhase::Off;
  double target = 0.0;
  long swaps = 0;               // quiet swaps so far
  double reached = 0.0;         // the demo clock of the last frame the seek ran
};
Seek seek;

}  // namespace

void hostSeekBegin(const HostOptions& options) {
  seek = Seek{};
  glideSetQuiet(false);
  if (options.seekClock || !(options.start > 0.0)) return;
  seek.phase = SeekPhase::Running;
  seek.target = options.start;
  glideSetQuiet(true);
  hostClockSeekBegin();
}

bool hostSeeking() { return seek.phase != SeekPhase::Off; }

long hostSeekSwaps() { return seek.swaps; }

double hostSeekTarget() { return seek.target; }

double hostSeekDone() {
  if (seek.phase == SeekPhase::Off) return 1.0;
  return seek.target > 0.0 ? std::clamp(seek.reached / seek.target, 0.0, 1.0) : 1.0;
}

bool hostSeekDemoTime(float elapsed) {
  if (seek.phase != SeekPhase::Running) return false;
  seek.reached = elapsed;
  if (static_cast<double>(elapsed) < seek.target) return true;
  // The frame whose time this is draws for real; its own swap, which comes
  // first, still shows a picture that was never drawn.
  seek.phase = SeekPhase::Landing;
  return false;
}

bool hostSeekSwap(int interval) {
  if (seek.phase == SeekPhase::Off) return false;
  hostClockAdvance(interval > 0 ? interval : 1);
  ++seek.swaps;
  if (seek.phase == SeekPhase::Landing) {
    seek.phase = SeekPhase::Off;
    glideSetQuiet(false);
    hostClockSeekEnd();
  }
  return true;
}

float hostStartSeconds() {
  const HostOptions& options = hostOptions();
  return static_cast<float>(options.seekClock ? options.start : 0.0);
}
