// Shared helpers of the host tests: a scratch directory and a recording window.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/core/options.h"
#include "platform/host/run/run.h"
#include "tests/platform/host/scratch_dir.h"

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
};

// Messages the recording window procedure saw, in order.
inline std::vector<Received>& receivedMessages() {
  static std::vector<Received> messages;
  return messages;
}

// Behaves like the demo's procedure: Escape and WM_DESTROY post the quit.
inline LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  receivedMessages().push_back({window, message, wParam});
  if (message == WM_DESTROY) PostQuitMessage(0);
  if (message == WM_CHAR && wParam == 27) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

inline HWND makeRecordingWindow() {
  hostResetWindows();
  receivedMessages().clear();
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = recordingProc;
  windowClass.lpszClassName = "QuorvaneTest";
  RegisterClassExA(&windowClass);
  return CreateWindowExA(0, "QuorvaneTest", "Quorvane", WS_CAPTION, 0, 0, 516, 539, nullptr,
                         nullptr, nullptr, nullptr);
}

// Removes every waiting message, dispatching them the way the demo's loop does;
// returns the message numbers in the order they were removed.
inline std::vector<UINT> drainQueue() {
  std::vector<UINT> removed;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    removed.push_back(message.message);
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return removed;
}

inline HostOptions headlessOptions() {
  HostOptions options;
  options.headless = true;
  return options;
}
