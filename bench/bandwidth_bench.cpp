// The machine's memory bandwidth, the ceiling of the pixel loops once their
// buffers outgrow the caches: filling and copying buffers far larger than
// any cache, on one thread and on every core at once (each thread its own
// buffers, as each drawing thread has its own rows). Bytes per second count
// what crosses the memory bus by the program's reckoning: the bytes written
// by a fill, the bytes read plus the bytes written by a copy.
#include "platform/cpus.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Per thread: well past the last-level cache even when one thread has the
// whole of it.
constexpr size_t kFillBytes = size_t(64) << 20;
constexpr size_t kCopyBytes = size_t(32) << 20;  // each way

void BM_MemoryFill(benchmark::State& state) {
  std::vector<uint8_t> to(kFillBytes, 1);
  int value = 0;
  for (auto _ : state) {
    std::memset(to.data(), ++value & 0xFF, to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(to.size()));
}

void BM_MemoryCopy(benchmark::State& state) {
  std::vector<uint8_t> from(kCopyBytes, 1), to(kCopyBytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
    from[size_t(state.iterations()) % from.size()] ^= 1;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * to.size()));
}

void threadCounts(benchmark::internal::Benchmark* b) {
  const int all = cpus::cpusUsable();
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  b->Threads(1);
  if (all >= 12) b->Threads(12);
  if (all != 12 && all > 1) b->Threads(all);
}

BENCHMARK(BM_MemoryFill)->Apply(threadCounts);
BENCHMARK(BM_MemoryCopy)->Apply(threadCounts);

}  // namespace
