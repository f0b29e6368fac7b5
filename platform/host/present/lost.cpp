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
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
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
  std::atomic<bool> announced{false};  // the message is being written
  std::atomic<bool> written{false};    // the message is out
  std::atomic<bool> ending{false};     // the main thread's orderly end has begun
  char name[128] = {};                 // the display's name, for the message
  const char* why = "";                // the watcher's words for what it saw
  // Not the display: an X error (our window destroyed by another client, or another refusal).
  enum class Cause { Connection, WindowGone, Refused } cause = Cause::Connection;
};
LostDisplay lostDisplay;

// What the fault handler needs, made ready beforehand: it may use only calls
// that are safe in a signal handler, so no formatting and no allocation there.
struct FaultGuard {
  std::atomic<int> fd{-1};             // the connection's socket, once a window has it
  sockaddr_un server[2] = {};          // where the server listens (X: path and abstract name)
  socklen_t serverLength[2] = {};
  int servers = 0;
  char message[320] = {};
  size_t messageLength = 0;
  struct sigaction previous[2] = {};   // SIGSEGV's and SIGBUS's before ours
  bool installed = false;
};
FaultGuard faultGuard;

// The watcher: its thread, never destroyed (it may outlive static destruction),
// and the event that stops it. Written by the main thread only.
struct Watcher {
  std::thread* thread = nullptr;
  int wake = -1;
};
Watcher watcher;

int composeMessage(char* text, size_t size, const char* why) {
  if (lostDisplay.cause == LostDisplay::Cause::WindowGone)
    return std::snprintf(text, size, "quorvane: the window was destroyed by another program (%s); ending\n",
                         why);
  if (lostDisplay.cause == LostDisplay::Cause::Refused)
    return std::snprintf(text, size, "quorvane: the X server refused the program's request (%s); ending\n",
                         why);
  return std::snprintf(text, size, "quorvane: lost the display%s%s (%s); ending\n",
                       lostDisplay.name[0] ? " " : "", lostDisplay.name, why);
}

void announce(const char* why) {
  if (lostDisplay.announced.exchange(true)) return;
  char text[320];
  const int n = composeMessage(text, sizeof text, why);
  // One write, not stdio: the main thread may be anywhere, even inside a print.
  if (n > 0) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::min<size_t>(size_t(n), sizeof text - 1));
    (void)ignored;
  }
  lostDisplay.written = true;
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

// Xlib's own handler prints its text and exits with 1. SDL guards the requests it
// expects to fail with handlers of its own, so what reaches this one is a request on
// a resource that went away: the window (destroyed by another client), or the
// connection's end. Either ends the run, from the main thread's next turn.
int onXError(Display* connection, XErrorEvent* error) {
  if (lostDisplay.lost) return 0;
  static char text[160];
  char name[96] = "";
  XGetErrorText(connection, error->error_code, name, sizeof name);
  std::snprintf(text, sizeof text, "X error %s on request %d", name, error->request_code);
  // BadWindow and BadDrawable: the window (or its GL drawable) is no more.
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  lostDisplay.cause = gone ? LostDisplay::Cause::WindowGone : LostDisplay::Cause::Refused;
  lostDisplay.why = text;
  lostDisplay.lost = true;
  announce(text);
  return 0;
}

void takeOverXHandlers() {
  XSetIOErrorHandler(onXConnectionLost);
  XSetErrorHandler(onXError);
}
#endif

// True when the window system's connection is known to be dead, by calls safe in a
// signal handler: the socket's hang-up once a window has it, else the server's
// listening socket refusing a new connection (the server is gone).
bool connectionDead() {
  const int fd = faultGuard.fd.load();
  if (fd >= 0) {
    pollfd check = {fd, POLLRDHUP, 0};
    return poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
  }
  if (faultGuard.servers == 0) return false;
  for (int i = 0; i < faultGuard.servers; ++i) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&faultGuard.server[i]),
                                  faultGuard.serverLength[i]);
    const int why = errno;
    close(probe);
    if (connected == 0 || (why != ECONNREFUSED && why != ENOENT)) return false;
  }
  return true;
}

// A driver that meets its dead connection can crash in its own code (Mesa's GLX under
// a renderer's creation): that crash is the lost display's end. Any other is a crash,
// handed back to the action before ours (the sanitizer's report, or the core dump).
void onFault(int number, siginfo_t* info, void*) {
  if (lostDisplay.lost || connectionDead()) {
    // Said once, whichever thread met the dead connection first; should another be
    // saying it now, the process waits for its words before it ends.
    if (!lostDisplay.announced.exchange(true)) {
      const ssize_t ignored = write(STDERR_FILENO, faultGuard.message, faultGuard.messageLength);
      (void)ignored;
    } else {
      for (int waited = 0; waited < 100 && !lostDisplay.written; ++waited) poll(nullptr, 0, 2);
    }
    _exit(kExitDisplayLost);
  }
  sigaction(number, &faultGuard.previous[number == SIGSEGV ? 0 : 1], nullptr);
  // A fault comes again as the instruction is retried; a sent signal must be sent again.
  if (info->si_code <= 0) raise(number);
}

void addServer(const char* path, bool abstract) {
  if (faultGuard.servers >= 2) return;
  sockaddr_un& address = faultGuard.server[faultGuard.servers];
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  const size_t length = std::strlen(path);
  if (length + offset >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path + offset, path, length);
  faultGuard.serverLength[faultGuard.servers] =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + length + (abstract ? 0 : 1));
  ++faultGuard.servers;
}

// Where the display named by the environment listens, for the fault handler's probe.
void noteServers(bool wayland) {
  faultGuard.servers = 0;
  char path[108];
  if (wayland) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) name = "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name[0] == '/')
      std::snprintf(path, sizeof path, "%s", name);
    else if (runtime && *runtime)
      std::snprintf(path, sizeof path, "%s/%s", runtime, name);
    else
      return;
    addServer(path, false);
    return;
  }
  // Local displays only (":N" or ":N.S"); a display over the network cannot be probed so.
  const char* name = std::getenv("DISPLAY");
  if (!name || name[0] != ':') return;
  const long number = std::strtol(name + 1, nullptr, 10);
  std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%ld", number);
  addServer(path, false);
  addServer(path, true);
}

void prepareFaultMessage(const char* why) {
  const int n = composeMessage(faultGuard.message, sizeof faultGuard.message, why);
  faultGuard.messageLength = n > 0 ? std::min<size_t>(size_t(n), sizeof faultGuard.message - 1) : 0;
}

void setName(const char* name) {
  std::snprintf(lostDisplay.name, sizeof lostDisplay.name, "%s", name ? name : "");
}

bool waylandAsked() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked && std::strcmp(asked, "wayland") == 0;
}

}  // namespace

void hostGuardDisplayStart() {
  lostDisplay.lost = false;
  lostDisplay.announced = false;
  lostDisplay.written = false;
  lostDisplay.ending = false;
  lostDisplay.cause = LostDisplay::Cause::Connection;
  faultGuard.fd = -1;
  const bool wayland = waylandAsked();
  if (wayland) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    setName(name && *name ? name : "wayland-0");
  } else {
    setName(std::getenv("DISPLAY"));
  }
  noteServers(wayland);
  prepareFaultMessage(wayland ? "the compositor went away under the window system's driver"
                              : "the X server went away under the window system's driver");
#ifdef QUORVANE_HAVE_X11
  // Xlib's handlers are process-wide and may be set before any connection: the
  // video start's own connection is then covered from its first request.
  takeOverXHandlers();
#endif
  if (!faultGuard.installed) {
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &action, &faultGuard.previous[0]);
    sigaction(SIGBUS, &action, &faultGuard.previous[1]);
    faultGuard.installed = true;
  }
}

void hostWatchDisplay(const char* driver) {
  lostDisplay.name[0] = '\0';
  if (!driver) return;
  if (std::strcmp(driver, "x11") == 0) {
    setName(std::getenv("DISPLAY"));
    noteServers(false);
    prepareFaultMessage("the X server went away under the window system's driver");
#ifdef QUORVANE_HAVE_X11
    // SDL's video start sets an error handler of its own (that falls back to Xlib's
    // exit); the program's are put back over it.
    takeOverXHandlers();
#endif
  } else if (std::strcmp(driver, "wayland") == 0) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    setName(name ? name : "wayland-0");
    noteServers(true);
    prepareFaultMessage("the compositor went away under the window system's driver");
  }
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
  faultGuard.fd = fd;
  watcher.wake = eventfd(0, EFD_CLOEXEC);
  if (watcher.wake < 0) return;
  watcher.thread = new std::thread(watch, fd, why);
}

void hostStopWatching() {
  faultGuard.fd = -1;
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
