// The watcher's keys on SDL: its events to the watcher's keys and the wait
// of a pause for them.
#include <SDL.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host/input/keys.h"
#include "platform/host/input/menu.h"

bool hostKeysEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      hostKeysLeave();
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) hostKeysLeave();
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) hostKeysFocus(false);
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) hostKeysFocus(true);
      hostKeysRedrawWanted();
      return false;
    case SDL_MOUSEBUTTONDOWN: {
      if (!hostMenuOpen()) return false;
      // The menu was drawn in the drawable's pixels, which high DPI makes more than the window's.
      int x = event.button.x, y = event.button.y;
      if (SDL_Window* window = SDL_GetWindowFromID(event.button.windowID)) {
        int width = 0, height = 0, pixelsWide = 0, pixelsHigh = 0;
        SDL_GetWindowSize(window, &width, &height);
        SDL_GetWindowSizeInPixels(window, &pixelsWide, &pixelsHigh);
        if (width > 0 && height > 0) {
          x = x * pixelsWide / width;
          y = y * pixelsHigh / height;
        }
      }
      hostMenuClick(x, y, event.button.button == SDL_BUTTON_RIGHT);
      return true;
    }
    case SDL_MOUSEWHEEL:
      if (!hostMenuOpen() || event.wheel.y == 0) return false;
      hostMenuAct(event.wheel.y > 0 ? MenuAction::Up : MenuAction::Down);
      return true;
    case SDL_KEYDOWN:
      break;
    default:
      return false;
  }
  const bool repeat = event.key.repeat != 0;
  const SDL_Keycode sym = event.key.keysym.sym;
  if ((sym == SDLK_TAB && !(event.key.keysym.mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI))) || sym == SDLK_F2) {
    if (!repeat) hostMenuAct(MenuAction::Toggle);
    return true;
  }
  // An open menu takes the keys it uses, and Escape closes it rather than the demo.
  if (hostMenuOpen()) {
    switch (sym) {
      case SDLK_ESCAPE: hostMenuAct(MenuAction::Close); return true;
      case SDLK_UP: hostMenuAct(MenuAction::Up); return true;
      case SDLK_DOWN: hostMenuAct(MenuAction::Down); return true;
      case SDLK_LEFT: hostMenuAct(MenuAction::Previous); return true;
      case SDLK_RIGHT: hostMenuAct(MenuAction::Next); return true;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        if (event.key.keysym.mod & KMOD_ALT) return false;  // Alt+Enter: full screen
        if (!repeat) hostMenuAct(MenuAction::Activate);
        return true;
      default: break;
    }
  }
  // The speed keys by their place on the keyboard, whatever the layout prints on
  // them (a German one has U-umlaut and + there), and on the keypad.
  switch (event.key.keysym.scancode) {
    case SDL_SCANCODE_LEFTBRACKET:
    case SDL_SCANCODE_KP_MINUS: return hostKeysPress(WatchKey::Slower, repeat);
    case SDL_SCANCODE_RIGHTBRACKET:
    case SDL_SCANCODE_KP_PLUS: return hostKeysPress(WatchKey::Faster, repeat);
    default: break;
  }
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

namespace {

// The font knows ASCII only: a Latin-1 letter as it is spelt without its
// accent (German umlauts as Ae, Oe, Ue); anything else as "?".
std::string asciiName(const char* utf8) {
  static const char* const latin1[64] = {
      "A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
      "D", "N", "O", "O", "O", "O", "Oe", "x", "O", "U", "U", "U", "Ue", "Y", "Th", "ss",
      "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
      "d", "n", "o", "o", "o", "o", "oe", "/", "o", "u", "u", "u", "ue", "y", "th", "y"};
  std::string name;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(utf8); *c;) {
    if (*c < 0x80) {
      name += static_cast<char>(*c++);
      continue;
    }
    // Two-byte sequences are where Latin-1 lives; longer ones have no spelling here.
    if ((c[0] & 0xE0) == 0xC0 && (c[1] & 0xC0) == 0x80) {
      const unsigned code = (c[0] & 0x1Fu) << 6 | (c[1] & 0x3Fu);
      name += code >= 0xC0 && code <= 0xFF ? latin1[code - 0xC0] : "?";
      c += 2;
      continue;
    }
    name += '?';
    ++c;
    while ((*c & 0xC0) == 0x80) ++c;
  }
  return name;
}

std::string keyName(SDL_Scancode scancode) {
  const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(scancode));
  if (!name || !*name) return "?";
  // As the key's cap prints it: SDL gives ASCII letters in capitals, others as typed.
  std::string ascii = asciiName(name);
  if (ascii[0] >= 'a' && ascii[0] <= 'z') ascii[0] = static_cast<char>(ascii[0] - 'a' + 'A');
  return ascii;
}

}  // namespace

std::string hostKeysSpeedKeyNames() {
  return keyName(SDL_SCANCODE_LEFTBRACKET) + "  " + keyName(SDL_SCANCODE_RIGHTBRACKET);
}

std::string hostKeysAsciiName(const char* utf8) { return asciiName(utf8); }

void hostKeysWaitForEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // Wakes for the next event, or after a retrace's time to look again.
    SDL_WaitEventTimeout(nullptr, 16);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}
