// The 9 x 15 bitmap font (resource 104) and text written into the back
// buffer through the linear frame buffer.
#pragma once

#include <cstdint>

extern const uint8_t* fontGlyphs;  // null when the font resource is missing

void loadFont();
// Red text with its lower left corner at (x, y), origin at the lower left of
// the screen; glyph cells leaving the screen are clipped.
void drawText(int x, int y, const char* text);
