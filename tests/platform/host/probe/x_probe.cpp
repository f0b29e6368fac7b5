// A small X client for the window tests, which see the desktop as another
// program would:
//   x_probe frame XID      the frame the window manager put around the window:
//                          "frame X Y W H client X Y W H" (the frame's corner
//                          and outer size, the client's corner and size)
//   x_probe window WxH     makes and maps a window of that size, prints its id
//                          and keeps it until the probe is ended
//   x_probe close XID      asks the window to close, as a window manager's close
//                          button does (WM_DELETE_WINDOW)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int frame(Display* x, Window client) {
  const Window rootWindow = DefaultRootWindow(x);
  Window top = client;
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, top, &root, &parent, &children, &count)) return 1;
    if (children) XFree(children);
    if (!parent || parent == root) break;
    top = parent;
  }
  XWindowAttributes outer, inner;
  int clientX = 0, clientY = 0, frameX = 0, frameY = 0;
  Window child = 0;
  if (!XGetWindowAttributes(x, top, &outer) || !XGetWindowAttributes(x, client, &inner)) return 1;
  XTranslateCoordinates(x, client, rootWindow, 0, 0, &clientX, &clientY, &child);
  // The frame's corner is its outer edge, its own border included.
  XTranslateCoordinates(x, top, rootWindow, -outer.border_width, -outer.border_width, &frameX,
                        &frameY, &child);
  std::printf("frame %d %d %d %d client %d %d %d %d\n", frameX, frameY,
              outer.width + 2 * outer.border_width, outer.height + 2 * outer.border_width,
              clientX, clientY, inner.width, inner.height);
  return 0;
}

int makeWindow(Display* x, int width, int height) {
  const int screen = DefaultScreen(x);
  const Window window =
      XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(x, screen),
                          BlackPixel(x, screen));
  XStoreName(x, window, "x_probe");
  XMapWindow(x, window);
  XSync(x, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  // Kept until the probe is ended (SIGTERM), and the connection answered meanwhile.
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
  }
}

int closeWindow(Display* x, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_probe frame|window|close ARG\n");
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "x_probe: no display\n");
    return 1;
  }
  int result = 2;
  if (std::strcmp(argv[1], "frame") == 0) {
    result = frame(x, std::strtoul(argv[2], nullptr, 0));
  } else if (std::strcmp(argv[1], "close") == 0) {
    result = closeWindow(x, std::strtoul(argv[2], nullptr, 0));
  } else if (std::strcmp(argv[1], "window") == 0) {
    int width = 0, height = 0;
    if (std::sscanf(argv[2], "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
      result = makeWindow(x, width, height);
  }
  XCloseDisplay(x);
  return result;
}
