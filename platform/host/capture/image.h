// Shown frames as 8-bit RGB pictures, and the two file formats the headless
// back end writes them in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/glide/device.h"

// Top row first, three bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Expands a colour buffer (RGB565 or 0x00RRGGBB, row 0 at the bottom) into image.
void expandFrame(const GlideFrame& frame, RgbImage& image);
// Gives image the frame's size; false, with the image black, when the frame has no pixels.
bool sizeImageForFrame(const GlideFrame& frame, RgbImage& image);

// Readers that load a little past a picture's last pixel (the video's scaler) read pictures
// with this much capacity to spare in place.
constexpr size_t pictureReadSlack = 64;

// How stored pixels become the files' picture, when it is not expandFrame: a function
// and what it needs, fixed when the frame is taken (the options and the scale may change
// by the time a writer gets to it). It runs on a writer thread, so it touches nothing but
// its arguments and its own thread's scratch.
struct FrameFinish {
  void (*apply)(const GlideFrame& frame, const void* state, RgbImage& image) = nullptr;
  std::shared_ptr<const void> state;
};

// A shown frame on its way to the files: the pixels as the device stored them, copied at
// the swap (a plain copy, half the bytes of RGB), and widened to RGB once, by the first
// writer thread that needs them, so the drawing thread does not wait for the widening.
class FramePicture {
 public:
  // Copies the frame's pixels; finish (when it has a function) widens them in place of
  // expandFrame.
  void takeFrame(const GlideFrame& frame, FrameFinish finish = {});
  // Takes a picture already in RGB.
  void takeRgb(const RgbImage& image);
  // The picture in RGB, top row first, with pictureReadSlack to spare; safe from any thread.
  const RgbImage& rgb() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  mutable std::mutex mutex_;
  mutable bool widened_ = false;
  mutable RgbImage rgb_;
  mutable FrameFinish finish_;  // dropped once used
  std::vector<uint8_t> stored_;  // rows as the device stored them, packed
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 16;
};
// How a PNG is compressed: compact for a single screenshot, fast for a stream of captures.
enum class PngSpeed { Compact, Fast };
// Encodes image as an 8-bit RGB PNG into out; on failure false and a one-line reason.
bool encodePng(const RgbImage& image, PngSpeed speed, std::vector<uint8_t>& out,
               std::string& error);
// The name a file is written under until it is complete: same folder, so the rename is atomic.
std::string partialName(const std::string& path);
// Writes bytes to path (created or truncated) and closes it; on failure false and a reason.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Writes image as a PNG under partialName(path), then renames it to path, so a stop at any
// moment leaves either the whole file or none under path. On failure false and a reason.
bool writePng(const std::string& path, const RgbImage& image, std::string& error,
              PngSpeed speed = PngSpeed::Compact);

// A YUV4MPEG2 stream at a fixed size and 60 frames a second; pictures of
// another size are scaled to it (both screens of the demo are 4:3). A write
// that fails part-way through a frame is cut back to the last whole frame, so
// the file always plays to its end.
class Y4mWriter {
 public:
  ~Y4mWriter();
  // path "-" is standard output.
  bool open(const std::string& path, int width, int height, std::string& error);
  // Writes the picture as count identical frames (a swap held for n retraces).
  bool write(const RgbImage& image, int count, std::string& error);
  // The same in two steps, so pictures can be converted on several threads at once and
  // written in order by one: a frame's bytes (its header and planes) into `frame`, then
  // those bytes written count times.
  void convert(const RgbImage& image, std::vector<uint8_t>& frame) const;
  bool writeConverted(const std::vector<uint8_t>& frame, int count, std::string& error);
  bool close(std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  // Whole frames in the stream so far.
  long frames() const { return frames_; }

 private:
  bool writeAll(const void* bytes, size_t size);
  int fd_ = -1;
  bool ownsFile_ = false;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  long frames_ = 0;
  long long wholeEnd_ = 0;  // bytes up to the end of the last whole frame
  std::vector<uint8_t> frame_;
};
