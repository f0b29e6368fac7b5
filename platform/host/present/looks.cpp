// The look the options ask for, applied to shown frames for the window and,
// with --record-look, for the files.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/glide/device.h"
#include "platform/host/core/notice.h"
#include "platform/host/capture/image.h"
#include "platform/host/core/options.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/renderer.h"
#include "platform/look/look.h"

namespace {

// What a writer thread needs to give a frame the look: a copy, since the options may
// change (the settings menu) while frames wait for the writers.
struct LookRecording {
  bool board = false;
  bool tone = false;
  uint8_t table[256] = {};
  bool crt = false;  // composed at the video's size, else at the frame's
  CrtPlan plan;
  int width = 0, height = 0;  // the video's, for crt
};

// The last one made, for frames of the same size and scale. Main thread only.
struct RecordingCache {
  std::shared_ptr<const LookRecording> state;
  int frameWidth = 0, frameHeight = 0, scale = 0;
};
RecordingCache recordingCache;

// Written by hostLookConfigure only.
struct Looks {
  Look look = Look::Exact;
  bool tone = false;  // gamma or brightness other than 1
  uint8_t table[256] = {};
  bool record = false;
  int videoWidth = 0, videoHeight = 0;  // 0: the files' default size
  int scale = 1;                        // --scale, which the default size follows
  bool saidNoRoom = false;
};
Looks looks;

}  // namespace

void hostLookConfigure(const HostOptions& options) {
  looks = Looks();
  recordingCache = {};
  lookNamed(options.look, looks.look);
  looks.tone = !lookToneIsIdentity(options.gamma, options.brightness);
  lookToneTable(options.gamma, options.brightness, looks.table);
  looks.record = options.recordLook;
  looks.videoWidth = options.videoWidth;
  looks.videoHeight = options.videoHeight;
  looks.scale = options.scale;
  static bool said = false;
  if (options.trueColor && looks.look != Look::Exact && !said) {
    said = true;
    hostNotice(looks.look == Look::Board ? "board look: nothing to smooth in true colour"
                                         : "crt look: no dither to smooth in true colour");
    std::fprintf(stderr,
                 looks.look == Look::Board
                     ? "quorvane: --look board has nothing to do with --truecolor (no dither to "
                       "smooth): the frames are shown as drawn\n"
                     : "quorvane: --look crt with --truecolor: no dither to smooth, only the "
                       "scanlines and the mask\n");
  }
}

bool hostLookActive() { return looks.look != Look::Exact || looks.tone; }

void hostLookPicture(const GlideFrame& frame, RgbImage& image) {
  if (!sizeImageForFrame(frame, image)) return;
  lookFilterFrame(frame.pixels, frame.width, frame.height, frame.strideBytes, frame.bitsPerPixel,
                  looks.look != Look::Exact, looks.tone ? looks.table : nullptr,
                  image.pixels.data());
}

namespace {

void applyRecording(const GlideFrame& frame, const void* opaque, RgbImage& image) {
  const auto& r = *static_cast<const LookRecording*>(opaque);
  const uint8_t* tone = r.tone ? r.table : nullptr;
  if (!r.crt) {
    // At the frame's size: the video scales it as it scales any frame.
    image.width = frame.width;
    image.height = frame.height;
    image.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
    lookFilterFrame(frame.pixels, frame.width, frame.height, frame.strideBytes,
                    frame.bitsPerPixel, r.board, tone, image.pixels.data());
    return;
  }
  // Each writer thread keeps its own picture between frames.
  static thread_local std::vector<uint8_t> picture;
  picture.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  lookFilterFrame(frame.pixels, frame.width, frame.height, frame.strideBytes, frame.bitsPerPixel,
                  r.board, tone, picture.data());
  image.width = r.width;
  image.height = r.height;
  image.pixels.assign(static_cast<size_t>(r.width) * r.height * 3, 0);
  lookComposeCrt(picture.data(), frame.width, frame.height, r.plan,
                 image.pixels.data() + (static_cast<size_t>(r.plan.y) * r.width + r.plan.x) * 3,
                 r.width * 3);
}

}  // namespace

FrameFinish hostLookRecording(const GlideFrame& frame) {
  if (!looks.record || !hostLookActive()) return {};
  const int scale = glideCurrentScale() > 0 ? glideCurrentScale() : 1;
  RecordingCache& cache = recordingCache;
  if (!cache.state || cache.frameWidth != frame.width || cache.frameHeight != frame.height ||
      cache.scale != scale) {
    auto state = std::make_shared<LookRecording>();
    state->board = looks.look != Look::Exact;
    state->tone = looks.tone;
    std::copy(std::begin(looks.table), std::end(looks.table), state->table);
    if (looks.look == Look::Crt) {
      const int openWidth = frame.width / scale, openHeight = frame.height / scale;
      // The video's size, as record.cpp gives it.
      const int width = looks.videoWidth > 0 ? looks.videoWidth : 640 * looks.scale;
      const int height = looks.videoHeight > 0 ? looks.videoHeight : 480 * looks.scale;
      state->plan = lookPlanCrt(openWidth, openHeight, width, height);
      state->width = width;
      state->height = height;
      state->crt = state->plan.rowsPerLine >= 2;
      if (!state->crt && !looks.saidNoRoom) {
        // No room for scanlines at this size: the board's picture, scaled as any frame.
        std::fprintf(stderr,
                     "quorvane: --record-look: %d x %d has no room for the crt look's scanlines "
                     "(two rows a line of the %d x %d screen); those frames get the board look "
                     "(--video-size %dx%d or larger shows them)\n",
                     width, height, openWidth, openHeight, openWidth * 2, openHeight * 2);
        looks.saidNoRoom = true;
      }
    }
    cache.state = std::move(state);
    cache.frameWidth = frame.width;
    cache.frameHeight = frame.height;
    cache.scale = scale;
  }
  FrameFinish finish;
  finish.apply = applyRecording;
  finish.state = cache.state;
  return finish;
}
