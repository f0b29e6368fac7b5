// The host's clocks: the emulated 60 Hz retrace count, the real clock and
// the watcher's speed and pause over them. Written by the run, the pacing and
// the watcher's keys; read by everyone.
#pragma once

// Clock (clock.cpp).
void hostClockReset(bool virtualClock);
bool hostClockIsVirtual();
// Counts retraces of the emulated 60 Hz display on the virtual clock.
void hostClockAdvance(int retraces);
// Real seconds since the host started.
double hostClockRealSeconds();
// Playback speed (1 normal; 1/8 to 8): the emulated retrace and the demo's
// tick count run this much faster. Pacing divides the retrace period by it.
double hostClockSpeed();
// True while the watcher has paused the demo: its tick count stands still.
bool hostClockPaused();
// While seeking: the retrace count, whichever clock the run has.
void hostClockSeekBegin();
// Ends it: a run on the real clock goes on from the tick count the seek reached.
void hostClockSeekEnd();

// The watcher's side of the clock: pause, speed and the frame step (input/keys.cpp).
void hostClockSetPaused(bool paused);
void hostClockSetSpeed(double speed);
// While paused, moves the real clock on by whole retraces (a frame step).
void hostClockStep(int retraces);
// Tests: the real clock's time source in seconds; null restores the system's.
void hostClockSetRealSource(double (*seconds)());
