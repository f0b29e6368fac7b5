// The tick count. The real clock counts from the host's start, not the
// machine's, so the demo's single-precision lastTime keeps millisecond
// resolution. The headless clock is virtual: only buffer swaps move it, by
// the retraces of an emulated 60 Hz display, so a run is the same on any
// machine.
#include <chrono>
#include <cmath>

#include "platform/host_internal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Written by hostClockReset and hostClockAdvance.
struct HostClock {
  bool virtualClock = false;
  uint64_t retraces = 0;
  SteadyClock::time_point start = SteadyClock::now();
};
HostClock hostClock;

}  // namespace

void hostClockReset(bool virtualClock) {
  hostClock = HostClock();
  hostClock.virtualClock = virtualClock;
}

bool hostClockIsVirtual() { return hostClock.virtualClock; }

void hostClockAdvance(int retraces) {
  if (retraces > 0) hostClock.retraces += static_cast<uint64_t>(retraces);
}

double hostClockSpeed() { return 1.0; }

bool hostClockPaused() { return false; }

double hostClockRealSeconds() {
  return std::chrono::duration<double>(SteadyClock::now() - hostClock.start).count();
}

DWORD GetTickCount() {
  if (hostClock.virtualClock) {
    // Rounded from the retrace count rather than summed in 16.667 ms steps,
    // so the virtual time never drifts from 60 Hz.
    const uint64_t ms = (hostClock.retraces * 1000 + 30) / 60;
    return static_cast<DWORD>(ms);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                        hostClock.start);
  return static_cast<DWORD>(static_cast<uint64_t>(ms.count()));
}
