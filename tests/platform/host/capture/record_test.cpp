// The recording end to end, through the real program: the progress line on a terminal,
// the video containers as a decoder sees them, and files left whole by every kind of stop.
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/capture/video.h"
#include "tests/platform/host/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's runs need no display.
void childEnvironment(const fs::path& dir) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  if (chdir(dir.c_str()) != 0) _exit(127);
}

[[noreturn]] void execProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {QUORVANE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

struct ProgramRun {
  int exitCode = -1;
  std::string err;  // under a terminal: everything the terminal received
};

// Standard output to a file, standard error to another: neither is a terminal.
pid_t startPlain(const std::vector<std::string>& arguments, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  childEnvironment(dir);
  if (!freopen(".stdout", "wb", stdout) || !freopen(".stderr", "wb", stderr)) _exit(127);
  execProgram(arguments);
}

ProgramRun runPlain(const std::vector<std::string>& arguments, const fs::path& dir) {
  int status = 0;
  waitpid(startPlain(arguments, dir), &status, 0);
  ProgramRun run;
  run.exitCode = exitCodeOf(status);
  run.err = readFile(dir / ".stderr");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return run;
}

// Every standard stream on a pseudo-terminal, as when run from a shell.
ProgramRun runOnTerminal(const std::vector<std::string>& arguments, const fs::path& dir) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    childEnvironment(dir);
    execProgram(arguments);
  }
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.err.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the program has closed the terminal
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = exitCodeOf(status);
  return run;
}

// Decodes the whole PNG; false for a truncated or damaged file.
bool decodesWhole(const fs::path& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  const bool ok = png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

// What a capture directory holds: the frames (sorted) and the other names.
struct Capture {
  std::vector<std::string> frames;
  std::vector<std::string> others;
};

Capture listCapture(const fs::path& dir) {
  Capture capture;
  if (!fs::is_directory(dir)) return capture;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const bool frame = name.size() == 16 && name.rfind("frame-", 0) == 0 &&
                       name.substr(12) == ".png";
    (frame ? capture.frames : capture.others).push_back(name);
  }
  std::sort(capture.frames.begin(), capture.frames.end());
  return capture;
}

// Every file under a frame's name decodes, and they run from frame 1 without a gap.
void expectWholeFramesFromTheFirst(const fs::path& dir) {
  const Capture capture = listCapture(dir);
  for (size_t i = 0; i < capture.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06zu.png", i + 1);
    EXPECT_EQ(capture.frames[i], name);
    EXPECT_TRUE(decodesWhole(dir / capture.frames[i])) << capture.frames[i];
  }
  for (const std::string& other : capture.others)
    EXPECT_NE(other.find(".part"), std::string::npos) << other;
}

// Starts a capture with no end and waits until it has written `frames` PNGs.
pid_t startCapture(const fs::path& dir, size_t frames, std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments = {"--headless", "--seed", "7", "--capture", "shots"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const pid_t pid = startPlain(arguments, dir);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (listCapture(dir / "shots").frames.size() < frames &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

// Stream facts as ffprobe reports them, key to value.
std::map<std::string, std::string> probe(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames "
      "-of default=noprint_wrappers=1 '" + file.string() + "' 2>&1";
  std::map<std::string, std::string> facts;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return facts;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t equals = text.find('=');
    if (equals == std::string::npos) facts["error"] += text;
    else facts[text.substr(0, equals)] = text.substr(equals + 1);
  }
  pclose(pipe);
  return facts;
}

TEST(HostRecord, ProgressLineOnlyOnATerminalSummaryUnlessQuiet) {
  ScratchDir dir;
  const std::vector<std::string> run = {"--headless", "--frames", "30", "--video", "run.y4m"};
  const ProgramRun terminal = runOnTerminal(run, dir.path());
  EXPECT_EQ(terminal.exitCode, 0) << terminal.err;
  // Drawn at the first frame, in place, then cleared for the summary.
  EXPECT_NE(terminal.err.find("\rframe 1 of 30, "), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("\r\033[Kquorvane: rendered 30 frames, demo time 0.0 to "),
            std::string::npos)
      << terminal.err;

  const ProgramRun plain = runPlain(run, dir.path());
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.rfind("quorvane: rendered 30 frames, demo time 0.0 to ", 0), 0u)
      << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;
  const ProgramRun one = runPlain({"--headless", "--frames", "1", "--capture", "one"}, dir.path());
  EXPECT_EQ(one.err.rfind("quorvane: rendered 1 frame, demo time 0.0 to 0.0 s, in ", 0), 0u)
      << one.err;
  EXPECT_NE(one.err.find("; 1 PNG in one\n"), std::string::npos) << one.err;

  std::vector<std::string> quiet = run;
  quiet.push_back("--quiet");
  EXPECT_EQ(runOnTerminal(quiet, dir.path()).err, "");
  EXPECT_EQ(runPlain(quiet, dir.path()).err, "");
}

TEST(HostRecord, EachContainerDecodesAtSixtyFramesASecond) {
  ScratchDir dir;
  // Half a second either side of the change of screens: 512 x 384 shown once a retrace,
  // then 640 x 480 held for two, in one stream of one size.
  const std::vector<std::string> run = {"--headless", "--seed", "7", "--start", "119.5",
                                        "--seconds", "120.5"};
  std::vector<std::string> y4m = run;
  y4m.insert(y4m.end(), {"--video", "ref.y4m"});
  ASSERT_EQ(runPlain(y4m, dir.path()).exitCode, 0);
  const size_t header = std::string("YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg\n").size();
  const size_t frameBytes = 6 + 640 * 480 * 3 / 2;
  const size_t y4mBytes = fs::file_size(dir.path() / "ref.y4m") - header;
  ASSERT_EQ(y4mBytes % frameBytes, 0u);
  const long frames = static_cast<long>(y4mBytes / frameBytes);
  // One second of demo time is sixty retraces, and a few more for the start-up and the
  // change of screens, which the demo clock does not count.
  EXPECT_GE(frames, 60);
  EXPECT_LE(frames, 66);

  const struct {
    const char* file;
    std::vector<std::string> extra;
    const char* codec;
    const char* width;
    const char* height;
  } cases[] = {
      {"out.mp4", {}, "h264", "640", "480"},
      {"out.mkv", {}, "h264", "640", "480"},
      {"out.webm", {}, "vp9", "640", "480"},
      {"ref.y4m", {}, "rawvideo", "640", "480"},
      {"small.MP4", {"--video-size", "320x240"}, "h264", "320", "240"},
      {"big.mkv", {"--scale", "2"}, "h264", "1280", "960"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) != "ref.y4m") {
      std::vector<std::string> arguments = run;
      arguments.insert(arguments.end(), {"--video", c.file});
      arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
      const ProgramRun result = runPlain(arguments, dir.path());
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_NE(result.err.find(std::string("video ") + c.file), std::string::npos) << result.err;
    }
    auto facts = probe(dir.path() / c.file);
    EXPECT_EQ(facts["error"], "");
    EXPECT_EQ(facts["codec_name"], c.codec);
    EXPECT_EQ(facts["width"], c.width);
    EXPECT_EQ(facts["height"], c.height);
    EXPECT_EQ(facts["r_frame_rate"], "60/1");
    EXPECT_EQ(facts["avg_frame_rate"], "60/1");
    EXPECT_EQ(facts["nb_read_frames"], std::to_string(frames));
    EXPECT_FALSE(fs::exists(dir.path() / (std::string(c.file) + ".part")));
  }
}

// A wide --video-size: the picture keeps 4:3 between black bars, and every kind of file
// says its pixels are square, so a player shows it undistorted.
TEST(HostRecord, WideVideoKeepsTheShapeBetweenBarsAndSaysItsPixelsAreSquare) {
  ScratchDir dir;
  for (const char* file : {"wide.mp4", "wide.mkv", "wide.webm", "wide.y4m"}) {
    SCOPED_TRACE(file);
    const ProgramRun run = runPlain({"--headless", "--seed", "3", "--start", "30", "--frames", "2",
                                     "--video", file, "--video-size", "1920x1080"},
                                    dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path path = dir.path() / file;
    std::map<std::string, std::string> facts;
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,sample_aspect_ratio,display_aspect_ratio "
        "-of default=noprint_wrappers=1 '" + path.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string text(line);
      text.pop_back();
      const size_t equals = text.find('=');
      if (equals != std::string::npos) facts[text.substr(0, equals)] = text.substr(equals + 1);
    }
    pclose(pipe);
    EXPECT_EQ(facts["width"], "1920");
    EXPECT_EQ(facts["height"], "1080");
    EXPECT_EQ(facts["sample_aspect_ratio"], "1:1");
    EXPECT_EQ(facts["display_aspect_ratio"], "16:9");

    // The second frame as a decoder gives it: black at both sides, the picture between.
    const fs::path raw = dir.path() / "frame.rgb";
    const std::string decode = "ffmpeg -v error -y -i '" + path.string() +
                               "' -vf 'select=eq(n\\,1)' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
                               raw.string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const std::string rgb = readFile(raw);
    ASSERT_EQ(rgb.size(), 1920u * 1080 * 3);
    std::vector<double> columnMean(1920, 0.0);
    std::vector<int> columnMax(1920, 0);
    for (size_t y = 0; y < 1080; ++y)
      for (size_t x = 0; x < 1920; ++x)
        for (size_t c = 0; c < 3; ++c) {
          const int v = static_cast<unsigned char>(rgb[(y * 1920 + x) * 3 + c]);
          columnMean[x] += v / (1080.0 * 3);
          columnMax[x] = std::max(columnMax[x], v);
        }
    // A few columns next to the picture's edges may carry the encoders' ringing.
    for (int x = 0; x < 1920; ++x) {
      if (x < 236 || x >= 1684) {
        ASSERT_LE(columnMax[x], 12) << "bar column " << x;
      } else if (x >= 244 && x < 1676) {
        ASSERT_GT(columnMean[x], 8.0) << "picture column " << x;
      }
    }
  }
  // The stream's own header says it too.
  const std::string y4m = readFile(dir.path() / "wide.y4m");
  EXPECT_EQ(y4m.rfind("YUV4MPEG2 W1920 H1080 F60:1 Ip A1:1 ", 0), 0u) << y4m.substr(0, 60);
}

// The README's GIF recipes, run as they are written there: the program in place, the
// lines of the block in order, in a scratch directory. Each GIF holds every picture of
// its source, not the first one alone (captures numbered with gaps once stopped ffmpeg's
// sequence pattern at the first gap).
TEST(HostRecord, ReadmeGifRecipesRunAsWritten) {
  if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  const std::string readme = readFile(fs::path(QUORVANE_SOURCE_DIR) / "README.md");
  const size_t mark = readme.find("palettegen", readme.find("pattern_type glob"));
  ASSERT_NE(mark, std::string::npos) << "no GIF recipe in the README";
  const size_t begin = readme.rfind("```sh\n", mark);
  const size_t end = readme.find("```", mark);
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  const std::string block = readme.substr(begin + 6, end - begin - 6);

  ScratchDir dir;
  // The program where the quick start leaves it, and on the path as once installed.
  fs::create_directories(dir.path() / "build/release");
  fs::create_symlink(QUORVANE_BINARY, dir.path() / "build/release/quorvane");
  const std::string path =
      fs::path(QUORVANE_BINARY).parent_path().string() + ":" + std::getenv("PATH");
  std::istringstream lines(block);
  std::vector<std::string> gifs;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    std::string quoted;
    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "cd '" + dir.path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY PATH='" + path +
                                "' sh -c '" + quoted + "' >/dev/null 2>.err";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir.path() / ".err");
    const size_t gif = line.rfind(".gif");
    if (gif != std::string::npos) gifs.push_back(line.substr(line.rfind(' ', gif) + 1, gif + 3 - line.rfind(' ', gif)));
  }
  ASSERT_EQ(gifs, (std::vector<std::string>{"clip.gif", "quarter.gif"}));
  const auto framesOf = [&](const std::string& file) {
    return probe(dir.path() / file)["nb_read_frames"];
  };
  // Six seconds at 30 frames a second; one GIF frame for each captured picture.
  EXPECT_NEAR(std::stol(framesOf("clip.gif")), 180, 2);
  const size_t pictures = listCapture(dir.path() / "quarter").frames.size();
  EXPECT_GE(pictures, 60u);
  EXPECT_EQ(framesOf("quarter.gif"), std::to_string(pictures));
}

TEST(HostRecord, VideosThatCannotBeWrittenAreRefused) {
  ScratchDir dir;
  for (const char* folder : {"folder.mp4", "folder.mkv", "folder.y4m"})
    fs::create_directory(dir.path() / folder);
  const struct {
    const char* label;
    const char* file;
    bool onTerminal;
    const char* reason;
    int exitCode;  // a name no video can have is a bad command line (2), found before the run
  } cases[] = {
      {"binary to a terminal", "-", true, "cannot write the video: standard output is a terminal",
       1},
      {"no known extension", "out.avi", false, "end the name in .mp4 or .mkv", 2},
      {"no extension", "out", false, "end the name in .mp4 or .mkv", 2},
      {"a folder that does not exist", "none/out.mp4", false, "none/out.mp4", 1},
      {"a folder's name, mp4", "folder.mp4", false, "folder.mp4 is a directory", 1},
      {"a folder's name, mkv", "folder.mkv", false, "folder.mkv is a directory", 1},
      {"a folder's name, y4m", "folder.y4m", false, "folder.y4m is a directory", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> arguments = {"--headless", "--frames", "5", "--video", c.file};
    const ProgramRun run = c.onTerminal ? runOnTerminal(arguments, dir.path())
                                 : runPlain(arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("rendered"), std::string::npos) << run.err;
  }
  std::vector<std::string> left = listCapture(dir.path()).others;
  std::sort(left.begin(), left.end());
  // Refused at the start: nothing written, not even a partial file beside the folder.
  EXPECT_EQ(left, (std::vector<std::string>{"folder.mkv", "folder.mp4", "folder.y4m"}));
}

TEST(HostRecord, InterruptsEndTheRunWithWholeFilesAndTheShellsCodes) {
  const struct {
    int signal;
    int exitCode;
    const char* video;
  } cases[] = {{SIGINT, 130, "cut.mp4"}, {SIGTERM, 143, "cut.mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    ScratchDir dir;
    const pid_t pid = startCapture(dir.path(), 20, {"--video", c.video});
    kill(pid, c.signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(exitCodeOf(status), c.exitCode);
    const std::string err = readFile(dir.path() / ".stderr");
    EXPECT_NE(err.find(std::string("video ") + c.video + " cut short at "), std::string::npos)
        << err;
    EXPECT_NE(err.find("capture cut short"), std::string::npos) << err;
    expectWholeFramesFromTheFirst(dir.path() / "shots");
    // An orderly stop leaves nothing half-written.
    EXPECT_EQ(listCapture(dir.path() / "shots").others, std::vector<std::string>{});
    const size_t pngs = listCapture(dir.path() / "shots").frames.size();
    EXPECT_GE(pngs, 20u);
    // The video is finished: it decodes to the frames that were shown (one retrace each in
    // phase one), give or take the few still on their way when the signal came.
    auto facts = probe(dir.path() / c.video);
    EXPECT_EQ(facts["error"], "");
    EXPECT_EQ(facts["avg_frame_rate"], "60/1");
    EXPECT_GE(std::stol(facts["nb_read_frames"]), 20);
  }
}

// The frames a video decodes to, by ffprobe; -1 when it cannot be read at all.
long decodedFrames(const fs::path& file) {
  auto facts = probe(file);
  const std::string count = facts["nb_read_frames"];
  return count.empty() || count == "N/A" ? -1 : std::stol(count);
}

TEST(HostRecord, KilledRecordingsPlayUpToAboutASecondBeforeTheKill) {
  if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs ffprobe";
  // Killed at several depths, none of them chosen to fall on a cluster's or fragment's edge.
  // The PNGs say how far the run had come: each is renamed into place in frame order once
  // whole, so the last one's number is a frame that was shown before the kill (a handful
  // more may have been on their way).
  const struct {
    const char* video;
    const char* left;  // the file a kill leaves behind
  } containers[] = {{"killed.mp4", "killed.mp4.part"},
                    {"killed.mkv", "killed.mkv"},
                    {"killed.webm", "killed.webm"},
                    {"killed.y4m", "killed.y4m"}};
  for (const auto& c : containers) {
    for (size_t pngs : {12u, 47u, 95u, 151u, 233u}) {
      SCOPED_TRACE(std::string(c.video) + " after " + std::to_string(pngs) + " PNGs");
      ScratchDir dir;
      const pid_t pid = startCapture(dir.path(), pngs, {"--video", c.video});
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_EQ(exitCodeOf(status), -SIGKILL);
      const long shown = static_cast<long>(listCapture(dir.path() / "shots").frames.size());
      ASSERT_GE(shown, static_cast<long>(pngs));
      // Unfinished, an mp4 keeps its partial name, so nothing under the final one looks whole.
      EXPECT_FALSE(fs::exists(dir.path() / "killed.mp4"));
      const long decoded = decodedFrames(dir.path() / c.left);
      // What a kill can lose is bounded by the queues, however loaded the machine: the cluster
      // or fragment being filled (half a second, 30 frames, and the one that closes it), the
      // encoder's own delay (x264's look-ahead of 10, its B-frames and a frame a thread: at
      // most about 21) and the pictures between the swap and the encoder (at most 10). The
      // old 256 KiB buffering lost 100 to 140.
      EXPECT_GE(std::max(decoded, 0L), shown - 75) << "shown " << shown;
      std::printf("[ killed    ] %s after %ld shown frames: %ld decode\n", c.video, shown, decoded);
      std::fflush(stdout);
    }
  }
}

// A run whose every write past `bytes` fails, as on a full disk.
ProgramRun runWithFileLimit(const std::vector<std::string>& arguments, const fs::path& dir,
                            rlim_t bytes) {
  const pid_t pid = fork();
  if (pid == 0) {
    childEnvironment(dir);
    if (!freopen(".stdout", "wb", stdout) || !freopen(".stderr", "wb", stderr)) _exit(127);
    // Ignored, the signal leaves the failed write to report EFBIG, as ENOSPC would be.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    execProgram(arguments);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramRun run;
  run.exitCode = exitCodeOf(status);
  run.err = readFile(dir / ".stderr");
  return run;
}

TEST(HostRecord, AFullDiskEndsTheRunAndTheSummaryCountsTheFramesTheFileHolds) {
  if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs ffprobe";
  for (const char* video : {"full.mp4", "full.mkv", "full.webm", "full.y4m"}) {
    SCOPED_TRACE(video);
    ScratchDir dir;
    const ProgramRun run = runWithFileLimit(
        {"--headless", "--seed", "7", "--frames", "900", "--video", video}, dir.path(), 2500000);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    const std::string said = std::string("video ") + video + " (";
    const size_t at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << run.err;
    const long summary = std::stol(run.err.substr(at + said.size()));
    EXPECT_GT(summary, 0) << run.err;
    EXPECT_NE(run.err.find(video + std::string(" cut short at ") + std::to_string(summary) +
                           " frames"),
              std::string::npos)
        << run.err;
    // Kept under its own name: it plays up to the failure.
    EXPECT_EQ(decodedFrames(dir.path() / video), summary);
    EXPECT_FALSE(fs::exists(dir.path() / (std::string(video) + ".part")));
  }
  // A YUV4MPEG2 stream is cut back to its last whole frame.
  ScratchDir dir;
  const ProgramRun run = runWithFileLimit(
      {"--headless", "--frames", "60", "--video", "cut.y4m"}, dir.path(), 2000000);
  EXPECT_EQ(run.exitCode, 1);
  const size_t header = std::string("YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg\n").size();
  const size_t frameBytes = 6 + 640 * 480 * 3 / 2;
  EXPECT_EQ((fs::file_size(dir.path() / "cut.y4m") - header) % frameBytes, 0u);
  EXPECT_NE(run.err.find("cut short at 4 frames"), std::string::npos) << run.err;
}

TEST(HostRecord, VideoKindsByName) {
  EXPECT_EQ(videoRefusal("a.mp4"), "");
  EXPECT_EQ(videoRefusal("dir.v2/A.WebM"), "");
  EXPECT_EQ(videoRefusal("a.mkv"), "");
  EXPECT_EQ(videoRefusal("a.y4m"), "");
  EXPECT_NE(videoRefusal("a.mp4/"), "");
  EXPECT_NE(videoRefusal("dir.mp4/out"), "");
  EXPECT_NE(videoRefusal("a.gif"), "");
}

}  // namespace
