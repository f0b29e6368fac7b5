// Frame expansion and the YUV4MPEG2 writer (the PNG writer is png.cpp).
#include "platform/host/capture/image.h"
#include "platform/host/capture/vectorise.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 5 and 6 bits widened by repeating their top bits, so full intensity stays 255.
inline uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Nearest-neighbour resampling to the stream's size. The columns are chosen once; a row
// the one above it repeats (an enlargement's) is a copy of it.
void resample(const RgbImage& image, int width, int height, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(width) * height * 3);
  static thread_local std::vector<uint32_t> columns;
  columns.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] =
        static_cast<uint32_t>(static_cast<int64_t>(x) * image.width / width * 3);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  int previous = -1;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height / height);
    uint8_t* d = &out[rowBytes * y];
    if (sy == previous) {
      std::memcpy(d, d - rowBytes, rowBytes);
      continue;
    }
    previous = sy;
    const uint8_t* s = &image.pixels[static_cast<size_t>(sy) * image.width * 3];
    for (int x = 0; x < width; ++x, d += 3) {
      const uint8_t* p = s + columns[static_cast<size_t>(x)];
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    }
  }
}

QV_VECTORISE void expandRow565(const uint16_t* src, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const unsigned v = src[x];
    out[x * 3] = widen5(v >> 11);
    out[x * 3 + 1] = widen6((v >> 5) & 0x3F);
    out[x * 3 + 2] = widen5(v & 0x1F);
  }
}

QV_VECTORISE void expandRow32(const uint32_t* src, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    out[x * 3] = static_cast<uint8_t>(src[x] >> 16);
    out[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
    out[x * 3 + 2] = static_cast<uint8_t>(src[x]);
  }
}

// Studio-range BT.601 luma of a row.
QV_VECTORISE void lumaRow(const uint8_t* rgb, int width, uint8_t* y) {
  for (int x = 0; x < width; ++x) {
    const int r = rgb[x * 3], g = rgb[x * 3 + 1], b = rgb[x * 3 + 2];
    y[x] = clampByte(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
  }
}

// Chroma of a pair of rows, from the average of each 2 x 2 block, sited at its centre.
QV_VECTORISE void chromaRows(const uint8_t* top, const uint8_t* bottom, int halfWidth,
                             uint8_t* u, uint8_t* v) {
  for (int cx = 0; cx < halfWidth; ++cx) {
    const uint8_t* a = top + cx * 6;
    const uint8_t* b = bottom + cx * 6;
    const int r = (a[0] + a[3] + b[0] + b[3] + 2) / 4;
    const int g = (a[1] + a[4] + b[1] + b[4] + 2) / 4;
    const int bl = (a[2] + a[5] + b[2] + b[5] + 2) / 4;
    u[cx] = clampByte(128 + ((-38 * r - 74 * g + 112 * bl + 128) >> 8));
    v[cx] = clampByte(128 + ((112 * r - 94 * g - 18 * bl + 128) >> 8));
  }
}

}  // namespace

bool sizeImageForFrame(const GlideFrame& frame, RgbImage& image) {
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  if (frame.pixels) return true;
  std::fill(image.pixels.begin(), image.pixels.end(), 0);
  return false;
}

void expandFrame(const GlideFrame& frame, RgbImage& image) {
  if (!sizeImageForFrame(frame, image)) return;
  const auto* base = static_cast<const uint8_t*>(frame.pixels);
  for (int y = 0; y < frame.height; ++y) {
    // Row 0 of the buffer is the bottom of the screen.
    const uint8_t* row = base + static_cast<size_t>(frame.height - 1 - y) * frame.strideBytes;
    uint8_t* out = &image.pixels[static_cast<size_t>(y) * frame.width * 3];
    if (frame.bitsPerPixel == 32)
      expandRow32(reinterpret_cast<const uint32_t*>(row), frame.width, out);
    else
      expandRow565(reinterpret_cast<const uint16_t*>(row), frame.width, out);
  }
}

void FramePicture::takeFrame(const GlideFrame& frame, FrameFinish finish) {
  std::lock_guard<std::mutex> lock(mutex_);
  finish_ = std::move(finish);
  width_ = frame.width;
  height_ = frame.height;
  bitsPerPixel_ = frame.bitsPerPixel;
  widened_ = false;
  const size_t row = static_cast<size_t>(frame.width) * (frame.bitsPerPixel / 8);
  stored_.resize(row * static_cast<size_t>(frame.height));
  if (!frame.pixels) {
    std::fill(stored_.begin(), stored_.end(), 0);
    return;
  }
  const auto* base = static_cast<const uint8_t*>(frame.pixels);
  if (static_cast<size_t>(frame.strideBytes) == row) {
    std::memcpy(stored_.data(), base, stored_.size());
    return;
  }
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(&stored_[row * y], base + static_cast<size_t>(y) * frame.strideBytes, row);
}

void FramePicture::takeRgb(const RgbImage& image) {
  std::lock_guard<std::mutex> lock(mutex_);
  finish_ = {};
  width_ = image.width;
  height_ = image.height;
  rgb_.width = image.width;
  rgb_.height = image.height;
  rgb_.pixels.reserve(image.pixels.size() + pictureReadSlack);
  rgb_.pixels.assign(image.pixels.begin(), image.pixels.end());
  widened_ = true;
}

const RgbImage& FramePicture::rgb() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!widened_) {
    GlideFrame frame;
    frame.pixels = stored_.data();
    frame.width = width_;
    frame.height = height_;
    frame.bitsPerPixel = bitsPerPixel_;
    frame.strideBytes = width_ * (bitsPerPixel_ / 8);
    rgb_.pixels.reserve(static_cast<size_t>(width_) * height_ * 3 + pictureReadSlack);
    if (finish_.apply) {
      finish_.apply(frame, finish_.state.get(), rgb_);
      // A finish may give a picture of another size (the video's); the readers' slack holds.
      rgb_.pixels.reserve(rgb_.pixels.size() + pictureReadSlack);
      // Its state goes now: nothing else needs it, and it may be large.
      finish_ = {};
    } else {
      expandFrame(frame, rgb_);
    }
    widened_ = true;
  }
  return rgb_;
}

Y4mWriter::~Y4mWriter() {
  std::string ignored;
  close(ignored);
}

bool Y4mWriter::writeAll(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Y4mWriter::open(const std::string& path, int width, int height, std::string& error) {
  std::string ignored;
  close(ignored);
  // 4:2:0 needs even sizes.
  name_ = path == "-" ? "standard output" : path;
  width_ = width & ~1;
  height_ = height & ~1;
  frames_ = 0;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    ownsFile_ = false;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ownsFile_ = true;
    if (fd_ < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
  }
  // Studio-range BT.601, the range players assume for a stream without a range tag.
  char header[96];
  const int length = std::snprintf(header, sizeof header,
                                   "YUV4MPEG2 W%d H%d F60:1 Ip A1:1 C420jpeg\n", width_, height_);
  if (!writeAll(header, static_cast<size_t>(length))) {
    error = name_ + ": " + std::strerror(errno);
    return false;
  }
  wholeEnd_ = length;
  return true;
}

void Y4mWriter::convert(const RgbImage& image, std::vector<uint8_t>& frame) const {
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
  // The frame's header in front of its planes, so each frame is one write.
  constexpr size_t headerSize = 6;
  frame.resize(headerSize + lumaSize + 2 * chromaSize);
  std::memcpy(frame.data(), "FRAME\n", headerSize);
  uint8_t* yPlane = frame.data() + headerSize;
  uint8_t* uPlane = yPlane + lumaSize;
  uint8_t* vPlane = uPlane + chromaSize;
  const uint8_t* rgb = source->pixels.data();
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y)
    lumaRow(rgb + rowBytes * y, width_, yPlane + static_cast<size_t>(width_) * y);
  for (int cy = 0; cy < height_ / 2; ++cy) {
    const size_t at = static_cast<size_t>(cy) * (width_ / 2);
    chromaRows(rgb + rowBytes * (2 * cy), rgb + rowBytes * (2 * cy + 1), width_ / 2, uPlane + at,
               vPlane + at);
  }
}

bool Y4mWriter::write(const RgbImage& image, int count, std::string& error) {
  if (fd_ < 0) return false;
  if (count < 1) return true;
  convert(image, frame_);
  return writeConverted(frame_, count, error);
}

bool Y4mWriter::writeConverted(const std::vector<uint8_t>& frame, int count, std::string& error) {
  if (fd_ < 0) return false;
  for (int i = 0; i < count; ++i) {
    if (!writeAll(frame.data(), frame.size())) {
      error = name_ + ": " + std::strerror(errno);
      // A frame cut off part-way would be read as a damaged last frame, or as garbage by
      // readers that trust the sizes: the file goes back to its last whole one.
      if (ownsFile_) {
        const int saved = errno;
        if (::ftruncate(fd_, static_cast<off_t>(wholeEnd_)) == 0)
          ::lseek(fd_, static_cast<off_t>(wholeEnd_), SEEK_SET);
        errno = saved;
      }
      return false;
    }
    wholeEnd_ += static_cast<long long>(frame.size());
    ++frames_;
  }
  return true;
}

bool Y4mWriter::close(std::string& error) {
  if (fd_ < 0) return true;
  bool ok = true;
  // The close can be where a full disk or a network file system reports its error.
  if (ownsFile_ && ::close(fd_) != 0) ok = false;
  if (!ok) error = name_ + ": " + std::strerror(errno);
  fd_ = -1;
  return ok;
}
