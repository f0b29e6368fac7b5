// What a window run keeps for the next: the window's size, place and full
// screen, in the user's state folder, and what a restart hands to the program
// it starts (the same, with the key panel, the speed and the pause). Both are
// read as outside input: another program, an old version or a bad disk may
// have written them, and a place that cannot be a window's must never reach
// the window system (it would refuse every later start).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/core/remember.h"
#include "platform/host/core/files.h"

namespace {

constexpr const char* kHandoffVariable = "QUORVANE_RESTART";

std::string placeFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is not meant to be used, as with every XDG folder.
  if (state && state[0] == '/') return std::string(state) + "/quorvane/window";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/.local/state/quorvane/window";
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r'))
      ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' &&
           text[i] != '\r')
      ++i;
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A whole number written plainly ("-12", never "1e3", " 7" or "0x10"), in [low, high].
bool integer(const std::string& word, long long low, long long high, long long& out) {
  size_t i = word.size() > 1 && word[0] == '-' ? 1 : 0;
  if (i == word.size() || word.size() > 16) return false;
  for (size_t j = i; j < word.size(); ++j)
    if (word[j] < '0' || word[j] > '9') return false;
  const long long value = std::strtoll(word.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool zeroOrOne(const std::string& word, bool& out) {
  if (word != "0" && word != "1") return false;
  out = word == "1";
  return true;
}

// "x y width height fullscreen" from five words, in bounds; else a warning saying why.
WindowPlace placeFrom(const std::vector<std::string>& w, size_t first, std::string& warning) {
  WindowPlace place;
  long long v[4] = {};
  for (int i = 0; i < 4; ++i)
    if (!integer(w[first + i], -999999999999999LL, 999999999999999LL, v[i])) {
      warning = "not a window place (\"" + hostQuote(w[first + i], 24) + "\" is not a number)";
      return WindowPlace{};
    }
  if (!zeroOrOne(w[first + 4], place.fullscreen)) {
    warning = "not a window place (its full-screen mark is neither 0 nor 1)";
    return WindowPlace{};
  }
  if (v[2] < kPlaceMinWidth || v[3] < kPlaceMinHeight || v[2] > kPlaceMaxSide ||
      v[3] > kPlaceMaxSide) {
    warning = "a window of " + std::to_string(v[2]) + "x" + std::to_string(v[3]) +
              " cannot be made (from " + std::to_string(kPlaceMinWidth) + "x" +
              std::to_string(kPlaceMinHeight) + " to " + std::to_string(kPlaceMaxSide) + "x" +
              std::to_string(kPlaceMaxSide) + "); the default size is used";
    return WindowPlace{};
  }
  if (v[0] < -kPlaceMaxCoordinate || v[0] > kPlaceMaxCoordinate ||
      v[1] < -kPlaceMaxCoordinate || v[1] > kPlaceMaxCoordinate) {
    warning = "a window at " + std::to_string(v[0]) + "," + std::to_string(v[1]) +
              " is on no screen; the default place is used";
    return WindowPlace{};
  }
  place.known = true;
  place.x = static_cast<int>(v[0]);
  place.y = static_cast<int>(v[1]);
  place.width = static_cast<int>(v[2]);
  place.height = static_cast<int>(v[3]);
  return place;
}

std::string placeText(const WindowPlace& place) {
  return std::to_string(place.x) + " " + std::to_string(place.y) + " " +
         std::to_string(place.width) + " " + std::to_string(place.height) + " " +
         (place.fullscreen ? "1" : "0");
}

}  // namespace

bool hostPlaceInBounds(const WindowPlace& place) {
  if (!place.known) return true;
  return place.width >= kPlaceMinWidth && place.height >= kPlaceMinHeight &&
         place.width <= kPlaceMaxSide && place.height <= kPlaceMaxSide &&
         place.x >= -kPlaceMaxCoordinate && place.x <= kPlaceMaxCoordinate &&
         place.y >= -kPlaceMaxCoordinate && place.y <= kPlaceMaxCoordinate;
}

WindowPlace hostReadPlace(const std::string& text, std::string& warning) {
  warning.clear();
  const std::vector<std::string> w = words(text);
  if (w.size() != 5) {
    warning = "not a window place (five numbers: x y width height fullscreen)";
    return WindowPlace{};
  }
  return placeFrom(w, 0, warning);
}

bool hostFirstRun() {
  const std::string file = placeFile();
  if (file.empty()) return false;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  std::error_code error;
  if (std::filesystem::exists(folder, error) || error) return false;
  // Made now, so that only this run is the first.
  std::filesystem::create_directories(folder, error);
  return true;
}

namespace {
// Written by hostRememberedPlace only.
bool rememberedRefused = false;
}  // namespace

bool hostRememberedPlaceRefused() { return rememberedRefused; }

WindowPlace hostRememberedPlace() {
  rememberedRefused = false;
  const std::string file = placeFile();
  if (file.empty()) return WindowPlace{};
  std::string text, why;
  // A place is one short line: anything longer is not one.
  const FileRead read = hostReadSmallFile(file, 4096, text, why);
  if (read == FileRead::Missing) return WindowPlace{};
  std::string warning;
  WindowPlace place;
  if (read == FileRead::Ok) place = hostReadPlace(text, warning);
  else warning = why;
  if (!warning.empty())
    std::fprintf(stderr, "quorvane: warning: ignoring the remembered window in %s: %s\n",
                 hostQuote(file).c_str(), warning.c_str());
  rememberedRefused = !place.known;
  return place;
}

void hostRememberPlace(const WindowPlace& place) {
  if (!place.known || !hostPlaceInBounds(place)) return;
  const std::string file = placeFile();
  if (file.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
  // Whole or not at all: a run killed while writing leaves the last place.
  const std::string partial = file + ".part";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << placeText(place) << "\n";
    if (!out) error = std::make_error_code(std::errc::io_error);
  }
  if (!error) std::filesystem::rename(partial, file, error);
  if (error) {
    std::filesystem::remove(partial, error);
    std::fprintf(stderr, "quorvane: the window's size and place are not kept for the next run: "
                 "cannot write %s\n", hostQuote(file).c_str());
  }
}

std::string hostRestartHandoff(const RestartHandoff& handoff) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.17g", handoff.speed);
  return placeText(handoff.place) + " " + (handoff.place.known ? "1" : "0") + " " +
         (handoff.overlay ? "1" : "0") + " " + speed + " " + (handoff.paused ? "1" : "0");
}

bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff,
                             std::string& warning) {
  warning.clear();
  const std::vector<std::string> w = words(text);
  if (w.size() != 9) return false;
  RestartHandoff read;
  bool known = false;
  if (!zeroOrOne(w[5], known) || !zeroOrOne(w[6], read.overlay) || !zeroOrOne(w[8], read.paused))
    return false;
  char* end = nullptr;
  errno = 0;
  read.speed = std::strtod(w[7].c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(read.speed) || read.speed < kHandoffMinSpeed ||
      read.speed > kHandoffMaxSpeed)
    return false;
  if (known) {
    read.place = placeFrom(w, 0, warning);
  } else {
    // An unknown place says nothing; its numbers are not looked at.
    long long ignored = 0;
    for (int i = 0; i < 4; ++i)
      if (!integer(w[i], -999999999999999LL, 999999999999999LL, ignored)) return false;
  }
  handoff = read;
  return true;
}

bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff) {
  std::string warning;
  return hostParseRestartHandoff(text, handoff, warning);
}

bool hostTakeRestartHandoff(RestartHandoff& handoff) {
  const char* text = std::getenv(kHandoffVariable);
  if (!text) return false;
  std::string warning;
  const bool ok = hostParseRestartHandoff(text, handoff, warning);
  if (!ok)
    std::fprintf(stderr, "quorvane: warning: ignoring the restart's hand-over \"%s\": not one\n",
                 hostQuote(text).c_str());
  else if (!warning.empty())
    std::fprintf(stderr, "quorvane: warning: the restart's window: %s\n", warning.c_str());
  // It belongs to this start only: not to a program this one may start.
  unsetenv(kHandoffVariable);
  return ok;
}

void hostSetRestartHandoff(const RestartHandoff& handoff) {
  setenv(kHandoffVariable, hostRestartHandoff(handoff).c_str(), 1);
}

namespace {
constexpr const char* kReadyVariable = "QUORVANE_RESTART_READY";
}

void hostSetRestartReady(int fd) {
  if (fd < 0)
    unsetenv(kReadyVariable);
  else
    setenv(kReadyVariable, std::to_string(fd).c_str(), 1);
}

int hostTakeRestartReady() {
  const char* text = std::getenv(kReadyVariable);
  if (!text) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  unsetenv(kReadyVariable);
  // Only a descriptor this process really holds; a stray value names nothing.
  if (end == text || *end || fd < 3 || fd > 65535) return -1;
  return fcntl(static_cast<int>(fd), F_GETFD) == -1 ? -1 : static_cast<int>(fd);
}
