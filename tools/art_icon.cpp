// The icon: a small still of the first part of the demo, drawn the way the
// demo draws it (the surface textured by its normals, grey light and a
// highlight) so that it looks like the program at a glance.
#include "tools/art_icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Blob {
  double x, y, z, radius;
};
// In icon units: -1 to 1 across, y up.
constexpr Blob blobs[] = {{-0.36, 0.20, 0.0, 0.29}, {0.20, -0.30, 0.0, 0.31}, {0.16, 0.36, 0.10, 0.19}};

double field(double x, double y, double z) {
  double sum = 0.0;
  for (const Blob& b : blobs) {
    const double dx = x - b.x, dy = y - b.y, dz = z - b.z;
    sum += b.radius * b.radius / (dx * dx + dy * dy + dz * dz + 1e-9);
  }
  return sum;
}

struct Rgb {
  double r, g, b;
};

Rgb sample(const ArtImage& image, double s, double t) {
  s = s - std::floor(s);
  t = t - std::floor(t);
  const double fx = s * image.width - 0.5, fy = t * image.height - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  Rgb out = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const int x = ((x0 + (k & 1)) % image.width + image.width) % image.width;
    const int y = ((y0 + (k >> 1)) % image.height + image.height) % image.height;
    const double w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
    const size_t i = static_cast<size_t>(y) * image.width + x;
    out.r += w * image.r[i];
    out.g += w * image.g[i];
    out.b += w * image.b[i];
  }
  return out;
}

// One point of the picture, x and y from -1 to 1; alpha in `a`.
Rgb shade(const ArtImage& rock, const ArtImage& glow, double x, double y, double& a) {
  // A rounded square with a small margin, as icon themes expect.
  const double half = 0.94, corner = 0.26;
  const double qx = std::max(std::fabs(x) - (half - corner), 0.0);
  const double qy = std::max(std::fabs(y) - (half - corner), 0.0);
  a = std::sqrt(qx * qx + qy * qy) <= corner ? 1.0 : 0.0;
  if (a == 0.0) return {0, 0, 0};

  // The backdrop: the rock, dim, as it lies behind the blobs.
  Rgb colour = sample(rock, 0.5 + 0.4 * x, 0.5 - 0.4 * y);
  colour = {colour.r * 0.55, colour.g * 0.55, colour.b * 0.6};

  if (field(x, y, 0.0) >= 1.0) {
    // The front surface along the view ray, found by halving the interval.
    double inside = 0.0, outside = 1.0;
    for (int step = 0; step < 40; ++step) {
      const double mid = 0.5 * (inside + outside);
      (field(x, y, mid) >= 1.0 ? inside : outside) = mid;
    }
    const double z = inside, e = 1e-4;
    // The field falls off outwards, so its negated gradient is the outward normal.
    double nx = field(x - e, y, z) - field(x + e, y, z);
    double ny = field(x, y - e, z) - field(x, y + e, z);
    double nz = field(x, y, z - e) - field(x, y, z + e);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= length;
    ny /= length;
    nz /= length;
    const Rgb environment = sample(rock, 0.5 + 0.5 * nx, 0.5 - 0.5 * ny);
    const double lx = 0.55, ly = 0.55, lz = 0.63;  // towards the light, upper right
    const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
    const double grey = 0.25 + 0.75 * diffuse;
    const double hx = lx, hy = ly, hz = lz + 1.0, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double highlight = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), 40.0);
    const double m = 0.45 + 0.55 * (environment.r + environment.g + environment.b) / 3.0;
    colour = {grey * m + highlight, grey * m + highlight, grey * m * 1.04 + highlight};
  }

  // The orbiting light, added on top in the upper right.
  const double gs = 0.5 + (x - 0.60) / 0.9, gt = 0.5 - (y - 0.60) / 0.9;
  if (gs >= 0 && gs < 1 && gt >= 0 && gt < 1) {
    const Rgb g = sample(glow, gs, gt);
    colour = {colour.r + g.r, colour.g + g.g, colour.b + g.b};
  }
  return colour;
}

}  // namespace

std::vector<uint8_t> artIcon(const ArtImage& rock, const ArtImage& glow, int size) {
  // Four by four samples a pixel: the edges of the square and the blobs come out smooth.
  constexpr int samples = 4;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = ((px + (sx + 0.5) / samples) / size) * 2.0 - 1.0;
          const double y = 1.0 - ((py + (sy + 0.5) / samples) / size) * 2.0;
          double alpha = 0;
          const Rgb c = shade(rock, glow, x, y, alpha);
          r += std::min(c.r, 1.0) * alpha;
          g += std::min(c.g, 1.0) * alpha;
          b += std::min(c.b, 1.0) * alpha;
          a += alpha;
        }
      }
      uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      const auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
      // Colours are averaged with their coverage, so the rim does not darken.
      out[0] = a > 0 ? byte(r / a) : 0;
      out[1] = a > 0 ? byte(g / a) : 0;
      out[2] = a > 0 ? byte(b / a) : 0;
      out[3] = byte(a / (samples * samples));
    }
  }
  return rgba;
}

bool artWriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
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
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * size * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}
