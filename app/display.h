// The display session: Glide start and stop, the two screen configurations,
// the desktop display mode, the buffer swap and the one fatal error path.
#pragma once

#include "app/screen.h"
#include "platform/glide.h"
#include "platform/win32.h"

extern GrHwConfiguration hardwareConfig;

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
