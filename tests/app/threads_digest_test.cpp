// The recorded pictures at every number of drawing threads: the seeded runs
// whose digests are recorded give those digests whatever --threads says, and
// at a render scale above one every thread count gives the same frames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/capture/digest.h"
#include "platform/soft/state.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The digest the program tests record: FNV-1a of the whole video file.
std::string digestOf(const std::string& bytes) { return digestText(fnv1a(bytes.data(), bytes.size())); }

std::map<std::string, std::string> recordedDigests() {
  std::ifstream in(fs::path(QUORVANE_SOURCE_DIR) / "tests/app/golden_digests.txt");
  std::map<std::string, std::string> digests;
  std::string name, digest;
  while (in >> name >> digest) digests[name] = digest;
  return digests;
}

// The seeded run the recorded digest of `phase` was made from, with more arguments.
std::vector<std::string> seededRun(const std::string& phase, int frames) {
  std::vector<std::string> args = {"--headless", "--seed", "4242", "--frames", std::to_string(frames)};
  if (phase == "phase-two") args.insert(args.end(), {"--start", "150"});
  return args;
}

// Runs the program headless in a scratch folder and returns the digest of
// its video, or the exit code and error text when it failed.
// `span`, when given, is the span loop the program is made to use.
std::string runDigest(std::vector<std::string> args, const char* span = nullptr) {
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("qv-threads-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  fs::remove_all(dir);
  fs::create_directories(dir);
  args.insert(args.begin(), QUORVANE_BINARY);
  args.insert(args.end(), {"--quiet", "--video", (dir / "run.y4m").string()});
  const fs::path errFile = dir / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (span) setenv("QUORVANE_SPAN", span, 1);
    if (!freopen("/dev/null", "wb", stdout) || !freopen(errFile.c_str(), "wb", stderr)) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string result = WIFEXITED(status) && WEXITSTATUS(status) == 0
                           ? digestOf(readAll(dir / "run.y4m"))
                           : "failed with status " + std::to_string(status) + ": " + readAll(errFile);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

using Case = std::tuple<std::string, int>;  // phase, threads

class ThreadsDigest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadsDigest, RecordedDigestHolds) {
  const auto& [phase, threads] = GetParam();
  std::vector<std::string> args = seededRun(phase, 90);
  args.insert(args.end(), {"--threads", std::to_string(threads)});
  EXPECT_EQ(runDigest(args), recordedDigests()[phase]);
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsDigest,
                         ::testing::Combine(::testing::Values("phase-one", "phase-two"),
                                            ::testing::Values(1, 2, 3, 7, 16)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::get<0>(info.param) + "_threads_" +
                                              std::to_string(std::get<1>(info.param));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Each span loop the processor has, forced, on the calling thread alone and
// on the drawing threads (whose bands cut spans and lines at their edges).
using SpanCase = std::tuple<std::string, std::string, int>;  // phase, span loop, threads

class ThreadsDigestSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ThreadsDigestSpans, RecordedDigestHoldsThroughEverySpanLoop) {
  const auto& [phase, span, threads] = GetParam();
  const int lanes = span == "avx512" ? 16 : span == "avx2" ? 8 : 4;
  const std::vector<int> have = softdev::spanLanesAvailable();
  if (std::find(have.begin(), have.end(), lanes) == have.end()) GTEST_SKIP() << "the processor has no " << span;
  std::vector<std::string> args = seededRun(phase, 90);
  args.insert(args.end(), {"--threads", std::to_string(threads)});
  EXPECT_EQ(runDigest(args, span.c_str()), recordedDigests()[phase]);
}

INSTANTIATE_TEST_SUITE_P(Spans, ThreadsDigestSpans,
                         ::testing::Combine(::testing::Values("phase-one", "phase-two"),
                                            ::testing::Values("sse2", "avx2", "avx512"), ::testing::Values(1, 7)),
                         [](const ::testing::TestParamInfo<SpanCase>& info) {
                           std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param) + "_threads_" +
                                              std::to_string(std::get<2>(info.param));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Under ThreadSanitizer every pixel costs tens of times more; a few frames
// still run every kind of work on every thread.
#if defined(__SANITIZE_THREAD__)
constexpr int kScaleThreeFrames = 3;
#else
constexpr int kScaleThreeFrames = 20;
#endif

// At scale 3 nothing is recorded; the calling thread alone is the reference.
class ThreadsAtScaleThree : public ::testing::TestWithParam<std::string> {};

TEST_P(ThreadsAtScaleThree, EveryThreadCountGivesTheSameFrames) {
  auto run = [&](int threads) {
    std::vector<std::string> args = seededRun(GetParam(), kScaleThreeFrames);
    args.insert(args.end(), {"--scale", "3", "--threads", std::to_string(threads)});
    return runDigest(args);
  };
  const std::string one = run(1);
  ASSERT_EQ(one.size(), 16u) << one;
  for (int threads : {2, 3, 7, 16}) EXPECT_EQ(run(threads), one) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsAtScaleThree, ::testing::Values("phase-one", "phase-two"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "phase-one" ? std::string("phase_one") : std::string("phase_two");
                         });

}  // namespace
