// A picture put into a frame of another size the way the window shows it: 4:3
// kept with black bars, enlarged by the window's filter (planScaling's plan),
// shrunk by averaging the pixels each output pixel covers. For videos of a
// size of their own (--video-size), whose encoders take whole frames.
#pragma once

#include <cstddef>

#include "platform/host/capture/image.h"
#include "platform/host/core/present.h"

// out becomes width x height; its pixel storage keeps `slack` bytes to spare past the
// end (for readers that load a little beyond the last pixel).
void fitPicture(const RgbImage& source, int width, int height, ScaleFilter filter,
                bool integerScale, RgbImage& out, size_t slack = 0);
