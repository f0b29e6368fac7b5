// The tick count. The real clock counts from the host's start, not the
// machine's, so the demo's single-precision lastTime keeps millisecond
// resolution. The headless clock is virtual: only buffer swaps move it, by
// the retraces of an emulated 60 Hz display, so a run is the same on any
// machine.
//
// The watcher can pause the real clock and change its speed: the tick count
// is then the real time integrated at the speed in force, with the paused
// stretches taken out. The virtual clock needs neither: while paused no
// swap is made, so no retrace is counted, and its retraces are the demo's
// time whatever their real length.
#include <chrono>
#include <cmath>

#include "platform/host/core/clock.h"
#include "platform/win32.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Written by the hostClock* calls below.
struct HostClock {
  bool virtualClock = false;
  uint64_t retraces = 0;
  SteadyClock::time_point start = SteadyClock::now();
  double speed = 1.0;
  bool paused = false;
  double baseMs = 0.0;        // real-clock tick count at segmentStart (exact while paused)
  double segmentStart = 0.0;  // real seconds at which the current speed took over
  bool seeking = false;          // counting retraces for the seek, whatever the run's clock
  bool virtualAfterSeek = false;
};
HostClock hostClock;

// Tests substitute a time source so the real clock's arithmetic runs without waiting.
double (*realSource)() = nullptr;

double realSeconds() {
  if (realSource) return realSource();
  return std::chrono::duration<double>(SteadyClock::now() - hostClock.start).count();
}

double realTickMs() {
  if (hostClock.paused) return hostClock.baseMs;
  return hostClock.baseMs + (realSeconds() - hostClock.segmentStart) * 1000.0 * hostClock.speed;
}

}  // namespace

void hostClockReset(bool virtualClock) {
  hostClock = HostClock();
  hostClock.virtualClock = virtualClock;
  hostClock.segmentStart = realSeconds();
}

bool hostClockIsVirtual() { return hostClock.virtualClock; }

void hostClockAdvance(int retraces) {
  if (retraces > 0) hostClock.retraces += static_cast<uint64_t>(retraces);
}

double hostClockSpeed() { return hostClock.speed; }

bool hostClockPaused() { return hostClock.paused; }

void hostClockSetSpeed(double speed) {
  if (!(speed > 0.0)) return;
  if (!hostClock.paused) {
    hostClock.baseMs = realTickMs();
    hostClock.segmentStart = realSeconds();
  }
  hostClock.speed = speed;
}

void hostClockSetPaused(bool paused) {
  if (paused == hostClock.paused) return;
  if (paused) {
    hostClock.baseMs = realTickMs();
  } else {
    hostClock.segmentStart = realSeconds();
  }
  hostClock.paused = paused;
}

void hostClockStep(int retraces) {
  // The virtual clock is moved by the swap the step lets through.
  if (!hostClock.paused || hostClock.virtualClock || retraces <= 0) return;
  hostClock.baseMs += retraces * 1000.0 / 60.0;
}

void hostClockSeekBegin() {
  hostClock.seeking = true;
  hostClock.virtualAfterSeek = hostClock.virtualClock;
  hostClock.virtualClock = true;
  hostClock.retraces = 0;
}

void hostClockSeekEnd() {
  if (!hostClock.seeking) return;
  hostClock.seeking = false;
  if (hostClock.virtualAfterSeek) return;
  hostClock.baseMs = static_cast<double>((hostClock.retraces * 1000 + 30) / 60);
  hostClock.segmentStart = realSeconds();
  hostClock.virtualClock = false;
}

void hostClockSetRealSource(double (*seconds)()) { realSource = seconds; }

double hostClockRealSeconds() { return realSeconds(); }

DWORD GetTickCount() {
  if (hostClock.virtualClock) {
    // Rounded from the retrace count rather than summed in 16.667 ms steps,
    // so the virtual time never drifts from 60 Hz.
    const uint64_t ms = (hostClock.retraces * 1000 + 30) / 60;
    return static_cast<DWORD>(ms);
  }
  return static_cast<DWORD>(static_cast<uint64_t>(std::floor(realTickMs())));
}
