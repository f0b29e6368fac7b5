// Program entry in the browser: the page's parameters, the host, then WinMain.
#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cpus.h"
#include "platform/host/core/options.h"
#include "platform/host/input/keys.h"
#include "platform/look/look.h"
#include "platform/host/run/run.h"
#include "platform/web/page.h"

namespace {

bool wholeNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

// Seconds as the desktop takes them: at most ten days of demo time, which keeps
// the demo's single-precision clock meaningful.
bool seconds(const std::string& text, bool above0, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 864000.0 ||
      (above0 && value == 0.0))
    return false;
  out = value;
  return true;
}

// What a parameter takes, in the desktop's words for the option of the same name.
const char* needs(const std::string& name) {
  static const struct {
    const char* name;
    const char* needs;
  } table[] = {
      {"seed", "a whole number, 0 or more"},
      {"start", "a number of seconds from 0 to 864000 (ten days)"},
      {"seconds", "a number of seconds above 0, at most 864000 (ten days)"},
      {"frames", "a whole number, at least 1"},
      {"scale", "a whole number from 1 to 8"},
      {"truecolor", "on or off"},
      {"renderer", "software or gl"},
      {"threads", "a whole number from 1 to 256"},
      {"filter", "sharp, nearest or linear"},
      {"integer", "on or off"},
      {"look", "exact, board or crt"},
      {"gamma", "a number from 0.5 to 2.5"},
      {"brightness", "a number from 0.5 to 2"},
      {"digest", "on or off"},
      {"unthrottled", "on or off"},
      {"paused", "on or off"},
  };
  for (const auto& entry : table)
    if (name == entry.name) return entry.needs;
  return "a value";
}

bool numberIn(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || value < low || value > high) return false;
  out = value;
  return true;
}

bool onOff(const std::string& text, bool& out) {
  if (text == "1" || text == "on" || text == "true" || text == "yes" || text.empty()) {
    out = true;
    return true;
  }
  if (text == "0" || text == "off" || text == "false" || text == "no") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

void webParseParameters(const std::vector<std::string>& parameters, int maxThreads,
                        HostOptions& options, WebOptions& web,
                        std::vector<std::string>& warnings) {
  long long threads = 0;
  for (const std::string& parameter : parameters) {
    const size_t equals = parameter.find('=');
    const std::string name = parameter.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : parameter.substr(equals + 1);
    long long number = 0;
    bool ok = true;
    if (name == "seed") {
      ok = wholeNumber(value, 0, 4102444800LL, number);
      if (ok) {
        options.hasSeed = true;
        options.seed = number;
      }
    } else if (name == "start") {
      ok = seconds(value, false, options.start);
    } else if (name == "seconds") {
      ok = seconds(value, true, options.seconds);
    } else if (name == "frames") {
      ok = wholeNumber(value, 1, 100000000, number);
      if (ok) options.frames = static_cast<long>(number);
    } else if (name == "scale") {
      ok = wholeNumber(value, 1, 8, number);
      if (ok) options.scale = static_cast<int>(number);
    } else if (name == "truecolor") {
      ok = onOff(value, options.trueColor);
    } else if (name == "renderer") {
      ok = value == "software" || value == "gl";
      if (ok) options.renderer = value;
    } else if (name == "threads") {
      ok = wholeNumber(value, 1, 256, threads);
    } else if (name == "filter") {
      ok = value == "sharp" || value == "nearest" || value == "linear";
      if (ok) options.filter = value;
    } else if (name == "integer") {
      ok = onOff(value, options.integerScale);
    } else if (name == "look") {
      Look look;
      ok = lookNamed(value, look);
      if (ok) options.look = value;
    } else if (name == "gamma") {
      ok = numberIn(value, 0.5, 2.5, options.gamma);
    } else if (name == "brightness") {
      ok = numberIn(value, 0.5, 2.0, options.brightness);
    } else if (name == "digest") {
      ok = onOff(value, web.digest);
    } else if (name == "unthrottled") {
      ok = onOff(value, options.unthrottled);
    } else if (name == "paused") {
      ok = onOff(value, web.paused);
    } else {
      warnings.push_back("The parameter \"" + name + "\" means nothing here; it is left out.");
      continue;
    }
    if (!ok)
      warnings.push_back(name + " needs " + needs(name) + ": \"" + value + "\" is left out.");
  }
  // The demo clock starts at start, so such a run would end before its first frame.
  if (options.seconds > 0.0 && options.seconds <= options.start) {
    warnings.push_back("seconds counts on the demo clock, which starts at start: it must be later "
                       "than start; it is left out.");
    options.seconds = 0.0;
  }
  // The deterministic run is the headless one of the desktop: the virtual clock.
  if (web.digest) options.headless = true;
  const int most = std::max(1, maxThreads);
  web.threads = threads > 0 ? static_cast<int>(std::min<long long>(threads, most)) : most;
  if (threads > most)
    warnings.push_back("Drawing on " + std::to_string(most) + " thread" + (most == 1 ? "" : "s") +
                       ", the most this page can have.");
  options.threads = web.threads;
}

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
#if defined(__EMSCRIPTEN_PTHREADS__)
  // The processors the browser reports (navigator.hardwareConcurrency), at most
  // the workers made before the demo starts.
  const int maxThreads = std::clamp(cpus::cpusUsable(), 1, 8);
#else
  const int maxThreads = 1;
#endif
  HostOptions options;
  WebOptions web;
  std::vector<std::string> warnings;
  webParseParameters(parameters, maxThreads, options, web, warnings);
  for (const std::string& warning : warnings) webPageMessage(warning.c_str());
  webConfigure(web);
  if (!hostConfigure(options)) {
    webRunEnded();
    return 1;
  }
  // A restart of a paused run stays paused, as the desktop's hand-over keeps it.
  if (web.paused && !web.digest) hostKeysPress(WatchKey::Pause, false);
  // The module handle is never dereferenced; any non-null token will do.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
  char commandLine[] = "";
  const int result = WinMain(instance, nullptr, commandLine, 1);
  hostShutdown();
  webRunEnded();
  return result;
}
