// F12's folder: the option, the desktop's pictures folder, the fallbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include "platform/host/core/paths.h"

#include "tests/platform/host/test_support.h"

namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvOverride() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(HostPaths, ScreenshotFolder) {
  ScratchDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::string here = fs::current_path().string();
  const struct {
    const char* label;
    std::string option;    // --screenshot-dir
    std::string userDirs;  // ~/.config/user-dirs.dirs (empty: none)
    std::string expected;  // the folder, which must then exist
  } cases[] = {
      {"the option", (dir.path() / "shots/deep").string(), "", (dir.path() / "shots/deep").string()},
      {"no user folders", "", "", home + "/Pictures/Quorvane"},
      {"pictures under home", "", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder/Quorvane"},
      {"pictures elsewhere", "", "# a comment\nXDG_PICTURES_DIR=\"" + dir.path().string() + "/pics\"\n",
       dir.path().string() + "/pics/Quorvane"},
      // The home folder itself stands for "none".
      {"pictures unset", "", "XDG_PICTURES_DIR=\"$HOME/\"\n", home + "/Pictures/Quorvane"},
      {"relative nonsense", "", "XDG_PICTURES_DIR=\"Pictures\"\n", home + "/Pictures/Quorvane"},
      {"cannot be made", (dir.path() / "a-file/below").string(), "", here},
  };
  std::ofstream(dir.path() / "a-file") << "not a folder";
  EnvOverride homeVar("HOME", home);
  EnvOverride configVar("XDG_CONFIG_HOME", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(home);
    fs::create_directories(home + "/.config");
    if (!c.userDirs.empty()) std::ofstream(home + "/.config/user-dirs.dirs") << c.userDirs;
    HostOptions options;
    options.screenshotDir = c.option;
    EXPECT_EQ(hostScreenshotFolder(options), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
  // Without a home there is no pictures folder to look for.
  EnvOverride noHome("HOME", std::nullopt);
  EXPECT_EQ(hostScreenshotFolder(HostOptions()), here);
}

// What a notice shows of a path: the home folder as ~, only where it is the
// whole first part, and the start cut when the path is long.
TEST(HostPaths, NoticesShowPathsShortWithTheHomeAsTilde) {
  EnvOverride home("HOME", "/home/ann");
  const struct {
    const char* path;
    size_t room;
    const char* shown;
  } cases[] = {
      {"/home/ann/Pictures/Quorvane/quorvane-0001.png", 60, "~/Pictures/Quorvane/quorvane-0001.png"},
      {"/home/ann", 60, "~"},
      {"/home/anna/shot.png", 60, "/home/anna/shot.png"},
      {"/tmp/shot.png", 60, "/tmp/shot.png"},
      {"/home/ann/a/very/long/folder/name/quorvane-0001.png", 24, "...ame/quorvane-0001.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostShortPath(c.path, c.room), c.shown) << c.path;
}

}  // namespace
