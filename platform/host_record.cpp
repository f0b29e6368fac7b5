// The files shown frames go to: a PNG per shown frame (or per --every /
// --every-seconds) and the video stream.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host_image.h"
#include "platform/host_internal.h"

namespace {

// Written by the hostRecord* calls only.
struct Outputs {
  std::filesystem::path captureDir;
  Y4mWriter video;
  double nextCaptureTime = -1.0;  // --every-seconds: demo time of the next PNG (-1: not set)
  bool captureNext = false;
  bool failed = false;  // a write failed and the run was ended
  bool closed = false;
};
Outputs outputs;

// Reports a failed write once and ends the run: a capture with holes in it
// is worth less than a clear stop.
void outputFailed(const std::string& reason) {
  if (outputs.failed) return;
  outputs.failed = true;
  std::fprintf(stderr, "quorvane: cannot write %s; ending the run\n", reason.c_str());
  hostRequestEscape();
}

std::string captureName(long frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
  return (outputs.captureDir / name).string();
}

bool wantsCapture(long frame) {
  const HostOptions& options = hostOptions();
  if (options.captureDir.empty() || outputs.failed) return false;
  if (options.everySeconds > 0.0) return outputs.captureNext;
  return frame % options.every == 0;
}

bool wantsVideo() { return outputs.video.isOpen() && !outputs.failed; }

}  // namespace

bool hostRecordOpen(const HostOptions& options) {
  outputs.failed = false;
  outputs.closed = false;
  outputs.captureNext = false;
  outputs.nextCaptureTime = -1.0;
  outputs.captureDir.clear();
  if (!options.captureDir.empty()) {
    outputs.captureDir = options.captureDir;
    std::error_code error;
    std::filesystem::create_directories(outputs.captureDir, error);
    std::error_code ignored;
    if (!std::filesystem::is_directory(outputs.captureDir, ignored)) {
      // Said plainly, since the system's words for it ("File exists") mislead.
      const bool isOther = std::filesystem::exists(outputs.captureDir, ignored);
      const std::string reason =
          isOther || !error ? std::string("it exists and is not a directory") : error.message();
      std::fprintf(stderr, "quorvane: cannot create the capture directory %s: %s\n",
                   options.captureDir.c_str(), reason.c_str());
      return false;
    }
  }
  if (!options.videoFile.empty()) {
    // Both screens fit 640 x 480 (times the render scale) exactly.
    std::string error;
    if (!outputs.video.open(options.videoFile, 640 * options.scale, 480 * options.scale, error)) {
      std::fprintf(stderr, "quorvane: cannot write %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

bool hostRecordWants(long number) { return wantsCapture(number) || wantsVideo(); }

void hostRecordFrame(long number, const RgbImage& image, int held) {
  if (wantsCapture(number)) {
    outputs.captureNext = false;
    std::string error;
    if (!writePng(captureName(number), image, error)) outputFailed(error);
  }
  // A buffer held for n retraces fills n frames of the 60 Hz stream, so it plays at real speed.
  if (wantsVideo()) {
    std::string error;
    if (!outputs.video.write(image, held, error)) outputFailed(error);
  }
}

void hostRecordDemoTime(double elapsed) {
  const HostOptions& options = hostOptions();
  if (options.everySeconds <= 0.0) return;
  if (outputs.nextCaptureTime < 0.0) {
    // The first picture at the start, then one per period.
    outputs.nextCaptureTime = elapsed;
  }
  if (elapsed >= outputs.nextCaptureTime) {
    outputs.captureNext = true;
    outputs.nextCaptureTime = (std::floor(elapsed / options.everySeconds) + 1.0) * options.everySeconds;
  }
}

void hostRecordClose() {
  if (outputs.closed) return;
  outputs.closed = true;
  std::string error;
  if (!outputs.video.close(error)) outputFailed(error);
}

bool hostRecordFailed() { return outputs.failed; }
