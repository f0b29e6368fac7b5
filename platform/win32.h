// The small Win32-shaped surface this program is written against, declared
// here with the values it uses, and implemented over SDL2 (a real window) or
// the headless back end (no window, a virtual clock, frames to files).
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HDC__* HDC;
typedef struct HICON__* HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef void* HGDIOBJ;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

struct POINT {
  long x, y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct DEVMODEA {
  WORD dmSize;
  DWORD dmFields;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
};

// Integer resource identifiers passed where a name is expected.
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_EX_DLGMODALFRAME 0x00000001
#define WS_CAPTION 0x00C00000
#define SW_SHOWMAXIMIZED 3
#define PM_REMOVE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define DKGRAY_BRUSH 3
#define IDI_APPLICATION 32512
#define IDC_ARROW 32512
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define MB_OK 0x00000000
#define HIGH_PRIORITY_CLASS 0x00000080
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DISP_CHANGE_SUCCESSFUL 0

// Entry point of the program, defined by the demo; the host's main calls it
// with the arguments after the program name joined by single spaces.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Window class, window and messages.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
HWND SetCapture(HWND window);
// Sends WM_DESTROY to the window procedure, then closes the window.
BOOL DestroyWindow(HWND window);
int ShowCursor(BOOL show);
HWND GetActiveWindow();
HWND GetDesktopWindow();
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);

// Pumps host events into the queue; removes the oldest message when PM_REMOVE.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Milliseconds since the host started (virtual in the headless back end).
DWORD GetTickCount();
HANDLE GetCurrentProcess();
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);

// Shows the message (an SDL box when a window exists) and always writes it to standard error.
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

// Desktop display settings.
HDC GetDC(HWND window);
int GetDeviceCaps(HDC dc, int index);
int ReleaseDC(HWND window, HDC dc);
long ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// Resources embedded in the program. A name "#N" stands for the identifier N.
HRSRC FindResourceA(HINSTANCE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
void* LockResource(HGLOBAL data);

// The original platform's C runtime generator (results 0 to 32767) and
// calendar time; the demo uses these, never the Linux C library's rand.
int crtRand();
void crtSrand(unsigned int seed);
long long crtTime();  // seconds; fixed by --seed
// Fixes crtTime (host, tests); -1 returns to the real clock.
void crtSetFixedTime(long long seconds);
