// Runs the program in-process through the recorder and writes the frames
// drawn at chosen demo times to files, then ends the run.
//
//   quorvane_record --record-at 10 [--record-at T ...] --record-prefix out/seed7
//                   [program options: --seed 7 --start 120 --scale 1 ...]
//
// writes out/seed7-10.qvf and so on. The run is headless on the virtual
// clock, so the same options give the same frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/director.h"
#include "bench/frames/recording.h"
#include "platform/host/core/events.h"
#include "platform/host/core/options.h"
#include "platform/host/run/run.h"

namespace {

// Written by main before the run and by the recorder's hooks during it.
struct RecordRun {
  std::vector<double> times;  // ascending
  size_t next = 0;
  std::string prefix;
  bool failed = false;
};
RecordRun run;

std::string fileFor(double t) {
  char name[64];
  std::snprintf(name, sizeof name, "-%g.qvf", t);
  return run.prefix + name;
}

bool startWanted(void*, long) { return run.next < run.times.size() && double(elapsed) >= run.times[run.next]; }

void finished(void*, const FrameRecording& recording) {
  const std::string path = fileFor(run.times[run.next]);
  std::string why;
  if (frameRecordingSave(path, recording, why)) {
    std::fprintf(stderr, "quorvane_record: %s: frame %ld at %.3f s, %zu + %zu bytes of calls\n", path.c_str(),
                 recording.frameNumber, double(recording.demoTime), recording.setup.size(), recording.frame.size());
  } else {
    std::fprintf(stderr, "quorvane_record: %s\n", why.c_str());
    run.failed = true;
  }
  // Several wanted times may fall in one frame.
  while (run.next < run.times.size() && run.times[run.next] <= double(recording.demoTime)) run.next++;
  if (run.next >= run.times.size()) hostRequestEscape();
}

float demoTime(void*) { return elapsed; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--record-at" || a == "--record-prefix") && i + 1 < argc) {
      if (a == "--record-at")
        run.times.push_back(std::atof(argv[++i]));
      else
        run.prefix = argv[++i];
    } else {
      rest.push_back(a);
    }
  }
  if (run.times.empty() || run.prefix.empty()) {
    std::fputs("usage: quorvane_record --record-at SECONDS [...] --record-prefix PATH [program options]\n", stderr);
    return 2;
  }
  std::sort(run.times.begin(), run.times.end());
  const ParseResult parsed = parseHostOptions(rest);
  if (parsed.status != ParseStatus::Run) {
    std::fprintf(stderr, "quorvane_record: %s\n", parsed.error.c_str());
    return 2;
  }
  HostOptions options = parsed.options;
  options.headless = true;
  options.unthrottled = false;  // the virtual clock keeps the frames reproducible
  options.quiet = true;
  if (!hostConfigure(options)) return 1;
  FrameRecorderHooks hooks;
  hooks.startWanted = startWanted;
  hooks.finished = finished;
  hooks.demoTime = demoTime;
  glideUseEntryPoints(&frameRecorderEntries(hooks));

  char text[] = "";
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
  const int result = WinMain(instance, nullptr, text, 1);
  hostShutdown();
  if (run.next < run.times.size()) {
    std::fprintf(stderr, "quorvane_record: the run ended before %g s\n", run.times[run.next]);
    return 1;
  }
  return result != 0 || run.failed ? 1 : 0;
}
