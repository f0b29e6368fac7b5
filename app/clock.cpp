// The frame clock: demo time advanced by the measured tick-count delta.
#include "app/director.h"
#include "platform/host.h"
#include "platform/win32.h"

float elapsed = 0.0f;
float frameDelta = 0.0f;
float lastTime = 0.0f;

void advanceClock() { advanceClockTo(static_cast<uint32_t>(GetTickCount())); }

void advanceClockTo(uint32_t tickCount) {
  const double now = static_cast<double>(tickCount) * 0.001;
  double d = now - static_cast<double>(lastTime);
  // Frames shorter than a tick still count a millisecond; lastTime advances by
  // the clamped delta, so the next real tick step catches up the difference.
  if (d < 0.001) d = 0.001;
  frameDelta = static_cast<float>(d);
  lastTime = static_cast<float>(static_cast<double>(lastTime) + d);
  elapsed = elapsed + frameDelta;
  hostDemoTime(elapsed);
}
