// The video file of a run, chosen by its name: a YUV4MPEG2 stream (".y4m", or "-" for
// standard output), H.264 in ".mp4" or ".mkv", VP9 in ".webm". One size and 60 frames a
// second for the whole run; frames are scaled, converted and encoded on a thread of their own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/host/capture/image.h"
#include "platform/host/core/present.h"

// How pictures of another size than the video's go into it.
struct VideoFit {
  // A size the user gave: pictures of another size keep 4:3 with black bars, enlarged by
  // `filter`. Without it a YUV4MPEG2 stream keeps its plain nearest stretch (both screens
  // are 4:3), which the recorded test digests are taken of; the other kinds fit all the same.
  bool sizeGiven = false;
  ScaleFilter filter = ScaleFilter::Sharp;
};

// Why path cannot take a video (an unknown kind of file, binary data to a terminal), in
// words for the user; empty when it can.
std::string videoRefusal(const std::string& path);

// The scaler's vector loads read a little past a picture's last pixel: pictures whose pixel
// storage has this much capacity to spare are read in place, others are copied first.
constexpr size_t videoReadSlack = pictureReadSlack;

class VideoOutput {
 public:
  VideoOutput();
  ~VideoOutput();
  // Starts the file and the encoder thread; false with a reason when either cannot be.
  // Sizes are even (4:2:0); every kind marks its pixels square.
  bool open(const std::string& path, int width, int height, std::string& error,
            const VideoFit& fit = {});
  // Queues the picture for `held` frames of the stream (a swap held for n retraces); waits
  // while the queue is full. The image is encoded later and must not change. False once
  // the encoder has failed, with its reason.
  bool write(std::shared_ptr<const FramePicture> picture, int held, std::string& error);
  // Encodes what is queued and finishes the file, so it plays to its last whole frame.
  bool close(std::string& error);
  bool isOpen() const;
  // Frames of the stream written so far (also after close); the name as the user gave it.
  long frames() const;
  const std::string& name() const;

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
};
