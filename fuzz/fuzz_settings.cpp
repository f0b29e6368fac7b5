// What a start reads before any window: the command line (words split at NUL
// bytes), the settings file, the remembered window place and the restart's
// hand-over. Whatever is accepted must be within the ranges the rest of the
// program counts on, a hand-over must read back as it was written, every
// message must be one short line with no control bytes, and an accepted place
// goes through the arithmetic the display does with it (overflow traps under
// UBSan).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/core/options.h"
#include "platform/host/core/present.h"
#include "platform/host/core/remember.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_settings: %s: %s\n", what, detail.c_str());
  std::abort();
}

// One line, bounded, nothing a terminal would obey.
void checkMessage(const std::string& message) {
  if (message.empty()) fail("empty message", "");
  if (message.size() > 1200) fail("message too long", message.substr(0, 200));
  for (const char c : message) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) fail("control byte in a message", message);
  }
}

bool isPath(const std::string& path) { return path.empty() || path[0] != '~'; }

void checkOptions(const HostOptions& o) {
  const bool ok =
      o.scale >= 1 && o.scale <= 16 && (o.scale <= 8 || o.renderer == "gl") &&
      (o.windowWidth == 0 || (o.windowWidth >= 160 && o.windowWidth <= 16384 &&
                              o.windowHeight >= 120 && o.windowHeight <= 16384)) &&
      (o.videoWidth == 0 || (o.videoWidth >= 1 && o.videoWidth <= 7680 && o.videoHeight >= 1 &&
                             o.videoHeight <= 4320 && o.videoWidth % 2 == 0 &&
                             o.videoHeight % 2 == 0)) &&
      o.gamma >= 0.5 && o.gamma <= 2.5 && o.brightness >= 0.5 && o.brightness <= 2.0 &&
      o.threads >= 0 && o.threads <= 256 && o.displayIndex >= -1 && o.displayIndex <= 63 &&
      o.every >= 1 && o.everySeconds >= 0.0 && o.everySeconds <= 864000.0 && o.start >= 0.0 &&
      o.start <= 864000.0 && o.seconds >= 0.0 && o.seconds <= 864000.0 &&
      (o.seconds == 0.0 || o.seconds > o.start) && o.frames >= 0 && o.seed >= 0 &&
      (o.renderer == "auto" || o.renderer == "software" || o.renderer == "gl") &&
      (o.filter == "sharp" || o.filter == "nearest" || o.filter == "linear") &&
      (o.look == "exact" || o.look == "board" || o.look == "crt") &&
      ((o.every == 1 && o.everySeconds == 0.0) || !o.captureDir.empty()) &&
      isPath(o.captureDir) && isPath(o.videoFile) && isPath(o.screenshotDir) &&
      isPath(o.configFile);
  if (!ok) fail("accepted options out of range", "");
}

// What the display does with a place: its centre against a screen, and the
// fit to a screen of any size.
void usePlace(const WindowPlace& place, int screenWidth, int screenHeight) {
  if (!place.known) {
    if (!(place == WindowPlace{})) fail("an unknown place holds numbers", "");
    return;
  }
  if (!hostPlaceInBounds(place)) fail("an accepted place out of bounds", "");
  const int centreX = place.x + place.width / 2, centreY = place.y + place.height / 2;
  const int farX = place.x + place.width, farY = place.y + place.height;
  if (centreX > farX || centreY > farY) fail("place arithmetic", "");
  int width = place.width, height = place.height;
  fitWindowToScreen(width, height, screenWidth, screenHeight);
  if (width < 0 || height < 0 || width > place.width || height > place.height)
    fail("fitted size", std::to_string(width) + "x" + std::to_string(height));
}

void handoffRoundTrip(const RestartHandoff& handoff) {
  const std::string text = hostRestartHandoff(handoff);
  RestartHandoff back;
  std::string warning;
  if (!hostParseRestartHandoff(text, back, warning) || !warning.empty() || !(back == handoff))
    fail("a hand-over does not read back as written", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No settings file of the machine's, and a home for "~" to stand for.
  setenv("XDG_CONFIG_HOME", "/nonexistent/fuzz-config", 1);
  setenv("HOME", "/home/fuzz", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int screenWidth = 640 + data[0] * 61, screenHeight = 480 + data[0] * 37;
  switch (data[0] % 3) {
    case 0: {
      // The settings file's text, then after a "\0\0" the command line's words.
      const size_t split = text.find(std::string("\0\0", 2));
      const std::string settings = text.substr(0, split);
      std::vector<std::string> words;
      if (split != std::string::npos) {
        std::string word;
        for (size_t i = split + 2; i <= text.size(); ++i) {
          if (i == text.size() || text[i] == '\0') {
            words.push_back(word);
            word.clear();
          } else {
            word += text[i];
          }
        }
      }
      const ParseResult result = hostParseOptionsWithSettings("quorvane.conf", settings, words);
      if (result.status == ParseStatus::Error) checkMessage(result.error);
      if (result.status == ParseStatus::Run) checkOptions(result.options);
      for (const std::string& warning : result.warnings) checkMessage(warning);
      break;
    }
    case 1: {
      std::string warning;
      const WindowPlace place = hostReadPlace(text, warning);
      if (!place.known) checkMessage(warning);
      else if (!warning.empty()) fail("a place both taken and warned about", warning);
      usePlace(place, screenWidth, screenHeight);
      if (place.known) handoffRoundTrip(RestartHandoff{place, true, 2.0, false});
      break;
    }
    default: {
      RestartHandoff handoff;
      std::string warning;
      if (!hostParseRestartHandoff(text, handoff, warning)) break;
      if (!warning.empty()) checkMessage(warning);
      if (!(handoff.speed >= kHandoffMinSpeed && handoff.speed <= kHandoffMaxSpeed))
        fail("accepted speed", std::to_string(handoff.speed));
      usePlace(handoff.place, screenWidth, screenHeight);
      handoffRoundTrip(handoff);
      break;
    }
  }
  return 0;
}
