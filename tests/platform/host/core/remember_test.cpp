// The remembered window place and the restart's hand-over read as outside
// input: hostile texts give an unknown place with a warning (or no hand-over),
// never numbers the display's arithmetic or the window system would choke on;
// the state file is read only when it is a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/core/remember.h"
#include "tests/platform/host/test_support.h"

namespace {

TEST(HostRememberedPlace, HostileStateTextsGiveAnUnknownPlaceWithAWarning) {
  const struct {
    const char* text;
    bool known;
    const char* warned;  // a piece of the warning; "" when there is none
  } cases[] = {
      {"10 20 1024 768 0\n", true, ""},
      {"-32767 32767 16384 16384 1", true, ""},
      {"0 0 160 120 0", true, ""},
      // Sums of these overflow an int (a centre, a far edge).
      {"2147483000 2147483000 65535 65535 0", false, "65535x65535 cannot be made"},
      {"2147483000 2147483000 1024 768 0", false, "is on no screen"},
      {"-2147483648 0 1024 768 0", false, "is on no screen"},
      {"10 10 20000 15000 0", false, "20000x15000 cannot be made"},
      {"0 0 16385 768 0", false, "cannot be made"},
      {"0 0 1 1 0", false, "1x1 cannot be made"},
      {"0 0 159 120 0", false, "cannot be made"},
      {"0 0 0 0 0", false, "cannot be made"},
      {"0 0 -640 480 0", false, "cannot be made"},
      {"0 0 99999999999999999999 480 0", false, "is not a number"},
      {"0 0 1e3 480 0", false, "is not a number"},
      {"0 0 0x400 480 0", false, "is not a number"},
      {"0 0 640 480 2", false, "full-screen mark"},
      {"0 0 640 480", false, "five numbers"},
      {"0 0 640 480 0 extra", false, "five numbers"},
      {"", false, "five numbers"},
      {"\x1b]0;pwned\x07 0 640 480 0", false, "\\x1b]0;pwned\\x07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string warning;
    const WindowPlace place = hostReadPlace(c.text, warning);
    EXPECT_EQ(place.known, c.known);
    EXPECT_TRUE(hostPlaceInBounds(place));
    if (!c.known) {
      EXPECT_EQ(place, WindowPlace{});
    }
    if (*c.warned)
      EXPECT_NE(warning.find(c.warned), std::string::npos) << warning;
    else
      EXPECT_EQ(warning, "");
    for (const char ch : warning) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << warning;
  }
}

TEST(HostRestartHandoff, HostileHandoffsAreRefusedOrLoseOnlyTheirPlace) {
  const struct {
    const char* text;
    bool taken;
    bool placeKnown;
    const char* warned;
  } cases[] = {
      {"100 200 1919 1081 1 1 0 8 0", true, true, ""},
      {"0 0 0 0 0 0 1 0.125 1", true, false, ""},
      // A place the window system cannot make: the rest of the hand-over still holds.
      {"0 0 65536 65536 0 1 0 1 0", true, false, "65536x65536 cannot be made"},
      {"2147483000 2147483000 65535 65535 0 1 1 2 0", true, false, "cannot be made"},
      {"40000 0 640 480 0 1 1 2 0", true, false, "is on no screen"},
      {"0 0 640 480 0 1 1 0 0", false, false, ""},
      {"0 0 640 480 0 1 1 16 0", false, false, ""},
      {"0 0 640 480 0 1 1 nan 0", false, false, ""},
      {"0 0 640 480 0 1 1 inf 0", false, false, ""},
      {"0 0 640 480 0 1 1 1e308 0", false, false, ""},
      {"0 0 640 480 0 2 1 1 0", false, false, ""},
      {"0 0 640 480 0 1 1 1 7", false, false, ""},
      {"0 0 640 480 0 1 1 1 0 extra", false, false, ""},
      {"x 0 640 480 0 0 1 1 0", false, false, ""},
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RestartHandoff handoff;
    std::string warning;
    ASSERT_EQ(hostParseRestartHandoff(c.text, handoff, warning), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(handoff.place.known, c.placeKnown);
    EXPECT_TRUE(hostPlaceInBounds(handoff.place));
    if (*c.warned)
      EXPECT_NE(warning.find(c.warned), std::string::npos) << warning;
    else
      EXPECT_EQ(warning, "");
    // What is taken is written back the same.
    RestartHandoff back;
    ASSERT_TRUE(hostParseRestartHandoff(hostRestartHandoff(handoff), back));
    EXPECT_EQ(back, handoff);
  }
}

// The state file itself: only a regular file is read; a FIFO with no writer
// would otherwise hold the start for ever.
TEST(HostRememberedPlace, StateFileOfTheWrongKindIsIgnoredWithoutWaiting) {
  ScratchDir dir;
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  const std::filesystem::path file = dir.path() / "quorvane" / "window";
  std::filesystem::create_directories(file.parent_path());
  const struct {
    const char* what;
    void (*make)(const std::filesystem::path&);
    bool known;
  } cases[] = {
      {"regular", [](const std::filesystem::path& f) { std::ofstream(f) << "5 6 800 600 0\n"; },
       true},
      {"FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
       false},
      {"directory", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
       false},
      {"too long", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(5000, '1'); },
       false},
      {"hostile", [](const std::filesystem::path& f) {
         std::ofstream(f) << "2147483000 2147483000 65535 65535 0\n"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    c.make(file);
    const WindowPlace place = hostRememberedPlace();
    EXPECT_EQ(place.known, c.known);
    if (c.known) {
      EXPECT_EQ(place, (WindowPlace{true, 5, 6, 800, 600, false}));
    }
  }
  // Only places a window can have are kept.
  std::filesystem::remove_all(file);
  hostRememberPlace(WindowPlace{true, 0, 0, 20000, 15000, false});
  EXPECT_FALSE(std::filesystem::exists(file));
  if (saved)
    setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
