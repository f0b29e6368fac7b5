#include "tools/art_image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "tools/art_noise.h"

ArtImage artImageMake(int width, int height) {
  ArtImage image;
  image.width = width;
  image.height = height;
  image.r.assign(static_cast<size_t>(width) * height, 0.0);
  image.g = image.r;
  image.b = image.r;
  return image;
}

ArtMask artMaskMake(int width, int height) {
  ArtMask mask;
  mask.width = width;
  mask.height = height;
  mask.value.assign(static_cast<size_t>(width) * height, 0.0);
  return mask;
}

void artSetPixel(ArtImage* image, int x, int y, double r, double g, double b) {
  const size_t i = static_cast<size_t>(y) * image->width + x;
  image->r[i] = r;
  image->g[i] = g;
  image->b[i] = b;
}

ArtImage artImageFromMask(const ArtMask& mask, double r, double g, double b) {
  ArtImage image = artImageMake(mask.width, mask.height);
  for (size_t i = 0; i < mask.value.size(); ++i) {
    image.r[i] = mask.value[i] * r;
    image.g[i] = mask.value[i] * g;
    image.b[i] = mask.value[i] * b;
  }
  return image;
}

static std::vector<double> artBoxPass(const std::vector<double>& in, int width, int height,
                                      int radius, bool horizontal) {
  std::vector<double> out(in.size(), 0.0);
  const int span = 2 * radius + 1;
  const int lines = horizontal ? height : width;
  const int length = horizontal ? width : height;
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < length; ++i) {
      double sum = 0.0;
      for (int k = i - radius; k <= i + radius; ++k) {
        if (k < 0 || k >= length) continue;
        sum += horizontal ? in[static_cast<size_t>(line) * width + k]
                          : in[static_cast<size_t>(k) * width + line];
      }
      const size_t at = horizontal ? static_cast<size_t>(line) * width + i
                                   : static_cast<size_t>(i) * width + line;
      out[at] = sum / span;
    }
  }
  return out;
}

ArtMask artBlur(const ArtMask& mask, int radius) {
  ArtMask out = mask;
  for (int pass = 0; pass < 3; ++pass) {
    out.value = artBoxPass(out.value, out.width, out.height, radius, true);
    out.value = artBoxPass(out.value, out.width, out.height, radius, false);
  }
  return out;
}

ArtImage artHalve(const ArtImage& image) {
  const int width = std::max(1, image.width / 2), height = std::max(1, image.height / 2);
  ArtImage out = artImageMake(width, height);
  const int stepX = image.width > 1 ? 2 : 1, stepY = image.height > 1 ? 2 : 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r = 0, g = 0, b = 0;
      for (int dy = 0; dy < stepY; ++dy) {
        for (int dx = 0; dx < stepX; ++dx) {
          const size_t i = static_cast<size_t>(y * stepY + dy) * image.width + (x * stepX + dx);
          r += image.r[i];
          g += image.g[i];
          b += image.b[i];
        }
      }
      const double n = stepX * stepY;
      artSetPixel(&out, x, y, r / n, g / n, b / n);
    }
  }
  return out;
}

namespace {

struct TextExtent {
  int left, top, right, bottom;  // relative to the pen start on the baseline
};

// Walks the glyphs of `text` at the face's current size, calling `plot` for
// each covered pixel with its coverage, relative to the pen start.
template <typename Plot>
TextExtent artWalkText(FT_Face face, const char* text, Plot plot) {
  TextExtent extent{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  int penX = 0;
  FT_UInt previous = 0;
  for (const char* c = text; *c; ++c) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*c));
    if (previous != 0 && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern);
      penX += static_cast<int>(kern.x >> 6);
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int originX = penX + face->glyph->bitmap_left;
    const int originY = -face->glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const unsigned char coverage = bitmap.buffer[row * bitmap.pitch + column];
        if (coverage == 0) continue;
        const int x = originX + static_cast<int>(column), y = originY + static_cast<int>(row);
        extent.left = std::min(extent.left, x);
        extent.right = std::max(extent.right, x + 1);
        extent.top = std::min(extent.top, y);
        extent.bottom = std::max(extent.bottom, y + 1);
        plot(x, y, coverage / 255.0);
      }
    }
    penX += static_cast<int>(face->glyph->advance.x >> 6);
    previous = index;
  }
  return extent;
}

}  // namespace

void artDrawTextFitted(ArtMask* mask, FT_Face face, const char* text, int centreX, int centreY,
                       int boxWidth, int boxHeight) {
  // Measured at a large size, then drawn at the largest size that fits.
  const int probe = 200;
  FT_Set_Pixel_Sizes(face, 0, probe);
  TextExtent e = artWalkText(face, text, [](int, int, double) {});
  const double scale = std::min(static_cast<double>(boxWidth) / (e.right - e.left),
                                static_cast<double>(boxHeight) / (e.bottom - e.top));
  int size = static_cast<int>(probe * scale) + 2;
  do {
    --size;
    FT_Set_Pixel_Sizes(face, 0, size);
    e = artWalkText(face, text, [](int, int, double) {});
  } while (size > 4 && (e.right - e.left > boxWidth || e.bottom - e.top > boxHeight));
  const int offsetX = centreX - (e.left + e.right) / 2;
  const int offsetY = centreY - (e.top + e.bottom) / 2;
  artWalkText(face, text, [&](int x, int y, double coverage) {
    x += offsetX;
    y += offsetY;
    if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return;
    double& v = mask->value[static_cast<size_t>(y) * mask->width + x];
    v = std::max(v, coverage);
  });
}

void artDrawText(ArtImage* image, FT_Face face, const char* text, int pixelSize, int x, int y,
                 double r, double g, double b) {
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  artWalkText(face, text, [&](int px, int py, double coverage) {
    px += x;
    py += y;
    if (px < 0 || py < 0 || px >= image->width || py >= image->height) return;
    const size_t i = static_cast<size_t>(py) * image->width + px;
    image->r[i] = artMix(image->r[i], r, coverage);
    image->g[i] = artMix(image->g[i], g, coverage);
    image->b[i] = artMix(image->b[i], b, coverage);
  });
}

bool artWritePng(const std::string& path, const ArtImage& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const size_t i = static_cast<size_t>(y) * image.width + x;
      row[x * 3 + 0] = static_cast<png_byte>(artClamp(image.r[i], 0, 1) * 255.0 + 0.5);
      row[x * 3 + 1] = static_cast<png_byte>(artClamp(image.g[i], 0, 1) * 255.0 + 0.5);
      row[x * 3 + 2] = static_cast<png_byte>(artClamp(image.b[i], 0, 1) * 255.0 + 0.5);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}
