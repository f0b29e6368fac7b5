// The settings menu's save touches only the lines of the settings it writes.
#include "platform/host/core/settings_file.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsFile, ReplacesInPlaceAppendsAndDropsDefaultsKeepingEverythingElse) {
  const struct {
    const char* label;
    const char* before;
    std::vector<SettingValue> values;
    const char* after;
  } cases[] = {
      {"an empty file", "", {{"look", "crt"}, {"gamma", ""}}, "look = crt\n"},
      {"replaced where it was, comments kept",
       "# mine\nlook = board   # the old one\n\nfilter = nearest\n", {{"look", "crt"}},
       "# mine\nlook = crt\n\nfilter = nearest\n"},
      {"a default's line goes", "gamma=1.5\nscale = 2\n", {{"gamma", ""}}, "scale = 2\n"},
      {"a commented-out setting is the user's", "#look = exact\n", {{"look", "board"}},
       "#look = exact\nlook = board\n"},
      {"a repeat goes with the first", "look = board\nvsync = off\nlook = crt\n",
       {{"look", "exact"}}, "look = exact\nvsync = off\n"},
      {"a last line without its newline", "threads = 2", {{"vsync", "off"}},
       "threads = 2\nvsync = off\n"},
      {"names match whole", "looks = x\n  look\t= crt\n", {{"look", "board"}},
       "looks = x\nlook = board\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settingsFileUpdated(c.before, c.values), c.after) << c.label;
}

}  // namespace
