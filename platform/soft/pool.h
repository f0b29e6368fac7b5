// The software device's drawing threads: a fixed pool that runs numbered
// items of one job at a time, the calling thread taking its share.
#pragma once

namespace softdev {

using PoolJob = void (*)(void* context, int item);

// Makes `threads` threads draw, the caller counted (1: none started). False
// when the system refused a thread; no worker is left running then.
bool poolStart(int threads);
// Ends every worker.
void poolStop();
// Threads that draw, the caller counted.
int poolThreads();
// Runs job(context, i) once for every i in [0, count), in any order and on
// any thread, and returns when all have finished.
void poolRun(int count, PoolJob job, void* context);
// The same job handed to the workers alone, returning at once; the caller
// goes on with its own work and meets the job at poolJoin. One job at a time:
// a launch while one is out joins it first.
void poolLaunch(int count, PoolJob job, void* context);
// Takes what is left of the launched job, if any, and returns once all of its
// items have finished.
void poolJoin();
// Whether a launched job has not been joined yet.
bool poolLaunched();

// Test hooks: starting a worker fails as though the system refused the
// thread; recording a primitive fails as though its memory could not be had.
void poolRefuseThreadsForTest(bool refuse);
void binsRefuseMemoryForTest(bool refuse);
// Lines drawn one span call a pixel, the way the line loops must match.
void linesByPixelsForTest(bool on);

}  // namespace softdev
