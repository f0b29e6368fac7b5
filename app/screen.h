// The size of the open Glide screen, kept by the display session when it
// opens a screen; the clipper and the text writer map into it.
#pragma once

extern int screenWidth;    // 512 before the first open
extern int screenHeight;   // 512 before the first open
extern int screenCenterX;  // screenWidth / 2
extern int screenCenterY;  // screenHeight / 2
