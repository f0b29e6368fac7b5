// What the window system, the watcher's keys, the outputs and signals ask of
// the run, as small records. Whoever notices something posts one here; the
// message queue (window.cpp) takes them at its next look and turns them into
// the demo's messages. Nothing here calls anyone.
#pragma once

#include "platform/win32.h"

enum class HostEventKind {
  Close,  // the window's close: WM_CLOSE
  Key,    // a virtual key went down: WM_KEYDOWN with code and data
  Char,   // a character: WM_CHAR with code and data
};

struct HostEvent {
  HostEventKind kind = HostEventKind::Close;
  WPARAM code = 0;
  LPARAM data = 0;
};

void hostPostEvent(const HostEvent& event);
// The oldest event not yet taken; false when there is none.
bool hostTakeEvent(HostEvent& event);
// Ends the run as if Escape had been pressed (queued once per run).
void hostRequestEscape();
// Forgets the events and the escape asked for (a new run, tests).
void hostResetEvents();
