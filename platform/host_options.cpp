// Command-line options of the host.
#include "platform/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool parseSeconds(const std::string& text, double low, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Ten days of demo time is far beyond any sensible run and keeps the float clock meaningful.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > 864000.0)
    return false;
  out = value;
  return true;
}

// "WxH" with both parts from 1 to 16384.
bool parseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long long w = 0, h = 0;
  if (!parseInteger(text.substr(0, x), 1, 16384, w) || !parseInteger(text.substr(x + 1), 1, 16384, h))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

ParseResult failure(std::string message) {
  ParseResult result;
  result.status = ParseStatus::Error;
  result.error = std::move(message);
  return result;
}

}  // namespace

std::string joinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

bool isPreviewRequest(const std::string& text) { return text.size() >= 2 && text[1] == 'p'; }

const char* hostUsage() {
  return "usage: quorvane [options]\n"
         "  --headless         no window: virtual 60 Hz clock, frames go to files\n"
         "  --capture DIR      write DIR/frame-NNNNNN.png for each shown frame\n"
         "  --every K          with --capture: only every K-th frame\n"
         "  --every-seconds S  with --capture: one frame per S seconds of demo time\n"
         "  --video FILE       write a YUV4MPEG2 stream (FILE - is standard output)\n"
         "  --frames N         end after N shown frames\n"
         "  --seconds S        end once the demo clock (which starts at --start) passes S\n"
         "  --unthrottled      do not pace to the 60 Hz retrace\n"
         "  --fullscreen       switch the display to full screen like a shared-output board\n"
         "  --smooth           linear scaling in the window instead of sharp pixels\n"
         "  --seed N           fix the calendar time, so runs repeat exactly\n"
         "  --start S          start at S seconds of demo time\n"
         "  --truecolor        32-bit colour buffers instead of 16-bit\n"
         "  --scale K          render at K times the resolution (1 to 4)\n"
         "  --help             show this text\n"
         "keys: Escape quits, Alt+Enter toggles full screen, F12 saves a screenshot\n";
}

ParseResult parseHostOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  HostOptions& options = result.options;
  // Asking for help is answered whatever else the line holds.
  for (const std::string& word : arguments) {
    if (word == "--help") {
      result.status = ParseStatus::Help;
      return result;
    }
  }
  bool everyGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Words that are not ours belong to the demo's own argument text.
    if (word.rfind("--", 0) != 0) continue;

    // A value is never the next option: in "--capture --headless" the directory was left
    // out, and taking "--headless" for it would quietly write frames to a directory so named.
    const auto value = [&](std::string& out) {
      if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) return false;
      out = arguments[++i];
      return true;
    };
    std::string text;
    long long number = 0;
    if (word == "--headless") {
      options.headless = true;
    } else if (word == "--unthrottled") {
      options.unthrottled = true;
    } else if (word == "--fullscreen") {
      options.fullscreen = true;
    } else if (word == "--smooth") {
      options.smooth = true;
      options.filter = "linear";
    } else if (word == "--integer-scale") {
      options.integerScale = true;
    } else if (word == "--quiet") {
      options.quiet = true;
    } else if (word == "--filter") {
      if (!value(text) || (text != "sharp" && text != "nearest" && text != "linear"))
        return failure("--filter needs sharp, nearest or linear");
      options.filter = text;
      options.smooth = text == "linear";
    } else if (word == "--vsync") {
      if (!value(text) || (text != "on" && text != "off"))
        return failure("--vsync needs on or off");
      options.vsync = text == "on";
    } else if (word == "--renderer") {
      if (!value(text) || (text != "software" && text != "gl"))
        return failure("--renderer needs software or gl");
      options.renderer = text;
    } else if (word == "--threads") {
      if (!value(text) || !parseInteger(text, 1, 256, number))
        return failure("--threads needs a whole number from 1 to 256");
      options.threads = static_cast<int>(number);
    } else if (word == "--display") {
      if (!value(text) || !parseInteger(text, 0, 63, number))
        return failure("--display needs a display number, 0 or more");
      options.displayIndex = static_cast<int>(number);
    } else if (word == "--window" || word == "--video-size") {
      int w = 0, h = 0;
      if (!value(text) || !parseSize(text, w, h))
        return failure(word + " needs a size WxH, for example 1280x960");
      (word == "--window" ? options.windowWidth : options.videoWidth) = w;
      (word == "--window" ? options.windowHeight : options.videoHeight) = h;
    } else if (word == "--screenshot-dir") {
      if (!value(options.screenshotDir) || options.screenshotDir.empty())
        return failure("--screenshot-dir needs a directory");
    } else if (word == "--config") {
      if (!value(options.configFile) || options.configFile.empty())
        return failure("--config needs a file name");
    } else if (word == "--truecolor") {
      options.trueColor = true;
    } else if (word == "--capture") {
      if (!value(options.captureDir) || options.captureDir.empty())
        return failure("--capture needs a directory");
    } else if (word == "--video") {
      if (!value(options.videoFile) || options.videoFile.empty())
        return failure("--video needs a file name (or - for standard output)");
    } else if (word == "--every") {
      if (!value(text) || !parseInteger(text, 1, 1000000000, number))
        return failure("--every needs a whole number of frames, at least 1");
      options.every = static_cast<int>(number);
      everyGiven = true;
    } else if (word == "--every-seconds") {
      if (!value(text) || !parseSeconds(text, 0.0, options.everySeconds) ||
          options.everySeconds <= 0.0)
        return failure("--every-seconds needs a number of seconds above 0");
    } else if (word == "--frames") {
      if (!value(text) || !parseInteger(text, 1, 1000000000, number))
        return failure("--frames needs a whole number, at least 1");
      options.frames = static_cast<long>(number);
    } else if (word == "--seconds") {
      if (!value(text) || !parseSeconds(text, 0.0, options.seconds) || options.seconds <= 0.0)
        return failure("--seconds needs a number of seconds above 0");
    } else if (word == "--seed") {
      // Calendar seconds; -1 is taken by "use the real clock".
      if (!value(text) || !parseInteger(text, 0, 4000000000000LL, number))
        return failure("--seed needs a whole number, 0 or more");
      options.hasSeed = true;
      options.seed = number;
    } else if (word == "--start") {
      if (!value(text) || !parseSeconds(text, 0.0, options.start))
        return failure("--start needs a number of seconds, 0 or more");
    } else if (word == "--scale") {
      if (value(text) && text == "auto") {
        options.scaleAuto = true;
      } else {
        if (text.empty() || !parseInteger(text, 1, 16, number))
          return failure("--scale needs a whole number from 1 to 8 (16 with --renderer gl) or auto");
        options.scale = static_cast<int>(number);
        options.scaleAuto = false;
      }
    } else {
      return failure("unknown option " + word);
    }
  }
  if (options.scale > 8 && options.renderer != "gl")
    return failure("--scale above 8 needs --renderer gl");
  if ((everyGiven || options.everySeconds > 0.0) && options.captureDir.empty())
    return failure("--every and --every-seconds need --capture DIR");
  if (everyGiven && options.everySeconds > 0.0)
    return failure("--every and --every-seconds exclude each other");
  // The demo clock starts at --start, so such a run would end before its first frame.
  if (options.seconds > 0.0 && options.seconds <= options.start)
    return failure("--seconds counts on the demo clock, which starts at --start: it must be "
                   "later than --start");
  return result;
}
