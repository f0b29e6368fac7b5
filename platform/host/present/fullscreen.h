// Whether the window system will act on a request for full screen. SDL asks an X11
// window manager for it through the desktop's window-manager hints; with none that
// offers it (a bare X server, twm) the request is dropped without a word, and the
// program would think itself full screen while the window stayed as it was.
#pragma once

#include <string>

struct SDL_Window;

// False, with the reason in words, when full screen will not be given to the window.
// Systems other than X11 are taken at their word.
bool hostFullscreenOffered(SDL_Window* window, std::string& why);
