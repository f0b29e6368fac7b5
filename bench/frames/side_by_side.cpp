// Recorded frames drawn by the software device and by OpenGL on Mesa's
// llvmpipe, alternating, in one run:
//
//   quorvane_side_by_side [--reps N] [--scales 1,4] [--threads N] [--pictures DIR] FILE.qvf...
//
// For every frame and scale it times the device at 1 thread against llvmpipe
// at LP_NUM_THREADS=1, then the device at N threads against llvmpipe at N,
// and prints the median times, the median of the per-round ratios (device /
// GL) and the mean absolute difference of the two pictures. llvmpipe reads
// its thread count when its context is made, so each GL side runs in a child
// process of its own (this program again, with --serve), which times its own
// replays; the parent asks one side at a time, so the sides never overlap.
#include "platform/cpus.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/frames/gl_reference.h"
#include "bench/frames/recording.h"
#if defined(QUORVANE_HAVE_GL_BACKEND)
#include "platform/gl/backend.h"
#endif

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool writePicture(const std::string& path, const RgbPicture& p) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  const bool ok = std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
  return std::fclose(f) == 0 && ok;
}

bool readPicture(const std::string& path, RgbPicture& p) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, max = 0;
  bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && std::fgetc(f) != EOF && w > 0 && h > 0;
  if (ok) {
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * size_t(h) * 3);
    ok = std::fread(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
  }
  std::fclose(f);
  return ok;
}

// ---------------------------------------------------------------------------
// The GL side: a child serving replays over its standard input and output.

int serve(const std::string& kind) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string why;
  const GlideEntryPoints* reference = nullptr;
  const GlideBackend* backend = nullptr;
  if (kind == "reference") reference = glReferenceEntries(why);
#if defined(QUORVANE_HAVE_GL_BACKEND)
  if (kind == "backend") backend = glideGlBackend(why);
#endif
  if (!reference && !backend) {
    std::printf("fail %s\n", why.empty() ? "no such GL side" : why.c_str());
    return 1;
  }
  glideUseEntryPoints(reference);
  glideUseBackend(backend);
  std::printf("ready %s\n", reference ? "gl-reference" : backend->name);
  std::map<std::string, FrameRecording> loaded;
  const FrameRecording* current = nullptr;
  ReplayState state;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    char word[16] = {}, path[4000] = {};
    int scale = 1;
    const int n = std::sscanf(line, "%15s %3999s %d", word, path, &scale);
    const std::string command = n >= 1 ? word : "";
    if (command == "setup" && n == 3) {
      auto it = loaded.find(path);
      if (it == loaded.end()) {
        FrameRecording r;
        if (!frameRecordingLoad(path, r, why)) {
          std::printf("fail %s\n", why.c_str());
          continue;
        }
        it = loaded.emplace(path, std::move(r)).first;
      }
      current = &it->second;
      GlideSettings settings;
      settings.scale = scale;
      const bool ok = replaySetup(*current, settings, state);
      if (ok) glReferenceFinish();
      std::printf(ok ? "ok\n" : "fail cannot open the screen\n");
    } else if (command == "run" && current) {
      const double t0 = now();
      replayFrame(*current, state);
      glReferenceFinish();
      std::printf("%.9f\n", now() - t0);
    } else if (command == "picture" && n >= 2) {
      std::printf(writePicture(path, pictureOf(glideBuffer(GR_BUFFER_FRONTBUFFER))) ? "ok\n" : "fail\n");
    } else if (command == "close") {
      replayClose();
      current = nullptr;
      std::printf("ok\n");
    } else if (command == "quit") {
      return 0;
    } else {
      std::printf("fail unknown command\n");
    }
  }
  return 0;
}

struct Child {
  std::string label;
  pid_t pid = -1;
  std::FILE* to = nullptr;
  std::FILE* from = nullptr;
  bool ok = false;
};

std::string reply(Child& c) {
  char line[4096];
  if (!std::fgets(line, sizeof line, c.from)) {
    c.ok = false;
    return "fail the GL side ended";
  }
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string ask(Child& c, const std::string& command) {
  if (!c.ok) return "fail";
  std::fprintf(c.to, "%s\n", command.c_str());
  std::fflush(c.to);
  return reply(c);
}

std::unique_ptr<Child> spawn(const std::string& kind, int lpThreads, const std::string& label) {
  auto c = std::make_unique<Child>();
  c->label = label;
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return c;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(down[0], 0);
    dup2(up[1], 1);
    close(down[0]);
    close(down[1]);
    close(up[0]);
    close(up[1]);
    const std::string threads = std::to_string(lpThreads);
    setenv("LP_NUM_THREADS", threads.c_str(), 1);
    execl("/proc/self/exe", "quorvane_side_by_side", "--serve", kind.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  c->pid = pid;
  c->to = fdopen(down[1], "w");
  c->from = fdopen(up[0], "r");
  c->ok = pid > 0 && c->to && c->from;
  const std::string hello = c->ok ? reply(*c) : "cannot start";
  if (hello.rfind("ready", 0) != 0) {
    std::fprintf(stderr, "side by side: %s unavailable: %s\n", label.c_str(), hello.c_str());
    c->ok = false;
  }
  return c;
}

void finish(Child& c) {
  if (c.pid <= 0) return;
  if (c.ok) {
    std::fprintf(c.to, "quit\n");
    std::fflush(c.to);
  }
  if (c.to) std::fclose(c.to);
  if (c.from) std::fclose(c.from);
  waitpid(c.pid, nullptr, 0);
  c.pid = -1;
}

// ---------------------------------------------------------------------------
// The comparison

// Where the pictures of both sides go (--pictures DIR); empty: nowhere.
std::string pictureDir;

struct Options {
  std::vector<std::string> files;
  std::vector<int> scales{1, 4};
  int reps = 15;
  int threads = 0;
};

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = b.rfind(".qvf");
  return dot == std::string::npos ? b : b.substr(0, dot);
}

// Software replay at `threads` against the GL sides, alternating; one line per GL side.
void compare(const std::string& file, const FrameRecording& rec, int scale, int threads, int reps,
             std::vector<Child*> glSides) {
  GlideSettings settings;
  settings.scale = scale;
  settings.threads = threads;
  glideUseBackend(nullptr);
  ReplayState state;
  if (!replaySetup(rec, settings, state)) {
    std::printf("%-12s scale %d: the device cannot open the screen\n", baseName(file).c_str(), scale);
    return;
  }
  std::vector<Child*> sides;
  for (Child* c : glSides) {
    const std::string reply = ask(*c, "setup " + file + " " + std::to_string(scale));
    if (reply == "ok")
      sides.push_back(c);
    else
      std::fprintf(stderr, "side by side: %s: %s\n", c->label.c_str(), reply.c_str());
  }
  auto runDevice = [&]() {
    const double t0 = now();
    replayFrame(rec, state);
    // Reading the shown buffer waits for any drawing still under way.
    volatile const void* pixels = glideBuffer(GR_BUFFER_FRONTBUFFER).pixels;
    (void)pixels;
    return now() - t0;
  };
  auto runGl = [&](Child* c) {
    const std::string reply = ask(*c, "run");
    return std::atof(reply.c_str());
  };
  for (int i = 0; i < 2; ++i) {
    runDevice();
    for (Child* c : sides) runGl(c);
  }
  std::vector<double> device;
  std::vector<std::vector<double>> gl(sides.size()), ratio(sides.size());
  for (int i = 0; i < reps; ++i) {
    // The device goes first in even rounds and last in odd ones.
    double d = 0;
    std::vector<double> g(sides.size());
    if (i % 2 == 0) d = runDevice();
    for (size_t k = 0; k < sides.size(); ++k) g[k] = runGl(sides[k]);
    if (i % 2 == 1) d = runDevice();
    device.push_back(d);
    for (size_t k = 0; k < sides.size(); ++k) {
      gl[k].push_back(g[k]);
      ratio[k].push_back(g[k] > 0 ? d / g[k] : 0);
    }
  }
  const RgbPicture mine = pictureOf(glideBuffer(GR_BUFFER_FRONTBUFFER));
  std::string exact = "";
  if (scale == rec.scale && !rec.picture.empty())
    exact = meanAbsoluteDifference(mine, pictureOf(rec)) == 0 ? "  replay exact" : "  replay DIFFERS";
  for (size_t k = 0; k < sides.size(); ++k) {
    char tmp[] = "/tmp/qv-side-XXXXXX";
    const int fd = mkstemp(tmp);
    if (fd >= 0) close(fd);
    RgbPicture theirs;
    double diff = -1;
    if (fd >= 0 && ask(*sides[k], std::string("picture ") + tmp) == "ok" && readPicture(tmp, theirs))
      diff = meanAbsoluteDifference(mine, theirs);
    if (fd >= 0) unlink(tmp);
    if (!pictureDir.empty()) {
      const std::string stem = pictureDir + "/" + baseName(file) + "-x" + std::to_string(scale) + "-";
      writePicture(stem + "device.ppm", mine);
      writePicture(stem + sides[k]->label + ".ppm", theirs);
    }
    std::printf("%-12s %5d %7d  %-16s %9.2f %9.2f %7.2f %9.2f/255%s\n", baseName(file).c_str(), scale, threads,
                sides[k]->label.c_str(), median(device) * 1e3, median(gl[k]) * 1e3, median(ratio[k]), diff,
                k == 0 ? exact.c_str() : "");
    ask(*sides[k], "close");
  }
  if (sides.empty())
    std::printf("%-12s %5d %7d  %-16s %9.2f %9s %7s %13s%s\n", baseName(file).c_str(), scale, threads, "(no GL)",
                median(device) * 1e3, "-", "-", "-", exact.c_str());
  std::fflush(stdout);
  replayClose();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--serve" && i + 1 < argc) return serve(argv[i + 1]);
    if (a == "--reps" && i + 1 < argc) {
      o.reps = std::max(3, std::atoi(argv[++i]));
    } else if (a == "--pictures" && i + 1 < argc) {
      pictureDir = argv[++i];
    } else if (a == "--threads" && i + 1 < argc) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--scales" && i + 1 < argc) {
      o.scales.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const long k = std::strtol(p, &end, 10);
        if (end == p) break;
        if (k >= 1 && k <= 8) o.scales.push_back(int(k));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: quorvane_side_by_side [--reps N] [--scales 1,4] [--threads N] [--pictures DIR] FILE.qvf...\n");
      return 2;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty()) {
    std::fprintf(stderr, "usage: quorvane_side_by_side [--reps N] [--scales 1,4] [--threads N] [--pictures DIR] FILE.qvf...\n");
    return 2;
  }
  const int all = o.threads > 0 ? o.threads : cpus::cpusUsable();
  std::vector<FrameRecording> recordings(o.files.size());
  for (size_t i = 0; i < o.files.size(); ++i) {
    std::string why;
    if (!frameRecordingLoad(o.files[i], recordings[i], why)) {
      std::fprintf(stderr, "side by side: %s\n", why.c_str());
      return 1;
    }
  }

  // One GL child per thread count and kind, alive for the whole run.
  struct Pairing {
    int threads;
    std::vector<std::unique_ptr<Child>> children;
  };
  std::vector<Pairing> pairings;
  for (int t : {1, all}) {
    if (!pairings.empty() && pairings.back().threads == t) continue;
    Pairing p;
    p.threads = t;
    p.children.push_back(spawn("reference", t, "llvmpipe-" + std::to_string(t)));
#if defined(QUORVANE_HAVE_GL_BACKEND)
    p.children.push_back(spawn("backend", t, "gl-backend-" + std::to_string(t)));
#endif
    pairings.push_back(std::move(p));
  }

  std::printf("Median of %d alternating rounds; ratio = device time / GL time (median of the rounds);\n"
              "diff = mean absolute difference per channel of the two pictures.\n\n",
              o.reps);
  std::printf("%-12s %5s %7s  %-16s %9s %9s %7s %13s\n", "frame", "scale", "threads", "GL side", "device ms",
              "GL ms", "ratio", "diff");
  for (size_t i = 0; i < o.files.size(); ++i)
    for (int scale : o.scales)
      for (Pairing& p : pairings) {
        std::vector<Child*> sides;
        for (auto& c : p.children)
          if (c->ok) sides.push_back(c.get());
        compare(o.files[i], recordings[i], scale, p.threads, o.reps, sides);
      }
  for (Pairing& p : pairings)
    for (auto& c : p.children) finish(*c);
  return 0;
}
