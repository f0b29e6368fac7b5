// End-to-end runs of the real program: command line, headless back end,
// exit codes, and one real window under a virtual X server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/capture/digest.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Scratch {
 public:
  Scratch() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("qv-program-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct RunResult {
  int exitCode = -1000;  // -1000: killed at the timeout
  std::string out;
  std::string err;
};

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

pid_t spawn(const std::vector<std::string>& argv, const fs::path& dir, const EnvChanges& env,
            const fs::path& outFile, const fs::path& errFile) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (!freopen(outFile.c_str(), "wb", stdout) || !freopen(errFile.c_str(), "wb", stderr))
    _exit(127);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for pid up to timeoutSeconds; kills it after that unless told not to
// (then -1000 means "still running"). Returns the exit code.
int waitFor(pid_t pid, double timeoutSeconds, bool killAtTimeout = true) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      if (!killAtTimeout) return -1000;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

// The program's runs never need a display unless a test gives them one.
RunResult runProgram(const std::vector<std::string>& arguments, const fs::path& dir,
               EnvChanges env = {}, double timeoutSeconds = 240) {
  env.try_emplace("DISPLAY", std::nullopt);
  env.try_emplace("WAYLAND_DISPLAY", std::nullopt);
  env.try_emplace("SDL_VIDEODRIVER", std::nullopt);
  std::vector<std::string> argv = {QUORVANE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
  RunResult run;
  run.exitCode = waitFor(spawn(argv, dir, env, outFile, errFile), timeoutSeconds);
  run.out = readFile(outFile);
  run.err = readFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

std::vector<std::string> listDir(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Program, PreviewTexts) {
  const struct {
    std::vector<std::string> words;
    bool preview;
  } cases[] = {
      {{"/p"}, true}, {{"-p"}, true}, {{"/p", "--headless"}, true},
      {{"/P"}, false}, {{"p"}, false}, {{"/x"}, false}, {{}, false},
  };
  for (const auto& c : cases) {
    const std::string label = c.words.empty() ? "(empty)" : c.words[0];
    SCOPED_TRACE(label);
    Scratch dir;
    std::vector<std::string> arguments = c.words;
    if (!c.preview) arguments.insert(arguments.end(), {"--headless", "--frames", "3",
                                                       "--capture", "shots"});
    // No display is given: a preview must not need one, and must touch nothing.
    const RunResult run = runProgram(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (c.preview) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(listDir(dir.path() / "shots"),
                (std::vector<std::string>{"frame-000001.png", "frame-000002.png",
                                          "frame-000003.png"}));
    }
  }
}

TEST(Program, HeadlessRunWritesTheFramesAskedFor) {
  Scratch dir;
  const RunResult run = runProgram(
      {"--headless", "--frames", "300", "--capture", "out", "--every", "100"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(listDir(dir.path() / "out"),
            (std::vector<std::string>{"frame-000100.png", "frame-000200.png",
                                      "frame-000300.png"}));
}

TEST(Program, SameSeedSameFrames) {
  Scratch dir;
  for (const char* name : {"a", "b"}) {
    const RunResult run = runProgram(
        {"--headless", "--seed", "1234", "--frames", "90", "--capture", name, "--every", "30"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::vector<std::string> frames = listDir(dir.path() / "a");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(listDir(dir.path() / "b"), frames);
  for (const std::string& frame : frames)
    EXPECT_EQ(readFile(dir.path() / "a" / frame), readFile(dir.path() / "b" / frame)) << frame;
}

TEST(Program, VideoStreamHasHeaderAndOneFramePerRetrace) {
  Scratch dir;
  // Standard output, so the stream and the program's own output cannot mix up.
  const RunResult run = runProgram({"--headless", "--frames", "20", "--video", "-"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string header = "YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg\n";
  ASSERT_GE(run.out.size(), header.size());
  EXPECT_EQ(run.out.substr(0, header.size()), header);
  // The first screen swaps at once: one retrace, one video frame per shown buffer.
  const size_t frame = 6 + 640 * 480 * 3 / 2;
  EXPECT_EQ(run.out.size(), header.size() + 20 * frame);
  EXPECT_EQ(run.out.substr(header.size(), 6), "FRAME\n");
}

TEST(Program, BadOptionsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--headless", "--frames"},
      {"--scale", "9"},
      {"--every", "2"},
      {"--capture", "--headless"},
      {"--headless", "--start", "130", "--seconds", "10"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    Scratch dir;
    const RunResult run = runProgram(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("quorvane:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  Scratch dir;
  const RunResult help = runProgram({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
}

TEST(Program, NoDisplayIsTheFatalDisplayError) {
  const struct {
    const char* label;
    EnvChanges env;
    const char* reason;
  } cases[] = {
      {"no display variable", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      // A window system that cannot start must not leave the demo running unseen.
      {"a video driver that cannot start",
       {{"SDL_VIDEODRIVER", "quorvane-none"}},
       "quorvane-none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch dir;
    const RunResult run = runProgram({}, dir.path(), c.env, 60);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find("Glide Init Error: Trouble with 3DFX Graphics hardware."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("use --headless"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

bool onPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A virtual X server, stopped with the test. The server picks a free display
// number itself and writes it to a pipe only once it accepts connections
// (-displayfd), which is exactly what the program's window system needs:
// probing numbers from outside could find another test's server, which then
// goes away under the program.
class VirtualX {
 public:
  bool start(const fs::path& dir) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const std::string fd = std::to_string(ready[1]);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (!freopen((dir / "xvfb.out").c_str(), "wb", stdout) ||
          !freopen((dir / "xvfb.err").c_str(), "wb", stderr))
        _exit(127);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      return false;
    }
    std::string number;
    pollfd wait = {ready[0], POLLIN, 0};
    char c = 0;
    // The number ends with a line feed; give a loaded machine 20 s.
    while (poll(&wait, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty() || c != '\n') {
      stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitFor(pid_, 10);
    }
    pid_ = -1;
  }
  ~VirtualX() { stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(Program, RealWindowSavesAScreenshotAndQuitsOnEscape) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  Scratch dir;
  // F12 saves into the pictures folder, made on the way.
  const fs::path shot = dir.path() / "Pictures" / "Quorvane" / "quorvane-0001.png";
  int code = -1000;
  // A second try on a fresh server if the window system still did not answer the
  // program: on a loaded machine a new server can be slow to take its first client.
  for (int run = 0; run < 2; ++run) {
    VirtualX x;
    if (!x.start(dir.path())) GTEST_SKIP() << "could not start Xvfb";
    fs::remove(shot);
    // The window system's libraries (D-Bus, the GL driver) keep allocations past exit that
    // the sanitizer build's leak check cannot tell from ours; the headless runs check ours.
    EnvChanges env = {{"DISPLAY", x.display()},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt},
                      {"LSAN_OPTIONS", "detect_leaks=0"},
                      {"HOME", dir.path().string()},
                      {"XDG_CONFIG_HOME", std::nullopt}};
    const pid_t pid =
        spawn({QUORVANE_BINARY}, dir.path(), env, dir.path() / "out", dir.path() / "err");
    // Keys until they are answered: the first may come before the window exists, listens or
    // has shown a frame. No window manager runs, so the window is focused directly.
    const auto send = [&](const char* key) {
      const std::string command = "DISPLAY=" + x.display() +
                                  " xdotool search --name Quorvane windowfocus key " + key +
                                  " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        // Not there yet.
      }
    };
    code = -1000;
    for (int attempt = 0; attempt < 60 && code == -1000 && !fs::exists(shot); ++attempt) {
      send("F12");
      code = waitFor(pid, 1, false);
    }
    for (int attempt = 0; attempt < 60 && code == -1000; ++attempt) {
      send("Escape");
      code = waitFor(pid, 1, false);
    }
    if (code == -1000) code = waitFor(pid, 0);
    if (readFile(dir.path() / "err").find("no window system answered") == std::string::npos)
      break;
  }
  const std::string err = readFile(dir.path() / "err");
  EXPECT_EQ(code, 0) << err;
  // The shown 512 x 384 buffer, and the message says where it went.
  const std::string png = readFile(shot);
  ASSERT_GE(png.size(), 24u) << err;
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 512u);
  EXPECT_EQ(be32(20), 384u);
  EXPECT_NE(err.find("screenshot saved to " + shot.string()), std::string::npos) << err;
}

}  // namespace

namespace {

// Digests of seeded headless runs, recorded in tests/app/golden_digests.txt.
// Any change to what the demo draws changes them: look at the new frames, and
// if they are right, record them with QUORVANE_UPDATE_DIGESTS=1.
TEST(Program, SeededRunsMatchTheRecordedDigests) {
  const fs::path golden = fs::path(QUORVANE_SOURCE_DIR) / "tests/app/golden_digests.txt";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } runs[] = {
      {"phase-one", {"--headless", "--seed", "4242", "--frames", "90"}},
      {"phase-two", {"--headless", "--seed", "4242", "--start", "150", "--frames", "90"}},
  };
  std::map<std::string, std::string> expected;
  {
    std::ifstream in(golden);
    std::string name, digest;
    while (in >> name >> digest) expected[name] = digest;
  }
  const bool update = std::getenv("QUORVANE_UPDATE_DIGESTS") != nullptr;
  std::string recorded;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    Scratch dir;
    std::vector<std::string> arguments = run.arguments;
    arguments.insert(arguments.end(), {"--video", "run.y4m"});
    const RunResult result = runProgram(arguments, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string stream = readFile(dir.path() / "run.y4m");
    const std::string digest = digestText(fnv1a(stream.data(), stream.size()));
    recorded += std::string(run.name) + " " + digest + "\n";
    if (!update) {
      EXPECT_EQ(expected[run.name], digest);
    }
  }
  if (update) std::ofstream(golden) << recorded;
}

}  // namespace
