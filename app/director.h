// The frame clock and the scene director with its four fixed sequences.
#pragma once

#include <cstdint>

extern float elapsed;     // demo seconds since start-up
extern float frameDelta;  // seconds of the current frame, at least 0.001
extern float lastTime;    // tick-count seconds the clock has reached
extern int phaseTwoStarted;

void directorStartup();
void directorFrame();
void advanceClock();
// The clock step for a given tick count (milliseconds); advanceClock reads the host's.
void advanceClockTo(uint32_t tickCount);
void phaseOneFrame();
void startPhaseTwo();
void phaseTwoFrame();
