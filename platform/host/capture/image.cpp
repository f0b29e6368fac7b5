// Frame expansion and the YUV4MPEG2 writer (the PNG writer is png.cpp).
#include "platform/host/capture/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 5 and 6 bits widened by repeating their top bits, so full intensity stays 255.
inline uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Nearest-neighbour resampling to the stream's size.
void resample(const RgbImage& image, int width, int height, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * image.width / width);
      const uint8_t* s = &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 3];
      uint8_t* d = &out[(static_cast<size_t>(y) * width + x) * 3];
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

void expandFrame(const GlideFrame& frame, RgbImage& image) {
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  if (!frame.pixels) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return;
  }
  const auto* base = static_cast<const uint8_t*>(frame.pixels);
  for (int y = 0; y < frame.height; ++y) {
    // Row 0 of the buffer is the bottom of the screen.
    const uint8_t* row = base + static_cast<size_t>(frame.height - 1 - y) * frame.strideBytes;
    uint8_t* out = &image.pixels[static_cast<size_t>(y) * frame.width * 3];
    if (frame.bitsPerPixel == 32) {
      const auto* src = reinterpret_cast<const uint32_t*>(row);
      for (int x = 0; x < frame.width; ++x, out += 3) {
        out[0] = static_cast<uint8_t>(src[x] >> 16);
        out[1] = static_cast<uint8_t>(src[x] >> 8);
        out[2] = static_cast<uint8_t>(src[x]);
      }
    } else {
      const auto* src = reinterpret_cast<const uint16_t*>(row);
      for (int x = 0; x < frame.width; ++x, out += 3) {
        out[0] = widen5(src[x] >> 11);
        out[1] = widen6((src[x] >> 5) & 0x3F);
        out[2] = widen5(src[x] & 0x1F);
      }
    }
  }
}

Y4mWriter::~Y4mWriter() {
  std::string ignored;
  close(ignored);
}

bool Y4mWriter::open(const std::string& path, int width, int height, std::string& error) {
  std::string ignored;
  close(ignored);
  if (path == "-") return open(stdout, "standard output", width, height, error);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = open(file, path, width, height, error);
  ownsFile_ = true;
  return ok;
}

bool Y4mWriter::open(std::FILE* file, const std::string& name, int width, int height,
                     std::string& error) {
  std::string ignored;
  close(ignored);
  // 4:2:0 needs even sizes.
  name_ = name;
  width_ = width & ~1;
  height_ = height & ~1;
  file_ = file;
  ownsFile_ = false;
  // Studio-range BT.601, the range players assume for a stream without a range tag.
  if (std::fprintf(file_, "YUV4MPEG2 W%d H%d F60:1 Ip A1:1 C420jpeg\n", width_, height_) < 0) {
    error = name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Y4mWriter::write(const RgbImage& image, int count, std::string& error) {
  if (!file_) return false;
  if (count < 1) return true;
  const RgbImage* source = &image;
  RgbImage resized;
  if (image.width != width_ || image.height != height_) {
    resample(image, width_, height_, resized.pixels);
    resized.width = width_;
    resized.height = height_;
    source = &resized;
  }
  const size_t lumaSize = static_cast<size_t>(width_) * height_;
  const size_t chromaSize = lumaSize / 4;
  planes_.resize(lumaSize + 2 * chromaSize);
  uint8_t* yPlane = planes_.data();
  uint8_t* uPlane = yPlane + lumaSize;
  uint8_t* vPlane = uPlane + chromaSize;
  const uint8_t* rgb = source->pixels.data();
  for (size_t i = 0; i < lumaSize; ++i) {
    const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    yPlane[i] = clampByte(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
  }
  // Chroma from the average of each 2 x 2 block, sited at its centre.
  for (int cy = 0; cy < height_ / 2; ++cy) {
    for (int cx = 0; cx < width_ / 2; ++cx) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rgb + ((static_cast<size_t>(cy) * 2 + dy) * width_ + cx * 2 + dx) * 3;
          r += p[0];
          g += p[1];
          b += p[2];
        }
      r = (r + 2) / 4;
      g = (g + 2) / 4;
      b = (b + 2) / 4;
      const size_t at = static_cast<size_t>(cy) * (width_ / 2) + cx;
      uPlane[at] = clampByte(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      vPlane[at] = clampByte(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
  }
  for (int i = 0; i < count; ++i) {
    if (std::fwrite("FRAME\n", 1, 6, file_) != 6 ||
        std::fwrite(planes_.data(), 1, planes_.size(), file_) != planes_.size()) {
      error = name_ + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool Y4mWriter::close(std::string& error) {
  if (!file_) return true;
  bool ok = std::fflush(file_) == 0;
  if (ownsFile_) ok = std::fclose(file_) == 0 && ok;
  if (!ok) error = name_ + ": " + std::strerror(errno);
  file_ = nullptr;
  return ok;
}
