/*
 * Looks for the full-screen atom in the X root window's list of supported hints, over the display
 * connection SDL already holds; a build without X11 support always answers yes.
 */
#include "platform/host/present/fullscreen.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef QUORVANE_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

bool hostFullscreenOffered(SDL_Window* window, std::string& why) {
#ifdef QUORVANE_HAVE_X11
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks this version, so it must be filled in first.
  SDL_VERSION(&info.version);
  // A null window or a failed query also counts as offered.
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return true;
  Display* x = info.info.x11.display;
  // The window manager lists what it offers on the root window.
  const Atom supported = XInternAtom(x, "_NET_SUPPORTED", True);
  // True creates no atom: None means no client has named it on this server, so the search is
  // skipped.
  const Atom fullscreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", True);
  bool offered = false;
  if (supported != None && fullscreen != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      // Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast to
      // Atom.
      if (type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !offered; ++i) offered = atoms[i] == fullscreen;
      }
      XFree(data);
    }
  }
  if (!offered)
    why = "the X window manager does not offer it (no _NET_WM_STATE_FULLSCREEN; a bare X "
          "server or a window manager such as twm)";
  return offered;
#else
  (void)window;
  (void)why;
  return true;
#endif
}
