// What the demo asks of the host beyond the Win32 surface: the demo time the
// run starts at (--start) and a look at the demo clock, so that --seconds can
// end a run.
#pragma once

// Seconds of demo time at start-up (0 unless --start was given).
float hostStartSeconds();
// Called once per frame with the demo clock; the host ends the run (as if
// Escape had been pressed) once it has passed --seconds.
void hostDemoTime(float elapsed);
