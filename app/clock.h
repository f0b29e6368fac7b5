// The demo clock: what every moving part reads. Written only by the frame
// clock's step at the start of each frame (and by the host's start time).
#pragma once

extern float elapsed;     // demo seconds since start-up
extern float frameDelta;  // seconds of the current frame, at least 0.001
extern float lastTime;    // tick-count seconds the clock has reached
