// Where the host puts what the user asks it to keep: F12's screenshots.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/core/options.h"
#include "platform/host/core/files.h"
#include "platform/host/core/paths.h"

namespace {

// An unset variable and an empty one both come back as "", so callers need a single test. The null
// check matters because building a std::string from a null pointer is undefined.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A folder of the desktop's (PICTURES, VIDEOS) as its user-dirs.dirs names it;
// empty when it names none. That file is what xdg-user-dir reads, so reading it
// ourselves gives the same answer without running a program.
std::string userDir(const std::string& home, const std::string& which) {
  std::string configHome = environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, so the lookup never depends on the directory the
  // program was started in.
  if (configHome.empty() || configHome[0] != '/') configHome = home + "/.config";
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string found;
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_" + which + "_DIR=";
    const size_t start = line.find_first_not_of(" \t");
    // The key must be the first thing after any blanks, so a line commented out with # does not
    // match.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    // Written as "$HOME/Pictures" or "/absolute/path", in double quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The character after $HOME must be a slash or nothing: "$HOME/Pictures" is expanded, while
    // "$HOMEWORK/a" stays as it is and then fails the absolute path test below.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      value = home + value.substr(5);
    // The loop goes on after a match, so the last usable line wins; a later relative or empty
    // value leaves the earlier one standing.
    if (!value.empty() && value[0] == '/') found = value;
  }
  // A folder set to the home folder itself means the desktop has none for pictures.
  const auto normal = [](const std::string& path) {
    // Works on the text alone, without touching the disk. "/home/ann/." becomes "/home/ann/", and
    // the loop below drops the slash so that it compares equal to "/home/ann".
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  if (!found.empty() && normal(found) == normal(home)) return "";
  return found;
}

// Spelled out, so that messages name the folder in full.
std::string workingDirectory() {
  // With an error_code, current_path reports a failure, such as a deleted directory, instead of
  // throwing.
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? "." : here.string();
}

}  // namespace

std::string hostScreenshotFolder(const HostOptions& options) {
  std::string folder = options.screenshotDir;
  if (folder.empty()) {
    const std::string home = environment("HOME");
    if (home.empty()) return workingDirectory();
    std::string pictures = userDir(home, "PICTURES");
    if (pictures.empty()) pictures = home + "/Pictures";
    folder = pictures + "/Quorvane";
  }
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return folder;
  std::filesystem::create_directories(folder, error);
  // The test of error comes first so that a failed creation keeps its reason for the message;
  // is_directory would overwrite it.
  if (!error && std::filesystem::is_directory(folder, error)) return folder;
  std::fprintf(stderr, "quorvane: cannot make the screenshot folder %s (%s); using the working "
               "directory\n", folder.c_str(), error ? error.message().c_str() : "not a folder");
  return workingDirectory();
}

std::string hostVideoFolder(std::string& why) {
  const std::string home = environment("HOME");
  std::string videos = home.empty() ? "" : userDir(home, "VIDEOS");
  if (videos.empty()) videos = environment("XDG_VIDEOS_DIR");
  // An absolute XDG_VIDEOS_DIR is enough even without HOME, which is needed only for the ~/Videos
  // fallback.
  if (videos.empty() || videos[0] != '/') {
    if (home.empty()) {
      why = "no home folder (HOME is not set)";
      return "";
    }
    videos = home + "/Videos";
  }
  const std::string folder = videos + "/Quorvane";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (std::filesystem::is_directory(folder, error)) return folder;
  why = folder + ": " + (error ? error.message() : std::string("not a folder"));
  return "";
}

std::string hostExpandHome(const std::string& path, std::string& error) {
  // Cleared first, so a non-empty error after the call always belongs to this path.
  error.clear();
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  // For "~ann/clips" the slash is at 4, so user is the 3 characters "ann" and rest is "/clips"; a
  // bare "~" leaves both empty.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  std::string home;
  if (user.empty()) {
    home = environment("HOME");
    if (home.empty()) {
      error = "cannot expand ~ in " + hostQuote(path) + ": HOME is not set";
      return path;
    }
  } else {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // An unknown name can return 0 with found left null, so both are tested.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir) {
      error = "cannot expand " + hostQuote(path) + ": there is no user " + hostQuote(user);
      return path;
    }
    // Copied here because pw_dir points into buffer, which ends with this block.
    home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/' && !rest.empty()) home.pop_back();
  return home + rest;
}

bool hostVideoNameKnown(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "clips.mp4/take" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "mp4" || extension == "mkv" || extension == "webm" || extension == "y4m";
}

std::string hostShortPath(const std::string& path, size_t room) {
  std::string shown = path;
  const char* home = std::getenv("HOME");
  const size_t length = home ? std::strlen(home) : 0;
  // The match must end at a slash or the path's end, or a HOME of /home/ann would turn /home/anna
  // into "~a". A HOME of "/" is left alone.
  if (length > 1 && shown.compare(0, length, home) == 0 && (shown.size() == length || shown[length] == '/'))
    shown = "~" + shown.substr(length);
  // With room 20, a 30-character path becomes "..." and its last 17. A room of 3 or less cuts
  // nothing, which also keeps the unsigned subtraction from wrapping.
  if (shown.size() > room && room > 3) shown = "..." + shown.substr(shown.size() - (room - 3));
  return shown;
}
