// The program's icon, drawn from the demo's own textures: three merging blobs
// over the rock backdrop, lit by the red glow, on a rounded square.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art_image.h"

// RGBA, 8 bits a channel, row 0 at the top, size x size pixels.
std::vector<uint8_t> artIcon(const ArtImage& rock, const ArtImage& glow, int size);
bool artWriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba, int size);
