// The settings menu's save: only the lines of the settings it changes are
// touched, so a file the user wrote by hand keeps its shape.
#include "platform/host/core/settings_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// The name of an active "name = value" line; "" for comments, blanks and the rest.
std::string settingName(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return "";
  const size_t equals = line.find('=', first);
  if (equals == std::string::npos) return "";
  const size_t last = line.find_last_not_of(" \t", equals - 1);
  return last == std::string::npos || last < first ? "" : line.substr(first, last - first + 1);
}

}  // namespace

std::string settingsFileUpdated(const std::string& text, const std::vector<SettingValue>& values) {
  std::string result;
  std::set<std::string> written;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string name = settingName(line);
    const SettingValue* value = nullptr;
    for (const SettingValue& v : values)
      if (!name.empty() && v.first == name) value = &v;
    if (!value) {
      result += line + "\n";
      continue;
    }
    if (written.insert(name).second && !value->second.empty())
      result += name + " = " + value->second + "\n";
  }
  for (const SettingValue& v : values)
    if (!v.second.empty() && !written.count(v.first)) result += v.first + " = " + v.second + "\n";
  return result;
}

bool settingsFileUpdate(const std::string& path, const std::vector<SettingValue>& values,
                        std::string& why) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    why = "no settings file: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  std::error_code error;
  std::string text;
  if (fs::exists(path, error)) {
    if (!fs::is_regular_file(path, error)) {
      why = path + " is not a regular file";
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      why = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, error);
  // Whole or not at all: a run killed while writing leaves the user's file as it was.
  const std::string partial = path + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << settingsFileUpdated(text, values);
    if (!out) error = std::make_error_code(std::errc::io_error);
  }
  if (!error) fs::rename(partial, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    why = "cannot write " + path + ": " + error.message();
    return false;
  }
  return true;
}
