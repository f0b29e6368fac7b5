// What the program reads before any window, run as a user runs it: hostile
// state files and hand-overs under a real X server (the window still opens,
// with a warning), settings files of the wrong kind, --write-config and
// --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/host/core/remember.h"
#include "tests/platform/host/window_support.h"

namespace {

using namespace window_test;

struct Scratch {
  fs::path path;
  Scratch() {
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("qv-startup-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

struct Ran {
  int code;
  std::string out, err;
};

Ran runProgram(const std::vector<std::string>& arguments, const fs::path& dir,
               std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {QUORVANE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_STATE_HOME=" + (dir / "state").string());
  env.push_back("HOME=" + (dir / "home").string());
  const pid_t pid = spawn(argv, dir, env, dir / "out", dir / "err");
  // The bound is for a start that blocks; each of these ends at once.
  const int code = waitFor(pid, 120);
  return {code, readText(dir / "out"), readText(dir / "err")};
}

TEST(Startup, SettingsFilesOfTheWrongKindEndTheStartAtOnce) {
  Scratch dir;
  fs::create_directories(dir.path / "config/quorvane");
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> arguments;
    const char* defaultKind;
    const char* said;
  } cases[] = {
      {{"--config", "/dev/zero"}, "", "/dev/zero is a character device, not a file"},
      {{"--config", "fifo"}, "", "fifo is a FIFO, not a file"},
      {{"--config", "."}, "", ". is a directory, not a file"},
      {{}, "fifo", "quorvane.conf is a FIFO, not a file"},
  };
  const fs::path defaultPath = dir.path / "config/quorvane/quorvane.conf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    fs::remove_all(defaultPath);
    if (std::string(c.defaultKind) == "fifo") {
      ASSERT_EQ(mkfifo(defaultPath.c_str(), 0600), 0);
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--headless", "--frames", "1", "--quiet"});
    const Ran ran = runProgram(arguments, dir.path);
    EXPECT_EQ(ran.code, 2) << ran.err;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
  }
}

TEST(Startup, WriteConfigMakesTheFolderOnceAndRefusesAfter) {
  Scratch dir;
  Ran ran = runProgram({"--write-config"}, dir.path);
  ASSERT_EQ(ran.code, 0) << ran.err;
  const fs::path file = dir.path / "config/quorvane/quorvane.conf";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_NE(ran.out.find(file.string()), std::string::npos) << ran.out;
  ran = runProgram({"--print-config=write"}, dir.path);
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("exists already"), std::string::npos) << ran.err;
  // The written file is read back as the defaults: a run is not refused.
  ran = runProgram({"--headless", "--frames", "1", "--quiet"}, dir.path);
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
}

TEST(Startup, VersionIsOneLineAndItsVerboseFormNamesTheLibraries) {
  Scratch dir;
  Ran ran = runProgram({"--version"}, dir.path);
  ASSERT_EQ(ran.code, 0);
  EXPECT_EQ(ran.out.rfind("quorvane 1.", 0), 0u) << ran.out;
  EXPECT_NE(ran.out.find("(commit "), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << ran.out;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version", "--verbose"}, {"-v", "-v"}}) {
    ran = runProgram(arguments, dir.path);
    ASSERT_EQ(ran.code, 0) << ran.err;
    for (const char* line : {"\ncommit: ", "\nbuild type: ", "\nSDL: 2.", "\nlibavcodec: ",
                             "\nlibavformat: ", "\nGL: "})
      EXPECT_NE(ran.out.find(line), std::string::npos) << line << " in\n" << ran.out;
  }
}

// A remembered place no window can have, or a hand-over with one, used to make
// every windowed start fail; now the window opens at the default size, the
// program says why, and the run ends normally, leaving a sound place behind.
TEST(Startup, RealWindowOpensDespiteAHostileStateFileOrHandOver) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  Scratch dir;
  VirtualDesktop desktop;
  if (!desktop.start(dir.path, "1280x1024x24")) GTEST_SKIP() << "could not start Xvfb";
  const fs::path state = dir.path / "state/quorvane/window";
  const struct {
    const char* what;
    const char* stateText;   // nullptr: a FIFO
    const char* handoff;     // "": none
    const char* warned;
  } cases[] = {
      {"overflowing place", "2147483000 2147483000 65535 65535 0\n", "", "cannot be made"},
      {"too large", "10 10 20000 15000 0\n", "", "20000x15000 cannot be made"},
      {"FIFO", nullptr, "", "is a FIFO, not a file"},
      {"hand-over", "10 10 800 600 0\n", "0 0 65536 65536 0 1 0 1 0",
       "65536x65536 cannot be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state.parent_path());
    fs::create_directories(state.parent_path());
    if (c.stateText) {
      std::ofstream(state) << c.stateText;
    } else {
      ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
    }
    std::vector<std::string> env = windowEnv(desktop);
    if (*c.handoff) env.push_back(std::string("QUORVANE_RESTART=") + c.handoff);
    const Ran ran = runProgram({"--seed", "3", "--frames", "30"}, dir.path, env);
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.err.find("warning"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(c.warned), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("cannot create a window"), std::string::npos) << ran.err;
    // The window was shown and closed: a sound place replaces what was no place (a good
    // one the run did not change stays as it was), and it is one a window can have.
    std::string warning;
    const WindowPlace kept = hostReadPlace(readText(state), warning);
    EXPECT_TRUE(kept.known) << warning << ": " << readText(state);
    EXPECT_LE(kept.width, 1280);
    EXPECT_LE(kept.height, 1024);
  }
}

}  // namespace
