// SIGINT and SIGTERM: noted by the handler, taken by whoever looks for events.
// While a modal box is up they also end the box's own process (SDL shows it
// from a child it waits for, restarting the wait on every interrupt), so the
// box gives way at once.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/host/core/signals.h"

namespace {

// Written by the signal handler (on whichever thread it lands), read by hostTakeSignal and
// hostSignalExitCode; lock-free atomics are safe to touch there.
std::atomic<int> signalPending{0};
std::atomic<int> firstSignal{0};

// The children of the thread that shows a box, as they were before it: any other is
// the box's. Written by hostSignalsBoxShown before the box is flagged up.
struct BoxChildren {
  std::atomic<bool> up{false};
  char path[64] = {};  // that thread's list of children in /proc
  int before[32] = {};
  int count = 0;
};
BoxChildren box;

// Reads the thread's children into `pids` with calls safe in a signal handler; their count.
int readChildren(int* pids, int most) {
  const int fd = open(box.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  int count = 0, value = 0;
  bool inNumber = false;
  for (ssize_t i = 0; i < (length > 0 ? length : 0); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      inNumber = true;
    } else if (inNumber) {
      if (count < most) pids[count++] = value;
      value = 0;
      inNumber = false;
    }
  }
  if (inNumber && count < most) pids[count++] = value;
  return count;
}

void endBoxChildren() {
  int now[32];
  const int count = readChildren(now, 32);
  for (int i = 0; i < count; ++i) {
    bool old = false;
    for (int j = 0; j < box.count; ++j) old = old || box.before[j] == now[i];
    if (!old) kill(now[i], SIGKILL);
  }
}

void onSignal(int number) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
  signalPending.store(1);
  if (box.up.load()) endBoxChildren();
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

void hostSignalsBoxShown() {
#ifndef __EMSCRIPTEN__  // the page shows no boxes of SDL's
  std::snprintf(box.path, sizeof box.path, "/proc/self/task/%ld/children",
                static_cast<long>(syscall(SYS_gettid)));
  box.count = readChildren(box.before, 32);
  box.up.store(true);
#endif
}

void hostSignalsBoxGone() { box.up.store(false); }
