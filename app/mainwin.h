// Program entry: the window, its procedure and the message loop.
#pragma once

#include "platform/win32.h"

extern HINSTANCE programInstance;
extern HWND mainWindow;

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND createMainWindow(HINSTANCE instance);
