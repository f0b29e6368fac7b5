// The frame clock and the scene director with its four fixed sequences.
#pragma once

#include <cstdint>

#include "app/clock.h"

extern int phaseTwoStarted;

void directorStartup();
void directorFrame();
void advanceClock();
// The clock step for a given tick count (milliseconds); advanceClock reads the host's.
void advanceClockTo(uint32_t tickCount);
void phaseOneFrame();
void startPhaseTwo();
void phaseTwoFrame();
