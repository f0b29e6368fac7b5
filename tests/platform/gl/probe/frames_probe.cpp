// Shows numbered frames through the real host and device, for the GL window
// tests: each frame a clear colour and a shaded triangle that move with its
// number, over the window probe's grey grid of one-pixel white lines, so the
// files of two runs can be compared frame by frame. Takes the program's own
// options (--renderer, --capture, --frames, ...); ends at Escape, at the
// window's closing or when --frames is reached.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/glide.h"
#include "platform/glide/device.h"
#include "platform/host.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"

namespace {

bool quit = false;

LRESULT probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY || (message == WM_CHAR && wParam == 27)) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

GrVertex vertex(float x, float y, float r, float g, float b) {
  GrVertex v = {};
  v.x = 524288.0f + x;
  v.y = 524288.0f + y;
  v.r = r;
  v.g = g;
  v.b = b;
  v.a = 255.0f;
  v.oow = 1.0f;
  return v;
}

void drawFrame(int n) {
  // Grey levels for the grid, so the channel order does not matter for it.
  grBufferClear(0x404040, 0, 0xFFFF);
  GrLfbInfo_t info = {};
  info.size = sizeof info;
  if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_ANY, FXTRUE, &info)) {
    auto* pixels = static_cast<uint32_t*>(info.lfbPtr);
    const int stride = static_cast<int>(info.strideInBytes / 4);
    for (int y = 40; y < 384; y += 51)
      for (int x = 0; x < 512; ++x) pixels[y * stride + x] = 0xFFFFFFFFu;
    for (int x = 40; x < 512; x += 51)
      for (int y = 0; y < 384; ++y) pixels[y * stride + x] = 0xFFFFFFFFu;
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
  }
  // A shaded triangle whose place and colours give the frame's number away.
  const float dx = static_cast<float>(n * 7 % 200);
  const GrVertex a = vertex(60 + dx, 300, 255, 40.0f + n * 9 % 200, 0);
  const GrVertex b = vertex(260 + dx, 320, 0, 255, 30.0f * (n % 8));
  const GrVertex c = vertex(150 + dx, 60, 20, 60, 255);
  const int indices[3] = {0, 1, 2};
  const GrVertex vertices[3] = {a, b, c};
  grDrawPolygon(3, indices, vertices);
  // A bar as long as the frame's number, along the bottom.
  for (int i = 0; i < n && i < 500; i += 5) {
    const GrVertex p = vertex(static_cast<float>(i) + 6, 370, 255, 255, 255);
    const GrVertex q = vertex(static_cast<float>(i) + 9, 370, 255, 255, 255);
    grDrawLine(&p, &q);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.status != ParseStatus::Run) {
    std::fprintf(stderr, "gl_frames_probe: %s\n", parsed.error.c_str());
    return 2;
  }
  if (!hostConfigure(parsed.options)) return 1;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = probeProc;
  windowClass.lpszClassName = "QuorvaneGlProbe";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "QuorvaneGlProbe", "Quorvane", WS_CAPTION, 0, 0, 516, 539, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, SW_SHOWMAXIMIZED);
  grGlideInit();
  grSstSelect(0);
  if (!grSstWinOpen(static_cast<FxU32>(reinterpret_cast<uintptr_t>(window)), GR_RESOLUTION_512x384,
                    GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 0)) {
    std::fprintf(stderr, "gl_frames_probe: no screen\n");
    hostShutdown();
    return 1;
  }
  grRenderBuffer(GR_BUFFER_BACKBUFFER);
  for (int n = 1; !quit; ++n) {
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
    // A clock of the frame's own, for --every-seconds.
    hostDemoTime(static_cast<float>(n - 1) / 60.0f);
    drawFrame(n);
    grBufferSwap(1);
  }
  grSstWinClose();
  grGlideShutdown();
  return hostShutdown() ? 0 : 1;
}
