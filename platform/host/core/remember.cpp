// What a window run keeps for the next: the window's size, place and full
// screen, in the user's state folder, and what a restart hands to the program
// it starts (the same, with the key panel, the speed and the pause).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/core/remember.h"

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

// "x y width height fullscreen", the form of the file and of the handoff's start.
bool readPlace(std::istream& in, WindowPlace& place) {
  int fullscreen = 0;
  if (!(in >> place.x >> place.y >> place.width >> place.height >> fullscreen)) return false;
  if (place.width < 1 || place.height < 1 || place.width > 65535 || place.height > 65535)
    return false;
  place.fullscreen = fullscreen != 0;
  place.known = true;
  return true;
}

std::string placeText(const WindowPlace& place) {
  return std::to_string(place.x) + " " + std::to_string(place.y) + " " +
         std::to_string(place.width) + " " + std::to_string(place.height) + " " +
         (place.fullscreen ? "1" : "0");
}

}  // namespace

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

WindowPlace hostRememberedPlace() {
  WindowPlace place;
  const std::string file = placeFile();
  if (file.empty()) return place;
  std::ifstream in(file);
  if (in && !readPlace(in, place)) place = WindowPlace{};
  return place;
}

void hostRememberPlace(const WindowPlace& place) {
  if (!place.known) return;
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
                 "cannot write %s\n", file.c_str());
  }
}

std::string hostRestartHandoff(const RestartHandoff& handoff) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.17g", handoff.speed);
  return placeText(handoff.place) + " " + (handoff.place.known ? "1" : "0") + " " +
         (handoff.overlay ? "1" : "0") + " " + speed + " " + (handoff.paused ? "1" : "0");
}

bool hostParseRestartHandoff(const std::string& text, RestartHandoff& handoff) {
  std::istringstream in(text);
  RestartHandoff read;
  int known = 0, overlay = 0, paused = 0;
  in >> read.place.x >> read.place.y >> read.place.width >> read.place.height;
  int fullscreen = 0;
  if (!(in >> fullscreen >> known >> overlay >> read.speed >> paused)) return false;
  std::string rest;
  if (in >> rest) return false;
  read.place.fullscreen = fullscreen != 0;
  read.place.known = known != 0 && read.place.width > 0 && read.place.height > 0;
  read.overlay = overlay != 0;
  read.paused = paused != 0;
  if (!(read.speed > 0.0)) return false;
  handoff = read;
  return true;
}

bool hostTakeRestartHandoff(RestartHandoff& handoff) {
  const char* text = std::getenv(kHandoffVariable);
  if (!text) return false;
  const bool ok = hostParseRestartHandoff(text, handoff);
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
