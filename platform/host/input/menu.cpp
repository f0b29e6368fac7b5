// The settings menu's rows and what choosing them does. The options are the
// run's record (core/options.h): a change is written there, and the screen
// applies what it can at its next frame; what only a fresh process can take
// (another renderer, thread count or vsync) waits for "restart now".
#include "platform/host/input/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/core/settings_file.h"
#include "platform/host/input/keys.h"

namespace {

enum class Row { Look, Gamma, Brightness, Filter, Integer, Scale, Renderer, Threads, Vsync, Speed,
                 FocusPause, Save, Restart, Count };
constexpr int rowCount = static_cast<int>(Row::Count);

// Written by the menu's calls only, on the main thread.
struct Menu {
  bool open = false;
  int chosen = 0;
  bool pending = false;       // a change that needs a restart
  HostOptions next;           // with those changes (valid while pending)
  int x = 0, y = 0, width = 0, firstRowY = 0, rowHeight = 0;  // as last drawn
};
Menu menu;

const char* const looks[] = {"exact", "board", "crt"};
const char* const filters[] = {"sharp", "nearest", "linear"};

template <size_t N>
std::string cycled(const char* const (&names)[N], const std::string& now, int step) {
  size_t at = 0;
  while (at < N && now != names[at]) ++at;
  return names[(at + N + step) % N];
}

std::string number(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string scaleText(const HostOptions& o) {
  if (o.scaleAuto) return o.scaleBudget ? "auto" : "auto-fit";
  return std::to_string(o.scale);
}

std::string speedText(double speed) {
  return speed < 1.0 ? "1/" + std::to_string(static_cast<int>(1.0 / speed + 0.5))
                     : std::to_string(static_cast<int>(speed + 0.5));
}

// What a restart must give the new program: the options it takes then.
const HostOptions& restartOptions() { return menu.pending ? menu.next : hostOptions(); }

std::string rowText(Row row) {
  const HostOptions& o = hostOptions();
  const HostOptions& r = restartOptions();
  const auto later = [&](bool differs) { return differs ? "  (at restart)" : ""; };
  switch (row) {
    case Row::Look: return "look          " + o.look;
    case Row::Gamma: return "gamma         " + number(o.gamma);
    case Row::Brightness: return "brightness    " + number(o.brightness);
    case Row::Filter: return "filter        " + o.filter;
    case Row::Integer: return std::string("integer scale ") + (o.integerScale ? "on" : "off");
    case Row::Scale: return "render scale  " + scaleText(o);
    case Row::Renderer: return "renderer      " + r.renderer + later(r.renderer != o.renderer);
    case Row::Threads:
      return "threads       " + (r.threads > 0 ? std::to_string(r.threads) : std::string("all")) +
             later(r.threads != o.threads);
    case Row::Vsync: return std::string("vsync         ") + (r.vsync ? "on" : "off") + later(r.vsync != o.vsync);
    case Row::Speed: return "speed         " + speedText(hostKeysState().speed);
    case Row::FocusPause:
      return std::string("pause unfocused ") + (o.pauseOnFocusLoss ? "on" : "off");
    case Row::Save: return "save to the settings file";
    case Row::Restart: return menu.pending ? "restart now to apply" : "restart now";
    default: return "";
  }
}

void changed(const HostOptions& options, const std::string& said) {
  hostChangeOptions(options);
  hostNotice(said);
}

void save() {
  std::string why;
  const std::string path = hostSettingsPath(hostOptions());
  if (settingsFileUpdate(path, hostMenuSettingsToSave(), why)) {
    std::fprintf(stderr, "quorvane: settings saved to %s\n", path.c_str());
    hostNotice("settings saved");
  } else {
    std::fprintf(stderr, "quorvane: settings not saved: %s\n", why.c_str());
    hostNotice("settings not saved (see the terminal)");
  }
}

void restartNow() {
  const HostOptions& r = restartOptions();
  menu.open = false;
  // No --threads at all is every core; the parser takes none of 0.
  hostKeysRestartHere({{"renderer", r.renderer},
                       {"threads", r.threads > 0 ? std::to_string(r.threads) : ""},
                       {"vsync", r.vsync ? "on" : "off"}});
}

// A restart-only setting: kept for the restart, said as such.
void pendingChange(const HostOptions& next, const std::string& said) {
  menu.next = next;
  menu.pending = !(next.renderer == hostOptions().renderer && next.threads == hostOptions().threads &&
                   next.vsync == hostOptions().vsync);
  hostNotice(said + (menu.pending ? " at restart (choose restart now)" : ""));
}

void change(Row row, int step) {
  HostOptions o = hostOptions();
  HostOptions r = restartOptions();
  switch (row) {
    case Row::Look:
      o.look = cycled(looks, o.look, step);
      return changed(o, "look: " + o.look);
    case Row::Gamma:
      o.gamma = std::clamp(std::round((o.gamma + 0.1 * step) * 10.0) / 10.0, 0.5, 2.5);
      return changed(o, "gamma " + number(o.gamma));
    case Row::Brightness:
      o.brightness = std::clamp(std::round((o.brightness + 0.1 * step) * 10.0) / 10.0, 0.5, 2.0);
      return changed(o, "brightness " + number(o.brightness));
    case Row::Filter:
      o.filter = cycled(filters, o.filter, step);
      o.smooth = o.filter == "linear";
      return changed(o, "filter: " + o.filter);
    case Row::Integer:
      o.integerScale = !o.integerScale;
      return changed(o, std::string("integer scaling ") + (o.integerScale ? "on" : "off"));
    case Row::Scale: {
      // auto, auto-fit, then 1 up to the renderer's largest.
      const int largest = o.renderer == "gl" ? 16 : 8;
      int at = o.scaleAuto ? (o.scaleBudget ? -1 : 0) : o.scale;
      at += step;
      if (at < -1) at = largest;
      if (at > largest) at = -1;
      o.scaleAuto = at <= 0;
      o.scaleBudget = at == -1;
      if (at > 0) o.scale = at;
      return changed(o, "render scale " + scaleText(o));
    }
    case Row::Renderer:
      r.renderer = r.renderer == "gl" ? "software" : "gl";
      return pendingChange(r, "renderer " + r.renderer);
    case Row::Threads:
      r.threads = std::clamp(r.threads + step, 0, 64);
      return pendingChange(r, "threads " + (r.threads > 0 ? std::to_string(r.threads) : std::string("all")));
    case Row::Vsync:
      r.vsync = !r.vsync;
      return pendingChange(r, std::string("vsync ") + (r.vsync ? "on" : "off"));
    case Row::Speed:
      hostKeysSetSpeed(step > 0 ? hostKeysState().speed * 2.0 : hostKeysState().speed / 2.0);
      return;
    case Row::FocusPause:
      o.pauseOnFocusLoss = !o.pauseOnFocusLoss;
      return changed(o, std::string("pause when unfocused ") + (o.pauseOnFocusLoss ? "on" : "off"));
    case Row::Save:
      return save();
    case Row::Restart:
      return restartNow();
    default:
      return;
  }
}

}  // namespace

bool hostMenuOpen() { return menu.open; }

void hostMenuAct(MenuAction action) {
  switch (action) {
    case MenuAction::Toggle: menu.open = !menu.open; break;
    case MenuAction::Close: menu.open = false; break;
    case MenuAction::Up: menu.chosen = (menu.chosen + rowCount - 1) % rowCount; break;
    case MenuAction::Down: menu.chosen = (menu.chosen + 1) % rowCount; break;
    case MenuAction::Next: change(static_cast<Row>(menu.chosen), 1); break;
    case MenuAction::Previous: change(static_cast<Row>(menu.chosen), -1); break;
    case MenuAction::Activate: change(static_cast<Row>(menu.chosen), 1); break;
  }
  hostKeysRedrawWanted();
}

bool hostMenuClick(int x, int y, bool back) {
  if (!menu.open || menu.rowHeight <= 0 || x < menu.x || x >= menu.x + menu.width || y < menu.firstRowY)
    return false;
  const int row = (y - menu.firstRowY) / menu.rowHeight;
  if (row >= rowCount) return false;
  menu.chosen = row;
  hostMenuAct(back ? MenuAction::Previous : MenuAction::Next);
  return true;
}

std::vector<std::string> hostMenuLines(int& chosen) {
  std::vector<std::string> lines = {"Settings: arrows, Enter or the mouse; Tab closes"};
  for (int row = 0; row < rowCount; ++row) lines.push_back(rowText(static_cast<Row>(row)));
  chosen = menu.chosen;
  return lines;
}

void hostMenuNoteDrawn(int x, int y, int width, int firstRowY, int rowHeight) {
  menu.x = x;
  menu.y = y;
  menu.width = width;
  menu.firstRowY = firstRowY;
  menu.rowHeight = rowHeight;
}

std::vector<std::pair<std::string, std::string>> hostMenuSettingsToSave() {
  const HostOptions& o = hostOptions();
  const HostOptions& r = restartOptions();
  const HostOptions defaults;
  const auto unless = [](bool isDefault, const std::string& value) { return isDefault ? std::string() : value; };
  return {
      {"look", unless(o.look == defaults.look, o.look)},
      {"gamma", unless(o.gamma == defaults.gamma, number(o.gamma))},
      {"brightness", unless(o.brightness == defaults.brightness, number(o.brightness))},
      // The filter says it all: an older "smooth" line would contradict it.
      {"smooth", ""},
      {"filter", unless(o.filter == defaults.filter, o.filter)},
      {"integer-scale", unless(!o.integerScale, "true")},
      {"scale", unless(!o.scaleAuto && o.scale == defaults.scale, scaleText(o))},
      {"renderer", unless(r.renderer == defaults.renderer, r.renderer)},
      {"threads", unless(r.threads == defaults.threads, std::to_string(r.threads))},
      {"vsync", unless(r.vsync, "off")},
      {"pause-on-focus-loss", unless(!o.pauseOnFocusLoss, "true")},
  };
}

void hostMenuReset() { menu = Menu{}; }
