#pragma once

// Signals (signals.cpp): SIGINT and SIGTERM noted for the run; SIGPIPE ignored.
void hostInstallSignalHandlers();
// True once for each SIGINT or SIGTERM received.
bool hostTakeSignal();
// 128 + the number of the first SIGINT or SIGTERM of this run (130, 143); 0 when none came.
int hostSignalExitCode();
