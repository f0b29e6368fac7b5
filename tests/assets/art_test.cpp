// Properties of the generated art that the demo depends on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "assets/tex3df.h"
#include "platform/win32.h"

namespace {

// The top level as intensities 0 to 255 (the largest channel for rgb565).
struct TopLevel {
  int texel[256][256];
};

TopLevel topLevelOf(const char* name) {
  Texture3dfInfo info;
  TopLevel top{};
  EXPECT_TRUE(load3dfResource(name, &info));
  if (info.data == nullptr) return top;
  const uint8_t* bytes = static_cast<const uint8_t*>(info.data);
  for (int t = 0; t < 256; ++t) {
    for (int s = 0; s < 256; ++s) {
      if (info.format == 3) {
        top.texel[t][s] = bytes[t * 256 + s];
      } else {
        const unsigned v = bytes[2 * (t * 256 + s)] | bytes[2 * (t * 256 + s) + 1] << 8;
        const int r = (v >> 11) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
        top.texel[t][s] = std::max(r, std::max(g, b));
      }
    }
  }
  free3dfData(&info);
  return top;
}

TEST(Art, SpritesFadeToExactBlackAtTheirBorders) {
  for (const char* name : {"#101", "#106", "#107", "#115"}) {
    SCOPED_TRACE(name);
    const TopLevel top = topLevelOf(name);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(top.texel[0][i], 0);
      ASSERT_EQ(top.texel[255][i], 0);
      ASSERT_EQ(top.texel[i][0], 0);
      ASSERT_EQ(top.texel[i][255], 0);
    }
    EXPECT_GT(top.texel[128][128], 200);  // and bright in the middle
  }
}

TEST(Art, TileableTexturesHaveNoSeamWhenWrapped) {
  for (const char* name : {"#132", "#126", "#124"}) {
    SCOPED_TRACE(name);
    const TopLevel top = topLevelOf(name);
    // The step across the wrap must look like any other step between
    // neighbours, in both directions.
    long inside = 0, acrossS = 0, acrossT = 0;
    for (int i = 0; i < 256; ++i) {
      acrossS += std::abs(top.texel[i][255] - top.texel[i][0]);
      acrossT += std::abs(top.texel[255][i] - top.texel[0][i]);
      for (int j = 0; j < 255; ++j) inside += std::abs(top.texel[i][j + 1] - top.texel[i][j]);
    }
    const double meanInside = inside / (256.0 * 255.0);
    EXPECT_GT(meanInside, 0.5);  // not a flat picture
    EXPECT_LT(acrossS / 256.0, 2.0 * meanInside + 2.0);
    EXPECT_LT(acrossT / 256.0, 2.0 * meanInside + 2.0);
  }
}

TEST(Art, TitleCardTwoKeepsItsTextInsideTheThreeStrips) {
  const TopLevel top = topLevelOf("#134");
  int stripInk[3] = {0, 0, 0};
  for (int t = 0; t < 256; ++t) {
    for (int s = 0; s < 256; ++s) {
      const int v = top.texel[t][s];
      if (t <= 72)
        stripInk[0] += v > 128;
      else if (t >= 80 && t <= 152)
        stripInk[1] += v > 128;
      else if (t >= 192)
        stripInk[2] += v > 128;
      else
        EXPECT_LT(v, 24) << s << "," << t;  // between the strips stays dark
    }
  }
  for (int ink : stripInk) EXPECT_GT(ink, 1500);
}

struct Glyph {
  unsigned row[15];
};

Glyph glyphOf(const uint8_t* font, int code) {
  Glyph g{};
  for (int r = 0; r < 15; ++r)
    g.row[r] = font[(code - 33) * 30 + 2 * r] | font[(code - 33) * 30 + 2 * r + 1] << 8;
  return g;
}

TEST(Art, FontHasAGlyphInEverySlotItIsAskedFor) {
  HRSRC resource = FindResourceA(nullptr, "#104", "TEXTUREDATA");
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, resource), 5760u);
  const uint8_t* font = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  for (int code = 33; code <= 127; ++code) {
    SCOPED_TRACE(code);
    const Glyph g = glyphOf(font, code);
    int ink = 0;
    for (unsigned row : g.row) {
      EXPECT_EQ(row & 0x7F, 0u);  // only the nine drawn columns
      ink += __builtin_popcount(row);
    }
    if (code == 127) {
      EXPECT_EQ(ink, 0);
    } else {
      EXPECT_GT(ink, 0);
    }
  }
  // Distinct digits: the read-outs are made of them.
  for (int a = '0'; a <= '9'; ++a)
    for (int b = a + 1; b <= '9'; ++b)
      EXPECT_NE(std::memcmp(glyphOf(font, a).row, glyphOf(font, b).row, sizeof(Glyph)), 0);
}

struct RowsCase {
  char code;
  int firstRow, lastRow;  // inclusive bounds the ink must stay in
  bool reachesBottom;     // a descender reaches the last rows
};

const RowsCase ROWS_CASES[] = {
    {'g', 4, 14, true},  {'p', 4, 14, true},  {'y', 4, 14, true},  {'q', 4, 14, true},
    {'A', 0, 11, false}, {'0', 0, 11, false}, {'x', 4, 11, false}, {'.', 8, 11, false},
};

TEST(Art, GlyphsSitOnACommonBaselineWithDescendersBelow) {
  HRSRC resource = FindResourceA(nullptr, "#104", "TEXTUREDATA");
  ASSERT_NE(resource, nullptr);
  const uint8_t* font = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  for (const RowsCase& c : ROWS_CASES) {
    SCOPED_TRACE(c.code);
    const Glyph g = glyphOf(font, c.code);
    int first = -1, last = -1;
    for (int r = 0; r < 15; ++r) {
      if (g.row[r] == 0) continue;
      if (first < 0) first = r;
      last = r;
    }
    EXPECT_GE(first, c.firstRow);
    EXPECT_LE(last, c.lastRow);
    if (c.reachesBottom) {
      EXPECT_GE(last, 13);
    } else {
      EXPECT_EQ(last, 11);
    }
  }
}

}  // namespace
