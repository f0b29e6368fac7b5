// The looks' arithmetic on frames dithered by the device's own quantiser: the
// board filter takes the 4 x 4 pattern out of a gradient and leaves an edge
// alone, the tone table, the CRT's plan, pattern and composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/host/capture/image.h"
#include "platform/look/look.h"
#include "platform/soft/state.h"

namespace {

// A W x H RGB565 frame (row 0 at the bottom) of what colour(x, y) gives
// (y counted from the top), dithered as the device stores it.
template <typename Colour>
std::vector<uint16_t> dithered(int width, int height, Colour colour) {
  std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      colour(x, y, r, g, b);
      // The device dithers by its buffer's rows, bottom up.
      const int row = height - 1 - y;
      frame[static_cast<size_t>(row) * width + x] = static_cast<uint16_t>(
          softdev::quantize565(r, g, b, softdev::kBayer[(row & 3) * 4 + (x & 3)]));
    }
  return frame;
}

std::vector<uint8_t> filtered(const std::vector<uint16_t>& frame, int width, int height,
                              bool board) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  lookFilterFrame(frame.data(), width, height, width * 2, 16, board, nullptr, out.data());
  return out;
}

// The gradient: red and blue rise along the row, green down the picture, one
// level every two pixels, so it crosses many 565 steps.
void gradient(int x, int y, int& r, int& g, int& b) {
  r = 40 + x / 2;
  g = 60 + y / 2;
  b = 200 - x / 2;
}

TEST(Look, BoardFilterTakesTheDitherOutOfAGradient) {
  constexpr int W = 128, H = 64;
  const std::vector<uint16_t> frame = dithered(W, H, gradient);
  // The exact picture's error against the true colour, and the board's, per
  // phase of the 4 x 4 matrix: the pattern is the spread between the phases.
  for (bool board : {false, true}) {
    SCOPED_TRACE(board ? "board" : "exact");
    const std::vector<uint8_t> out = filtered(frame, W, H, board);
    double phase[16][3] = {};
    int count[16] = {};
    double worst = 0;
    for (int y = 4; y < H - 4; ++y)
      for (int x = 4; x < W - 4; ++x) {
        // The 2 x 2 box's own mean of the true colours, on the scale of the files'
        // widening (which repeats the top bits: 5 bits by 33/32, 6 bits by 65/64).
        double want[3] = {};
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            int v[3];
            gradient(x + dx, y + dy, v[0], v[1], v[2]);
            for (int c = 0; c < 3; ++c) want[c] += v[c] / 4.0 * (c == 1 ? 65.0 / 64 : 33.0 / 32);
          }
        const int p = (y & 3) * 4 + (x & 3);
        ++count[p];
        for (int c = 0; c < 3; ++c) {
          const double e = out[(static_cast<size_t>(y) * W + x) * 3 + c] - want[c];
          phase[p][c] += e;
          worst = std::max(worst, std::abs(e));
        }
      }
    double spread = 0;
    for (int c = 0; c < 3; ++c) {
      double low = 1e9, high = -1e9;
      for (int p = 0; p < 16; ++p) {
        low = std::min(low, phase[p][c] / count[p]);
        high = std::max(high, phase[p][c] / count[p]);
      }
      spread = std::max(spread, high - low);
    }
    if (board) {
      // Within a quarter of a 5-bit step (two levels) and a level of rounding.
      EXPECT_LE(worst, 4.0);
      EXPECT_LE(spread, 2.5);
    } else {
      // The pattern itself: the phases a whole step apart.
      EXPECT_GE(worst, 6.0);
      EXPECT_GE(spread, 6.0) << worst;
    }
  }
}

TEST(Look, BoardFilterKeepsAOnePixelEdge) {
  constexpr int W = 32, H = 16;
  // A white column and a black row through the gradient, and a white pixel alone.
  const auto scene = [](int x, int y, int& r, int& g, int& b) {
    gradient(x, y, r, g, b);
    if (x == 10) r = g = b = 255;
    if (y == 7) r = g = b = 0;
    if (x == 25 && y == 3) r = g = b = 255;
  };
  const std::vector<uint16_t> frame = dithered(W, H, scene);
  const std::vector<uint8_t> exact = filtered(frame, W, H, false);
  const std::vector<uint8_t> board = filtered(frame, W, H, true);
  const auto at = [&](const std::vector<uint8_t>& img, int x, int y, int c) {
    return int(img[(static_cast<size_t>(y) * W + x) * 3 + c]);
  };
  for (int y = 0; y < H; ++y)
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(y);
      if (y != 7) {
        EXPECT_EQ(at(board, 10, y, c), 255);
      }
      // Beside the line, the neighbours keep their own colours: no white bleeds in.
      EXPECT_LE(std::abs(at(board, 9, y, c) - at(exact, 9, y, c)), 8);
      EXPECT_LE(std::abs(at(board, 11, y, c) - at(exact, 11, y, c)), 8);
    }
  for (int x = 0; x < W; ++x)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(at(board, x, 7, c), 0) << x;
      EXPECT_LE(std::abs(at(board, x, 6, c) - at(exact, x, 6, c)), 8) << x;
    }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(at(board, 25, 3, c), 255);
}

// The board blends a neighbour whose every channel lies within 16 levels of
// the pixel (as widened to 8 bits) and leaves one 17 levels off alone, at the
// threshold exactly. In a row of two the pixel's right and diagonal
// neighbours are both the other pixel; below is the pixel itself.
TEST(Look, BoardFilterBlendsUpToSixteenLevelsApartAndNoFurther) {
  struct Case {
    uint16_t own, neighbour;
    int channel, expected;  // the left pixel's channel after the filter
  };
  const auto green = [](unsigned v) { return static_cast<uint16_t>(v << 5); };
  const auto red = [](unsigned v) { return static_cast<uint16_t>(v << 11); };
  const Case cases[] = {
      {green(11), green(15), 1, (4 * 44 + 2 * 16 + 2) >> 2},  // 44 and 60: 16 apart
      {green(12), green(16), 1, 48},                           // 48 and 65: 17 apart
      {red(0), red(2), 0, (2 * 16 + 2) >> 2},                  // 0 and 16
      {red(2), red(4), 0, 16},                                 // 16 and 33
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "own " << c.own << ", neighbour " << c.neighbour);
    const std::vector<uint16_t> frame = {c.own, c.neighbour};
    EXPECT_EQ(int(filtered(frame, 2, 1, true)[c.channel]), c.expected);
  }
}

TEST(Look, BoardFilterLeavesTrueColourAndFlatColoursAlone) {
  const uint32_t wide[4] = {0x102030, 0x405060, 0xA0B0C0, 0x000000};
  uint8_t out[12];
  lookFilterFrame(wide, 2, 2, 8, 32, true, nullptr, out);
  RgbImage image;
  expandFrame(GlideFrame{wide, 2, 2, 8, 32}, image);
  EXPECT_TRUE(std::equal(out, out + 12, image.pixels.begin()));
  // A flat 565 colour (a clear is rounded, not dithered) is the files' expansion exactly.
  const std::vector<uint16_t> flat(8 * 8, 0x7BEF);
  const std::vector<uint8_t> board = filtered(flat, 8, 8, true);
  expandFrame(GlideFrame{flat.data(), 8, 8, 16, 16}, image);
  EXPECT_EQ(board, image.pixels);
}

TEST(Look, ToneTable) {
  uint8_t table[256];
  lookToneTable(1.0, 1.0, table);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
  EXPECT_TRUE(lookToneIsIdentity(1.0, 1.0));
  EXPECT_FALSE(lookToneIsIdentity(1.2, 1.0));
  const struct {
    double gamma, brightness;
    int in, out;
  } cases[] = {
      {2.0, 1.0, 64, 128},   // 255 (64/255)^(1/2) = 127.7: mid-tones lifted
      {0.5, 1.0, 128, 64},   // 255 (128/255)^2 = 64.3
      {1.0, 2.0, 100, 200},  // a factor
      {1.0, 2.0, 200, 255},  // saturated
      {1.0, 0.5, 255, 128},
      {2.5, 2.0, 0, 0},      // black stays black
  };
  for (const auto& c : cases) {
    lookToneTable(c.gamma, c.brightness, table);
    EXPECT_EQ(table[c.in], c.out) << c.gamma << " " << c.brightness << " " << c.in;
    for (int v = 1; v < 256; ++v) ASSERT_GE(table[v], table[v - 1]);
  }
}

TEST(Look, CrtPlanTakesTheLargestWholeMultipleOfTheLines) {
  const struct {
    int openW, openH, outW, outH;
    CrtPlan plan;
  } cases[] = {
      {640, 480, 1920, 1080, {320, 60, 1280, 960, 2}},
      {512, 384, 1920, 1080, {448, 156, 1024, 768, 2}},
      {512, 384, 3840, 2160, {640, 120, 2560, 1920, 5}},
      {640, 480, 3840, 2160, {640, 120, 2560, 1920, 4}},
      {512, 384, 1024, 768, {0, 0, 1024, 768, 2}},
      // No room for two rows a line: the 4:3 picture without a pattern.
      {640, 480, 800, 600, {0, 0, 800, 600, 1}},
      {640, 480, 1000, 600, {100, 0, 800, 600, 1}},
  };
  for (const auto& c : cases) {
    const CrtPlan p = lookPlanCrt(c.openW, c.openH, c.outW, c.outH);
    EXPECT_EQ(p.x, c.plan.x) << c.outW;
    EXPECT_EQ(p.y, c.plan.y) << c.outW;
    EXPECT_EQ(p.w, c.plan.w) << c.outW;
    EXPECT_EQ(p.h, c.plan.h) << c.outW;
    EXPECT_EQ(p.rowsPerLine, c.plan.rowsPerLine) << c.outW;
  }
}

TEST(Look, CrtPatternLightsTheLineAndDarkensTheGap) {
  for (int rows = 2; rows <= 8; ++rows) {
    SCOPED_TRACE(rows);
    const int centre = (rows - 1) / 2;
    double mean = 0;
    for (int row = 0; row < rows; ++row) {
      // Brightest at the centre, falling off to each side.
      const int here = lookCrtFactor(row, rows, 0, 0);
      if (row < centre) {
        EXPECT_LE(here, lookCrtFactor(row + 1, rows, 0, 0));
      }
      if (row > centre) {
        EXPECT_LE(here, lookCrtFactor(row - 1, rows, 0, 0));
      }
      for (int column = 0; column < 3; ++column)
        for (int c = 0; c < 3; ++c) mean += lookCrtFactor(row, rows, column, c);
    }
    EXPECT_EQ(lookCrtFactor(centre, rows, 0, 0), 320);
    // The gap at most 80% of the line (half with an even count of rows).
    const int gap = lookCrtFactor(rows - 1, rows, 0, 0);
    EXPECT_LE(gap, 256);
    if (rows % 2 == 0) {
      EXPECT_EQ(gap, 160);
    }
    // The picture about as bright as without the pattern.
    mean /= rows * 9 * 256.0;
    EXPECT_GT(mean, 0.8);
    EXPECT_LT(mean, 1.05);
  }
  // The grille: each column favours its own channel, every third column alike.
  for (int column = 0; column < 6; ++column)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(lookCrtFactor(0, 2, column, c), column % 3 == c ? 320 : 272);
  EXPECT_EQ(lookCrtFactor(0, 1, 1, 0), 256);
}

TEST(Look, CrtComposesAtTheMultiple) {
  // A 4 x 2 picture, grey and white, at two rows a line.
  const uint8_t src[4 * 2 * 3] = {100, 100, 100, 100, 100, 100, 255, 255, 255, 255, 255, 255,
                                  10,  20,  30,  10,  20,  30,  10,  20,  30,  10,  20,  30};
  CrtPlan plan;
  plan.w = 8;
  plan.h = 4;
  plan.rowsPerLine = 2;
  std::vector<uint8_t> out(8 * 4 * 3 + 5, 0xEE);
  lookComposeCrt(src, 4, 2, plan, out.data(), 8 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = src[((y / 2) * 4 + x / 2) * 3 + c];
        const int want = std::min(255, (v * lookCrtFactor(y % 2, 2, x, c) + 128) >> 8);
        EXPECT_EQ(out[(y * 8 + x) * 3 + c], want) << x << "," << y;
      }
  // The lit row of white saturates; the gap row is dark.
  EXPECT_EQ(out[(0 * 8 + 4) * 3], 255);
  EXPECT_EQ(out[(1 * 8 + 4) * 3], 135);
  EXPECT_EQ(out[8 * 4 * 3], 0xEE);  // nothing past the picture
}

}  // namespace
