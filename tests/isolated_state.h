// Each test process keeps what the program remembers between runs (the
// window's place) in a folder of its own, made at start and removed at the
// end, so that no test reads what another left, nor writes into the user's.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct IsolatedState {
  std::string folder;
  IsolatedState() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-state-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      folder = pattern;
      setenv("XDG_STATE_HOME", folder.c_str(), 1);
      // A returning user's: the first run's hint is a test of its own.
      std::error_code ignored;
      std::filesystem::create_directories(folder + "/quorvane", ignored);
    }
  }
  ~IsolatedState() {
    // Children that leave through _exit never get here; only the test process itself.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};
IsolatedState isolatedState;

}  // namespace
