// The worker pool. A job's items are cut into one run of neighbours per
// worker, the same run for the same worker job after job (the bands a thread
// drew last frame are the ones in its caches), and a thread done with its
// own run takes what is left of the others', so a slow item never holds up
// the rest; the caller takes its share that way too rather than waiting idle
// (at once, or when it comes to join a job it launched and went on from). Between jobs a worker spins a little (a job that follows soon
// after the last starts without a trip through the kernel), then sleeps on
// the job counter itself: the caller starts a job with one wake-up of all the
// sleepers, and each side waits for the other without a lock.
#include "platform/soft/pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#elif defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <climits>
#include <cmath>
#endif

namespace softdev {
namespace {

// About as long as a thread's wake-up from a sleep takes: waiting longer
// than that in a spin only burns the time of whoever else runs here.
constexpr auto kSpin = std::chrono::microseconds(20);

struct Pool {
  std::vector<std::thread> workers;
  // Counts jobs (and the stop): a worker knows a new one from the last by it.
  // Bumped with release after the fields below are set, so a worker that
  // sees the new count reads them whole.
  std::atomic<uint32_t> job{0};
  std::atomic<int> sleepers{0};  // workers asleep on job, or about to be
  std::atomic<bool> stop{false};
  PoolJob fn = nullptr;
  void* context = nullptr;
  int count = 0;
  // The workers' runs of the current job: worker i draws items from
  // runs[i].next up to runs[i].end.
  struct alignas(64) Run {
    std::atomic<int> next{0};
    int end = 0;
  };
  std::unique_ptr<Run[]> runs;
  std::atomic<uint32_t> busy{0};  // workers not yet through the current job
  bool launched = false;          // the caller's own record: a job out and not yet joined
  bool refuseThreads = false;
  ~Pool();
};

Pool pool;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until `value` leaves `was` or the spin time is up; the value last read.
template <typename T>
T spinWhile(const std::atomic<T>& value, T was) {
  T now = value.load(std::memory_order_acquire);
  if (now != was) return now;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      relax();
      if ((now = value.load(std::memory_order_acquire)) != was) return now;
    }
    if (std::chrono::steady_clock::now() >= until) return now;
  }
}

// Sleeping on and waking an atomic word. On Linux straight through the
// kernel's futex: the library's own wait yields the processor in a loop
// first, which on a machine busy with other work hands the time slice away
// at every turn. In the browser on its futexes (Atomics.wait): the C++
// library there polls with a growing sleep, up to 8 ms, and its notify wakes
// nobody, so a drawing thread idle for a moment woke late.
void sleepWhile(std::atomic<uint32_t>& value, uint32_t was) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&value), FUTEX_WAIT_PRIVATE, was, nullptr, nullptr, 0);
#elif defined(__EMSCRIPTEN_PTHREADS__)
  emscripten_futex_wait(reinterpret_cast<uint32_t*>(&value), was, INFINITY);
#else
  value.wait(was, std::memory_order_acquire);
#endif
}

void wakeAll(std::atomic<uint32_t>& value) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&value), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#elif defined(__EMSCRIPTEN_PTHREADS__)
  emscripten_futex_wake(reinterpret_cast<uint32_t*>(&value), INT_MAX);
#else
  value.notify_all();
#endif
}

// Returns once `value` differs from `was`, spinning briefly before sleeping;
// `sleepers`, where given, counts the threads that may be asleep on it.
uint32_t waitWhile(std::atomic<uint32_t>& value, uint32_t was, std::atomic<int>* sleepers) {
  uint32_t now = spinWhile(value, was);
  while (now == was) {
    if (sleepers) sleepers->fetch_add(1, std::memory_order_seq_cst);
    // The kernel sleeps only while the word still holds `was`, so a change
    // made after the load above is never slept through.
    if (value.load(std::memory_order_seq_cst) == was) sleepWhile(value, was);
    if (sleepers) sleepers->fetch_sub(1, std::memory_order_relaxed);
    now = value.load(std::memory_order_acquire);
  }
  return now;
}

// Thread `self`'s own run first (the caller has none: self past the
// workers), then each of the others' in turn.
void take(PoolJob fn, void* context, size_t self) {
  const size_t runs = pool.workers.size();
  for (size_t k = 0; k < runs; ++k) {
    Pool::Run& run = pool.runs[(self + k) % runs];
    for (int i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.end;) fn(context, i);
  }
}

// `seen` is the job count at the worker's start: jobs before it were not its.
void workerMain(size_t self, uint32_t seen) {
  for (;;) {
    seen = waitWhile(pool.job, seen, &pool.sleepers);
    if (pool.stop.load(std::memory_order_acquire)) return;
    take(pool.fn, pool.context, self);
    // The last one out wakes the caller, if it sleeps; its release also
    // tells the caller that no worker reads the job's fields any more.
    if (pool.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) wakeAll(pool.busy);
  }
}

}  // namespace

bool poolStart(int threads) {
  if (threads < 1) threads = 1;
  if (poolThreads() == threads) return true;
  poolStop();
  try {
    pool.runs = std::make_unique<Pool::Run[]>(size_t(threads));
    for (int i = 1; i < threads; ++i) {
      if (pool.refuseThreads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      pool.workers.emplace_back(workerMain, pool.workers.size(), pool.job.load(std::memory_order_relaxed));
    }
  } catch (const std::exception&) {
    poolStop();
    return false;
  }
  return true;
}

void poolStop() {
  poolJoin();
  if (!pool.workers.empty()) {
    pool.stop.store(true, std::memory_order_relaxed);
    pool.job.fetch_add(1, std::memory_order_seq_cst);
    wakeAll(pool.job);
    for (std::thread& t : pool.workers) t.join();
    pool.workers.clear();
  }
  pool.stop.store(false, std::memory_order_relaxed);
}

// A program that leaves without grGlideShutdown still ends its workers.
Pool::~Pool() { poolStop(); }

int poolThreads() { return int(pool.workers.size()) + 1; }

void poolLaunch(int count, PoolJob fn, void* context) {
  poolJoin();
  if (pool.workers.empty()) {
    for (int i = 0; i < count; ++i) fn(context, i);
    return;
  }
  pool.fn = fn;
  pool.context = context;
  pool.count = count;
  const size_t runs = pool.workers.size();
  for (size_t i = 0; i < runs; ++i) {
    pool.runs[i].next.store(int(size_t(count) * i / runs), std::memory_order_relaxed);
    pool.runs[i].end = int(size_t(count) * (i + 1) / runs);
  }
  pool.busy.store(uint32_t(pool.workers.size()), std::memory_order_relaxed);
  // One wake-up for every sleeper, and none when all are still spinning.
  pool.job.fetch_add(1, std::memory_order_seq_cst);
  if (pool.sleepers.load(std::memory_order_seq_cst) > 0) wakeAll(pool.job);
  pool.launched = true;
}

void poolJoin() {
  if (!pool.launched) return;
  // Items nobody has started yet are drawn here rather than waited for.
  take(pool.fn, pool.context, 0);
  for (uint32_t left = pool.busy.load(std::memory_order_acquire); left != 0;)
    left = waitWhile(pool.busy, left, nullptr);
  pool.launched = false;
}

bool poolLaunched() { return pool.launched; }

void poolRun(int count, PoolJob fn, void* context) {
  poolLaunch(count, fn, context);
  poolJoin();
}

void poolRefuseThreadsForTest(bool refuse) { pool.refuseThreads = refuse; }

}  // namespace softdev
