// A restart that never takes the window off the screen. The demo keeps its
// state in globals that only a fresh process gives back exactly as a first
// start has them, so a restart still replaces the process (keys.cpp); what
// changes is that the old window stays up until the new one shows.
//
// Just before the exec a small child of the process keeps a copy of the
// window system connection, and with it the window and its last picture,
// untouched: the server keeps a client's windows until its last connection
// closes. The new program opens its window where the old one is and, once
// that window is shown with a picture in it, says so through a pipe; the
// child then ends and the old window goes. A crashed or killed new program
// closes the pipe, which ends the child as well.
//
// Handing the X window itself to the new program (kept past its creator with
// a retained close-down mode, adopted there by SDL_CreateWindowFrom) was
// weighed and left: window managers address WM_DELETE_WINDOW and ping to the
// window's creating client, so the close button would die with the first
// restart, and a run that crashed would leave a window on the screen that no
// program owns.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#ifdef QUORVANE_HAVE_X11
#include <X11/Xlib.h>
#endif
#ifdef QUORVANE_HAVE_WAYLAND
#include <wayland-client.h>
#endif

#include "platform/host/core/options.h"
#include "platform/host/core/remember.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/display.h"
#include "platform/host/present/lost.h"
#include "platform/host/run/run.h"

namespace {

// Longest the old window waits for the new one, should the new program hang
// before it shows anything (a crash or an exit ends the wait at once).
constexpr int holdMilliseconds = 30000;

// Written by hostRestartBegin, hostRestartInPlace and hostRestartShown.
struct Restart {
  char** argv = nullptr;  // the program's own, for the exec
  int readyFd = -1;       // the restart that started this run waits on it
  bool tried = false;
};
Restart restart;

// Everything the server has been asked for so far has been done: the new window
// is on the screen before the old one may go.
void syncWithDisplay(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || hostDisplayLost() || !SDL_GetWindowWMInfo(window, &info)) return;
#ifdef QUORVANE_HAVE_X11
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) XSync(info.info.x11.display, False);
#endif
#ifdef QUORVANE_HAVE_WAYLAND
  if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display)
    wl_display_roundtrip(info.info.wl.display);
#endif
}

// The child's whole life: only calls that are safe after a fork of a threaded
// process, and nothing said to the window system, which would be heard as the
// old program's.
[[noreturn]] void holdWindow(int readEnd, int writeEnd) {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  close(writeEnd);
  // A restart asked for before the run it replaces showed its window.
  if (restart.readyFd >= 0) close(restart.readyFd);
  pollfd wait = {readEnd, POLLIN, 0};
  poll(&wait, 1, holdMilliseconds);
  _exit(0);
}

}  // namespace

void hostRestartBegin(char** argv) {
  restart = Restart{};
  restart.argv = argv;
  restart.readyFd = hostTakeRestartReady();
  // Its own restarts hand over pipes of their own.
  if (restart.readyFd >= 0) fcntl(restart.readyFd, F_SETFD, FD_CLOEXEC);
}

bool hostRestartInPlace() {
  if (restart.tried || !restart.argv) return false;
  restart.tried = true;
  SDL_Window* window = hostDisplayWindow();
  // A mode switch must be undone by the program that made it (SDL's shutdown).
  if (!window || hostDisplayLost() || hostOptions().fullscreen) return false;
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) return false;
  // The place goes into the hand-over and the state file as a closing window's does.
  hostDisplayNotePlace();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  syncWithDisplay(window);
  std::fflush(nullptr);
  // Twice forked, so the holder belongs to no one's wait: the new program is
  // this process, and never reaps it.
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) holdWindow(fds[0], fds[1]);
    _exit(0);
  }
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  waitpid(child, nullptr, 0);
  fcntl(fds[1], F_SETFD, 0);
  hostSetRestartReady(fds[1]);
  hostKeysRestartIfAsked(restart.argv);
  // The exec failed (and said why): the holder goes, and the run ends the old way.
  hostSetRestartReady(-1);
  close(fds[1]);
  return false;
}

void hostRestartShown() {
  if (restart.readyFd < 0) return;
  SDL_Window* window = hostDisplayWindow();
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) return;
  syncWithDisplay(window);
  const char ready = 1;
  if (write(restart.readyFd, &ready, 1) < 0) {
    // The holder is gone already; closing is all that is left.
  }
  close(restart.readyFd);
  restart.readyFd = -1;
}
