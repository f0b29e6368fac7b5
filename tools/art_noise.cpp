#include "tools/art_noise.h"

#include <cmath>

uint32_t artHash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

double artHashUnit(uint32_t x, uint32_t y, uint32_t seed) {
  return static_cast<double>(artHash(x, y, seed) >> 8) / 16777216.0;
}

double artExp(double x) {
  // e^x = (e^(x / 2^k))^(2^k): a short series near zero, then squaring.
  if (x < -60.0) return 0.0;
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x *= 0.5;
    ++halvings;
  }
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 16; ++n) {
    term *= x / n;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

double artSin(double x) {
  const double pi = 3.14159265358979323846;
  const double turns = std::floor(x / (2.0 * pi) + 0.5);
  x -= turns * 2.0 * pi;
  double term = x, sum = x;
  for (int n = 1; n < 12; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double artCos(double x) { return artSin(x + 1.57079632679489661923); }

double artClamp(double x, double low, double high) { return x < low ? low : (x > high ? high : x); }

double artSmoothstep(double edge0, double edge1, double x) {
  const double t = artClamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

double artMix(double a, double b, double t) { return a + (b - a) * t; }

namespace {

// Sixteen evenly spread unit gradients.
struct GradientTable {
  double x[16], y[16];
  GradientTable() {
    for (int i = 0; i < 16; ++i) {
      x[i] = artCos(i * 0.39269908169872415481);
      y[i] = artSin(i * 0.39269908169872415481);
    }
  }
};
const GradientTable gradients;

double artLatticeDot(int ix, int iy, double fx, double fy, int periodX, int periodY,
                     uint32_t seed) {
  const uint32_t wx = static_cast<uint32_t>(((ix % periodX) + periodX) % periodX);
  const uint32_t wy = static_cast<uint32_t>(((iy % periodY) + periodY) % periodY);
  const int g = static_cast<int>(artHash(wx, wy, seed) & 15u);
  return gradients.x[g] * fx + gradients.y[g] * fy;
}

double artFade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

}  // namespace

double artNoise(double x, double y, int periodX, int periodY, uint32_t seed) {
  const double flx = std::floor(x), fly = std::floor(y);
  const int ix = static_cast<int>(flx), iy = static_cast<int>(fly);
  const double fx = x - flx, fy = y - fly;
  const double n00 = artLatticeDot(ix, iy, fx, fy, periodX, periodY, seed);
  const double n10 = artLatticeDot(ix + 1, iy, fx - 1.0, fy, periodX, periodY, seed);
  const double n01 = artLatticeDot(ix, iy + 1, fx, fy - 1.0, periodX, periodY, seed);
  const double n11 = artLatticeDot(ix + 1, iy + 1, fx - 1.0, fy - 1.0, periodX, periodY, seed);
  const double u = artFade(fx), v = artFade(fy);
  // Scaled so the extremes of 2D gradient noise reach about +-1.
  return 1.41421356 * artMix(artMix(n00, n10, u), artMix(n01, n11, u), v);
}

double artFbm(double u, double v, int cellsX, int cellsY, int octaves, uint32_t seed) {
  double sum = 0.0, amplitude = 0.5;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * artNoise(u * cellsX, v * cellsY, cellsX, cellsY, seed + 101u * o);
    cellsX *= 2;
    cellsY *= 2;
    amplitude *= 0.5;
  }
  return sum;
}
