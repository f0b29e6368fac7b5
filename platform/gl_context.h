// The off-screen OpenGL context the GL device draws with: EGL without any
// window system, so the same code runs headless, under a desktop and in CI.
#pragma once

#include <string>

// Makes (once) and makes current a desktop OpenGL 3.3 core context; false
// with the reason in `why` when the machine has none to give.
bool glContextAcquire(std::string& why);
// Makes the context current on the calling thread again (a no-op when it is).
void glContextMakeCurrent();
