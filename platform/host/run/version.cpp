// The version report. The commit and build type are the configure step's
// (cmake/install.cmake); the libraries' versions are asked of the libraries
// themselves as well, since the ones found at run time may differ from the
// ones built against.
#include "platform/host/run/version.h"

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/gl/context.h"
#include "platform/gl/select.h"
#include "platform/host/core/options.h"

#ifndef QUORVANE_COMMIT
#define QUORVANE_COMMIT "unknown"
#endif
#ifndef QUORVANE_BUILD_TYPE
#define QUORVANE_BUILD_TYPE "unknown"
#endif

namespace {

std::string dotted(unsigned version) {
  return std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

std::string sdlVersion(const SDL_version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// "built with X, running with Y", or just X when they agree.
std::string builtAndRunning(const std::string& built, const std::string& running) {
  return built == running ? built : built + " (built with), " + running + " (running with)";
}

}  // namespace

std::string hostVersionReport(bool verbose) {
  const std::string build = QUORVANE_BUILD_TYPE[0] ? QUORVANE_BUILD_TYPE : "no build type";
  std::string text = std::string(hostVersion()) + " (commit " + QUORVANE_COMMIT + ", " + build +
                     ")\n";
  if (!verbose) return text;
  SDL_version compiled, linked;
  SDL_VERSION(&compiled);
  SDL_GetVersion(&linked);
  text += "commit: " QUORVANE_COMMIT "\n";
  text += "build type: " + build + "\n";
  text += "SDL: " + builtAndRunning(sdlVersion(compiled), sdlVersion(linked)) + "\n";
  text += "libavcodec: " + builtAndRunning(dotted(LIBAVCODEC_VERSION_INT), dotted(avcodec_version())) +
          "\n";
  text += "libavformat: " +
          builtAndRunning(dotted(LIBAVFORMAT_VERSION_INT), dotted(avformat_version())) + "\n";
  std::string why;
  const std::string gl = glContextDescription(why);
  text += "GL: " + (gl.empty() ? "not available (" + why + ")" : gl) + "\n";
  text += "renderer auto: in a window " + glHostAutoWouldChoose() + "; headless software\n";
  return text;
}
