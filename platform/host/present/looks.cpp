// The look the options ask for, applied to shown frames for the window and,
// with --record-look, for the files.
#include <algorithm>
#include <cstdio>

#include "platform/glide/device.h"
#include "platform/host/core/notice.h"
#include "platform/host/capture/image.h"
#include "platform/host/core/options.h"
#include "platform/host/present/look.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/renderer.h"

namespace {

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
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  if (!frame.pixels) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return;
  }
  lookFilterFrame(frame.pixels, frame.width, frame.height, frame.strideBytes, frame.bitsPerPixel,
                  looks.look != Look::Exact, looks.tone ? looks.table : nullptr,
                  image.pixels.data());
}

void hostLookRecorded(const GlideFrame& frame, RgbImage& image) {
  if (!looks.record || !hostLookActive()) {
    expandFrame(frame, image);
    return;
  }
  if (looks.look != Look::Crt) {
    // At the frame's size: the video scales it as it scales any frame.
    hostLookPicture(frame, image);
    return;
  }
  const int scale = glideCurrentScale() > 0 ? glideCurrentScale() : 1;
  const int openWidth = frame.width / scale, openHeight = frame.height / scale;
  // The video's size, as record.cpp gives it.
  const int width = looks.videoWidth > 0 ? looks.videoWidth : 640 * looks.scale;
  const int height = looks.videoHeight > 0 ? looks.videoHeight : 480 * looks.scale;
  const CrtPlan plan = lookPlanCrt(openWidth, openHeight, width, height);
  static thread_local RgbImage picture;
  hostLookPicture(frame, picture);
  if (plan.rowsPerLine < 2) {
    // No room for scanlines at this size: the board's picture, scaled as any frame.
    if (!looks.saidNoRoom)
      std::fprintf(stderr,
                   "quorvane: --record-look: %d x %d has no room for the crt look's scanlines "
                   "(two rows a line of the %d x %d screen); those frames get the board look "
                   "(--video-size %dx%d or larger shows them)\n",
                   width, height, openWidth, openHeight, openWidth * 2, openHeight * 2);
    looks.saidNoRoom = true;
    image = picture;
    return;
  }
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
  lookComposeCrt(picture.pixels.data(), picture.width, picture.height, plan,
                 image.pixels.data() + (static_cast<size_t>(plan.y) * width + plan.x) * 3, width * 3);
}
