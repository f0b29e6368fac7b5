// The art generator. Usage: qv_artgen OUTPUT_DIR FONT_DIR
// Draws the nine textures and the bitmap font, writes them in the forms the
// demo reads (3DF files and the raw font), a C++ table embedding them, and
// PNG previews with one labelled contact sheet.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/art_icon.h"
#include "tools/art_image.h"
#include "tools/art_noise.h"

namespace {

constexpr int SIZE = 256;
constexpr double CENTRE = 127.5;

enum ArtFormat { ART_RGB565, ART_I8 };

struct ArtTexture {
  int identifier;
  ArtFormat format;
  const char* label;
  ArtImage picture;
  bool tileable = false;
};

double artDistance(int x, int y) {
  const double dx = x - CENTRE, dy = y - CENTRE;
  return std::sqrt(dx * dx + dy * dy);
}

// Sprites are added onto the frame as squares, so they must reach exact
// black well inside the square: zero from radius 124 on, smooth inside.
double artSpriteWindow(double r) {
  const double t = artClamp(1.0 - r / 124.0, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

struct Fonts {
  FT_Library library;
  FT_Face sansBold;
  FT_Face sans;
  FT_Face monoBold;
};

// ---- Title cards ----

ArtImage artGlowCard(const ArtMask& text, double coreGlow, int coreRadius, double wideGlow,
                     int wideRadius) {
  const ArtMask near = artBlur(text, coreRadius);
  const ArtMask far = artBlur(text, wideRadius);
  ArtImage image = artImageMake(SIZE, SIZE);
  for (size_t i = 0; i < text.value.size(); ++i) {
    const double glow = artClamp(coreGlow * near.value[i] + wideGlow * far.value[i], 0.0, 1.0);
    const double t = text.value[i];
    // The letters are near white; the halo is a little cooler so the tint
    // the card is drawn with reads as glow rather than fog.
    image.r[i] = artClamp(t * 0.97 + glow * 0.55 * (1.0 - t), 0.0, 1.0);
    image.g[i] = artClamp(t * 0.98 + glow * 0.70 * (1.0 - t), 0.0, 1.0);
    image.b[i] = artClamp(t * 1.00 + glow * 0.85 * (1.0 - t), 0.0, 1.0);
  }
  return image;
}

ArtImage artTitleOne(const Fonts& fonts) {
  ArtMask text = artMaskMake(SIZE, SIZE);
  artDrawTextFitted(&text, fonts.sansBold, "QUORVANE", 128, 120, 228, 64);
  ArtImage image = artGlowCard(text, 0.9, 3, 0.9, 11);
  // A thin light streak under the name, fading out towards both ends.
  for (int y = 150; y < 166; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double dy = (y - 157.5) / 1.1, dx = (x - CENTRE) / 62.0;
      const double v = 0.85 * artExp(-dy * dy) * artExp(-dx * dx);
      const size_t i = static_cast<size_t>(y) * SIZE + x;
      image.r[i] = artClamp(image.r[i] + v * 0.9, 0, 1);
      image.g[i] = artClamp(image.g[i] + v * 0.95, 0, 1);
      image.b[i] = artClamp(image.b[i] + v, 0, 1);
    }
  }
  return image;
}

ArtImage artTitleTwo(const Fonts& fonts) {
  ArtMask text = artMaskMake(SIZE, SIZE);
  // The card shows three strips of the texture (rows 0 to 72, 80 to 152 and
  // 192 to 255) as bands side by side, the second strip leftmost and the first
  // rightmost, so each strip is a block of its own that fills it.
  artDrawTextFitted(&text, fonts.sansBold, "ART", 128, 13, 240, 17);
  artDrawTextFitted(&text, fonts.sansBold, "NOISE", 128, 47, 240, 36);
  artDrawTextFitted(&text, fonts.sansBold, "LIQUID", 128, 98, 240, 28);
  artDrawTextFitted(&text, fonts.sansBold, "LIGHT", 128, 133, 240, 28);
  artDrawTextFitted(&text, fonts.sansBold, "CODE", 128, 205, 240, 15);
  artDrawTextFitted(&text, fonts.sansBold, "LUMEN", 128, 234, 240, 30);
  return artGlowCard(text, 0.7, 2, 0.0, 1);
}

// ---- Sprites ----

ArtImage artStarGlint() {
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double dx = x - CENTRE, dy = y - CENTRE, r = artDistance(x, y);
      // The core and its glow are wide enough to survive the small mip levels a
      // distant node is drawn from.
      const double core = artExp(-(r / 8.0) * (r / 8.0)) + 0.45 * artExp(-r / 18.0);
      const double ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
      const double cross = 0.45 * (artExp(-(ay / 1.3) * (ay / 1.3)) * artExp(-ax / 38.0) +
                                   artExp(-(ax / 1.3) * (ax / 1.3)) * artExp(-ay / 38.0));
      const double v = artClamp((core + cross) * artSpriteWindow(r), 0.0, 1.0);
      artSetPixel(&image, x, y, v, v, v);
    }
  }
  return image;
}

ArtImage artRedGlow() {
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double r = artDistance(x, y);
      // A core wide enough to read as a glow when the sprite is only a few pixels across.
      const double core = artExp(-(r / 30.0) * (r / 30.0)) + 0.55 * artExp(-r / 34.0);
      const double h1 = (r - 78.0) / 5.0, h2 = (r - 104.0) / 4.0;
      const double halo = 0.18 * artExp(-h1 * h1) + 0.11 * artExp(-h2 * h2);
      const double w = artSpriteWindow(r);
      // White hot at the centre, deep red outwards.
      const double heat = artExp(-(r / 20.0) * (r / 20.0));
      const double red = (core + halo) * w;
      const double green = (core * (0.22 + 0.6 * heat) + halo * 0.30) * w;
      const double blue = (core * (0.10 + 0.5 * heat) + halo * 0.22) * w;
      artSetPixel(&image, x, y, artClamp(red, 0, 1), artClamp(green, 0, 1), artClamp(blue, 0, 1));
    }
  }
  return image;
}

ArtImage artFlare() {
  struct Ray {
    double dirX, dirY, length, strength;
  };
  std::vector<Ray> rays;
  const int count = 56;
  for (int i = 0; i < count; ++i) {
    const double angle =
        (i + 0.8 * (artHashUnit(i, 1, 707) - 0.5)) * 6.28318530717958647692 / count;
    rays.push_back({artCos(angle), artSin(angle), 45.0 + 75.0 * artHashUnit(i, 2, 707),
                    0.25 + 0.5 * artHashUnit(i, 3, 707)});
  }
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double dx = x - CENTRE, dy = y - CENTRE, r = artDistance(x, y);
      double v = artExp(-(r / 11.0) * (r / 11.0)) + 0.4 * artExp(-r / 22.0);
      for (const Ray& ray : rays) {
        const double along = dx * ray.dirX + dy * ray.dirY;
        if (along <= 0.0 || along >= ray.length) continue;
        const double across = (-dx * ray.dirY + dy * ray.dirX) / 0.8;
        const double fade = 1.0 - along / ray.length;
        v += ray.strength * artExp(-across * across) * fade * fade;
      }
      v = artClamp(v * artSpriteWindow(r), 0.0, 1.0);
      artSetPixel(&image, x, y, v, v, v);
    }
  }
  return image;
}

ArtImage artSpot() {
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double t = artClamp(1.0 - artDistance(x, y) / 122.0, 0.0, 1.0);
      const double v = t * t * (3.0 - 2.0 * t);
      artSetPixel(&image, x, y, v, v, v);
    }
  }
  return image;
}

// ---- Tileable surfaces ----

// Distance from (u, v) to the border between the two nearest feature points
// of a periodic cellular pattern of `cells` x `cells` jittered points.
double artCellBorder(double u, double v, int cells, uint32_t seed) {
  const double x = u * cells, y = v * cells;
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  double first = 1e9, second = 1e9;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int gx = cx + dx, gy = cy + dy;
      const uint32_t wx = static_cast<uint32_t>((gx % cells + cells) % cells);
      const uint32_t wy = static_cast<uint32_t>((gy % cells + cells) % cells);
      const double px = gx + 0.1 + 0.8 * artHashUnit(wx, wy, seed);
      const double py = gy + 0.1 + 0.8 * artHashUnit(wx, wy, seed + 1);
      const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      if (d < first) {
        second = first;
        first = d;
      } else if (d < second) {
        second = d;
      }
    }
  }
  return second - first;
}

ArtImage artRock() {
  // Height field first (wrapping), then lit by its own slopes.
  std::vector<double> height(SIZE * SIZE), grain(SIZE * SIZE), creases(SIZE * SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double u = x / 256.0, v = y / 256.0;
      const double base = artFbm(u, v, 3, 3, 7, 11);
      // Ridged noise gives the sharp creases between the rock's facets.
      double ridged = 0.0, amplitude = 0.5;
      for (int o = 0, cells = 4; o < 4; ++o, cells *= 2, amplitude *= 0.5) {
        const double n = 1.0 - std::fabs(artNoise(u * cells, v * cells, cells, cells, 23 + o));
        ridged += amplitude * n * n;
      }
      // Fractures between plates of stone, their edges frayed by noise.
      const double wu = u + 0.04 * artFbm(u, v, 4, 4, 3, 27);
      const double wv = v + 0.04 * artFbm(u, v, 4, 4, 3, 28);
      const double crack = 1.0 - artSmoothstep(0.0, 0.06, artCellBorder(wu, wv, 4, 29)) +
                           0.5 * (1.0 - artSmoothstep(0.0, 0.05, artCellBorder(wu, wv, 9, 33)));
      height[y * SIZE + x] = base + 0.35 * ridged - 0.10 * crack;
      creases[y * SIZE + x] = crack;
      grain[y * SIZE + x] = artHashUnit(x, y, 31) - 0.5;
    }
  }
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      auto h = [&](int px, int py) {
        return height[((py + SIZE) % SIZE) * SIZE + (px + SIZE) % SIZE];
      };
      const double sx = (h(x + 1, y) - h(x - 1, y)) * 22.0;
      const double sy = (h(x, y + 1) - h(x, y - 1)) * 22.0;
      const double light = artClamp(0.8 - 0.5 * sx - 0.4 * sy, 0.3, 1.45) *
                           (1.0 - 0.3 * artClamp(creases[y * SIZE + x], 0.0, 1.0));
      const double value = artClamp(0.35 + h(x, y) * 1.2, 0.0, 1.0);
      const double speck = 0.05 * grain[y * SIZE + x];
      const double r = (artMix(0.09, 0.30, value) + speck) * light;
      const double g = (artMix(0.055, 0.19, value) + speck * 0.8) * light;
      const double b = (artMix(0.03, 0.10, value) + speck * 0.6) * light;
      artSetPixel(&image, x, y, artClamp(r, 0, 1), artClamp(g, 0, 1), artClamp(b, 0, 1));
    }
  }
  return image;
}

double artContourField(double u, double v) {
  // Rolling waves across the texture, bent by noise so no two crests match;
  // whole waves per tile keep it seamless.
  const double bend = 0.22 * artFbm(u, v, 2, 2, 3, 51);
  const double wave = 0.5 * artSin(6.28318530717958647692 * (2.0 * v + u + bend));
  return wave + 0.45 * artFbm(u, v, 2, 2, 3, 41);
}

ArtImage artContours() {
  const double bands = 7.0;
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double u = x / 256.0, v = y / 256.0, e = 0.5 / 256.0;
      const double f = artContourField(u, v) * bands;
      const double gx = (artContourField(u + e, v) - artContourField(u - e, v)) * bands;
      const double gy = (artContourField(u, v + e) - artContourField(u, v - e)) * bands;
      const double slope = std::sqrt(gx * gx + gy * gy) + 1e-6;
      const double nearest = std::floor(f + 0.5);
      const double pixels = std::fabs(f - nearest) / slope;
      const double line = artClamp(1.6 - pixels, 0.0, 1.0);
      const int kind = static_cast<int>(((static_cast<long>(nearest) % 3) + 3) % 3);
      static constexpr double COLOURS[3][3] = {
          {1.0, 0.16, 0.08}, {0.2, 1.0, 0.25}, {1.0, 0.88, 0.12}};
      artSetPixel(&image, x, y, COLOURS[kind][0] * line, COLOURS[kind][1] * line,
                  COLOURS[kind][2] * line);
    }
  }
  return image;
}

ArtImage artClouds() {
  ArtImage image = artImageMake(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const double u = x / 256.0, v = y / 256.0;
      const double wu = u + 0.08 * artFbm(u, v, 3, 3, 3, 61);
      const double wv = v + 0.05 * artFbm(u, v, 3, 3, 3, 67);
      // Stretched along x so the clouds draw out into wisps.
      const double n = artFbm(wu, wv, 2, 6, 5, 71) + 0.35 * artFbm(u, v, 1, 2, 2, 73);
      const double c = artSmoothstep(-0.2, 0.5, n);
      const double value = 0.72 * c * c;
      artSetPixel(&image, x, y, value, value, value);
    }
  }
  return image;
}

// ---- Output ----

uint16_t artRgb565(double r, double g, double b) {
  const int r5 = static_cast<int>(artClamp(r, 0, 1) * 31.0 + 0.5);
  const int g6 = static_cast<int>(artClamp(g, 0, 1) * 63.0 + 0.5);
  const int b5 = static_cast<int>(artClamp(b, 0, 1) * 31.0 + 0.5);
  return static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5);
}

uint8_t artI8(double r, double g, double b) {
  return static_cast<uint8_t>(artClamp((r + g + b) / 3.0, 0, 1) * 255.0 + 0.5);
}

// The picture as the file stores it, for the previews.
ArtImage artQuantised(const ArtImage& image, ArtFormat format) {
  ArtImage out = artImageMake(image.width, image.height);
  for (size_t i = 0; i < image.r.size(); ++i) {
    if (format == ART_RGB565) {
      const uint16_t t = artRgb565(image.r[i], image.g[i], image.b[i]);
      out.r[i] = ((t >> 11) & 31) / 31.0;
      out.g[i] = ((t >> 5) & 63) / 63.0;
      out.b[i] = (t & 31) / 31.0;
    } else {
      out.r[i] = out.g[i] = out.b[i] = artI8(image.r[i], image.g[i], image.b[i]) / 255.0;
    }
  }
  return out;
}

std::vector<uint8_t> art3df(const ArtImage& top, ArtFormat format) {
  const char* header = format == ART_RGB565
                           ? "3df v1.1\nrgb565\nlod range: 1 256\naspect ratio: 1 1\n"
                           : "3df v1.1\ni8\nlod range: 1 256\naspect ratio: 1 1\n";
  std::vector<uint8_t> bytes(header, header + std::strlen(header));
  ArtImage level = top;
  while (true) {
    for (size_t i = 0; i < level.r.size(); ++i) {
      if (format == ART_RGB565) {
        const uint16_t t = artRgb565(level.r[i], level.g[i], level.b[i]);
        bytes.push_back(static_cast<uint8_t>(t >> 8));
        bytes.push_back(static_cast<uint8_t>(t & 0xFF));
      } else {
        bytes.push_back(artI8(level.r[i], level.g[i], level.b[i]));
      }
    }
    if (level.width == 1 && level.height == 1) break;
    level = artHalve(level);
  }
  return bytes;
}

// ---- Font ----

constexpr int GLYPH_W = 9, GLYPH_H = 15, GLYPH_SLOTS = 192;
constexpr int GLYPH_BASELINE = 11;  // rows 0 to 11 stand on the baseline, 12 to 14 are descenders

std::vector<uint8_t> artFont(const Fonts& fonts, int pixelSize) {
  std::vector<uint8_t> font(GLYPH_SLOTS * GLYPH_H * 2, 0);
  FT_Set_Pixel_Sizes(fonts.monoBold, 0, pixelSize);
  for (int code = 33; code < 127; ++code) {
    if (FT_Load_Char(fonts.monoBold, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot glyph = fonts.monoBold->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    int left = glyph->bitmap_left;
    // Keep every glyph whole inside its cell: nudge it in rather than cut it.
    if (left + static_cast<int>(bitmap.width) > GLYPH_W)
      left = GLYPH_W - static_cast<int>(bitmap.width);
    if (left < 0) left = 0;
    int top = GLYPH_BASELINE + 1 - glyph->bitmap_top;
    if (top + static_cast<int>(bitmap.rows) > GLYPH_H)
      top = GLYPH_H - static_cast<int>(bitmap.rows);
    if (top < 0) top = 0;
    uint16_t rows[GLYPH_H] = {};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const bool set = (bitmap.buffer[row * bitmap.pitch + column / 8] >> (7 - column % 8)) & 1;
        const int x = left + static_cast<int>(column), y = top + static_cast<int>(row);
        if (set && x < GLYPH_W && y < GLYPH_H) rows[y] |= static_cast<uint16_t>(0x8000u >> x);
      }
    }
    uint8_t* slot = &font[(code - 33) * GLYPH_H * 2];
    for (int r = 0; r < GLYPH_H; ++r) {
      slot[2 * r] = static_cast<uint8_t>(rows[r] & 0xFF);
      slot[2 * r + 1] = static_cast<uint8_t>(rows[r] >> 8);
    }
  }
  return font;
}

// Glyphs 33 to 127 in 12 columns of 10 x 16 cells (one pixel of gap), red on black.
ArtImage artFontSheet(const std::vector<uint8_t>& font, int scale) {
  const int columns = 12, rowsOfCells = 8;
  ArtImage sheet =
      artImageMake(columns * (GLYPH_W + 1) * scale, rowsOfCells * (GLYPH_H + 1) * scale);
  for (int slot = 0; slot < 95; ++slot) {
    const int cellX = (slot % columns) * (GLYPH_W + 1), cellY = (slot / columns) * (GLYPH_H + 1);
    for (int r = 0; r < GLYPH_H; ++r) {
      const unsigned word = font[slot * 30 + 2 * r] | font[slot * 30 + 2 * r + 1] << 8;
      for (int k = 0; k < GLYPH_W; ++k) {
        const bool set = (word >> (15 - k)) & 1;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            artSetPixel(&sheet, (cellX + k) * scale + sx, (cellY + r) * scale + sy,
                        set ? 1.0 : 0.12, set ? 0.0 : 0.12, set ? 0.0 : 0.12);
          }
        }
      }
    }
  }
  return sheet;
}

void artBlit(ArtImage* target, const ArtImage& source, int left, int top) {
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const size_t i = static_cast<size_t>(y) * source.width + x;
      artSetPixel(target, left + x, top + y, source.r[i], source.g[i], source.b[i]);
    }
  }
}

bool artWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Paths go into an assembler string inside a C++ literal; rather than escape
// twice, paths that would need it are refused.
bool artPlainPath(const std::string& path) {
  return path.find('"') == std::string::npos && path.find('\\') == std::string::npos;
}

struct ArtResource {
  int identifier;
  std::string path;
  size_t size;
  const char* type = "TEXTUREDATA";
};

// The table the program's resource look-up searches; the bytes come in
// through .incbin so no large array has to be compiled.
std::string artResourceTable(const std::vector<ArtResource>& resources) {
  std::string out =
      "// Generated by qv_artgen; do not edit.\n"
      "#include \"platform/resources.h\"\n\n"
      "asm(\".section .rodata.qvart,\\\"a\\\",@progbits\\n\"\n";
  for (const ArtResource& r : resources) {
    const std::string symbol = "qvArtResource" + std::to_string(r.identifier);
    out += "    \".balign 16\\n.globl " + symbol + "\\n.hidden " + symbol + "\\n" + symbol +
           ":\\n.incbin \\\"" + r.path + "\\\"\\n\"\n";
  }
  out += "    \".previous\\n\");\n\n";
  for (const ArtResource& r : resources)
    out +=
        "extern \"C\" const unsigned char qvArtResource" + std::to_string(r.identifier) + "[];\n";
  out += "\nconst EmbeddedResource embeddedResources[] = {\n";
  for (const ArtResource& r : resources) {
    out += "    {\"" + std::string(r.type) + "\", \"#" + std::to_string(r.identifier) + "\", qvArtResource" +
           std::to_string(r.identifier) + ", " + std::to_string(r.size) + "},\n";
  }
  out += "};\nconst int embeddedResourceCount = " + std::to_string(resources.size()) + ";\n";
  return out;
}

bool artOpenFace(FT_Library library, const std::string& path, FT_Face* face) {
  if (FT_New_Face(library, path.c_str(), 0, face) == 0) return true;
  std::fprintf(stderr, "qv_artgen: cannot open %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv_artgen OUTPUT_DIR FONT_DIR\n");
    return 2;
  }
  const std::string out = argv[1], fontDir = argv[2];
  if (!artPlainPath(out)) {
    std::fprintf(stderr, "qv_artgen: output path must not hold quotes or backslashes\n");
    return 2;
  }
  Fonts fonts{};
  if (FT_Init_FreeType(&fonts.library) != 0) return 1;
  if (!artOpenFace(fonts.library, fontDir + "/DejaVuSans-Bold.ttf", &fonts.sansBold) ||
      !artOpenFace(fonts.library, fontDir + "/DejaVuSans.ttf", &fonts.sans) ||
      !artOpenFace(fonts.library, fontDir + "/DejaVuSansMono-Bold.ttf", &fonts.monoBold))
    return 1;

  std::vector<ArtTexture> textures;
  textures.push_back({135, ART_RGB565, "135 title card one", artTitleOne(fonts)});
  textures.push_back({134, ART_RGB565, "134 title card two", artTitleTwo(fonts)});
  textures.push_back({101, ART_RGB565, "101 star glint", artStarGlint()});
  textures.push_back({106, ART_RGB565, "106 red glow", artRedGlow()});
  textures.push_back({107, ART_I8, "107 flare (i8)", artFlare()});
  textures.push_back({115, ART_I8, "115 spot (i8)", artSpot()});
  textures.push_back({132, ART_RGB565, "132 rock", artRock(), true});
  textures.push_back({126, ART_RGB565, "126 contours", artContours(), true});
  textures.push_back({124, ART_I8, "124 cloud wisps (i8)", artClouds(), true});

  std::vector<ArtResource> resources;
  const int tile = SIZE + 16, label = 26, columns = 5;
  ArtImage sheet = artImageMake(columns * tile + 16, 2 * (tile + label) + 16);
  for (size_t i = 0; i <= textures.size(); ++i) {
    const int left = 16 + static_cast<int>(i % columns) * tile;
    const int top = 16 + static_cast<int>(i / columns) * (tile + label);
    for (int y = top - 1; y < top + SIZE + 1; ++y)
      for (int x = left - 1; x < left + SIZE + 1; ++x) artSetPixel(&sheet, x, y, 0.25, 0.25, 0.3);
    if (i == textures.size()) break;
    const ArtTexture& t = textures[i];
    const std::string stem = out + "/texture_" + std::to_string(t.identifier);
    const std::vector<uint8_t> bytes = art3df(t.picture, t.format);
    if (!artWriteFile(stem + ".3df", bytes)) return 1;
    resources.push_back({t.identifier, stem + ".3df", bytes.size()});
    const ArtImage shown = artQuantised(t.picture, t.format);
    if (!artWritePng(stem + ".png", shown)) return 1;
    if (t.tileable) {
      // Two by two copies, to look for seams.
      ArtImage tiled = artImageMake(2 * SIZE, 2 * SIZE);
      for (int copy = 0; copy < 4; ++copy)
        artBlit(&tiled, shown, (copy % 2) * SIZE, (copy / 2) * SIZE);
      if (!artWritePng(stem + "-tiled.png", tiled)) return 1;
    }
    artBlit(&sheet, shown, left, top);
    artDrawText(&sheet, fonts.sans, t.label, 15, left, top + SIZE + 19, 0.85, 0.85, 0.85);
  }

  const std::vector<uint8_t> font = artFont(fonts, 15);
  if (!artWriteFile(out + "/font_104.bin", font)) return 1;
  resources.push_back({104, out + "/font_104.bin", font.size()});
  if (!artWritePng(out + "/font_104.png", artFontSheet(font, 4))) return 1;
  const int fontLeft = 16 + 4 * tile, fontTop = 16 + tile + label;
  ArtImage fontBox = artImageMake(SIZE, SIZE);
  artBlit(&fontBox, artFontSheet(font, 2), 8, 0);
  artBlit(&sheet, fontBox, fontLeft, fontTop);
  artDrawText(&sheet, fonts.sans, "104 font (9 x 15)", 15, fontLeft, fontTop + SIZE + 19, 0.85,
              0.85, 0.85);
  if (!artWritePng(out + "/contact-sheet.png", sheet)) return 1;

  // The icon at the sizes the desktop's icon theme installs, and the window's own
  // (128 pixels, raw RGBA) as a resource of the host.
  const auto picture = [&](int identifier) -> const ArtImage& {
    for (const ArtTexture& t : textures)
      if (t.identifier == identifier) return t.picture;
    return textures.front().picture;
  };
  for (int size : {48, 128, 256}) {
    const std::vector<uint8_t> icon = artIcon(picture(132), picture(106), size);
    if (!artWriteRgbaPng(out + "/icon_" + std::to_string(size) + ".png", icon, size)) return 1;
    if (size == 128) {
      if (!artWriteFile(out + "/icon_128.rgba", icon)) return 1;
      resources.push_back({128, out + "/icon_128.rgba", icon.size(), "HOSTICON"});
    }
  }

  const std::string table = artResourceTable(resources);
  if (!artWriteFile(out + "/resources.cpp", std::vector<uint8_t>(table.begin(), table.end())))
    return 1;

  FT_Done_Face(fonts.sansBold);
  FT_Done_Face(fonts.sans);
  FT_Done_Face(fonts.monoBold);
  FT_Done_FreeType(fonts.library);
  return 0;
}
