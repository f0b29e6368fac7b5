#pragma once

#include "platform/host/core/options.h"

// The look (looks.cpp): --look, --gamma and --brightness as the screen and the
// files apply them (the arithmetic is look.h's).
struct GlideFrame;
struct RgbImage;
// Reads the options for the run; says once when the look has nothing to do.
void hostLookConfigure(const HostOptions& options);
// Whether the window's picture differs from the frame as drawn at all.
bool hostLookActive();
// The window's picture before enlargement (the board filter where 16-bit, the
// tone), top row first, into image.
void hostLookPicture(const GlideFrame& frame, RgbImage& image);
// What the files get with --record-look: the look at the video's size (crt
// composed there, with its black borders); without it, the frame as drawn.
void hostLookRecorded(const GlideFrame& frame, RgbImage& image);
