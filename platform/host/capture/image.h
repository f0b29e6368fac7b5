// Shown frames as 8-bit RGB pictures, and the two file formats the headless
// back end writes them in.
#pragma once

#include <cstdint>
#include <cstdio>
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
// another size are scaled to it (both screens of the demo are 4:3).
class Y4mWriter {
 public:
  ~Y4mWriter();
  // path "-" is standard output.
  bool open(const std::string& path, int width, int height, std::string& error);
  // A stream the caller made (and closes after close()); `name` for the messages.
  bool open(std::FILE* file, const std::string& name, int width, int height, std::string& error);
  // Writes the picture as count identical frames (a swap held for n retraces).
  bool write(const RgbImage& image, int count, std::string& error);
  bool close(std::string& error);
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> planes_;
  std::vector<uint8_t> scaled_;
};
