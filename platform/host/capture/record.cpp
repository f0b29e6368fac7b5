// The files shown frames go to: a PNG per shown frame (or per --every /
// --every-seconds) and the video. Both are written off the main thread, so the
// files of frame N are made while frame N + 1 is drawn: PNGs by a small pool of
// encoders that still finish them in frame order, the video by its own thread.
#include "platform/cpus.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/capture/image.h"
#include "platform/host/capture/progress.h"
#include "platform/host/capture/record.h"
#include "platform/host/capture/video.h"
#include "platform/host/core/events.h"
#include "platform/host/core/options.h"
#include "platform/host/core/signals.h"

namespace {

// Encodes capture PNGs on a few threads. Each file is written under its partial name and
// renamed in frame order, so a stop at any moment leaves a run of whole frames with no
// gaps, and only partial names for the rest.
class PngPool {
 public:
  ~PngPool() { stop(); }

  void start(size_t imageBytes) {
    stop();
    const unsigned cores = unsigned(cpus::cpusUsable());
    // Half the cores: a phase-one frame at scale 4 takes a core about an eighth of a second
    // to compress, and the workers only take cores while there is something to encode.
    const unsigned workers = std::clamp(cores / 2, 1u, 8u);
    // Pictures in flight: two per worker, fewer when they are huge.
    constexpr size_t budget = size_t{512} << 20;
    limit_ = std::clamp<size_t>(budget / std::max<size_t>(imageBytes, 1), 2, workers * 2);
    stopping_ = false;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }

  // Queues one file; waits while the pool is full.
  void submit(std::string path, std::shared_ptr<const FramePicture> image) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return inFlight_ < limit_; });
    ++inFlight_;
    jobs_.push_back({nextSequence_++, std::move(path), std::move(image)});
    lock.unlock();
    changed_.notify_all();
  }

  // Waits until every queued file is written. Returns the first failure ("" for none).
  std::string drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return inFlight_ == 0; });
    return error_;
  }

  // The first failure so far, without waiting.
  std::string failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  // The last file renamed into place ("" for none).
  std::string lastWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWritten_;
  }

  long written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    jobs_.clear();
    inFlight_ = 0;
    nextSequence_ = nextRename_ = 0;
    written_ = 0;
    error_.clear();
    lastWritten_.clear();
  }

 private:
  struct Job {
    long sequence;
    std::string path;
    std::shared_ptr<const FramePicture> image;
  };

  void work() {
    std::vector<uint8_t> bytes;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      std::string reason;
      const std::string partial = partialName(job.path);
      bool ok = encodePng(job.image->rgb(), PngSpeed::Fast, bytes, reason) &&
                writeBytes(partial, bytes, reason);
      job.image.reset();

      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return nextRename_ == job.sequence; });
      // After a failure nothing later is renamed: the capture ends at its last whole frame.
      if (ok && error_.empty()) {
        if (std::rename(partial.c_str(), job.path.c_str()) != 0) {
          reason = std::strerror(errno);
          ok = false;
        } else {
          lastWritten_ = job.path;
          ++written_;
        }
      }
      if (!ok || !error_.empty()) ::unlink(partial.c_str());
      if (!ok && error_.empty()) error_ = job.path + ": " + reason;
      ++nextRename_;
      --inFlight_;
      lock.unlock();
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
  std::deque<Job> jobs_;
  size_t limit_ = 2;
  size_t inFlight_ = 0;  // queued or being written
  long nextSequence_ = 0;
  long nextRename_ = 0;
  long written_ = 0;
  bool stopping_ = false;
  std::string error_;
  std::string lastWritten_;
};

// Written by the hostRecord* calls, on the main thread, each under the lock; and once, when
// the display is lost while the main thread is stuck, by the watcher (lost.cpp).
struct Outputs {
  std::timed_mutex lock;
  std::filesystem::path captureDir;
  PngPool pngs;
  bool pngsStarted = false;
  VideoOutput video;
  VideoOutput keyVideo;  // the record key's
  long keyRetraces = 0;  // handed to it so far
  double nextCaptureTime = -1.0;  // --every-seconds: demo time of the next PNG (-1: not set)
  bool captureNext = false;
  bool failed = false;  // a write failed and the run was ended
  bool closed = false;
  bool fromWatcher = false;  // closed by the watcher: nothing is asked of the main thread's queue
  bool keyStopped = false;   // the key's video ended by a failure, not yet told
};
using Lock = std::unique_lock<std::timed_mutex>;
Outputs& outputs() {
  // Never destroyed: the threads it owns are joined by hostRecordClose, and an exit
  // through the fatal path must not race their destruction.
  static Outputs* theOutputs = new Outputs;
  return *theOutputs;
}

// Reports a failed write once and ends the run: a capture with holes in it
// is worth less than a clear stop.
void outputFailed(const std::string& reason) {
  Outputs& out = outputs();
  if (out.failed) return;
  out.failed = true;
  std::fprintf(stderr, "quorvane: cannot write %s; ending the run\n", reason.c_str());
  if (!out.fromWatcher) hostRequestEscape();
}

std::string captureName(long frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
  return (outputs().captureDir / name).string();
}

bool wantsCapture(long frame) {
  const HostOptions& options = hostOptions();
  if (options.captureDir.empty() || outputs().failed) return false;
  if (options.everySeconds > 0.0) return outputs().captureNext;
  return frame % options.every == 0;
}

bool wantsVideo() { return outputs().video.isOpen() && !outputs().failed; }
bool wantsKeyVideo() { return outputs().keyVideo.isOpen(); }

// Pictures handed to the writers, given back when the last writer is done, so the copies
// cost no fresh pages each frame. Never destroyed: a writer thread may give a picture back
// during exit.
class PictureBuffers {
 public:
  template <typename Fill>
  std::shared_ptr<const FramePicture> take(Fill fill) {
    FramePicture* picture = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        picture = free_.back().release();
        free_.pop_back();
      }
    }
    if (!picture) picture = new FramePicture;
    fill(*picture);
    return std::shared_ptr<const FramePicture>(picture, [this](const FramePicture* done) {
      std::unique_ptr<FramePicture> owned(const_cast<FramePicture*>(done));
      std::lock_guard<std::mutex> lock(mutex_);
      // As many as the writers can hold at once; beyond that, freed.
      if (free_.size() < 40) free_.push_back(std::move(owned));
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FramePicture>> free_;
};

// The frame handed over is read by other threads later, so it is copied out of the
// display's buffer, which the next frame overwrites.
PictureBuffers& pictureBuffers() {
  static PictureBuffers* buffers = new PictureBuffers;
  return *buffers;
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool hostRecordOpen(const HostOptions& options) {
  Outputs& out = outputs();
  Lock held(out.lock);
  out.pngs.stop();
  out.pngsStarted = false;
  std::string ignored;
  out.video.close(ignored);
  out.failed = false;
  out.closed = false;
  out.fromWatcher = false;
  out.captureNext = false;
  out.nextCaptureTime = -1.0;
  out.captureDir.clear();
  hostProgressBegin(options);
  if (!options.captureDir.empty()) {
    out.captureDir = options.captureDir;
    std::error_code error;
    std::filesystem::create_directories(out.captureDir, error);
    std::error_code ignoredError;
    if (!std::filesystem::is_directory(out.captureDir, ignoredError)) {
      // Said plainly, since the system's words for it ("File exists") mislead.
      const bool isOther = std::filesystem::exists(out.captureDir, ignoredError);
      const std::string reason =
          isOther || !error ? std::string("it exists and is not a directory") : error.message();
      std::fprintf(stderr, "quorvane: cannot create the capture directory %s: %s\n",
                   options.captureDir.c_str(), reason.c_str());
      return false;
    }
  }
  if (!options.videoFile.empty()) {
    // Both screens fit 640 x 480 (times the render scale) exactly.
    const int width = options.videoWidth > 0 ? options.videoWidth : 640 * options.scale;
    const int height = options.videoHeight > 0 ? options.videoHeight : 480 * options.scale;
    std::string error;
    VideoFit fit;
    fit.sizeGiven = options.videoWidth > 0;
    fit.filter = scaleFilterNamed(options.filter);
    if (!out.video.open(options.videoFile, width, height, error, fit)) {
      std::fprintf(stderr, "quorvane: cannot write the video: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

namespace {

bool takeCapture(long number) {
  if (!wantsCapture(number)) return false;
  outputs().captureNext = false;
  return true;
}

template <typename Fill>
void recordFrame(long number, Fill fill, int held, bool capture) {
  Outputs& out = outputs();
  if (out.closed) return;
  std::shared_ptr<const FramePicture> copy;
  if (capture && !out.failed) {
    const std::string failure = out.pngs.failure();
    if (!failure.empty()) {
      outputFailed(failure);
    } else {
      copy = pictureBuffers().take(fill);
      if (!out.pngsStarted) {
        out.pngs.start(static_cast<size_t>(copy->width()) * copy->height() * 3);
        out.pngsStarted = true;
      }
      out.pngs.submit(captureName(number), copy);
    }
  }
  // A buffer held for n retraces fills n frames of the 60 Hz stream, so it plays at real speed.
  if (wantsVideo()) {
    if (!copy) copy = pictureBuffers().take(fill);
    std::string error;
    if (!out.video.write(copy, held, error)) outputFailed(error);
  }
  if (wantsKeyVideo()) {
    if (!copy) copy = pictureBuffers().take(fill);
    std::string error;
    // The run goes on without it: the key's file is the user's extra, not the run's purpose.
    if (out.keyVideo.write(copy, held, error)) {
      out.keyRetraces += held;
    } else {
      std::fprintf(stderr, "quorvane: cannot write %s; recording stopped\n", error.c_str());
      out.keyVideo.close(error);
      out.keyStopped = true;
    }
  }
}

auto rgbFill(const RgbImage& image) {
  return [&image](FramePicture& picture) { picture.takeRgb(image); };
}

void drainPngs() {
  Outputs& out = outputs();
  if (!out.pngsStarted) return;
  const std::string failure = out.pngs.drain();
  if (!failure.empty()) outputFailed(failure);
}

void closeOutputs() {
  Outputs& out = outputs();
  if (out.closed) return;
  out.closed = true;
  drainPngs();
  const bool stopped = hostSignalExitCode() != 0;
  std::string summary;
  if (out.pngsStarted) {
    const long written = out.pngs.written();
    summary = plural(written, "PNG", "PNGs") + " in " + out.captureDir.string();
    if (stopped && written > 0) {
      // Every file left under a frame's name is whole; say where the capture stops.
      std::fprintf(stderr, "quorvane: capture cut short; the last whole frame is %s\n",
                   out.pngs.lastWritten().c_str());
    }
    out.pngs.stop();
    out.pngsStarted = false;
  }
  if (out.video.isOpen()) {
    std::string error;
    const bool ok = out.video.close(error);
    if (!ok) outputFailed(error);
    const long frames = out.video.frames();
    const std::string name = out.video.name() == "-" ? "standard output" : out.video.name();
    if (!summary.empty()) summary += ", ";
    summary += "video " + name + " (" + plural(frames, "frame", "frames") + ")";
    if (stopped || !ok) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2f", frames / 60.0);
      std::fprintf(stderr, "quorvane: video %s cut short at %ld frames (%s s)%s\n", name.c_str(),
                   frames, seconds,
                   ok ? "; it is finished and plays up to there"
                   : frames > 0 ? "; it holds the frames written before the failure and plays up to there"
                                : "; it holds no whole frame");
    }
  }
  if (out.keyVideo.isOpen()) {
    std::string error;
    if (!out.keyVideo.close(error))
      std::fprintf(stderr, "quorvane: the recording %s could not be finished: %s\n",
                   out.keyVideo.name().c_str(), error.c_str());
    else
      std::fprintf(stderr, "quorvane: recording saved to %s (%ld frames)\n",
                   out.keyVideo.name().c_str(), out.keyVideo.frames());
  }
  hostProgressEnd(summary);
}

}  // namespace

bool hostRecordWants(long number) {
  Lock held(outputs().lock);
  return !outputs().closed && (wantsCapture(number) || wantsVideo() || wantsKeyVideo());
}

bool hostRecordKeyStart(const std::string& path, int width, int height, ScaleFilter filter,
                        std::string& error) {
  Outputs& out = outputs();
  Lock held(out.lock);
  if (out.closed) {
    error = "the run is ending";
    return false;
  }
  VideoFit fit;
  fit.filter = filter;
  out.keyRetraces = 0;
  out.keyStopped = false;
  return out.keyVideo.open(path, width, height, error, fit);
}

bool hostRecordKeyStop(std::string& error, long& frames) {
  Outputs& out = outputs();
  Lock held(out.lock);
  const bool ok = out.keyVideo.close(error);
  frames = out.keyVideo.frames();
  return ok;
}

double hostRecordKeySeconds() {
  Outputs& out = outputs();
  Lock held(out.lock);
  return out.keyVideo.isOpen() ? out.keyRetraces / 60.0 : -1.0;
}

bool hostRecordKeyTakeFailure() {
  Outputs& out = outputs();
  Lock held(out.lock);
  const bool stopped = out.keyStopped;
  out.keyStopped = false;
  return stopped;
}

bool hostRecordTakeCapture(long number) {
  Lock held(outputs().lock);
  return takeCapture(number);
}

void hostRecordFrame(long number, const RgbImage& image, int held) {
  Lock lock(outputs().lock);
  recordFrame(number, rgbFill(image), held, takeCapture(number));
}

void hostRecordFrameAs(long number, const RgbImage& image, int held, bool capture) {
  Lock lock(outputs().lock);
  recordFrame(number, rgbFill(image), held, capture);
}

void hostRecordStoredFrame(long number, const GlideFrame& frame, int held, bool capture) {
  Lock lock(outputs().lock);
  recordFrame(number, [&frame](FramePicture& picture) { picture.takeFrame(frame); }, held,
              capture);
}

void hostRecordDemoTime(double elapsed) {
  hostProgressDemoTime(elapsed);
  const HostOptions& options = hostOptions();
  if (options.everySeconds <= 0.0) return;
  Outputs& out = outputs();
  Lock held(out.lock);
  if (out.nextCaptureTime < 0.0) {
    // The first picture at the start, then one per period.
    out.nextCaptureTime = elapsed;
  }
  if (elapsed >= out.nextCaptureTime) {
    out.captureNext = true;
    out.nextCaptureTime = (std::floor(elapsed / options.everySeconds) + 1.0) * options.everySeconds;
  }
}

void hostRecordDrain() {
  Lock held(outputs().lock);
  drainPngs();
}

void hostRecordClose() {
  Lock held(outputs().lock);
  closeOutputs();
}

bool hostRecordFailed() {
  Lock held(outputs().lock);
  return outputs().failed;
}

void hostRecordFinishFromWatcher() {
  Outputs& out = outputs();
  // The main thread holds the lock only inside these calls, none of which waits for the
  // display; bounded all the same, so a lock that never comes cannot keep the process.
  Lock held(out.lock, std::chrono::seconds(10));
  if (!held.owns_lock()) return;
  out.fromWatcher = true;
  closeOutputs();
  // Kept: the main thread, should it come back, writes nothing more before the end.
  held.release();
}
