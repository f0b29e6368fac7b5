// SIGINT and SIGTERM: noted by the handler, taken by whoever looks for events.
#include <atomic>
#include <csignal>

#include "platform/host/core/signals.h"

namespace {

// Written by the signal handler (on whichever thread it lands), read by hostTakeSignal and
// hostSignalExitCode; lock-free atomics are safe to touch there.
std::atomic<int> signalPending{0};
std::atomic<int> firstSignal{0};

void onSignal(int number) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
  signalPending.store(1);
}

}  // namespace

void hostInstallSignalHandlers() {
  // A signal belongs to the run it ended.
  signalPending.store(0);
  firstSignal.store(0);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // A second interrupt kills at once, should the orderly way out hang.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A video reader that goes away must surface as a failed write, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

bool hostTakeSignal() { return signalPending.exchange(0) != 0; }

int hostSignalExitCode() {
  const int number = firstSignal.load();
  return number ? 128 + number : 0;
}
