// Xlib ends the process itself when its connection breaks ("X connection to
// :N broken", exit 1) unless a handler takes over; SDL's Wayland driver turns
// a broken connection into a quit event. Both become the program's own end.
// Neither is met while the main thread is inside a call that never returns
// to them (a driver's swap spinning on its own dead connection), so a watcher
// thread polls the connection's socket as well: the peer hanging up wakes it.
// It gives the main thread a moment to end the run in order (its next event
// turn or present sees the flag), then finishes the files and ends the
// process itself.
#include "platform/host/capture/record.h"
#include "platform/host/present/lost.h"
#include "platform/host/present/renderer.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>


#ifdef QUORVANE_HAVE_X11
#include <X11/Xlib.h>
#endif
#ifdef QUORVANE_HAVE_WAYLAND
#include <wayland-client.h>
#endif

namespace {

// How long the main thread has to end the run itself once the watcher has seen
// the connection go, before the watcher ends it.
constexpr int kMainThreadGraceMs = 500;

// Shared by the main thread, the watcher and the handlers. Only atomics and
// plain storage: the watcher may still read it while exit handlers run.
struct LostDisplay {
  std::atomic<bool> lost{false};       // the connection is gone
  std::atomic<bool> announced{false};  // the message is out
  std::atomic<bool> ending{false};     // the main thread's orderly end has begun
  char name[128] = {};                 // the display's name, for the message
  const char* why = "";                // the watcher's words for what it saw
};
LostDisplay lostDisplay;

// The watcher: its thread, never destroyed (it may outlive static destruction),
// and the event that stops it. Written by the main thread only.
struct Watcher {
  std::thread* thread = nullptr;
  int wake = -1;
};
Watcher watcher;

void announce(const char* why) {
  if (lostDisplay.announced.exchange(true)) return;
  char text[320];
  const int n = std::snprintf(text, sizeof text, "quorvane: lost the display%s%s (%s); ending\n",
                              lostDisplay.name[0] ? " " : "", lostDisplay.name, why);
  // One write, not stdio: the main thread may be anywhere, even inside a print.
  if (n > 0) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::min<size_t>(size_t(n), sizeof text - 1));
    (void)ignored;
  }
}

[[noreturn]] void endForLostDisplay(const char* why) {
  // Met again on the way out (an exit handler that still talked to the server): the
  // message is out and the files are being closed; only leaving is left.
  if (lostDisplay.ending.exchange(true)) std::_Exit(kExitDisplayLost);
  lostDisplay.lost = true;
  announce(why);
  // The exit handlers still close the capture and video files; the display
  // they would have given back is gone with its server.
  std::exit(kExitDisplayLost);
}

// Waits for the stop event up to `ms` (-1: for ever); true when it came.
bool stopped(int ms) {
  pollfd stop = {watcher.wake, POLLIN, 0};
  for (;;) {
    const int n = poll(&stop, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void watch(int fd, const char* why) {
  // No POLLIN: the window system library reads the connection; a hang-up is reported anyway.
  pollfd fds[2] = {{fd, POLLRDHUP, 0}, {watcher.wake, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return;
    if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) break;
  }
  lostDisplay.why = why;
  lostDisplay.lost = true;
  announce(why);
  // The main thread ends the run itself at its next event turn or present; the end
  // of the run stops this thread then.
  if (stopped(kMainThreadGraceMs)) return;
  // It did not come: the main thread is stuck (in a driver's swap, a read-back). The files
  // are finished from here, then the process ends without the exit handlers, which the
  // main thread may be running already or would meet stuck.
  hostRecordFinishFromWatcher();
  std::_Exit(kExitDisplayLost);
}

#ifdef QUORVANE_HAVE_X11
// Called by Xlib from whichever call found the connection dead; must not return.
int onXConnectionLost(Display*) { endForLostDisplay("the X server closed the connection"); }
#endif

}  // namespace

void hostWatchDisplay(const char* driver) {
  lostDisplay.lost = false;
  lostDisplay.announced = false;
  lostDisplay.ending = false;
  lostDisplay.name[0] = '\0';
  if (!driver) return;
  const char* name = nullptr;
  if (std::strcmp(driver, "x11") == 0) {
    name = std::getenv("DISPLAY");
#ifdef QUORVANE_HAVE_X11
    // Set after SDL's video start, so no handler of SDL's replaces this one.
    XSetIOErrorHandler(onXConnectionLost);
#endif
  } else if (std::strcmp(driver, "wayland") == 0) {
    name = std::getenv("WAYLAND_DISPLAY");
    if (!name) name = "wayland-0";
  }
  if (name) std::snprintf(lostDisplay.name, sizeof lostDisplay.name, "%s", name);
}

void hostWatchConnection(SDL_Window* window) {
  if (watcher.thread || !window) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
  int fd = -1;
  const char* why = "";
#ifdef QUORVANE_HAVE_X11
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    fd = ConnectionNumber(info.info.x11.display);
    why = "the X server closed the connection";
  }
#endif
#ifdef QUORVANE_HAVE_WAYLAND
  if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display) {
    fd = wl_display_get_fd(info.info.wl.display);
    why = "the compositor closed the connection";
  }
#endif
  if (fd < 0) return;
  watcher.wake = eventfd(0, EFD_CLOEXEC);
  if (watcher.wake < 0) return;
  watcher.thread = new std::thread(watch, fd, why);
}

void hostStopWatching() {
  if (!watcher.thread) return;
  const uint64_t one = 1;
  const ssize_t ignored = write(watcher.wake, &one, sizeof one);
  (void)ignored;
  watcher.thread->join();
  delete watcher.thread;
  watcher.thread = nullptr;
  close(watcher.wake);
  watcher.wake = -1;
}

bool hostDisplayLost() { return lostDisplay.lost; }

void hostEndIfDisplayLost() {
  if (lostDisplay.lost && !lostDisplay.ending) endForLostDisplay(lostDisplay.why);
}

void hostPingDisplay(SDL_Window* window) {
#ifdef QUORVANE_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (lostDisplay.lost || !window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return;
  // A broken connection calls the handler above from here: the request fails, and
  // looking for events after it finds the connection closed.
  XNoOp(info.info.x11.display);
  XEventsQueued(info.info.x11.display, QueuedAfterFlush);
#else
  (void)window;
#endif
}

void hostCheckDisplayConnection(SDL_Window* window) {
  hostEndIfDisplayLost();
#ifdef QUORVANE_HAVE_WAYLAND
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
      info.info.wl.display && wl_display_get_error(info.info.wl.display) != 0)
    endForLostDisplay("the compositor closed the connection");
#else
  (void)window;
#endif
}
