// Frame-buffer text and the two read-outs, through the real device's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/director.h"
#include "assets/font.h"
#include "assets/stats.h"
#include "platform/resources.h"
#include "tests/assets/glide_window.h"

namespace {

constexpr uint16_t RED = 0xF800;

bool glyphBit(unsigned char code, int row, int column) {
  const uint8_t* slot = fontGlyphs + (code - 33) * 30;
  const unsigned word = slot[2 * row] | slot[2 * row + 1] << 8;
  return (word >> (15 - column)) & 1;
}

struct Box {
  int left = 1 << 20, bottom = 1 << 20, right = -1, top = -1;
  bool empty() const { return right < 0; }
};

class TextTest : public GlideWindowTest {
 protected:
  void SetUp() override {
    GlideWindowTest::SetUp();
    loadFont();
    ASSERT_NE(fontGlyphs, nullptr);
    clearBackBuffer();
    before = backBuffer();
  }

  // What the text must leave: set glyph bits red, everything else as it was.
  Pixels expected(int x, int y, const std::string& text) const {
    Pixels p = before;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char code = static_cast<unsigned char>(text[i]);
      if (code < 33 || code > 127) continue;
      for (int r = 0; r < 15; ++r) {
        for (int k = 0; k < 9; ++k) {
          const int px = x + 9 * static_cast<int>(i) + k, py = y + 15 - r;
          if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
          if (glyphBit(code, r, k)) p.value[static_cast<size_t>(py) * p.width + px] = RED;
        }
      }
    }
    return p;
  }

  Box changed() const {
    const Pixels now = backBuffer();
    Box box;
    for (int y = 0; y < now.height; ++y) {
      for (int x = 0; x < now.width; ++x) {
        if (now.at(x, y) == before.at(x, y)) continue;
        EXPECT_EQ(now.at(x, y), RED) << x << "," << y;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.bottom = std::min(box.bottom, y);
        box.top = std::max(box.top, y);
      }
    }
    return box;
  }

  Pixels before;
};

TEST_F(TextTest, FourCharactersAtTheBottomLeftStayInTheirCells) {
  drawText(1, 1, "59.9");
  EXPECT_EQ(backBuffer(), expected(1, 1, "59.9"));
  const Box box = changed();
  ASSERT_FALSE(box.empty());
  EXPECT_GE(box.left, 1);
  EXPECT_LE(box.right, 36);
  EXPECT_GE(box.bottom, 2);
  EXPECT_LE(box.top, 16);
  // Both nines start a cell apart by 18 pixels and look the same.
  const Pixels now = backBuffer();
  for (int y = 2; y <= 16; ++y)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(now.at(1 + 9 + k, y), now.at(1 + 27 + k, y));
  EXPECT_EQ(glideLastError(), GLIDE_OK);
}

struct AdvanceCase {
  const char* what;
  std::string text;
  int inkCell;  // the one cell that carries ink
};

const AdvanceCase ADVANCE_CASES[] = {
    {"space", "  2", 2},
    {"code above 127",
     "\xC8"
     "2",
     1},
    {"control character", "\t\t\t2", 3},
    {"one character", "2", 0},
};

TEST_F(TextTest, BlanksAdvanceNinePixels) {
  for (const AdvanceCase& c : ADVANCE_CASES) {
    SCOPED_TRACE(c.what);
    clearBackBuffer();
    before = backBuffer();
    drawText(100, 200, c.text.c_str());
    EXPECT_EQ(backBuffer(), expected(100 + 9 * c.inkCell, 200, "2"));
    const Box box = changed();
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, 100 + 9 * c.inkCell);
    EXPECT_LE(box.right, 100 + 9 * c.inkCell + 8);
  }
}

TEST_F(TextTest, SpaceThenDigitPutsTheDigitTwoCellsOn) {
  drawText(40, 40, "1 2");
  const Pixels drawn = backBuffer();
  clearBackBuffer();
  drawText(40, 40, "1");
  drawText(58, 40, "2");
  EXPECT_EQ(drawn, backBuffer());
}

TEST_F(TextTest, EmptyTextDrawsNothingAndReleasesTheBuffer) {
  drawText(10, 10, "");
  EXPECT_EQ(backBuffer(), before);
  EXPECT_EQ(glideLastError(), GLIDE_OK);
  // A lock left behind would refuse the next text.
  drawText(10, 10, "A");
  EXPECT_EQ(backBuffer(), expected(10, 10, "A"));
}

TEST_F(TextTest, WithoutAFontNothingIsDrawn) {
  const uint8_t* font = fontGlyphs;
  fontGlyphs = nullptr;
  drawText(10, 10, "ABC");
  fontGlyphs = font;
  EXPECT_EQ(backBuffer(), before);
  EXPECT_EQ(glideLastError(), GLIDE_OK);
}

TEST(FontLoading, AMissingOrShortFontLeavesNoGlyphs) {
  static const unsigned char shortFont[100] = {};
  const EmbeddedResource onlyShort[] = {{"TEXTUREDATA", "#104", shortFont, sizeof shortFont}};
  const EmbeddedResource wrongType[] = {{"FONTDATA", "#104", shortFont, sizeof shortFont}};
  struct Case {
    const char* what;
    const EmbeddedResource* table;
    int count;
  };
  for (const Case& c : {Case{"short", onlyShort, 1}, Case{"wrong type", wrongType, 1},
                        Case{"empty table", nullptr, 0}}) {
    SCOPED_TRACE(c.what);
    loadFont();
    ASSERT_NE(fontGlyphs, nullptr);
    resourceSetTable(c.table != nullptr ? c.table : onlyShort, c.count);
    loadFont();
    EXPECT_EQ(fontGlyphs, nullptr);
    resourceSetTable(nullptr, 0);
  }
  loadFont();
  EXPECT_NE(fontGlyphs, nullptr);
}

struct ClipCase {
  const char* what;
  int x, y;
  const char* text;
};

const ClipCase CLIP_CASES[] = {
    {"left and bottom", -5, -8, "W@"},
    {"right", 505, 100, "W@W"},
    {"top", 200, 375, "Wg"},
    {"far outside", -1000, 5000, "W"},
    {"top right corner", 508, 380, "@@"},
};

TEST_F(TextTest, CellsLeavingTheScreenAreClipped) {
  for (const ClipCase& c : CLIP_CASES) {
    SCOPED_TRACE(c.what);
    clearBackBuffer();
    before = backBuffer();
    drawText(c.x, c.y, c.text);
    EXPECT_EQ(backBuffer(), expected(c.x, c.y, c.text));
  }
}

// The read-outs, observed as the text they leave in the back buffer.
class ReadoutTest : public TextTest {
 protected:
  Pixels textAt(int x, int y, const char* text) {
    clearBackBuffer();
    drawText(x, y, text);
    return backBuffer();
  }
};

TEST_F(ReadoutTest, FrameRateAppearsOnTheHundredAndThirtiethCall) {
  statsFrameCount = 0;
  resetStats();
  for (int call = 1; call <= 130; ++call) {
    // 1/64 s per frame: 128 frames take exactly 2 s.
    elapsed = call / 64.0f;
    clearBackBuffer();
    drawStats();
    if (call < 130) {
      ASSERT_EQ(backBuffer(), before) << call;
    }
  }
  const Pixels drawn = backBuffer();
  EXPECT_EQ(drawn, textAt(1, 1, "64.0"));
  EXPECT_EQ(statsFrameCount, 130);
}

TEST_F(ReadoutTest, AfterAResetTheRateIsFramesOverElapsed) {
  statsFrameCount = 1000;
  resetStats();
  elapsed = 20.0f;
  clearBackBuffer();
  drawStats();
  const Pixels drawn = backBuffer();
  EXPECT_EQ(drawn, textAt(1, 1, "50.0"));
  EXPECT_EQ(statsFrameCount, 1001);
  EXPECT_EQ(statsHistory[1000 % 128].frame, 1000);
  EXPECT_FLOAT_EQ(statsHistory[1000 % 128].time, 20.0f);
}

TEST_F(ReadoutTest, ResetClearsTheRingButNotTheCount) {
  statsFrameCount = 77;
  statsHistory[5] = {5, 1.0f};
  resetStats();
  EXPECT_EQ(statsFrameCount, 77);
  for (const StatsSample& s : statsHistory) {
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(s.time, 0.0f);
  }
}

struct CountdownCase {
  float elapsed;
  const char* text;
  int x;
};

const CountdownCase COUNTDOWN_CASES[] = {
    {0.001f, "119", 484}, {10.5f, "109", 484}, {20.0f, "100", 484},  {20.5f, "99", 493},
    {111.0f, "9", 502},   {119.0f, "1", 502},  {119.999f, "0", 502},
    // 79.9999962 s are left; a single-precision 120 - elapsed ties to 80.
    {40.0f + 0x1p-18f, "79", 493},
};

TEST_F(ReadoutTest, CountdownIsRightAlignedAtTheTop) {
  for (const CountdownCase& c : COUNTDOWN_CASES) {
    SCOPED_TRACE(c.text);
    elapsed = c.elapsed;
    clearBackBuffer();
    drawCountdown();
    EXPECT_STREQ(countdownText, c.text);
    const Pixels drawn = backBuffer();
    EXPECT_EQ(drawn, textAt(c.x, 368, c.text));
    // The last glyph cell ends at column 510.
    EXPECT_EQ(c.x + 9 * static_cast<int>(std::strlen(c.text)) - 1, 510);
  }
}

}  // namespace
