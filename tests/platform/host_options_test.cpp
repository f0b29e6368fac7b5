// The host's command line: preview test, good and bad option lists.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/host_options.h"

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(HostOptions, PreviewRequests) {
  const struct {
    const char* text;
    bool preview;
  } cases[] = {
      {"/p", true},  {"-p", true},   {"/p 1234", true}, {"xp", true},
      {"/P", false}, {"p", false},   {"/x", false},     {"", false},
      {"--p", false}, {" p", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isPreviewRequest(c.text), c.preview) << '"' << c.text << '"';
}

TEST(HostOptions, JoinsArgumentsWithSingleSpaces) {
  char program[] = "quorvane", a[] = "/p", b[] = "--headless", c[] = "";
  char* argv[] = {program, a, b, c};
  EXPECT_EQ(joinArguments(4, argv), "/p --headless ");
  EXPECT_EQ(joinArguments(1, argv), "");
}

TEST(HostOptions, GoodCommandLines) {
  const struct {
    const char* line;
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
         return o.unthrottled && o.fullscreen && o.smooth && o.trueColor && !o.hasSeed;
       }},
      {"--scale 4", [](const HostOptions& o) { return o.scale == 4; }},
      {"--scale 1", [](const HostOptions& o) { return o.scale == 1; }},
      {"--scale 8", [](const HostOptions& o) { return o.scale == 8 && !o.scaleAuto; }},
      {"--scale auto", [](const HostOptions& o) { return o.scaleAuto && o.scale == 1; }},
      {"--scale 16 --renderer gl", [](const HostOptions& o) { return o.scale == 16 && o.renderer == "gl"; }},
      {"--smooth", [](const HostOptions& o) { return o.filter == "linear"; }},
      {"--filter nearest --integer-scale --vsync off",
       [](const HostOptions& o) { return o.filter == "nearest" && o.integerScale && !o.vsync; }},
      {"--window 1280x960 --display 1",
       [](const HostOptions& o) { return o.windowWidth == 1280 && o.windowHeight == 960 && o.displayIndex == 1; }},
      {"--threads 3 --quiet --video-size 320x240",
       [](const HostOptions& o) { return o.threads == 3 && o.quiet && o.videoWidth == 320 && o.videoHeight == 240; }},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseHostOptions(words(c.line));
    EXPECT_EQ(result.status, ParseStatus::Run) << c.line << ": " << result.error;
    EXPECT_TRUE(c.check(result.options)) << c.line;
  }
}

TEST(HostOptions, HelpWinsOverEverything) {
  for (const char* line : {"--headless --help --bogus", "--bogus --help", "--scale 9 --help",
                           "--capture --help"})
    EXPECT_EQ(parseHostOptions(words(line)).status, ParseStatus::Help) << line;
}

TEST(HostOptions, BadCommandLines) {
  const char* cases[] = {
      "--bogus",
      "--headless --frames",
      "--frames 0",
      "--frames -3",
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
  };
  for (const char* line : cases) {
    const ParseResult result = parseHostOptions(words(line));
    EXPECT_EQ(result.status, ParseStatus::Error) << line;
    EXPECT_FALSE(result.error.empty()) << line;
  }
}

}  // namespace
