// The picture as a monitor of the time showed it: the board's output filter
// over the dithered 16-bit frame, a CRT's scanlines and mask, gamma and
// brightness. Presentation only: the device's frames stay exact. Plain C++
// with no window system, so every presenter (the SDL window, the GL window,
// the browser page) computes the same pixels; kLookGlsl is the same
// arithmetic for a fragment program.
#pragma once

#include <cstdint>
#include <string>

enum class Look { Exact, Board, Crt };
// "exact", "board" or "crt" into look; false for anything else.
bool lookNamed(const std::string& name, Look& look);
const char* lookName(Look look);

// The output filter: each pixel averaged with its right, lower and lower-right
// neighbours (a 2 x 2 box), where a neighbour whose channels all lie within
// this many levels (of 255) of the pixel's own takes part; one that differs
// more is replaced by the pixel itself, so edges stay where they are.
inline constexpr int kBoardThreshold = 16;

// Gamma (0.5 to 2.5; above 1 lifts the mid-tones, as the boards' gamma
// setting did) and brightness (0.5 to 2, a factor) as a table over 0..255:
// round(255 x min(1, brightness x (v / 255)^(1 / gamma))).
void lookToneTable(double gamma, double brightness, uint8_t table[256]);
bool lookToneIsIdentity(double gamma, double brightness);

// The picture before enlargement, three bytes a pixel, top row first, into out
// (width x height x 3 bytes): the frame (row 0 at the bottom, RGB565 or
// 0x00RRGGBB) widened as the files widen it, the board filter over it when
// board is set and the frame is 16-bit, then the tone table (null: none).
void lookFilterFrame(const void* pixels, int width, int height, int strideBytes,
                     int bitsPerPixel, bool board, const uint8_t* tone, uint8_t* out);

// Where the CRT picture lies in an output: the opened screen's lines at the
// largest whole multiple that fits (rowsPerLine output rows a line), centred.
// Below two rows a line there is no room for a scanline: rowsPerLine 1, the
// picture at the size the screen fits, and no pattern.
struct CrtPlan {
  int x = 0, y = 0, w = 0, h = 0;
  int rowsPerLine = 1;
};
CrtPlan lookPlanCrt(int openWidth, int openHeight, int outputWidth, int outputHeight);

// The CRT pattern's factor, in 256ths (up to 320: the pattern lifts the lit
// rows so the picture keeps its brightness), for output row `row` of a line
// of `rows` rows and output column `column`, channel 0 red, 1 green, 2 blue:
// a beam brightest on the line's middle row and half as bright at its gap,
// times a soft aperture grille of red, green and blue columns.
int lookCrtFactor(int row, int rows, int column, int channel);

// The CRT picture (plan.w x plan.h, three bytes a pixel, rows of outStride
// bytes) from the filtered picture src (srcWidth x srcHeight, top row
// first): each output pixel the source pixel it lies in (nearest), times
// the pattern, saturated.
void lookComposeCrt(const uint8_t* src, int srcWidth, int srcHeight, const CrtPlan& plan,
                    uint8_t* out, int outStride);

// The same arithmetic in GLSL, without a #version line: for "#version 330
// core" and "#version 300 es" alike (the latter with highp precision lines
// for float, int and sampler2D, so texels keep their eight bits). Its functions:
//   ivec3 lookTexel(sampler2D picture, ivec2 size, bool wide, ivec2 p)
//       the texel at p (row 0 at the bottom), 0..255, RGB565 in the top bits
//       widened as the files widen it unless wide;
//   ivec3 lookBoard(sampler2D picture, ivec2 size, ivec2 p)  the board filter at p;
//   ivec3 lookTone(ivec3 c, float gamma, float brightness);
//   ivec3 lookCrt(ivec3 c, int row, int rows, int column)  the pattern applied.
extern const char* const kLookGlsl;
