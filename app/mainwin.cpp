// Program entry: the window, its procedure and the message loop.
#include "app/mainwin.h"

#include "app/director.h"
#include "app/display.h"

HINSTANCE programInstance = nullptr;
HWND mainWindow = nullptr;

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  if (message == WM_CHAR && wParam == 27) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND createMainWindow(HINSTANCE instance) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  // The program carries no icon of its own, so the system default shows.
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPLICATION));
  windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPLICATION));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = "Quorvane";
  RegisterClassExA(&windowClass);

  // No display is open yet, so the size comes from the initial 512 x 512.
  HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, "Quorvane", "Quorvane", WS_CAPTION, 0, 0,
                                screenWidth + 4, screenHeight + 27, nullptr, nullptr, instance,
                                nullptr);
  ShowWindow(window, SW_SHOWMAXIMIZED);
  UpdateWindow(window);
  SetCapture(window);
  return window;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // A preview request (/p, -p) ends the program before anything is touched.
  if (commandLine && commandLine[0] != '\0' && commandLine[1] == 'p') return 0;

  programInstance = instance;
  initGlide();  // a missing accelerator shows up when the display is opened
  mainWindow = createMainWindow(instance);
  directorStartup();
  ShowCursor(FALSE);

  MSG message;
  for (;;) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      directorFrame();
      continue;
    }
    if (message.message == WM_QUIT) break;
    // Empty the queue, then render exactly one frame, so input never starves rendering.
    bool quit = false;
    do {
      if (message.message == WM_QUIT) {
        quit = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    if (quit) break;
    directorFrame();
  }

  closeGlide();
  DestroyWindow(mainWindow);
  if (!isStandaloneBoard()) restoreDesktopMode();
  return 0;
}
