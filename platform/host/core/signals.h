#pragma once

// Signals (signals.cpp): SIGINT and SIGTERM noted for the run; SIGPIPE ignored.
void hostInstallSignalHandlers();
// True once for each SIGINT or SIGTERM received.
bool hostTakeSignal();
// 128 + the number of the first SIGINT or SIGTERM of this run (130, 143); 0 when none came.
int hostSignalExitCode();
// Around a modal box shown by the calling thread: a SIGINT or SIGTERM in between
// also ends the processes that thread started since the first call (the box's own),
// so that the box returns at once; hostSignalExitCode then says the run is to end.
void hostSignalsBoxShown();
void hostSignalsBoxGone();
