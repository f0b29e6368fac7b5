// The display session: Glide start and stop, the two screen configurations,
// the desktop display mode and the fatal display error.
#include "app/display.h"

#include <cstdlib>

#include "app/mainwin.h"

GrHwConfiguration hardwareConfig = {};
int screenWidth = 512;
int screenHeight = 512;
int screenCenterX = 256;
int screenCenterY = 256;

namespace {
struct SavedDesktop {
  int width, height, bitsPerPixel;
};
// Written once, by the first setDesktopMode.
SavedDesktop savedDesktop = {};
bool desktopSwitched = false;

void changeDesktop(int width, int height, int bitsPerPixel) {
  DEVMODEA mode = {};
  mode.dmSize = 148;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmBitsPerPel = static_cast<DWORD>(bitsPerPixel);
  ChangeDisplaySettingsA(&mode, 0);
}

// Triple buffering where the board allows it, else double.
bool openScreen(GrScreenResolution_t resolution, int auxBuffers) {
  const FxU32 window = static_cast<FxU32>(reinterpret_cast<uintptr_t>(mainWindow));
  if (grSstWinOpen(window, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT, 3,
                   auxBuffers))
    return true;
  return grSstWinOpen(window, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_LOWER_LEFT,
                      2, auxBuffers);
}

void publishScreenSize() {
  screenWidth = static_cast<int>(grSstScreenWidth());
  screenHeight = static_cast<int>(grSstScreenHeight());
  screenCenterX = screenWidth / 2;
  screenCenterY = screenHeight / 2;
}
}  // namespace

bool initGlide() {
  grGlideInit();
  if (!grSstQueryHardware(&hardwareConfig)) return false;
  grSstSelect(0);
  return true;
}

bool openDisplayPhaseOne() {
  if (!openScreen(GR_RESOLUTION_512x384, 1)) return false;
  publishScreenSize();
  grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
  grDepthBufferFunction(GR_CMP_LESS);
  grDepthMask(FXTRUE);
  grColorMask(FXTRUE, FXFALSE);
  grRenderBuffer(GR_BUFFER_BACKBUFFER);
  grCullMode(GR_CULL_DISABLE);
  grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
  return true;
}

bool openDisplayPhaseTwo() {
  if (!openScreen(GR_RESOLUTION_640x480, 0)) return false;
  publishScreenSize();
  grColorMask(FXTRUE, FXFALSE);
  grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
  grRenderBuffer(GR_BUFFER_BACKBUFFER);
  grCullMode(GR_CULL_DISABLE);
  grDitherMode(GR_DITHER_DISABLE);
  return true;
}

void closeGlide() {
  grSstControl(GR_CONTROL_DEACTIVATE);
  grSstWinClose();
  grGlideShutdown();
}

bool isStandaloneBoard() { return hardwareConfig.SSTs[0].type == 0; }

void setDesktopMode(int width, int height) {
  if (!desktopSwitched) {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    savedDesktop.width = GetDeviceCaps(dc, HORZRES);
    savedDesktop.height = GetDeviceCaps(dc, VERTRES);
    savedDesktop.bitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(desktop, dc);
    desktopSwitched = true;
  }
  changeDesktop(width, height, 16);
}

void restoreDesktopMode() {
  if (!desktopSwitched) return;
  changeDesktop(savedDesktop.width, savedDesktop.height, savedDesktop.bitsPerPixel);
}

void swapBuffers(int interval) { grBufferSwap(interval); }

void fatalDisplayError(bool exitAfter, const char* caption, const char* text) {
  ShowCursor(TRUE);
  MessageBoxA(mainWindow, text, caption, MB_OK);
  closeGlide();
  DestroyWindow(mainWindow);
  if (!isStandaloneBoard()) restoreDesktopMode();
  if (exitAfter) std::exit(-1);
}
