// Shows a known picture through the real host and device in a window, for the
// window tests to photograph: a grey 512 x 384 screen with one-pixel white
// lines, redrawn every retrace until Escape, the window's closing or SIGTERM.
// Takes the program's own options (--filter, --window, --scale auto, ...).
// QUORVANE_PROBE_PATTERN=gradient shows instead a grey ramp the 16-bit screen
// dithers, crossed by a one-pixel white column and row (for the looks).
// QUORVANE_PROBE_STATUS=FILE: after each swap, "swaps N presented M" in FILE
// (whole at every look: written aside and renamed).
// QUORVANE_PROBE_BOX=1 shows a message box (titled "Quorvane probe box") over
// the window once it is up, and ends when the box does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/input/keys.h"
#include "platform/host/run/run.h"

namespace {

bool quit = false;

LRESULT probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY || (message == WM_CHAR && wParam == 27)) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Grey levels only, so the channel order of the frame buffer does not matter.
void drawPattern() {
  grBufferClear(0x404040, 0, 0xFFFF);
  GrLfbInfo_t info = {};
  info.size = sizeof info;
  if (!grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY,
                 FXTRUE, &info))
    return;
  auto* pixels = static_cast<uint32_t*>(info.lfbPtr);
  const int stride = static_cast<int>(info.strideInBytes / 4);
  // Rows 40, 91, ... and columns 40, 91, ...: every phase against a 2.5x scale.
  for (int y = 40; y < 384; y += 51)
    for (int x = 0; x < 512; ++x) pixels[y * stride + x] = 0xFFFFFFFFu;
  for (int x = 40; x < 512; x += 51)
    for (int y = 0; y < 384; ++y) pixels[y * stride + x] = 0xFFFFFFFFu;
  grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
}

// From 32 at the left to 159 at the right, one level every four columns, so the
// ordered dither has every phase of every step; white at column 300 and row 200.
void drawGradient() {
  GrLfbInfo_t info = {};
  info.size = sizeof info;
  if (!grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY,
                 FXTRUE, &info))
    return;
  auto* pixels = static_cast<uint32_t*>(info.lfbPtr);
  const int stride = static_cast<int>(info.strideInBytes / 4);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t v = x == 300 || y == 200 ? 255u : 32u + static_cast<uint32_t>(x) / 4;
      pixels[y * stride + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.status != ParseStatus::Run) {
    std::fprintf(stderr, "window_probe: %s\n", parsed.error.c_str());
    return 2;
  }
  if (!hostConfigure(parsed.options)) return 1;
  // Notices that stay, so that a photograph taken late still finds them.
  if (const char* seconds = std::getenv("QUORVANE_PROBE_NOTICE_SECONDS"))
    hostNoticeSetSeconds(std::atof(seconds));
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = probeProc;
  windowClass.lpszClassName = "QuorvaneProbe";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "QuorvaneProbe", "Quorvane", WS_CAPTION, 0, 0, 516, 539,
                                nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOWMAXIMIZED);
  grGlideInit();
  grSstSelect(0);
  if (!grSstWinOpen(static_cast<FxU32>(reinterpret_cast<uintptr_t>(window)),
                    GR_RESOLUTION_512x384, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                    GR_ORIGIN_UPPER_LEFT, 2, 0)) {
    std::fprintf(stderr, "window_probe: no screen\n");
    hostShutdown();
    return 1;
  }
  grRenderBuffer(GR_BUFFER_BACKBUFFER);
  if (const char* box = std::getenv("QUORVANE_PROBE_BOX"); box && *box == '1') {
    drawPattern();
    grBufferSwap(1);
    MessageBoxA(window, "the probe's message", "Quorvane probe box", MB_OK);
    std::fprintf(stderr, "window_probe: the box was answered\n");
    grSstWinClose();
    grGlideShutdown();
    return hostShutdown() ? 0 : 1;
  }
  const char* pattern = std::getenv("QUORVANE_PROBE_PATTERN");
  const bool gradient = pattern && std::strcmp(pattern, "gradient") == 0;
  const char* status = std::getenv("QUORVANE_PROBE_STATUS");
  long swaps = 0;
  while (!quit) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (quit) break;
    if (gradient)
      drawGradient();
    else
      drawPattern();
    grBufferSwap(1);
    ++swaps;
    if (status) {
      const std::string part = std::string(status) + ".part";
      if (FILE* out = std::fopen(part.c_str(), "w")) {
        std::fprintf(out, "swaps %ld presented %ld\n", swaps, hostScreenPresented());
        std::fclose(out);
        std::rename(part.c_str(), status);
      }
    }
  }
  grSstWinClose();
  grGlideShutdown();
  return hostShutdown() ? 0 : 1;
}
