// The seek to --start: the whole program in a child process, headless on the
// virtual clock with one drawing thread, from start-up to its first frame
// shown at the start time. --start 0 is the start-up alone; the seek is the
// difference. cpu_s is the child's processor time (user and system), which a
// loaded machine does not inflate as it does the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/mainwin.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"

namespace {

void seekTo(benchmark::State& state, bool clockOnly) {
  const double start = static_cast<double>(state.range(0));
  double cpu = 0.0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
      HostOptions options;
      options.headless = true;
      options.hasSeed = true;
      options.seed = 3;
      options.start = start;
      options.seekClock = clockOnly;
      options.frames = 1;
      options.threads = 1;
      options.quiet = true;
      if (!hostConfigure(options)) _exit(3);
      char text[] = "";
      const int result = WinMain(reinterpret_cast<HINSTANCE>(uintptr_t{0x400000}), nullptr, text, 1);
      _exit(hostShutdown() && result == 0 ? 0 : 5);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
    cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void BM_SeekExact(benchmark::State& state) { seekTo(state, false); }
void BM_SeekClock(benchmark::State& state) { seekTo(state, true); }

}  // namespace

BENCHMARK(BM_SeekExact)->Arg(0)->Arg(120)->Arg(600)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_SeekExact)->Arg(3600)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SeekClock)->Arg(600)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
