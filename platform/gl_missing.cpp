// Built where the EGL and OpenGL development files are missing: the GL
// device is simply not there, and --renderer gl draws in software.
#include "platform/gl_backend.h"

const GlideBackend* glideGlBackend(std::string& why) {
  why = "this build has no OpenGL support";
  return nullptr;
}
