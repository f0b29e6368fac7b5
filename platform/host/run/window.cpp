// Window classes, windows and the message queue. The demo owns one window;
// its messages come from the host's event records (events.h: the window
// system's events, --frames, --seconds, signals, a failed write), taken at
// each look at the queue, and from the demo itself (PostQuitMessage).
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/core/events.h"
#include "platform/host/present/display.h"
#include "platform/host/run/run.h"

namespace {

// Handles are small numbers, not pointers: the demo hands the window to
// grSstWinOpen as a 32-bit value, so it must survive that truncation.
constexpr uintptr_t firstWindowHandle = 0x100;
constexpr uintptr_t desktopHandle = 0x10;
constexpr uintptr_t deviceContextHandle = 0x20;

struct WindowClass {
  std::string name;
  WNDPROC procedure = nullptr;
};

struct Window {
  WNDPROC procedure = nullptr;
  bool alive = true;
};

// Written by the calls of this file only.
struct WindowState {
  std::vector<WindowClass> classes;
  std::vector<Window> windows;  // handle = firstWindowHandle + index
  std::deque<MSG> queue;
  int cursorCount = 0;  // ShowCursor's display counter, visible while >= 0
  HWND captured = nullptr;
};
WindowState windowState;

Window* findWindow(HWND handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < firstWindowHandle) return nullptr;
  const size_t index = value - firstWindowHandle;
  return index < windowState.windows.size() ? &windowState.windows[index] : nullptr;
}

HWND handleOf(size_t index) { return reinterpret_cast<HWND>(firstWindowHandle + index); }

bool inRange(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

// The events noticed since the last look, as messages to the main window.
void takeEvents() {
  HostEvent event;
  while (hostTakeEvent(event)) {
    const UINT message = event.kind == HostEventKind::Close ? WM_CLOSE
                         : event.kind == HostEventKind::Key ? WM_KEYDOWN
                                                            : WM_CHAR;
    hostPostMessage(hostMainWindow(), message, event.code, event.data);
  }
}

}  // namespace

void hostResetWindows() {
  windowState = WindowState();
  hostResetEvents();
}

void hostPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG entry = {};
  entry.hwnd = window;
  entry.message = message;
  entry.wParam = wParam;
  entry.lParam = lParam;
  entry.time = GetTickCount();
  windowState.queue.push_back(entry);
}

HWND hostMainWindow() {
  if (windowState.windows.empty()) return nullptr;
  return handleOf(windowState.windows.size() - 1);
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  for (const WindowClass& known : windowState.classes)
    if (known.name == windowClass->lpszClassName) return 0;  // already registered
  windowState.classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc});
  return static_cast<ATOM>(windowState.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD, int, int, int, int, HWND,
                     HMENU, HINSTANCE, void*) {
  if (!className) return nullptr;
  WNDPROC procedure = nullptr;
  for (const WindowClass& known : windowState.classes)
    if (known.name == className) procedure = known.procedure;
  if (!procedure) return nullptr;
  windowState.windows.push_back({procedure, true});
  // Without a display the window exists for its messages only; the
  // display open reports the missing screen.
  if (hostDisplayAvailable()) hostScreenOpenWindow(title ? title : "");
  return hostMainWindow();
}

BOOL ShowWindow(HWND window, int) {
  if (!findWindow(window)) return FALSE;
  hostDisplayShowWindow();
  return FALSE;  // "was previously hidden"
}

BOOL UpdateWindow(HWND window) { return findWindow(window) ? TRUE : FALSE; }

HWND SetCapture(HWND window) {
  HWND previous = windowState.captured;
  windowState.captured = window;
  return previous;
}

BOOL DestroyWindow(HWND handle) {
  Window* window = findWindow(handle);
  if (!window || !window->alive) return FALSE;
  window->alive = false;
  window->procedure(handle, WM_DESTROY, 0, 0);
  if (handle == hostMainWindow()) hostScreenCloseWindow();
  return TRUE;
}

int ShowCursor(BOOL show) {
  windowState.cursorCount += show ? 1 : -1;
  hostDisplayShowCursor(windowState.cursorCount >= 0);
  return windowState.cursorCount;
}

HWND GetActiveWindow() {
  Window* window = findWindow(hostMainWindow());
  return window && window->alive ? hostMainWindow() : nullptr;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(desktopHandle); }

// Icons, cursors and brushes have no use here beyond being non-null tokens.
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(uintptr_t{0x30}); }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(uintptr_t{0x31}); }
HGDIOBJ GetStockObject(int) { return reinterpret_cast<HGDIOBJ>(uintptr_t{0x32}); }

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  hostPumpEvents();
  takeEvents();
  for (auto it = windowState.queue.begin(); it != windowState.queue.end(); ++it) {
    if (window && it->hwnd != window) continue;
    if (!inRange(it->message, filterMin, filterMax)) continue;
    if (message) *message = *it;
    if (remove & PM_REMOVE) windowState.queue.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* message) {
  if (!message || message->message != WM_KEYDOWN) return FALSE;
  // Keys whose character the text events of the window system do not carry.
  switch (message->wParam) {
    case 0x1B:  // Escape
    case 0x0D:  // Return
    case 0x08:  // Backspace
    case 0x09:  // Tab
      hostPostMessage(message->hwnd, WM_CHAR, message->wParam, message->lParam);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  Window* window = findWindow(message->hwnd);
  if (!window || !window->alive) return 0;
  return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
  hostPostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

HDC GetDC(HWND) { return reinterpret_cast<HDC>(deviceContextHandle); }
int ReleaseDC(HWND, HDC) { return 1; }
int GetDeviceCaps(HDC, int index) { return hostDesktopCaps(index); }
long ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) { return hostDisplayChangeMode(mode); }
