// --start T shows what a run from 0 with the same seed shows from T on, byte
// for byte: the video of a seeking run is compared, frame by frame, with the
// video of a run from 0 that logs the demo time of each frame it shows. The
// first frame of the seek is the one after the run from 0 first reached T:
// each frame shows the picture drawn the frame before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/director.h"
#include "app/mainwin.h"
#include "effects/kinds.h"
#include "platform/host/capture/digest.h"
#include "platform/host/core/options.h"
#include "platform/host/input/keys.h"
#include "platform/host/run/run.h"
#include "tests/app/startup_objects.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The recorded digests' hash: FNV-1a of the bytes.
uint64_t fnv(const char* bytes, size_t size, uint64_t h = fnv1aBasis) { return fnv1a(bytes, size, h); }

std::string hex(uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A YUV4MPEG2 stream read as it arrives: the header, a digest of each frame
// (its FRAME line and pixels), and the bytes of the frames asked to be kept.
struct Stream {
  std::string header;
  std::vector<uint64_t> frames;
  std::map<size_t, std::string> kept;  // frame index to its bytes
};

bool readStream(FILE* in, Stream& stream, const std::vector<std::pair<size_t, size_t>>& keep = {}) {
  char line[256];
  if (!std::fgets(line, sizeof line, in)) return false;
  stream.header = line;
  int width = 0, height = 0;
  std::istringstream words(stream.header);
  std::string word;
  while (words >> word) {
    if (word[0] == 'W') width = std::stoi(word.substr(1));
    if (word[0] == 'H') height = std::stoi(word.substr(1));
  }
  if (width <= 0 || height <= 0 || stream.header.find("C420") == std::string::npos) return false;
  std::string frame(static_cast<size_t>(width) * height * 3 / 2, '\0');
  while (std::fgets(line, sizeof line, in)) {
    if (std::strcmp(line, "FRAME\n") != 0) return false;
    if (std::fread(frame.data(), 1, frame.size(), in) != frame.size()) return false;
    const size_t index = stream.frames.size();
    stream.frames.push_back(fnv(frame.data(), frame.size(), fnv(line, std::strlen(line))));
    for (const auto& [from, count] : keep)
      if (index >= from && index < from + count) stream.kept[index] = line + frame;
  }
  return true;
}

// A shown frame of the run from 0: its demo time and the tick count after its swap.
struct Shown {
  double demoTime;
  unsigned ticks;
};
FILE* shownLog = nullptr;

void logShown(long, bool holding) {
  if (holding) return;
  std::fprintf(shownLog, "%.9g %u\n", static_cast<double>(hostKeysState().demoTime), GetTickCount());
}

struct Reference {
  Stream stream;
  std::vector<Shown> shown;
  std::string error;
};

// The run from 0, in a child process of this program (so that its shown frames can be
// logged), its video through a pipe.
Reference runFromZero(const fs::path& dir, long long seed, double seconds,
                      const std::vector<std::pair<size_t, size_t>>& keep) {
  Reference ref;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ref.error = "no pipe";
    return ref;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    if (dup2(pipeEnds[1], 1) < 0 || chdir(dir.c_str()) != 0 || !freopen(".err", "wb", stderr))
      _exit(127);
    close(pipeEnds[1]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    releaseStartupObjects();
    effectsResetAll();
    phaseTwoStarted = 0;
    HostOptions options;
    options.headless = true;
    options.hasSeed = true;
    options.seed = seed;
    options.seconds = seconds;
    options.videoFile = "-";
    options.quiet = true;
    shownLog = std::fopen("shown", "w");
    if (!shownLog || !hostConfigure(options)) _exit(3);
    hostKeysSetTestHook(logShown);
    char text[] = "";
    const int result = WinMain(reinterpret_cast<HINSTANCE>(uintptr_t{0x400000}), nullptr, text, 1);
    const bool ok = hostShutdown();
    std::fclose(shownLog);
    _exit(result == 0 && ok ? 0 : 5);
  }
  close(pipeEnds[1]);
  FILE* in = fdopen(pipeEnds[0], "rb");
  const bool read = readStream(in, ref.stream, keep);
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ref.error = "the run from 0 failed (" + std::to_string(status) + "): " + readAll(dir / ".err");
  std::istringstream log(readAll(dir / "shown"));
  Shown s = {};
  while (log >> s.demoTime >> s.ticks) ref.shown.push_back(s);
  return ref;
}

// The real program from --start, its video in a file.
bool runSeek(const fs::path& dir, long long seed, double start, long frames, Stream& stream,
             std::string& error) {
  const fs::path video = dir / "seek.y4m";
  char startText[32];
  std::snprintf(startText, sizeof startText, "%.9g", start);
  std::vector<std::string> args = {QUORVANE_BINARY, "--headless", "--quiet",  "--seed",
                                   std::to_string(seed), "--start", startText, "--frames",
                                   std::to_string(frames), "--video", video.string()};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (!freopen((dir / "seek.err").c_str(), "wb", stderr)) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "--start " + std::string(startText) + " failed: " + readAll(dir / "seek.err");
    return false;
  }
  FILE* in = std::fopen(video.c_str(), "rb");
  const bool ok = in && readStream(in, stream);
  if (in) std::fclose(in);
  if (!ok) error = "--start " + std::string(startText) + ": unreadable video";
  return ok;
}

// Where the seek to `start` lands in the run from 0, in frames of its video: the
// frames shown up to the first that reached `start` (it shows the picture drawn
// before), each held for its retraces, one video frame a retrace.
size_t landing(const std::vector<Shown>& shown, double start) {
  for (const Shown& s : shown)
    if (s.demoTime >= start) return static_cast<size_t>(std::llround(s.ticks * 0.06));
  return SIZE_MAX;
}

class Folder {
 public:
  Folder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("qv-seek-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Phase one's start, inside it, just before and at the change to phase two (the
// screen opened again at 640 x 480), inside phase two, and ten minutes in.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' run from 0 stops in early phase two; ten minutes in is the
// normal build's (the seek's code is the same, only its length differs).
const double kStarts[] = {5.0, 60.0, 119.99, 120.0, 150.0};
#else
const double kStarts[] = {5.0, 60.0, 119.99, 120.0, 150.0, 600.0};
#endif
constexpr long kFrames = 20;

class SeekMatchesRunFromZero : public ::testing::TestWithParam<long long> {};

TEST_P(SeekMatchesRunFromZero, FromEveryStart) {
  const long long seed = GetParam();
  Folder dir;
  // Phase two's frames stay up two retraces: the video has twice as many.
  const double last = kStarts[std::size(kStarts) - 1];
  const Reference ref = runFromZero(dir.path(), seed, last + 2.0 * kFrames / 30.0, {});
  ASSERT_TRUE(ref.error.empty()) << ref.error;
  ASSERT_FALSE(ref.shown.empty());
  for (const double start : kStarts) {
    SCOPED_TRACE("--start " + std::to_string(start));
    Stream seek;
    std::string error;
    ASSERT_TRUE(runSeek(dir.path(), seed, start, kFrames, seek, error)) << error;
    EXPECT_EQ(seek.header, ref.stream.header);
    const size_t from = landing(ref.shown, start);
    ASSERT_LE(from + seek.frames.size(), ref.stream.frames.size());
    ASSERT_GE(seek.frames.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < seek.frames.size(); ++i)
      EXPECT_EQ(hex(seek.frames[i]), hex(ref.stream.frames[from + i]))
          << "video frame " << i << " of the seek, " << from + i << " of the run from 0";
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// One seed under the sanitizers: the second runs the same code.
#define QV_SEEK_SEEDS ::testing::Values(3)
#else
#define QV_SEEK_SEEDS ::testing::Values(3, 7)
#endif
INSTANTIATE_TEST_SUITE_P(Seeds, SeekMatchesRunFromZero, QV_SEEK_SEEDS,
                         [](const ::testing::TestParamInfo<long long>& info) {
                           return "seed_" + std::to_string(info.param);
                         });

// The recorded phase-two digest is that of a seek to 150 s: it is the digest of
// the same frames cut from a run from 0 (its header and those video frames).
TEST(SeekMatchesRunFromZero, RecordedPhaseTwoDigestIsARunFromZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a run from 0 to 150 s is the normal build's (the seek itself is compared above)";
#endif
  std::map<std::string, std::string> recorded;
  {
    std::ifstream in(fs::path(QUORVANE_SOURCE_DIR) / "tests/app/golden_digests.txt");
    std::string name, digest;
    while (in >> name >> digest) recorded[name] = digest;
  }
  Folder dir;
  // The recorded run: --seed 4242 --start 150 --frames 90, two video frames each.
  constexpr long shownFrames = 90;
  Stream seek;
  std::string error;
  ASSERT_TRUE(runSeek(dir.path(), 4242, 150.0, shownFrames, seek, error)) << error;
  // 150 s is near retrace 9000 (60 a second): the video frames about there are kept.
  const size_t keepFrom = 8900, keepCount = 400;
  const Reference ref = runFromZero(dir.path(), 4242, 151.0 + shownFrames / 30.0, {{keepFrom, keepCount}});
  ASSERT_TRUE(ref.error.empty()) << ref.error;
  const size_t from = landing(ref.shown, 150.0);
  ASSERT_GE(from, keepFrom);
  ASSERT_LE(from + seek.frames.size(), keepFrom + keepCount);
  std::string cut = ref.stream.header;
  for (size_t i = from; i < from + seek.frames.size(); ++i) cut += ref.stream.kept.at(i);
  const std::string fromZero = hex(fnv(cut.data(), cut.size()));
  std::printf("run from 0, video frames %zu to %zu with its header: %s\n", from,
              from + seek.frames.size() - 1, fromZero.c_str());
  EXPECT_EQ(fromZero, recorded["phase-two"]);
}

}  // namespace
