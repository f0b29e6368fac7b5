// The PNG writer, and files written whole or not at all.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/host/capture/image.h"

namespace {

struct PngOutput {
  std::vector<uint8_t>* bytes;
};

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  out->bytes->insert(out->bytes->end(), data, data + length);
}

void flushPngBytes(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool encodePng(const RgbImage& image, PngSpeed speed, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  std::string reason;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory for a PNG";
    return false;
  }
  PngOutput output = {&out};
  // libpng reports errors by longjmp; nothing with a destructor is made below this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = reason.empty() ? "PNG encoding failed" : reason;
    return false;
  }
  png_set_write_fn(png, &output, appendPngBytes, flushPngBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (speed == PngSpeed::Fast) {
    // Measured on the demo's frames: run-length matching after the SUB filter encodes five
    // to seven times faster than the defaults, for files at most a few per cent larger in
    // phase one (its dither defeats longer matches anyway) and a few kilobytes in phase two,
    // which is mostly black. The adaptive filter choice costs more than it saves here.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + stride * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string partialName(const std::string& path) { return path + ".part"; }

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The close can be where a full disk or a network file system reports its error.
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const RgbImage& image, std::string& error,
              PngSpeed speed) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!encodePng(image, speed, bytes, reason)) {
    error = path + ": " + reason;
    return false;
  }
  // No fsync: the rename guards against the program being stopped, which is what happens;
  // a machine losing power mid-run is not worth a disk flush per frame.
  const std::string partial = partialName(path);
  if (!writeBytes(partial, bytes, reason)) {
    ::unlink(partial.c_str());
    error = path + ": " + reason;
    return false;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}
