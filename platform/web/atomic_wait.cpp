// std::atomic's wait and notify on the browser's futexes. The C++ library
// emscripten ships waits on any system but Linux and Apple's by polling with
// a growing sleep (half the time waited so far, up to 8 ms), and its notify
// wakes nobody: a drawing thread idle for a millisecond between two jobs of a
// frame woke up to half a millisecond late, and the demo's thread waited as
// long for the last of them, so more threads drew more slowly. These are the
// library's own entry points (its atomic.cpp defines these eight and nothing
// else, so the linker never takes that object) with the same contract: a
// waiter sleeps in Atomics.wait until a notify or a change of the watched word.
#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <atomic>
#include <climits>
#include <cstdint>

#if defined(_LIBCPP_VERSION) && !defined(__linux__) && !defined(__APPLE__)

_LIBCPP_BEGIN_NAMESPACE_STD

namespace {

// Each sleep ends after this long at most, as the library's Linux futex wait
// does; its caller looks at the value again and sleeps once more.
constexpr double kLongestSleepMs = 2000.0;

// Atomics of any size are watched through a 32-bit word of a table entry: a
// notify advances the word, so a waiter that read it before the change
// sleeps only while it still holds what the waiter read.
struct alignas(64) Entry {
  std::atomic<uint32_t> word{0};
  std::atomic<int32_t> waiters{0};
};
Entry table[256];

Entry& entryOf(void const volatile* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return table[(a >> 6 ^ a >> 2) & 255];
}

void sleepOn(void const volatile* word, uint32_t was) {
  emscripten_futex_wait(const_cast<void*>(word), was, kLongestSleepMs);
}

void wake(Entry& e, void const volatile* word, bool one) {
  if (e.waiters.load(std::memory_order_seq_cst) != 0)
    emscripten_futex_wake(const_cast<void*>(word), one ? 1 : INT_MAX);
}

void notifyThroughTable(void const volatile* location) {
  Entry& e = entryOf(location);
  e.word.fetch_add(1, std::memory_order_seq_cst);
  wake(e, &e.word, false);
}

}  // namespace

_LIBCPP_EXPORTED_FROM_ABI void __cxx_atomic_notify_one(void const volatile* location) {
  notifyThroughTable(location);
}
_LIBCPP_EXPORTED_FROM_ABI void __cxx_atomic_notify_all(void const volatile* location) {
  notifyThroughTable(location);
}
_LIBCPP_EXPORTED_FROM_ABI __cxx_contention_t __libcpp_atomic_monitor(void const volatile* location) {
  return entryOf(location).word.load(std::memory_order_seq_cst);
}
_LIBCPP_EXPORTED_FROM_ABI void __libcpp_atomic_wait(void const volatile* location, __cxx_contention_t old) {
  Entry& e = entryOf(location);
  e.waiters.fetch_add(1, std::memory_order_seq_cst);
  sleepOn(&e.word, static_cast<uint32_t>(old));
  e.waiters.fetch_sub(1, std::memory_order_release);
}

// Atomics of the library's own waiting size are watched directly; a futex
// compares 32 bits, so the whole value is compared first (the caller looks
// again after any wake-up, and a sleep ends in time at most).
_LIBCPP_EXPORTED_FROM_ABI void __cxx_atomic_notify_one(__cxx_atomic_contention_t const volatile* location) {
  wake(entryOf(location), location, true);
}
_LIBCPP_EXPORTED_FROM_ABI void __cxx_atomic_notify_all(__cxx_atomic_contention_t const volatile* location) {
  wake(entryOf(location), location, false);
}
_LIBCPP_EXPORTED_FROM_ABI __cxx_contention_t __libcpp_atomic_monitor(__cxx_atomic_contention_t const volatile* location) {
  return __cxx_atomic_load(location, memory_order_seq_cst);
}
_LIBCPP_EXPORTED_FROM_ABI void __libcpp_atomic_wait(__cxx_atomic_contention_t const volatile* location,
                                                    __cxx_contention_t old) {
  Entry& e = entryOf(location);
  e.waiters.fetch_add(1, std::memory_order_seq_cst);
  if (__cxx_atomic_load(location, memory_order_seq_cst) == old)
    sleepOn(location, static_cast<uint32_t>(static_cast<uint64_t>(old)));
  e.waiters.fetch_sub(1, std::memory_order_release);
}

_LIBCPP_END_NAMESPACE_STD

#endif
#endif
