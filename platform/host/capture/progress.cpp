// How far a headless render has come: a line redrawn in place on a terminal, and one
// summary line at the end, so a long render neither stays silent nor floods a log.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/host/capture/progress.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/options.h"
#include "platform/host/core/signals.h"

namespace {

// Redraws a few times a second: enough to see it move, too few to cost anything.
constexpr double redrawSeconds = 0.25;

// Written by the hostProgress* calls, all on the main thread.
struct Progress {
  bool active = false;    // a headless run with an end, not --quiet
  bool terminal = false;  // standard error is a terminal: the line is drawn
  bool lineShown = false;
  long frameLimit = 0;
  double start = 0.0;  // demo time at the start and of the end (0: no --seconds)
  double end = 0.0;
  double demoTime = 0.0;
  bool hasDemoTime = false;
  long frames = 0;
  double realStart = 0.0;
  double lastDraw = -1.0;
};
Progress progress;

std::string clockText(double seconds) {
  const long whole = std::lround(seconds < 0 ? 0 : seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// The share of the run done so far, 0 to 1, by whichever end comes first.
double fractionDone() {
  double done = 0.0;
  if (progress.frameLimit > 0) done = static_cast<double>(progress.frames) / progress.frameLimit;
  if (progress.end > progress.start && progress.hasDemoTime) {
    const double byTime = (progress.demoTime - progress.start) / (progress.end - progress.start);
    done = std::max(done, byTime);
  }
  return std::min(1.0, std::max(0.0, done));
}

void drawLine(double now) {
  const double real = now - progress.realStart;
  const double rate = real > 0.0 ? progress.frames / real : 0.0;
  char text[160];
  int n = 0;
  if (progress.end > 0.0)
    n = std::snprintf(text, sizeof text, "demo %.1f of %.1f s, ", progress.demoTime, progress.end);
  if (progress.frameLimit > 0)
    n += std::snprintf(text + n, sizeof text - n, "frame %ld of %ld", progress.frames,
                       progress.frameLimit);
  else
    n += std::snprintf(text + n, sizeof text - n, "frame %ld", progress.frames);
  n += std::snprintf(text + n, sizeof text - n, ", %.1f frames/s", rate);
  const double done = fractionDone();
  if (done > 0.0 && real > 0.5)
    std::snprintf(text + n, sizeof text - n, ", %s left", clockText(real / done - real).c_str());
  // \033[K clears what a longer earlier line left behind.
  std::fprintf(stderr, "\r%s\033[K", text);
  std::fflush(stderr);
  progress.lineShown = true;
  progress.lastDraw = now;
}

}  // namespace

void hostProgressBegin(const HostOptions& options) {
  progress = Progress();
  progress.active = options.headless && !options.quiet &&
                    (options.frames > 0 || options.seconds > 0.0);
  progress.terminal = progress.active && isatty(STDERR_FILENO) == 1;
  progress.frameLimit = options.frames;
  progress.start = options.start;
  progress.end = options.seconds;
  progress.demoTime = options.start;
  progress.realStart = hostClockRealSeconds();
}

void hostProgressDemoTime(double elapsed) {
  progress.demoTime = elapsed;
  progress.hasDemoTime = true;
}

void hostProgressFrame(long number) {
  progress.frames = number;
  if (!progress.terminal) return;
  const double now = hostClockRealSeconds();
  // The first frame draws at once, so even a short run shows the line.
  if (progress.lastDraw < 0.0 || now - progress.lastDraw >= redrawSeconds) drawLine(now);
}

void hostProgressEnd(const std::string& outputs) {
  // A run refused before its first frame has nothing to sum up.
  if (!progress.active || progress.frames == 0) return;
  progress.active = false;
  const double real = hostClockRealSeconds() - progress.realStart;
  const double rate = real > 0.0 ? progress.frames / real : 0.0;
  if (progress.lineShown) std::fputs("\r\033[K", stderr);
  const bool stopped = hostSignalExitCode() != 0;
  std::fprintf(stderr, "quorvane: %s %ld %s, demo time %.1f to %.1f s, in %s (%.1f frames/s)%s%s\n",
               stopped ? "interrupted after" : "rendered", progress.frames,
               progress.frames == 1 ? "frame" : "frames", progress.start,
               progress.demoTime, clockText(real).c_str(), rate, outputs.empty() ? "" : "; ",
               outputs.c_str());
  std::fflush(stderr);
}
