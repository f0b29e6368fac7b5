// Deterministic maths for the art generator: integer hashing, periodic
// gradient noise and the few transcendental functions the pictures need,
// built from IEEE basic operations only so every machine draws the same bits.
#pragma once

#include <cstdint>

uint32_t artHash(uint32_t x, uint32_t y, uint32_t seed);
// Uniform in [0, 1).
double artHashUnit(uint32_t x, uint32_t y, uint32_t seed);

double artExp(double x);
double artSin(double x);
double artCos(double x);
double artClamp(double x, double low, double high);
double artSmoothstep(double edge0, double edge1, double x);
double artMix(double a, double b, double t);

// Gradient noise in about [-1, 1] on a lattice of periodX x periodY cells that
// repeats: (x, y) and (x + periodX, y + periodY) give the same value.
double artNoise(double x, double y, int periodX, int periodY, uint32_t seed);
// Sum of `octaves` noises over the unit square [0, 1)^2, each twice the
// frequency and half the amplitude of the one before; tiles with period 1.
double artFbm(double u, double v, int cellsX, int cellsY, int octaves, uint32_t seed);
