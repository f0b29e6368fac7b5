// Pictures of the art generator: float RGB images, blurs, text through
// FreeType and PNG output.
#pragma once

#include <ft2build.h>

#include <cstdint>
#include <string>
#include <vector>
#include FT_FREETYPE_H

struct ArtImage {
  int width = 0;
  int height = 0;
  std::vector<double> r, g, b;  // row 0 at the top, 0 to 1
};

// One channel, row 0 at the top.
struct ArtMask {
  int width = 0;
  int height = 0;
  std::vector<double> value;
};

ArtImage artImageMake(int width, int height);
ArtMask artMaskMake(int width, int height);
void artSetPixel(ArtImage* image, int x, int y, double r, double g, double b);
ArtImage artImageFromMask(const ArtMask& mask, double r, double g, double b);

// Three box passes of radius `radius` (close to a Gaussian); outside is zero.
ArtMask artBlur(const ArtMask& mask, int radius);
// Half size, each texel the mean of its 2 x 2 parent texels.
ArtImage artHalve(const ArtImage& image);

// Antialiased text of `face`, as large as fits a box of boxWidth x boxHeight,
// centred on (centreX, centreY) of `mask`, combined with what is there by max.
void artDrawTextFitted(ArtMask* mask, FT_Face face, const char* text, int centreX, int centreY,
                       int boxWidth, int boxHeight);
// Antialiased text at a fixed pixel size with its baseline starting at (x, y).
void artDrawText(ArtImage* image, FT_Face face, const char* text, int pixelSize, int x, int y,
                 double r, double g, double b);

bool artWritePng(const std::string& path, const ArtImage& image);
