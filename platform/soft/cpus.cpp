// Reads the affinity mask and the cgroup quota once. Both are kernel facts of
// this process; nothing else in the program decides a thread count alone.
#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cpus {

namespace {

// The first line of a small proc or sys file, empty when it cannot be read.
bool readLine(const char* path, char* out, int size) {
  std::FILE* f = std::fopen(path, "re");
  if (!f) return false;
  const bool got = std::fgets(out, size, f) != nullptr;
  std::fclose(f);
  return got;
}

int affinityCount() {
#ifndef __EMSCRIPTEN__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

// The quota of the cgroup this process is in. Only the process's own cgroup
// is read (the usual container case); a quota set further up is not seen.
int quotaCount() {
#ifdef __EMSCRIPTEN__
  return 0;
#endif
  char line[256];
  if (readLine("/sys/fs/cgroup/cpu.max", line, sizeof line)) return cpusFromCpuMax(line);
  char quota[64], period[64];
  if (readLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", quota, sizeof quota) &&
      readLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us", period, sizeof period))
    return cpusFromCfs(std::atoll(quota), std::atoll(period));
  return 0;
}

}  // namespace

int cpusFromCpuMax(const char* text) {
  if (!text) return 0;
  long long quota = 0, period = 0;
  if (std::strncmp(text, "max", 3) == 0) return 0;
  if (std::sscanf(text, "%lld %lld", &quota, &period) != 2) return 0;
  return cpusFromCfs(quota, period);
}

int cpusFromCfs(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long n = (quota + period - 1) / period;
  return int(std::clamp(n, 1LL, 1LL << 20));
}

int cpusUsableNow() {
  const int mask = affinityCount();
  const int quota = quotaCount();
  return quota > 0 ? std::min(mask, quota) : mask;
}

int cpusUsable() {
  static const int usable = cpusUsableNow();
  return usable;
}

}  // namespace cpus
