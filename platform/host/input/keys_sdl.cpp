// The watcher's keys on SDL: its events to the watcher's keys and the wait
// of a pause for them.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/host/input/keys.h"

bool hostKeysEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      hostKeysLeave();
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) hostKeysLeave();
      hostKeysRedrawWanted();
      return false;
    case SDL_KEYDOWN:
      break;
    default:
      return false;
  }
  const bool repeat = event.key.repeat != 0;
  switch (event.key.keysym.sym) {
    case SDLK_ESCAPE: return hostKeysPress(WatchKey::Quit, repeat);
    case SDLK_SPACE:
    case SDLK_p: return hostKeysPress(WatchKey::Pause, repeat);
    case SDLK_RIGHT:
    case SDLK_PERIOD: return hostKeysPress(WatchKey::Step, repeat);
    case SDLK_LEFTBRACKET: return hostKeysPress(WatchKey::Slower, repeat);
    case SDLK_RIGHTBRACKET: return hostKeysPress(WatchKey::Faster, repeat);
    case SDLK_BACKSPACE: return hostKeysPress(WatchKey::NormalSpeed, repeat);
    case SDLK_PAGEUP: return hostKeysPress(WatchKey::Back, repeat);
    case SDLK_PAGEDOWN: return hostKeysPress(WatchKey::Forward, repeat);
    case SDLK_HOME: return hostKeysPress(WatchKey::Home, repeat);
    case SDLK_F1: return hostKeysPress(WatchKey::Panel, repeat);
    // Plain F12 (the frame as rendered) is the display's.
    case SDLK_F12:
      if (event.key.keysym.mod & KMOD_CTRL) return hostKeysPress(WatchKey::Record, repeat);
      if (event.key.keysym.mod & KMOD_SHIFT) return hostKeysPress(WatchKey::ShotAsShown, repeat);
      return false;
    default: return false;
  }
}

void hostKeysWaitForEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // Wakes for the next event, or after a retrace's time to look again.
    SDL_WaitEventTimeout(nullptr, 16);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}
