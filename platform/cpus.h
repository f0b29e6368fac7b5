// How many processors this process may really use: the CPU affinity mask
// (taskset, a container's cpuset) and the cgroup's CPU quota, not the count
// of cores the machine has. Every pool of threads sizes itself from this.
#pragma once

namespace cpus {

// Processors the process may run on, at least 1: the smaller of its
// affinity mask's count and its cgroup quota rounded up. Read once.
int cpusUsable();
// The same, read now for the calling thread's own mask.
int cpusUsableNow();

// The processors a cgroup quota allows: for cgroup v2's cpu.max text
// ("max 100000" or "150000 100000") the quota over the period rounded up;
// 0 when there is no limit or the text is not understood.
int cpusFromCpuMax(const char* text);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us values.
int cpusFromCfs(long long quota, long long period);

}  // namespace cpus
