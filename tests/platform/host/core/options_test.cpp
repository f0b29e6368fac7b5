// The host's command line: preview test, good and bad option lists, both
// value forms, stray words, the settings file and the documentation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/core/files.h"
#include "platform/host/core/options.h"
#include "platform/host/core/paths.h"
#include "tests/platform/host/test_support.h"

namespace {

// Points the settings file's folder at an empty scratch directory, so that the
// person running the tests cannot change their outcome with their own settings.
class HostCommandLine : public ::testing::Test {
 protected:
  // Both values are saved before either variable is changed. An unset variable is stored as
  // nullopt, because getenv returns null only then; a variable set to an empty string is stored as
  // an empty string. The text is copied into a std::string, since the pointer from getenv may go
  // stale once setenv runs.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // Only the variables change here; neither folder is made. A test that wants a file there
    // creates it through write(), and WriteConfigMakesTheFolderAndNeverOverwrites asserts that the
    // config folder does not exist before it writes.
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("HOME", (dir.path() / "home").c_str(), 1);
  }
  // The environment belongs to the whole process, so what a test leaves behind would reach the
  // next one. This also undoes changes made inside tests, such as unsetting HOME. A variable that
  // was unset must be unset again, because an empty value is a different state.
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Writes `text` as the file at `path` (relative to the scratch directory).
  std::string write(const std::string& path, const std::string& text) {
    // Keep `path` relative: with an absolute one, the / operator of std::filesystem would drop the
    // scratch directory and the file would land outside it.
    const std::filesystem::path full = dir.path() / path;
    std::filesystem::create_directories(full.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // parser can read the whole file straight away. Opening it truncates, so a second call with
    // the same path replaces the old text.
    std::ofstream(full) << text;
    return full.string();
  }
  // This is the path parseHostOptions reads by default while XDG_CONFIG_HOME points at the scratch
  // config folder. Tests call it repeatedly to swap the file between rows, and use the returned
  // path to match the messages that name the file.
  std::string settings(const std::string& text) {
    return write("config/quorvane/quorvane.conf", text);
  }
  ScratchDir dir;
  // Filled by SetUp and read by TearDown; nullopt marks a variable that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Splits at runs of whitespace and knows no quoting, so "" gives no arguments at all and
// "--scale=" stays one word. Arguments that are empty, hold blanks or hold control bytes have to
// be passed to parseHostOptions as a vector instead. The program name is not part of the list.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The rows together pin one rule: the second character must be a lower-case p, whatever the first
// is. So "xp" and " p" count, while "p" has no second character, "--p" has a dash there and "/P"
// has the wrong case.
TEST(HostOptions, PreviewRequests) {
  const struct {
    const char* text;
    bool preview;
  } cases[] = {
      {"/p", true},  {"-p", true},   {"/p 1234", true}, {"xp", true},
      {"/P", false}, {"p", false},   {"/x", false},     {"", false},
      {"--p", false}, {" p", true},
  };
  // The quotes in the failure text make the empty row and the one with a leading blank
  // recognisable.
  for (const auto& c : cases) EXPECT_EQ(isPreviewRequest(c.text), c.preview) << '"' << c.text << '"';
}

TEST(HostOptions, JoinsArgumentsWithSingleSpaces) {
  // These are arrays because argv holds pointers to writable char, which string literals do not
  // convert to. The empty last argument still gets its separator, which is why the joined text
  // ends in a space; the program name is left out.
  char program[] = "quorvane", a[] = "/p", b[] = "--headless", c[] = "";
  char* argv[] = {program, a, b, c};
  EXPECT_EQ(joinArguments(4, argv), "/p --headless ");
  EXPECT_EQ(joinArguments(1, argv), "");
}

// No settings file exists in this test, so a field the line does not mention must hold its
// built-in default. Several rows rely on that, for example the one expecting `every` to be 1 when
// only --every-seconds is given.
TEST_F(HostCommandLine, GoodCommandLines) {
  const struct {
    const char* line;
    // A lambda without captures converts to a plain function pointer, so each row can carry its
    // own check. Adding a capture to one of them would stop the table from compiling.
    bool (*check)(const HostOptions&);
  } cases[] = {
      {"", [](const HostOptions& o) { return !o.headless && o.scale == 1 && o.frames == 0; }},
      {"/x other words", [](const HostOptions& o) { return !o.headless; }},
      {"--headless --frames 300",
       [](const HostOptions& o) { return o.headless && o.frames == 300; }},
      {"--headless --capture out --every 10",
       [](const HostOptions& o) { return o.captureDir == "out" && o.every == 10; }},
      {"--capture out --every-seconds 0.5",
       [](const HostOptions& o) { return o.everySeconds == 0.5 && o.every == 1; }},
      {"--video -", [](const HostOptions& o) { return o.videoFile == "-"; }},
      {"--seconds 112.5 --start 100",
       [](const HostOptions& o) { return o.seconds == 112.5 && o.start == 100.0; }},
      {"--capture ./--headless",
       [](const HostOptions& o) { return o.captureDir == "./--headless" && !o.headless; }},
      {"--seed 0", [](const HostOptions& o) { return o.hasSeed && o.seed == 0; }},
      {"--seed 42", [](const HostOptions& o) { return o.hasSeed && o.seed == 42; }},
      {"--unthrottled --fullscreen --smooth --truecolor",
       [](const HostOptions& o) {
         // Without --seed, hasSeed stays false. The flag is what tells "no seed given" from
         // "--seed 0", since the seed value alone could not.
         return o.unthrottled && o.fullscreen && o.smooth && o.trueColor && !o.hasSeed;
       }},
      {"--scale 4", [](const HostOptions& o) { return o.scale == 4; }},
      {"--scale 1", [](const HostOptions& o) { return o.scale == 1; }},
      {"--scale 8", [](const HostOptions& o) { return o.scale == 8 && !o.scaleAuto; }},
      {"--scale auto", [](const HostOptions& o) { return o.scaleAuto && o.scaleBudget && o.scale == 1; }},
      {"--scale auto-fit", [](const HostOptions& o) { return o.scaleAuto && !o.scaleBudget; }},
      {"--scale auto --scale 3", [](const HostOptions& o) { return o.scale == 3 && !o.scaleAuto && !o.scaleBudget; }},
      {"--scale 16 --renderer gl", [](const HostOptions& o) { return o.scale == 16 && o.renderer == "gl"; }},
      {"--smooth", [](const HostOptions& o) { return o.filter == "linear"; }},
      {"--filter nearest --integer-scale --vsync off",
       [](const HostOptions& o) { return o.filter == "nearest" && o.integerScale && !o.vsync; }},
      {"--window 1280x960 --display 1",
       [](const HostOptions& o) { return o.windowWidth == 1280 && o.windowHeight == 960 && o.displayIndex == 1; }},
      // Displays, other programs' windows and the screen left running.
      {"--display DP-1", [](const HostOptions& o) { return o.displayName == "DP-1" && o.displayIndex == -1; }},
      {"--display HDMI-A-1 --display 2",
       [](const HostOptions& o) { return o.displayName.empty() && o.displayIndex == 2; }},
      {"--window-id 0x2a00007", [](const HostOptions& o) { return o.windowId == 0x2a00007; }},
      {"--window-id 44040199", [](const HostOptions& o) { return o.windowId == 44040199; }},
      {"--root --loop 150", [](const HostOptions& o) { return o.rootWindow && o.loopSeconds == 150.0; }},
      {"--look board", [](const HostOptions& o) { return o.look == "board" && o.gamma == 1.0; }},
      {"--look crt --gamma 1.3 --brightness 0.8 --record-look",
       [](const HostOptions& o) {
         // 1.3 and 0.8 have no exact binary form, so these comparisons hold only if the parser
         // yields the very double the compiler makes of the same digits. A parse through float
         // would fail here.
         return o.look == "crt" && o.gamma == 1.3 && o.brightness == 0.8 && o.recordLook;
       }},
      {"--gamma 0.5 --brightness 2", [](const HostOptions& o) { return o.gamma == 0.5 && o.brightness == 2.0; }},
      {"--gamma 2.5", [](const HostOptions& o) { return o.gamma == 2.5 && o.look == "exact" && !o.recordLook; }},
      {"--threads 3 --quiet --video-size 320x240",
       [](const HostOptions& o) { return o.threads == 3 && o.quiet && o.videoWidth == 320 && o.videoHeight == 240; }},
  };
  for (const auto& c : cases) {
    // Warnings are not looked at in this test: "/x other words" runs but does cause some, and
    // StrayWordsAreWarnedAboutAndOtherwiseIgnored covers those.
    const ParseResult result = parseHostOptions(words(c.line));
    EXPECT_EQ(result.status, ParseStatus::Run) << c.line << ": " << result.error;
    EXPECT_TRUE(c.check(result.options)) << c.line;
  }
}

// An earlier mistake must not end parsing before --help is seen, nor may a later one cancel it. In
// "--capture --help" the option is left without its value, yet --help is still recognised and not
// taken as the directory.
TEST_F(HostCommandLine, HelpWinsOverEverything) {
  for (const char* line : {"--headless --help --bogus", "--bogus --help", "--scale 9 --help",
                           "--capture --help"})
    EXPECT_EQ(parseHostOptions(words(line)).status, ParseStatus::Help) << line;
}

TEST_F(HostCommandLine, BadCommandLines) {
  // Many rows sit just outside a limit whose inside is in GoodCommandLines: gamma 0.4 and 2.6 fail
  // where 0.5 and 2.5 pass, and brightness 2.1 fails where 2 passes. Others are valid alone but
  // clash or lack a partner, such as "--every 5" without --capture. When a limit moves, both
  // tables need changing.
  const char* cases[] = {
      "--bogus",
      "--headless --frames",
      "--frames 0",
      "--frames -3",
      "--display -1",
      "--display 64",
      "--window-id 0",
      "--window-id -5",
      "--window-id 0x2a0000g",
      "--window-id 0x20000000",
      "--window-id 7 --root",
      "--root --headless",
      "--loop 0",
      "--loop -1",
      "--loop 30 --video demo.mp4",
      "--frames 12x",
      "--frames 1e3",
      "--every 0 --capture out",
      "--every 5",
      "--every-seconds 1",
      "--capture out --every 2 --every-seconds 1",
      "--capture",
      "--video",
      "--seconds 0",
      "--seconds nan",
      "--seconds inf",
      "--seconds abc",
      "--start -1",
      "--seed -1",
      "--seed many",
      "--scale 0",
      "--scale 9",
      "--scale 17 --renderer gl",
      "--filter soft",
      "--look tv",
      "--look",
      "--gamma 0.4",
      "--gamma 2.6",
      "--gamma nan",
      "--brightness 0",
      "--brightness 2.1",
      "--brightness bright",
      "--vsync maybe",
      "--window 640",
      "--threads 0",
      "--scale 2.5",
      "--Headless",
      "--",
      // The next option is not a value: these lost theirs.
      "--capture --headless",
      "--video --frames 3",
      "--frames --headless",
      // The demo clock starts at --start; the run would end before its first frame.
      "--seconds 10 --start 130",
      "--start 100 --seconds 100",
      // Sizes a video or a window cannot have.
      "--video-size 641x480",
      "--video-size 640x481",
      "--video-size 7682x4320",
      "--video-size 10000x10000",
      "--window 10x10",
      "--window 159x120",
      "--window 640x119",
  };
  for (const char* line : cases) {
    const ParseResult result = parseHostOptions(words(line));
    EXPECT_EQ(result.status, ParseStatus::Error) << line;
    // The status alone would leave the user without a reason, so each refusal must carry a
    // message. Its wording is checked in ErrorsNameTheFaultInOneLine.
    EXPECT_FALSE(result.error.empty()) << line;
  }
}

// When an option is repeated the later one wins, in either form. --smooth and --filter share one
// setting, so the later of the two decides both fields: "--smooth --filter=nearest" ends with
// smooth off, and the reverse order ends with the linear filter.
TEST_F(HostCommandLine, BothValueFormsAndFlagValues) {
  const struct {
    const char* line;
    bool (*check)(const HostOptions&);
  } cases[] = {
      {"--scale=2", [](const HostOptions& o) { return o.scale == 2; }},
      {"--scale 2 --scale=3", [](const HostOptions& o) { return o.scale == 3; }},
      {"--scale=auto", [](const HostOptions& o) { return o.scaleAuto; }},
      {"--capture=out --every=5", [](const HostOptions& o) { return o.captureDir == "out" && o.every == 5; }},
      {"--window=1280x960", [](const HostOptions& o) { return o.windowWidth == 1280 && o.windowHeight == 960; }},
      {"--video=-", [](const HostOptions& o) { return o.videoFile == "-"; }},
      {"--seed=7 --start=3.5", [](const HostOptions& o) { return o.seed == 7 && o.start == 3.5; }},
      {"--screenshot-dir=a=b", [](const HostOptions& o) { return o.screenshotDir == "a=b"; }},
      // With '=' the value is spelled out, so it may look like an option.
      {"--capture=--odd", [](const HostOptions& o) { return o.captureDir == "--odd" && !o.headless; }},
      {"--fullscreen=true --quiet=yes", [](const HostOptions& o) { return o.fullscreen && o.quiet; }},
      {"--headless --headless=false", [](const HostOptions& o) { return !o.headless; }},
      {"--filter nearest --smooth", [](const HostOptions& o) { return o.filter == "linear" && o.smooth; }},
      {"--smooth --filter=nearest", [](const HostOptions& o) { return o.filter == "nearest" && !o.smooth; }},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseHostOptions(words(c.line));
    EXPECT_EQ(result.status, ParseStatus::Run) << c.line << ": " << result.error;
    EXPECT_TRUE(c.check(result.options)) << c.line;
    // No row may cause a warning. "--headless --headless=false" passes because the warning about
    // headless runs that write nothing depends on the final value, not on the option having
    // appeared.
    EXPECT_TRUE(result.warnings.empty()) << c.line;
  }
}

// The order of precedence is help, then version, then errors. So "--version --help" gives help,
// and a bad scale or a --config file that cannot be found does not keep the version from being
// shown.
TEST_F(HostCommandLine, HelpAndVersion) {
  const struct {
    const char* line;
    ParseStatus status;
  } cases[] = {
      {"-h", ParseStatus::Help},
      {"--headless -h --bogus", ParseStatus::Help},
      {"--version", ParseStatus::Version},
      {"--scale 99 --version", ParseStatus::Version},
      {"--version --help", ParseStatus::Help},
      {"--config /nowhere/at/all --version", ParseStatus::Version},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHostOptions(words(c.line)).status, c.status) << c.line;
  // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
  // "starts with". The same idiom is used in the tests below.
  EXPECT_EQ(std::string(hostVersion()).rfind("quorvane 1.", 0), 0u) << hostVersion();
}

TEST_F(HostCommandLine, StrayWordsAreWarnedAboutAndOtherwiseIgnored) {
  const struct {
    const char* line;
    // The length of this list is also the exact number of warnings expected. That is why the
    // "-scale=2" row adds --capture: without it the headless run would bring a second warning.
    std::vector<std::string> warned;  // a piece of each warning, in order
  } cases[] = {
      {"--headless --frames 3 --capture out", {}},
      // Still run (to measure speed), but said once.
      {"--headless --frames 3", {"--headless without --capture or --video writes nothing"}},
      {"--headless", {"until Ctrl+C"}},
      {"--headless --quiet", {}},
      {"/x", {"\"/x\""}},
      {"-fullscreen", {"two dashes, as in --fullscreen"}},
      {"-scale=2 --headless --capture out", {"as in --scale=2"}},
      {"-fulscreen", {"did you mean --fullscreen?"}},
      {"-P extra", {"-P", "extra"}},
      {"--capture shots more", {"\"more\""}},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseHostOptions(words(c.line));
    ASSERT_EQ(result.status, ParseStatus::Run) << c.line << ": " << result.error;
    // This has to be an ASSERT, because the loop below indexes both lists by the same counter and
    // would run past the end of the shorter one.
    ASSERT_EQ(result.warnings.size(), c.warned.size()) << c.line;
    for (size_t i = 0; i < c.warned.size(); ++i)
      EXPECT_NE(result.warnings[i].find(c.warned[i]), std::string::npos)
          << c.line << ": " << result.warnings[i];
  }
  // An option written with one dash gets a hint but is not applied, so the run goes on without
  // fullscreen.
  EXPECT_FALSE(parseHostOptions(words("-fullscreen")).options.fullscreen);
}

// Each row names a fragment that the message must contain. Suggestions cover misspelt and
// shortened names, so --win leads to --window. The even-size hint raises odd sides by one: 641x479
// becomes 642x480.
TEST_F(HostCommandLine, ErrorsNameTheFaultInOneLine) {
  const struct {
    const char* line;
    const char* said;
  } cases[] = {
      {"--fulscreen", "unknown option --fulscreen (did you mean --fullscreen?)"},
      {"--scale=9", "--scale above 8 needs --renderer gl"},
      {"--scale=", "--scale needs"},
      {"--capture=", "--capture needs a directory"},
      {"--capture --headless", "--capture needs a directory"},
      {"--headless=maybe", "--headless is on or off"},
      {"--config", "--config needs a file name"},
      {"--config=", "--config needs a file name"},
      {"--config missing.conf", "missing.conf"},
      {"--win 300x200", "unknown option --win (did you mean --window?)"},
      {"--vid=a.mp4", "(did you mean --video?)"},
      {"--print-conf", "(did you mean --print-config?)"},
      {"--start 100000000", "--start needs a number of seconds from 0 to 864000"},
      {"--video-size 641x479", "--video-size needs even sides (641x479; for example 642x480)"},
      {"--video-size 10000x10000", "--video-size is at most 7680x4320"},
      {"--window 10x10", "--window is at least 160x120"},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseHostOptions(words(c.line));
    ASSERT_EQ(result.status, ParseStatus::Error) << c.line;
    EXPECT_NE(result.error.find(c.said), std::string::npos) << c.line << ": " << result.error;
    // A message has to stay on one line, so a newline anywhere in it fails the test.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
  }
}

TEST_F(HostCommandLine, SettingsFileGivesDefaultsTheCommandLineOverrides) {
  const struct {
    const char* file;
    const char* line;
    bool (*check)(const HostOptions&);
    // The exact number of warnings. The misspelt "scalle" row also sets a video, because a
    // headless run that writes nothing would add a second warning to the one for the unknown name.
    size_t warnings;
  } cases[] = {
      {"scale = 2\nfullscreen = true\n", "",
       [](const HostOptions& o) { return o.scale == 2 && o.fullscreen; }, 0},
      {"scale = 2\nfullscreen = true\n", "--scale 3 --fullscreen=false",
       [](const HostOptions& o) { return o.scale == 3 && !o.fullscreen; }, 0},
      {"# a comment\nvideo = \"my film.mp4\"\nwindow=800x600  # trailing comment\n", "",
       [](const HostOptions& o) { return o.videoFile == "my film.mp4" && o.windowWidth == 800; }, 0},
      // Rules across options see both sources together.
      {"every = 5\n", "--capture out",
       [](const HostOptions& o) { return o.every == 5 && o.captureDir == "out"; }, 0},
      {"seconds = 30\n", "--start 10", [](const HostOptions& o) { return o.seconds == 30.0; }, 0},
      {"look = \"crt\"\ngamma = 1.2\nbrightness = 0.9\nrecord-look = true\n", "--look board",
       [](const HostOptions& o) {
         // Overriding works option by option: --look on the command line replaces the look from
         // the file, while gamma, brightness and record-look from the same file stay in force.
         return o.look == "board" && o.gamma == 1.2 && o.brightness == 0.9 && o.recordLook;
       }, 0},
      {"scalle = 2\nheadless = true\nvideo = a.mp4\n", "",
       [](const HostOptions& o) { return o.headless && o.scale == 1; }, 1},
      {"config = other.conf\n", "", [](const HostOptions& o) { return o.configFile.empty(); }, 1},
      {"", "", [](const HostOptions& o) { return o.scale == 1; }, 0},
  };
  for (const auto& c : cases) {
    // Each row overwrites the same default file, so nothing carries over from the row before. The
    // lines give no --config, so the parser has to find the file by itself.
    const std::string path = settings(c.file);
    const ParseResult result = parseHostOptions(words(c.line));
    ASSERT_EQ(result.status, ParseStatus::Run) << c.file << "| " << c.line << ": " << result.error;
    EXPECT_TRUE(c.check(result.options)) << c.file << "| " << c.line;
    ASSERT_EQ(result.warnings.size(), c.warnings) << c.file;
    for (const std::string& warning : result.warnings)
      EXPECT_NE(warning.find(path), std::string::npos) << warning;
  }
  settings("scalle = 2\n");
  // Using at(0) throws when there is no warning, which gtest reports as a failure, where plain
  // indexing would be undefined behaviour.
  EXPECT_NE(parseHostOptions({}).warnings.at(0).find("(did you mean scale?)"), std::string::npos);
}

TEST_F(HostCommandLine, SettingsFileErrorsAndWhereItIsLookedFor) {
  // A bad value is an error that names the file, the line and the setting.
  const std::string path = settings("# mine\n\nscale = 99\n");
  ParseResult result = parseHostOptions({});
  ASSERT_EQ(result.status, ParseStatus::Error);
  EXPECT_NE(result.error.find(path + ":3: scale: needs"), std::string::npos) << result.error;
  const struct {
    const char* file;
    // This text follows the file's path directly, so it begins with the colon and the line number.
    // Joined with the path it also proves that nothing stands between them.
    const char* said;
  } faults[] = {
      // A section would make "window.scale" of the setting below it.
      {"[window]\nscale = 2\n", ":1: [window]: the settings file has no sections"},
      {"scale = 2\nfullscreen\n", ":2: \"fullscreen\" is not a setting (name = value"},
      {"video = \"a.mp4\nquiet = true\n", ":1: \"video = \"a.mp4\" is not a setting"},
      {"\n\nfullscreen = maybe\n", ":3: fullscreen: is on or off"},
      {"quiet = true\ncapture =\n", ":2: capture: needs a directory"},
  };
  for (const auto& fault : faults) {
    settings(fault.file);
    result = parseHostOptions({});
    ASSERT_EQ(result.status, ParseStatus::Error) << fault.file;
    EXPECT_NE(result.error.find(path + fault.said), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
  }
  settings("scale = 2\n\nscalle = 3\n");
  result = parseHostOptions({});
  ASSERT_EQ(result.warnings.size(), 1u);
  // An unknown name is only a warning, unlike a bad value, but it carries the file and line in the
  // same way.
  EXPECT_EQ(result.warnings[0].rfind(path + ":3: ignoring unknown setting \"scalle\"", 0), 0u)
      << result.warnings[0];
  // The command line's own value does not rescue a broken file: it is still wrong.
  settings("scale = 99\n");
  // The file's value is judged on its own even though --scale 2 would replace it.
  EXPECT_EQ(parseHostOptions(words("--scale 2")).status, ParseStatus::Error);
  settings("video =\n");
  EXPECT_EQ(parseHostOptions({}).status, ParseStatus::Error);
  settings("headless = perhaps\n");
  EXPECT_EQ(parseHostOptions({}).status, ParseStatus::Error);

  // --config replaces the default file, which is then not read.
  settings("scale = 99\n");
  const std::string other = write("elsewhere/mine.conf", "scale = 4\n");
  // The default file still holds the invalid scale of 99 at this point, so a Run status proves
  // that it was not opened.
  result = parseHostOptions({"--config", other});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  EXPECT_EQ(result.options.scale, 4);
  EXPECT_EQ(result.options.configFile, other);
  // The command line also outranks a file chosen with --config: that file says 4, and the 5 given
  // here wins.
  result = parseHostOptions({"--config=" + other, "--scale", "5"});
  EXPECT_EQ(result.options.scale, 5);

  // Without XDG_CONFIG_HOME (or with a relative one) the file is under ~/.config.
  write("home/.config/quorvane/quorvane.conf", "threads = 3\n");
  // Null stands for leaving the variable unset. The cast is needed because a bare nullptr beside a
  // string literal gives the list no common element type to deduce.
  for (const char* configHome : {static_cast<const char*>(nullptr), "relative/dir"}) {
    if (configHome)
      setenv("XDG_CONFIG_HOME", configHome, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    result = parseHostOptions({});
    ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
    // Only the file under the scratch home sets threads to 3, so this value shows which file was
    // read. The one in the config folder still has its bad scale and would have caused an error.
    EXPECT_EQ(result.options.threads, 3);
  }
  // No file at all is fine.
  std::filesystem::remove_all(dir.path() / "home");
  // XDG_CONFIG_HOME still has the relative value from the last pass of the loop, so the home
  // folder is the only place left to look, and it has just been removed.
  EXPECT_EQ(parseHostOptions({}).status, ParseStatus::Run);
}

// --print-config > ~/.config/quorvane/quorvane.conf: a file that changes nothing as it is,
// names every setting once, and gives the defaults back when its default lines are used.
TEST_F(HostCommandLine, PrintedSettingsFileIsATemplateOfTheDefaults) {
  // Requests that only print something are honoured in spite of errors elsewhere on the line. A
  // user with a broken command line can still get the template.
  for (const char* line : {"--print-config", "--scale 99 --print-config", "--bogus --print-config"})
    EXPECT_EQ(parseHostOptions(words(line)).status, ParseStatus::PrintConfig) << line;
  EXPECT_EQ(parseHostOptions(words("--bogus --list-displays")).status, ParseStatus::ListDisplays);
  const std::string text = hostSettingsTemplate();
  settings(text);
  ParseResult result = parseHostOptions({});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  EXPECT_TRUE(result.warnings.empty());
  // This compares all options at once, so reading the default file must leave no trace in them. In
  // particular its path must not be kept in configFile, although --write-config does put it there.
  EXPECT_EQ(result.options, HostOptions{});

  std::istringstream lines(text);
  std::string uncommented, previous;
  std::map<std::string, int> named;
  // `previous` is updated in the loop header so that it also advances on `continue`. The "For
  // example:" text stands in a prose line, which is skipped below but has to be remembered for the
  // line after it.
  for (std::string line; std::getline(lines, line); previous = line) {
    EXPECT_LE(line.size(), 99u) << line;
    // A disabled setting has its name right after the '#', while prose has a blank there. The
    // length test comes first so that line[1] is not read on an empty line or a lone '#'.
    if (line.size() < 2 || line[0] != '#' || line[1] == ' ') continue;
    // For "#scale = 1" the separator is found at index 6, so five characters are taken from index
    // 1, giving "scale".
    const std::string name = line.substr(1, line.find(" = ") - 1);
    ++named[name];
    // An example stands for a setting with no fixed default; each is valid on its own.
    if (previous.find("For example:") != std::string::npos) {
      // Removing the '#' enables the example. The names beginning with "every" are refused without
      // a capture directory, so those get one added.
      settings(line.substr(1) + (name.rfind("every", 0) == 0 ? "\ncapture = out\n" : "\n"));
      result = parseHostOptions({});
      EXPECT_EQ(result.status, ParseStatus::Run) << line << ": " << result.error;
      EXPECT_TRUE(result.warnings.empty()) << line;
      // An example has to move at least one option away from its default, or enabling it would
      // show the reader nothing.
      EXPECT_NE(result.options, HostOptions{}) << line;
    } else {
      // Only the lines that state defaults are gathered. Examples stay out because they change the
      // options, and some of them could not stand in one file: every and every-seconds exclude
      // each other.
      uncommented += line.substr(1) + "\n";
    }
  }
  for (const std::string& option : hostOptionNames()) {
    const std::string name = option.substr(2);
    // Looking up a missing name in the map inserts it with a count of 0, so a setting the template
    // forgot shows up as 0 against 1, and one listed twice as 2. The four exceptions choose a file
    // or ask for a printout or a list; they are not settings. A new option has to be added to the
    // template or to this exception list.
    EXPECT_EQ(named[name], name == "config" || name == "print-config" || name == "write-config" ||
                                   name == "list-displays"
                               ? 0
                               : 1)
        << name;
  }
  // Here the default lines are enabled together, so they must also pass the rules that span
  // several options, not merely be valid one by one.
  settings(uncommented);
  result = parseHostOptions({});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  EXPECT_TRUE(result.warnings.empty()) << uncommented;
  EXPECT_EQ(result.options, HostOptions{}) << uncommented;
}

TEST_F(HostCommandLine, EveryOptionAndKeyIsInTheHelpAndTheManualPage) {
  // The page is read from the source tree, so the test does not depend on an installed copy. A new
  // option needs an entry both there and in hostUsage().
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/dist/quorvane.6");
  ASSERT_TRUE(in) << "dist/quorvane.6";
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string help = hostUsage();
  // Fits an 80-column terminal.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  for (const std::string& name : hostOptionNames()) {
    // The blank after the name keeps a longer option from standing in for a shorter one:
    // "--every-seconds" does not satisfy the search for "--every ".
    EXPECT_NE(help.find(name + " "), std::string::npos) << name;
    std::string escaped;
    // The manual page writes each dash as a backslash and a dash, so "--frames" is searched for as
    // "\-\-frames".
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << name;
  }
  for (const char* key : {"Escape", "Alt+Enter", "F12", "Space", "Right arrow", "Backspace",
                          "Page Up", "Page Down", "Home"}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
    EXPECT_NE(manual.find(key), std::string::npos) << key;
  }
  // The blanks on both sides keep the F12 entry from passing for F1; in the manual page the line
  // end does the same.
  EXPECT_NE(help.find("  F1  "), std::string::npos);
  EXPECT_NE(manual.find(".B F1\n"), std::string::npos);
  for (const char* code : {"3", "130", "143", "255"}) {
    // The blanks around the number matter for "3", which would otherwise be found inside "130" and
    // "143".
    EXPECT_NE(help.find(std::string("  ") + code + "  "), std::string::npos) << code;
    EXPECT_NE(manual.find(std::string(".B ") + code + "\n"), std::string::npos) << code;
  }
  for (const char* section : {".SH ENVIRONMENT\n", ".SH FILES\n", ".SH \"SEE ALSO\"\n"})
    EXPECT_NE(manual.find(section), std::string::npos) << section;
}

// No control byte reaches the terminal, and no message is longer than a line.
void expectSafe(const std::string& message) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
  // 0x20 and make ordinary UTF-8 text count as control bytes.
  for (const char c : message)
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << message;
  EXPECT_LE(message.size(), 400u) << message.substr(0, 400);
}

// Only regular files are settings files: a FIFO would hold the start for ever,
// /dev/zero is one endless line, a folder holds nothing.
TEST_F(HostCommandLine, SettingsFilesOfTheWrongKindAreRefused) {
  const std::filesystem::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "folder");
  const std::filesystem::path locked = dir.path() / "locked.conf";
  // The text is written before the permissions are taken away, because opening the file for
  // writing would fail afterwards.
  std::ofstream(locked) << "scale = 2\n";
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Root reads every file whatever its mode: the unreadable rows say nothing then.
  const bool canLock = geteuid() != 0;
  const struct {
    std::vector<std::string> line;
    const char* defaultFile;  // what the default settings path is made ("" leaves none)
    ParseStatus status;
    const char* said;  // a piece of the error, or of the one warning
  } cases[] = {
      {{"--config", fifo.string()}, "", ParseStatus::Error, "fifo is a FIFO, not a file"},
      {{"--config=/dev/zero"}, "", ParseStatus::Error, "/dev/zero is a character device"},
      {{"--config", (dir.path() / "folder").string()}, "", ParseStatus::Error,
       "folder is a directory, not a file"},
      {{"--config", (dir.path() / "none.conf").string()}, "", ParseStatus::Error,
       "No such file or directory"},
      {{}, "fifo", ParseStatus::Error, "quorvane.conf is a FIFO, not a file"},
      {{}, "folder", ParseStatus::Error, "quorvane.conf is a directory, not a file"},
      {{}, "", ParseStatus::Run, ""},
      {{"--config", locked.string()}, "", ParseStatus::Error, "Permission denied"},
      {{}, "locked", ParseStatus::Run, "is not read: cannot read"},
  };
  const std::filesystem::path defaultPath = dir.path() / "config/quorvane/quorvane.conf";
  // The same kinds of file are tried by name and at the default path, where a FIFO or a folder is
  // an error as well. Absence is treated differently: a missing file named with --config is an
  // error, while a missing default file is passed over without a warning.
  for (const auto& c : cases) {
    const std::string kind = c.defaultFile;
    SCOPED_TRACE((c.line.empty() ? "default " + kind : c.line.back()));
    if (kind == "locked" || (c.line.size() == 2 && c.line[1] == locked.string()))
      if (!canLock) continue;
    // remove_all clears whatever the last row left, be it a file, a FIFO or a folder. mkfifo fails
    // if the name already exists, so this has to come first.
    std::filesystem::remove_all(defaultPath);
    std::filesystem::create_directories(defaultPath.parent_path());
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(defaultPath.c_str(), 0600), 0);
    }
    if (kind == "folder") std::filesystem::create_directory(defaultPath);
    if (kind == "locked") std::filesystem::copy_file(locked, defaultPath);
    const ParseResult result = parseHostOptions(c.line);
    ASSERT_EQ(result.status, c.status) << result.error;
    // An Error row is judged by its error and a Run row by its first warning. The fallback to ""
    // avoids indexing an empty list.
    const std::string said = c.status == ParseStatus::Error ? result.error
                             : result.warnings.empty()      ? ""
                                                            : result.warnings[0];
    if (*c.said)
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    else
      EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
  }
  std::filesystem::remove_all(defaultPath);
}

TEST_F(HostCommandLine, SettingsLinesAreBoundedAndAByteOrderMarkIsSkipped) {
  const struct {
    // A std::string, because one row has a NUL inside its text and a plain C string would end
    // there. That row gives its length of 15: nine characters, the NUL, "junk" and the newline.
    std::string file;
    ParseStatus status;
    // The rows reach separate limits. 2 << 20 newlines make 2097152 bytes of empty lines, so only
    // the file size can be at fault. The 100000 bytes without a newline show that the line limit
    // does not wait for a line end. The video value is 3000 bytes long, which fits within a line,
    // so there the setting itself refuses it.
    const char* said;
  } cases[] = {
      {"\xEF\xBB\xBFscale = 2\n", ParseStatus::Run, ""},
      {"\xEF\xBB\xBF# a comment\r\nscale = 2\r\n", ParseStatus::Run, ""},
      {std::string("scale = 2\0junk\n", 15), ParseStatus::Error,
       ":1: a NUL byte in the line \"scale = 2\\x00junk\""},
      {"quiet = true\n# " + std::string(5000, 'x') + "\nscale = 2\n", ParseStatus::Error,
       ":2: a line longer than 4096 bytes"},
      {"scale = 2\n" + std::string(100000, 'y'), ParseStatus::Error, ":2: a line longer"},
      {std::string(2 << 20, '\n'), ParseStatus::Error, "is larger than 1048576 bytes"},
      {"video = " + std::string(3000, 'v'), ParseStatus::Error, ":1: video: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 30));
    const std::string path = settings(c.file);
    const ParseResult result = parseHostOptions({});
    ASSERT_EQ(result.status, c.status) << result.error;
    if (c.status == ParseStatus::Run) {
      // Both accepted files set the scale on a line affected by the mark or the carriage return,
      // so a leftover byte would show as a wrong name or a bad value.
      EXPECT_EQ(result.options.scale, 2);
      EXPECT_TRUE(result.warnings.empty());
      continue;
    }
    EXPECT_NE(result.error.find(c.said), std::string::npos) << result.error.substr(0, 300);
    expectSafe(result.error);
  }
}

// A line holding ESC[2J ESC]0;pwned BEL must not clear the terminal or set its
// title when it is quoted, nor flood it when it is long.
TEST_F(HostCommandLine, MessagesQuoteOutsideTextShortAndEscaped) {
  const std::string hostile = "\x1b[2J\x1b]0;pwned\x07";
  const struct {
    std::string file;
    std::vector<std::string> line;
    // The escapes expected here are visible text, a backslash followed by x1b, and not the control
    // byte itself.
    const char* shown;
  } cases[] = {
      {"", {"--" + hostile}, "unknown option --\\x1b[2J\\x1b]0;pwned\\x07"},
      {"", {"--window", hostile}, "--window needs"},
      {"", {"--window=100x100" + hostile}, "--window needs"},
      {"", {"-" + hostile}, "ignoring -\\x1b[2J"},
      {"", {hostile}, "ignoring \"\\x1b[2J"},
      {"", {"--video", "x" + hostile}, "x\\x1b[2J\\x1b]0;pwned\\x07: not a kind of video"},
      {"", {"--" + std::string(100000, 'z')}, "unknown option --zzzz"},
      {hostile + "\n", {}, ":1: \"\\x1b[2J\\x1b]0;pwned\\x07\" is not a setting"},
      {hostile + " = 1\n", {}, "ignoring unknown setting \"\\x1b[2J"},
      {"[" + hostile + "]\n", {}, "[\\x1b[2J"},
      {std::string(3000, 'w') + "\n", {}, "\"wwww"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    settings(c.file);
    const ParseResult result = parseHostOptions(c.line);
    // Some rows lead to an error and others to a warning, so both are joined for the search. The
    // bar between them keeps a fragment from matching across two messages.
    std::string all = result.error;
    for (const std::string& warning : result.warnings) all += "|" + warning;
    EXPECT_NE(all.find(c.shown), std::string::npos) << all.substr(0, 300);
    // Each message is checked separately, since the length limit applies to one message and not to
    // their sum.
    expectSafe(result.error);
    for (const std::string& warning : result.warnings) expectSafe(warning);
  }
  const struct {
    std::string text;
    // Text is cut after 80 characters and marked with "...": 85 letters become 80 and the dots,
    // while exactly 80 stay as they are. Valid UTF-8 passes unchanged, but broken sequences are
    // escaped byte by byte. The literal before "2J" is split because the 2 would otherwise be read
    // as part of the hex escape.
    std::string quoted;
  } quotes[] = {
      {"plain words", "plain words"},
      {"tab\there\nnew\rline", "tab\\there\\nnew\\rline"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 kept
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},  // C1 CSI, which some terminals obey
      {"\xC3", "\\xc3"},                  // cut UTF-8
      {"\xC0\xAF", "\\xc0\\xaf"},         // overlong
      {"\x7F\x01", "\\x7f\\x01"},
      {std::string(85, 'a'), std::string(80, 'a') + "..."},
      {std::string(80, 'a'), std::string(80, 'a')},
  };
  for (const auto& q : quotes) EXPECT_EQ(hostQuote(q.text), q.quoted) << q.text;
}

// Every settings error says FILE:LINE and the setting as the file names it, in
// the file's words; the command line's say --name.
TEST_F(HostCommandLine, SettingsErrorsSpeakTheFilesLanguage) {
  const struct {
    const char* file;
    std::vector<std::string> line;
    const char* said;  // after "PATH:" for the file's errors
    // Decides whether the expected text must follow the file's path and a colon or stand at the
    // very start of the message. Paired rows, such as the two about scale 9, show the same fault
    // worded for each source.
    bool fromFile;
  } cases[] = {
      {"# mine\n\nscale = 9\n", {}, "3: scale: above 8 needs renderer = gl", true},
      {"", {"--scale", "9"}, "--scale above 8 needs --renderer gl", false},
      {"video = x.avi\n", {}, "1: video: x.avi: not a kind of video", true},
      {"", {"--video", "x.avi"}, "--video x.avi: not a kind of video", false},
      {"\nevery = 5\n", {}, "2: every: needs capture = DIR", true},
      {"capture = out\nevery = 5\nevery-seconds = 1\n", {},
       "3: every-seconds: excludes every", true},
      {"start = 30\nseconds = 20\n", {}, "2: seconds: counts on the demo clock, which starts at start",
       true},
      {"window = 10x10\n", {}, "1: window: is at least 160x120 (10x10 is smaller)", true},
      {"video-size = 641x480\n", {}, "1: video-size: needs even sides", true},
      {"threads = many\n", {}, "1: threads: needs a whole number from 1 to 256", true},
      {"fullscreen = maybe\n", {}, "1: fullscreen: is on or off", true},
      // Only option names lose their dashes, never a value's.
      {"video = --every.avi\n", {}, "1: video: --every.avi: not a kind of video", true},
      {"screenshot-dir = ~nosuchuser-qv/Shots\n", {}, "1: screenshot-dir: cannot expand", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string path = settings(c.file);
    const ParseResult result = parseHostOptions(c.line);
    ASSERT_EQ(result.status, ParseStatus::Error);
    const std::string expected = c.fromFile ? path + ":" + c.said : c.said;
    // The message must begin with the expected text, so no prefix may come before the path or the
    // option name.
    EXPECT_EQ(result.error.rfind(expected, 0), 0u) << result.error;
  }
  // The cross-option rule holds for both sources together.
  settings("scale = 9\n");
  // A scale of 9 from the file is acceptable once the command line supplies the gl renderer. Rules
  // like this one can therefore be judged only after both sources are merged.
  EXPECT_EQ(parseHostOptions({"--renderer", "gl"}).status, ParseStatus::Run);
  const std::string path = settings("fulscreen = 1\n");
  const ParseResult result = parseHostOptions({});
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0],
            path + ":1: ignoring unknown setting \"fulscreen\" (did you mean fullscreen?)");
}

TEST_F(HostCommandLine, OnOffValuesInAnyCase) {
  settings("fullscreen = TRUE\nquiet = Yes\nvsync = OFF\ntruecolor = On\nsmooth = 0\n");
  // The words on, off, yes, no, true and false and the digits 0 and 1 are spread over the file and
  // the command line, so both must share the same reading of them.
  ParseResult result = parseHostOptions({"--headless=ON", "--integer-scale=1", "--record-look=nO"});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  const HostOptions& o = result.options;
  EXPECT_TRUE(o.fullscreen && o.quiet && !o.vsync && o.trueColor && !o.smooth && o.headless &&
              o.integerScale && !o.recordLook);
  // Only whole words count: "tru" is not completed, "yess" is not cut short, and 2 is not taken as
  // a true number. An empty value is an error and does not mean on.
  for (const char* value : {"2", "yess", "", "tru"}) {
    settings(std::string("fullscreen = ") + value + "\n");
    EXPECT_EQ(parseHostOptions({}).status, ParseStatus::Error) << value;
  }
}

// "~" in every path, from the settings file and after "=" (where the shell
// leaves it); a folder named "~" is never made.
TEST_F(HostCommandLine, TildeIsTheHomeFolderInEveryPath) {
  const std::string home = (dir.path() / "home").string();
  write("home/mine.conf", "screenshot-dir = ~/Shots\nvideo = ~/films/demo.mp4\n");
  // The tilde is expanded twice over: first to find the file named by --config, then in the paths
  // that file contains. A lone "~" becomes the home folder itself, without a trailing slash.
  ParseResult result =
      parseHostOptions({"--config=~/mine.conf", "--capture=~", "--headless", "--frames", "1"});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  EXPECT_EQ(result.options.screenshotDir, home + "/Shots");
  EXPECT_EQ(result.options.videoFile, home + "/films/demo.mp4");
  EXPECT_EQ(result.options.captureDir, home);
  EXPECT_EQ(result.options.configFile, home + "/mine.conf");
  // Only a tilde at the start is special, so "a~/b" remains as written, and so does the "-" that
  // --video accepts in place of a file name.
  result = parseHostOptions({"--screenshot-dir", "a~/b", "--video", "-"});
  EXPECT_EQ(result.options.screenshotDir, "a~/b");
  EXPECT_EQ(result.options.videoFile, "-");
  // The folder F12 makes is the expanded one.
  result = parseHostOptions({"--screenshot-dir=~/Shots"});
  // Parsing only computes the path; this call is what creates the folder, as the next check shows.
  EXPECT_EQ(hostScreenshotFolder(result.options), home + "/Shots");
  EXPECT_TRUE(std::filesystem::is_directory(home + "/Shots"));
  // Without a home there is nothing to expand to: an error, not a folder "~".
  unsetenv("HOME");
  result = parseHostOptions({"--screenshot-dir=~/Shots"});
  ASSERT_EQ(result.status, ParseStatus::Error);
  EXPECT_NE(result.error.find("HOME is not set"), std::string::npos) << result.error;
  std::string error;
  // HOME is still unset here, so "~root" must be resolved from the account's own home folder. The
  // expected result holds where that is /root.
  EXPECT_EQ(hostExpandHome("~root/x", error), "/root/x") << error;
}

TEST_F(HostCommandLine, WriteConfigMakesTheFolderAndNeverOverwrites) {
  for (const char* line : {"--write-config", "--print-config=write", "--scale 99 --write-config"})
    EXPECT_EQ(parseHostOptions(words(line)).status, ParseStatus::WriteConfig) << line;
  // --print-config accepts the word "write" as a value, which makes it the same request as
  // --write-config; "yes" is refused.
  EXPECT_EQ(parseHostOptions(words("--print-config=yes")).status, ParseStatus::Error);
  ParseResult result = parseHostOptions({"--write-config"});
  const std::string path = (dir.path() / "config/quorvane/quorvane.conf").string();
  ASSERT_EQ(result.options.configFile, path);
  // Parsing reports the target path in configFile but must not touch the disk. The folder appears
  // only with the call to hostWriteSettingsTemplate below.
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "config"));
  std::string error;
  ASSERT_TRUE(hostWriteSettingsTemplate(path, error)) << error;
  result = parseHostOptions({});
  ASSERT_EQ(result.status, ParseStatus::Run) << result.error;
  EXPECT_EQ(result.options, HostOptions{});
  // The second call meets the file written by the first and has to fail, so a user's edited
  // settings are not replaced by the template.
  EXPECT_FALSE(hostWriteSettingsTemplate(path, error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  // --config names where it goes.
  result = parseHostOptions({"--write-config", "--config=~/other.conf"});
  EXPECT_EQ(result.options.configFile, (dir.path() / "home/other.conf").string());
}

// One -v asks for the version and a second one, or -vv, for the long form; --verbose may stand
// before or after --version. On its own --verbose has nothing to act on and is an error.
TEST_F(HostCommandLine, VersionAndItsVerboseForm) {
  const struct {
    const char* line;
    ParseStatus status;
    bool verbose;
  } cases[] = {
      {"--version", ParseStatus::Version, false},
      {"-v", ParseStatus::Version, false},
      {"--version --verbose", ParseStatus::Version, true},
      {"--verbose --version", ParseStatus::Version, true},
      {"-v -v", ParseStatus::Version, true},
      {"-vv", ParseStatus::Version, true},
      {"--version -v", ParseStatus::Version, true},
      {"--verbose", ParseStatus::Error, false},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseHostOptions(words(c.line));
    EXPECT_EQ(result.status, c.status) << c.line;
    EXPECT_EQ(result.verbose, c.verbose) << c.line;
  }
}

}  // namespace
