// Process-wide pieces of the host, at the top of its calls: configuration and
// shutdown, the demo clock's hook, priority, message boxes.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "platform/host/capture/record.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/events.h"
#include "platform/host/core/options.h"
#include "platform/host/core/signals.h"
#include "platform/host/input/keys.h"
#include "platform/host/input/menu.h"
#include "platform/host/present/display.h"
#include "platform/host/present/looks.h"
#include "platform/host/run/run.h"

namespace {

void shutdownAtExit() { hostShutdown(); }

}  // namespace

bool hostConfigure(const HostOptions& options) {
  hostSetOptions(options);
  hostResetDesktopMode();
  hostClockReset(options.headless && !options.unthrottled);
  crtSetFixedTime(options.hasSeed ? options.seed : -1);
  hostKeysConfigure(options);
  hostMenuReset();
  hostInstallSignalHandlers();
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    // The fatal display error leaves through exit(-1): the outputs must still be flushed and
    // the window system given back its display.
    std::atexit(shutdownAtExit);
    atExitRegistered = true;
  }
  hostScreenReset();
  hostLookConfigure(options);
  if (!hostRecordOpen(options)) return false;
  if (!hostDisplayInit(options)) return false;
  hostInstallGlideHost();
  hostSeekBegin(options);
  return true;
}

bool hostShutdown() {
  // The last read-backs go to the files before they close; the window after them.
  hostScreenShutdown();
  hostDisplayShutdown();
  return !hostRecordFailed();
}

void hostDemoTime(float elapsed) {
  if (hostSeekDemoTime(elapsed)) return;
  const HostOptions& options = hostOptions();
  hostRecordDemoTime(elapsed);
  hostKeysDemoTime(elapsed);
  if (options.seconds > 0.0 && elapsed >= options.seconds) hostRequestEscape();
  // A screen left running: the same way the restart keys start it again.
  if (options.loopSeconds > 0.0 && elapsed >= options.start + options.loopSeconds)
    hostKeysRestartAt(options.start);
}

HANDLE GetCurrentProcess() {
  // The original's pseudo handle for "this process".
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL SetPriorityClass(HANDLE, DWORD priorityClass) {
  if (priorityClass != HIGH_PRIORITY_CLASS) return TRUE;
  // Raising priority needs privileges most users lack; the demo runs on without it.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && current > -5) setpriority(PRIO_PROCESS, 0, -5);
  return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  hostDisplayMessageBox(caption ? caption : "", text ? text : "");
  return 1;  // IDOK
}
