// The display session: Glide start and stop, the two screen configurations,
// the desktop display mode, the buffer swap and the one fatal error path.
#pragma once

#include "platform/glide.h"
#include "platform/win32.h"

extern GrHwConfiguration hardwareConfig;
extern int screenWidth;    // 512 before the first open
extern int screenHeight;   // 512 before the first open
extern int screenCenterX;  // screenWidth / 2
extern int screenCenterY;  // screenHeight / 2

bool initGlide();
bool openDisplayPhaseOne();
bool openDisplayPhaseTwo();
void closeGlide();
bool isStandaloneBoard();
void setDesktopMode(int width, int height);
void restoreDesktopMode();
void swapBuffers(int interval);
// Message box, orderly shutdown and exit(-1) when exitAfter is set.
void fatalDisplayError(bool exitAfter, const char* caption, const char* text);
