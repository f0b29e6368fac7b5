// Frame expansion and the PNG and YUV4MPEG2 writers, on tiny frames.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/host/capture/digest.h"
#include "platform/host/capture/fit.h"
#include "platform/host/capture/image.h"
#include "tests/platform/host/test_support.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 2 x 2 RGB565 buffer: bottom row red, white; top row green, blue.
const uint16_t tiny565[4] = {0xF800, 0xFFFF, 0x07E0, 0x001F};

GlideFrame tinyFrame() {
  GlideFrame frame;
  frame.pixels = tiny565;
  frame.width = 2;
  frame.height = 2;
  frame.strideBytes = 4;
  frame.bitsPerPixel = 16;
  return frame;
}

TEST(HostImage, ExpandsRgb565TopRowFirst) {
  RgbImage image;
  expandFrame(tinyFrame(), image);
  const std::vector<uint8_t> expected = {0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255};
  EXPECT_EQ(image.pixels, expected);
}

TEST(HostImage, ExpandsTrueColourAndHonoursStride) {
  // Stride of three pixels for a two-pixel row: the third word is padding.
  const uint32_t pixels[6] = {0x102030, 0x405060, 0xDEAD, 0xA0B0C0, 0x000000, 0xBEEF};
  GlideFrame frame;
  frame.pixels = pixels;
  frame.width = 2;
  frame.height = 2;
  frame.strideBytes = 12;
  frame.bitsPerPixel = 32;
  RgbImage image;
  expandFrame(frame, image);
  const std::vector<uint8_t> expected = {0xA0, 0xB0, 0xC0, 0, 0, 0,
                                         0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  EXPECT_EQ(image.pixels, expected);
}

TEST(HostImage, PngRoundTrip) {
  ScratchDir dir;
  RgbImage image;
  expandFrame(tinyFrame(), image);
  const std::string path = (dir.path() / "tiny.png").string();
  std::string error;
  ASSERT_TRUE(writePng(path, image, error)) << error;

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(back, image.pixels);
}

TEST(HostImage, FastPngSamePixelsAndNothingLeftUnderAPartialName) {
  ScratchDir dir;
  // Wide enough for the run-length matches and the SUB filter to matter.
  RgbImage image{37, 5, {}};
  for (int i = 0; i < 37 * 5 * 3; ++i) image.pixels.push_back(static_cast<uint8_t>(i * i / 7));
  const std::string path = (dir.path() / "fast.png").string();
  std::string error;
  ASSERT_TRUE(writePng(path, image, error, PngSpeed::Fast)) << error;
  EXPECT_FALSE(std::filesystem::exists(partialName(path)));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(back, image.pixels);
}

TEST(HostImage, PngIntoMissingDirectoryFailsWithReason) {
  ScratchDir dir;
  RgbImage image;
  expandFrame(tinyFrame(), image);
  std::string error;
  EXPECT_FALSE(writePng((dir.path() / "none" / "x.png").string(), image, error));
  EXPECT_NE(error.find("x.png"), std::string::npos);
}

TEST(HostImage, Y4mHeaderPlanesAndRepeats) {
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / "tiny.y4m";
  RgbImage white{2, 2, std::vector<uint8_t>(12, 255)};
  RgbImage black{2, 2, std::vector<uint8_t>(12, 0)};
  Y4mWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), 2, 2, error)) << error;
  ASSERT_TRUE(writer.write(white, 1, error)) << error;
  ASSERT_TRUE(writer.write(black, 2, error)) << error;
  ASSERT_TRUE(writer.close(error)) << error;

  const std::string header = "YUV4MPEG2 W2 H2 F60:1 Ip A1:1 C420jpeg\n";
  const std::string whiteFrame = std::string("FRAME\n") + "\xEB\xEB\xEB\xEB" + "\x80" + "\x80";
  const std::string blackFrame = std::string("FRAME\n") + "\x10\x10\x10\x10" + "\x80" + "\x80";
  EXPECT_EQ(readFile(path), header + whiteFrame + blackFrame + blackFrame);
}

TEST(HostImage, Y4mScalesOtherSizesToTheStream) {
  ScratchDir dir;
  const std::filesystem::path path = dir.path() / "scaled.y4m";
  // 2 x 2 left half red, right half blue, into a 4 x 2 stream.
  RgbImage image{2, 2, {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255}};
  Y4mWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), 4, 2, error));
  ASSERT_TRUE(writer.write(image, 1, error));
  ASSERT_TRUE(writer.close(error));
  const std::string data = readFile(path);
  const size_t frame = data.find("FRAME\n") + 6;
  ASSERT_EQ(data.size(), frame + 8 + 2 + 2);
  // Red luma 82, blue luma 41 (studio range).
  EXPECT_EQ(data.substr(frame, 4), "\x52\x52\x29\x29");
  EXPECT_GT(static_cast<uint8_t>(data[frame + 9]), 128);   // blue: Cb high
  EXPECT_GT(static_cast<uint8_t>(data[frame + 10]), 128);  // red: Cr high
}

TEST(HostImage, Y4mUnwritablePathReportsError) {
  Y4mWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open("/nonexistent-dir/qv.y4m", 2, 2, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(writer.isOpen());
}

// A picture of w x h whose pixel (x, y) has the colour colour(x, y).
template <typename Colour>
RgbImage picture(int w, int h, Colour colour) {
  RgbImage image;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 3> c = colour(x, y);
      image.pixels.insert(image.pixels.end(), c.begin(), c.end());
    }
  return image;
}

const uint8_t* at(const RgbImage& image, int x, int y) {
  return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
}

// How many of the picture's pixels are exactly one of the source's colours.
int pureCount(const RgbImage& fitted, const RgbImage& source) {
  int pure = 0;
  for (size_t i = 0; i < fitted.pixels.size(); i += 3)
    for (size_t j = 0; j < source.pixels.size(); j += 3)
      if (std::memcmp(&fitted.pixels[i], &source.pixels[j], 3) == 0 && fitted.pixels[i] != 0) {
        ++pure;
        break;
      }
  return pure;
}

TEST(HostFit, KeepsFourToThreeWithBlackBarsAndFlatColoursExact) {
  const RgbImage flat = picture(640, 480, [](int, int) { return std::array<uint8_t, 3>{200, 90, 31}; });
  const struct {
    int width, height;
    int x, y, w, h;  // where the picture goes
  } cases[] = {
      {1920, 1080, 240, 0, 1440, 1080}, {1280, 1080, 0, 60, 1280, 960},
      {642, 480, 1, 0, 640, 480},       {320, 240, 0, 0, 320, 240},
      {7680, 4320, 960, 0, 5760, 4320}, {1000, 1000, 0, 125, 1000, 750},
  };
  for (const auto& c : cases)
    for (ScaleFilter filter : {ScaleFilter::Sharp, ScaleFilter::Nearest, ScaleFilter::Linear}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " filter " +
                   std::to_string(static_cast<int>(filter)));
      RgbImage out;
      fitPicture(flat, c.width, c.height, filter, false, out, 64);
      ASSERT_EQ(out.pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
      EXPECT_GE(out.pixels.capacity(), out.pixels.size() + 64);
      int wrong = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
          const uint8_t* p = at(out, x, y);
          wrong += inside ? !(p[0] == 200 && p[1] == 90 && p[2] == 31)
                          : !(p[0] == 0 && p[1] == 0 && p[2] == 0);
        }
      EXPECT_EQ(wrong, 0);
    }
}

TEST(HostFit, FiltersAsTheWindowDoes) {
  // Four columns, three rows, every pixel its own colour.
  const RgbImage source = picture(4, 3, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(40 + 60 * x), static_cast<uint8_t>(30 + 100 * y), 250};
  });
  // An exact multiple is a plain copy of each pixel, whatever the filter.
  RgbImage doubled;
  fitPicture(source, 12, 6, ScaleFilter::Sharp, false, doubled);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool bar = x < 2 || x >= 10;
      const uint8_t* p = at(doubled, x, y);
      if (bar)
        EXPECT_EQ(p[2], 0) << x << "," << y;
      else
        EXPECT_EQ(std::memcmp(p, at(source, (x - 2) / 2, y / 2), 3), 0) << x << "," << y;
    }
  // At 2.5 times, sharp keeps each pixel's core solid and blends only at its edges;
  // linear blends nearly everywhere; nearest blends nowhere.
  RgbImage sharp, linear, nearest;
  fitPicture(source, 10, 8, ScaleFilter::Sharp, false, sharp);
  fitPicture(source, 10, 8, ScaleFilter::Linear, false, linear);
  fitPicture(source, 10, 8, ScaleFilter::Nearest, false, nearest);
  EXPECT_EQ(pureCount(nearest, source), 10 * 7);
  EXPECT_GT(pureCount(sharp, source), 2 * pureCount(linear, source));
  EXPECT_LT(pureCount(sharp, source), 10 * 7);
  // Shrunk, each output pixel is the average of what it covers: a fine checker turns grey
  // where nearest would keep one of its two colours.
  const RgbImage checker = picture(8, 6, [](int x, int y) {
    const uint8_t v = (x + y) % 2 ? 255 : 0;
    return std::array<uint8_t, 3>{v, v, v};
  });
  RgbImage half;
  fitPicture(checker, 4, 3, ScaleFilter::Sharp, false, half);
  for (size_t i = 0; i < half.pixels.size(); ++i)
    EXPECT_NEAR(half.pixels[i], 128, 1) << i;
}

// The fitting's bytes on noise, as the plain per-tap loops first gave them: the faster
// loops (merged taps, blocks, wider vectors where the processor has them) change none.
TEST(HostFit, NoiseFitsToTheBytesOfThePlainLoops) {
  const struct {
    int sourceWidth, sourceHeight, width, height, filter;
    bool integerScale;
    const char* digest;
  } cases[] = {
      {512, 384, 640, 480, 0, false, "b95584651c9259dc"},
      {640, 480, 1920, 1080, 0, false, "2185979feb1b522b"},
      {512, 384, 1920, 1080, 1, false, "7a46488fe374eaa4"},
      {640, 480, 1920, 1080, 2, false, "f180aa2afeb842d5"},
      {1280, 960, 640, 480, 0, false, "e84dab2e44c2f455"},
      {2048, 1536, 640, 480, 2, false, "c32222369db2124e"},
      {640, 480, 1000, 1000, 0, true, "88217e4fc5e73595"},
      {512, 384, 2560, 1920, 0, false, "f1ee6441a40f863b"},
      {17, 13, 101, 77, 0, false, "66ef106be0620c0c"},
      {17, 13, 101, 77, 2, false, "1f9e3919c661ede4"},
      {101, 77, 17, 13, 0, false, "ca48604840a8e1d8"},
      {640, 480, 642, 480, 1, false, "db332d49eec5b68d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                 std::to_string(c.width) + "x" + std::to_string(c.height) + " filter " +
                 std::to_string(c.filter));
    RgbImage source;
    source.width = c.sourceWidth;
    source.height = c.sourceHeight;
    source.pixels.resize(static_cast<size_t>(c.sourceWidth) * c.sourceHeight * 3);
    uint32_t seed = 12345u + static_cast<uint32_t>(c.sourceWidth);
    for (uint8_t& byte : source.pixels) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(seed >> 24);
    }
    RgbImage out;
    fitPicture(source, c.width, c.height, static_cast<ScaleFilter>(c.filter), c.integerScale, out,
               64);
    EXPECT_EQ(digestText(fnv1a(out.pixels.data(), out.pixels.size())), c.digest);
  }
}

}  // namespace
