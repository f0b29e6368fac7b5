// Command-line options of the host, and the settings file that gives them defaults.
#include "platform/host/core/options.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/host/core/files.h"
#include "platform/host/core/paths.h"

#ifndef QUORVANE_VERSION
// A build may define its own version. It has to be a string literal, because hostVersion pastes it
// onto "quorvane " at compile time.
#define QUORVANE_VERSION "1.0"
#endif

namespace {

// Every option the host knows, in the order of the help text. Flags take no value.
struct OptionName {
  // Spelled without the two dashes. The command line adds them, while a settings file uses the
  // name as it stands, so one table serves both.
  const char* name;
  // Decides two things: whether the parser registers a flag or an option with one value, and
  // whether applyOption reads the value with parseSwitch before it looks at the name.
  bool flag;
};
// An option added here also needs a branch in applyOption, which otherwise answers "unknown
// option", and a phrase in needs if "a value" says too little. The order matters a little:
// nearestName keeps the earlier entry when two fit equally well.
constexpr OptionName optionNames[] = {
    {"fullscreen", true},     {"window", false},       {"display", false},
    {"filter", false},        {"smooth", true},        {"integer-scale", true},
    {"pause-on-focus-loss", true},
    {"look", false},          {"gamma", false},        {"brightness", false},
    {"vsync", false},         {"screenshot-dir", false}, {"screenshot-look", true},
    {"scale", false},
    {"truecolor", true},      {"renderer", false},     {"threads", false},
    {"unthrottled", true},    {"start", false},        {"seek", false},
    {"seed", false},
    {"frames", false},        {"seconds", false},      {"headless", true},
    {"capture", false},       {"every", false},        {"every-seconds", false},
    {"video", false},         {"video-size", false},   {"record-look", true},
    {"quiet", true},          {"config", false},       {"print-config", true},
    {"write-config", true},
    // Displays, other programs' windows and the screen left running.
    {"list-displays", true},  {"window-id", false},    {"root", true},
    {"loop", false},
};

// Commands, not settings: answered before anything else is read.
bool isCommand(const std::string& name) {
  // readSettingsText asks this so that a command written in the file is ignored with a warning. On
  // the command line commandAsked has answered both before the options are parsed.
  return name == "print-config" || name == "write-config";
}

// What a settings file may hold and how large its lines may be: enough for any
// setting, and a device or a stray binary is refused before it fills memory.
constexpr size_t kSettingsFileLimit = 1 << 20;
// In bytes, checked before the line is copied out of the text, so a binary file with no line
// breaks is refused at its first long stretch.
constexpr size_t kSettingsLineLimit = 4096;

// The match is exact, with case and without dashes. The result points into the constant table and
// is null for an unknown name, which callers use as the test for "known".
const OptionName* findOption(const std::string& name) {
  for (const OptionName& option : optionNames)
    if (name == option.name) return &option;
  return nullptr;
}

// Accepts a whole decimal number within low and high, both included. On failure out keeps its old
// value, so a caller's default survives a bad text.
bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow only through errno and leaves it alone on success, so an old error
  // has to be cleared first.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // A stop before the end of the text means something follows the number: "12x" ends at the x and
  // is refused, and "abc" ends where it began. The errno test catches numbers too large for a long
  // long.
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

// Here low itself is accepted. Options that must be above 0 pass 0.0 and then refuse a stored 0
// themselves.
bool parseSeconds(const std::string& text, double low, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // strtod also reads "inf" and "nan", which is why the test below asks for a finite value. NaN
  // would pass both range comparisons, since each of them is false for it.
  const double value = std::strtod(text.c_str(), &end);
  // Ten days of demo time is far beyond any sensible run and keeps the float clock meaningful.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > 864000.0)
    return false;
  out = value;
  return true;
}

// Works like parseSeconds, but the caller sets the upper bound too. Gamma and brightness use it
// with their own ranges.
bool parseNumber(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > high)
    return false;
  out = value;
  return true;
}

// "WxH" with both parts from 1 to 16384.
bool parseSize(const std::string& text, int& width, int& height) {
  // Splits at the first small x, so "1280x960" gives "1280" and "960". In "12x34x5" the second
  // part is "34x5", which parseInteger refuses; "1280X960" has no small x and fails at once.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long long w = 0, h = 0;
  if (!parseInteger(text.substr(0, x), 1, 16384, w) || !parseInteger(text.substr(x + 1), 1, 16384, h))
    return false;
  // Both sides are written only after both have parsed, so a half-good size changes nothing. The
  // limit of 16384 keeps the casts to int exact.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// What is missing when an option comes without its value, or with a wrong one.
std::string needs(const std::string& name) {
  // The ranges in these phrases are text only. The real limits stand in applyOption, and a change
  // there has to be repeated here by hand.
  static const std::map<std::string, const char*> table = {
      {"filter", "sharp, nearest or linear"},
      {"look", "exact, board or crt"},
      {"gamma", "a number from 0.5 to 2.5"},
      {"brightness", "a number from 0.5 to 2"},
      {"vsync", "on or off"},
      {"renderer", "auto, software or gl"},
      {"threads", "a whole number from 1 to 256"},
      {"display", "a display number (0 or more) or a name from --list-displays"},
      {"window-id", "an X window id, for example 0x2a00007"},
      {"loop", "a number of seconds above 0, at most 864000 (ten days)"},
      {"window", "a size WxH, for example 1280x960"},
      {"video-size", "a size WxH, for example 1280x960"},
      {"screenshot-dir", "a directory"},
      {"config", "a file name"},
      {"capture", "a directory"},
      {"video", "a file name (or - for standard output)"},
      {"every", "a whole number of frames, at least 1"},
      {"every-seconds", "a number of seconds above 0, at most 864000 (ten days)"},
      {"frames", "a whole number, at least 1"},
      {"seconds", "a number of seconds above 0, at most 864000 (ten days)"},
      {"seed", "a whole number, 0 or more"},
      {"start", "a number of seconds from 0 to 864000 (ten days)"},
      {"seek", "exact or clock"},
      {"scale", "a whole number from 1 to 8 (16 with --renderer gl), auto or auto-fit"},
  };
  // A name without a phrase still gets a whole sentence, "--name needs a value".
  const auto found = table.find(name);
  return "--" + name + " needs " + (found != table.end() ? found->second : "a value");
}

// A message about an option in the settings file's words: "scale = 2" where the
// command line says "--scale 2". `text` begins with the option, "--name ...".
std::string settingForm(const std::string& text, const std::string& key) {
  // With key "scale", "--scale above 8 needs --renderer gl" becomes "scale: above 8 needs
  // --renderer gl" in the first step and "scale: above 8 needs renderer = gl" after the
  // replacements.
  std::string out = text;
  const size_t space = out.find(' ');
  // Cutting at the first space also drops a colon glued to the name, so "--capture: reason" does
  // not end up with two colons.
  if (out.rfind("--", 0) == 0) out = key + ":" + (space == std::string::npos ? "" : out.substr(space));
  static const std::pair<const char*, const char*> values[] = {
      {"--renderer gl", "renderer = gl"}, {"--capture DIR", "capture = DIR"}};
  // This has to run before the dashes are removed below. Once "--renderer gl" had become "renderer
  // gl", the pair would no longer be found and the text would lack its equals sign.
  for (const auto& [from, to] : values)
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
      out.replace(at, std::strlen(from), to);
  // Other options named in the text lose their dashes; other dashes stay.
  for (size_t at = out.find("--"); at != std::string::npos; at = out.find("--", at + 1)) {
    // Stays 0 when no known name follows the dashes, and then the dashes are kept.
    size_t longest = 0;
    // A name counts only when a space, a punctuation mark from the list or the end of the text
    // follows it. In "--every-seconds" the shorter "every" is followed by a dash and is therefore
    // not taken for the option.
    for (const OptionName& option : optionNames) {
      const size_t n = std::strlen(option.name);
      const size_t end = at + 2 + n;
      if (n > longest && out.compare(at + 2, n, option.name) == 0 &&
          (end == out.size() || std::strchr(" ,;:)", out[end])))
        longest = n;
    }
    if (longest) out.erase(at, 2);
  }
  return out;
}

// Tracks what the checks across options need to know: what was given, and
// where each option's last value came from ("FILE:LINE" and the name as the
// file spells it; empty for the command line).
struct Given {
  // Set when --every is given at all, so that checkTogether can tell an explicit --every 1 from
  // none.
  bool every = false;
  // Maps an option's name to the place and the key as written. parseWithSettings removes the entry
  // when a command-line word sets the same option later, and placed reads a missing entry as
  // "command line".
  std::map<std::string, std::pair<std::string, std::string>> source;
};

// A flag's value, as a settings file or --flag=value gives it, in any case.
bool parseSwitch(const std::string& value, bool& on) {
  // Lowers the value first, so "Yes" and "OFF" match. The cast to unsigned char is needed because
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
  std::string lower;
  for (const char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The assignment inside the return gives true, which here means "understood", not "on". The loop
  // for "no" below negates its assignment to report the same.
  for (const char* yes : {"true", "yes", "on", "1"})
    if (lower == yes) return on = true;
  for (const char* no : {"false", "no", "off", "0"})
    if (lower == no) return !(on = false);
  // A word in neither list leaves on as it was and lets the caller word the error.
  return false;
}

// A path option's value with ~ expanded, or an error.
std::string pathValue(const std::string& name, const std::string& value, std::string& out) {
  // An empty path is refused before the expansion, so the user reads what the option needs instead
  // of a message about the home folder.
  if (value.empty()) return needs(name);
  std::string error;
  // out is assigned even when the expansion reports an error. The caller has to go by the returned
  // text, where "" means that the path can be used.
  out = hostExpandHome(value, error);
  return error.empty() ? "" : "--" + name + ": " + error;
}

// Applies one option with its value (a flag alone has "true"); returns an error or "".
std::string applyOption(const std::string& name, const std::string& value, HostOptions& options,
                        Given& given) {
  // Looked up only for its flag mark. An unknown name is let through to the last branch below,
  // which reports it.
  const OptionName* known = findOption(name);
  // Holds the parsed switch for the flag branches. Options that take a value leave it false and
  // read value themselves.
  bool on = false;
  if (known && known->flag && !parseSwitch(value, on))
    return "--" + name + " is on or off: true or false (yes or no, on or off, 1 or 0), if it is "
           "given a value";
  // A landing place for whole numbers, so that an option's own field is written only after the
  // range check has passed.
  long long number = 0;
  if (name == "headless") {
    options.headless = on;
  } else if (name == "unthrottled") {
    options.unthrottled = on;
  } else if (name == "fullscreen") {
    options.fullscreen = on;
  } else if (name == "smooth") {
    // smooth and filter are two names for one choice, and each branch writes both fields. They
    // therefore agree, whichever of the two options came last.
    options.smooth = on;
    options.filter = on ? "linear" : "sharp";
  } else if (name == "pause-on-focus-loss") {
    options.pauseOnFocusLoss = on;
  } else if (name == "integer-scale") {
    options.integerScale = on;
  } else if (name == "quiet") {
    options.quiet = on;
  } else if (name == "truecolor") {
    options.trueColor = on;
  } else if (name == "filter") {
    if (value != "sharp" && value != "nearest" && value != "linear") return needs(name);
    options.filter = value;
    options.smooth = value == "linear";
  } else if (name == "look") {
    if (value != "exact" && value != "board" && value != "crt") return needs(name);
    options.look = value;
  } else if (name == "gamma") {
    if (!parseNumber(value, 0.5, 2.5, options.gamma)) return needs(name);
  } else if (name == "brightness") {
    if (!parseNumber(value, 0.5, 2.0, options.brightness)) return needs(name);
  } else if (name == "record-look") {
    options.recordLook = on;
  } else if (name == "screenshot-look") {
    options.screenshotLook = on;
  } else if (name == "vsync") {
    // vsync takes a value and is not a flag in the table, so the check at the top has not read it.
    // It uses the same words, but a wrong one is answered with the phrase from needs.
    if (!parseSwitch(value, options.vsync)) return needs(name);
  } else if (name == "renderer") {
    if (value != "auto" && value != "software" && value != "gl") return needs(name);
    options.renderer = value;
  } else if (name == "threads") {
    if (!parseInteger(value, 1, 256, number)) return needs(name);
    options.threads = static_cast<int>(number);
  } else if (name == "display") {
    // A number, else a name (a name of digits alone is taken as the number).
    if (value.empty()) return needs(name);
    // "0" to "63" are taken as numbers. "64" is out of range and, being digits only, is refused by
    // the next test, while "DP-1" contains letters and becomes a name.
    if (parseInteger(value, 0, 63, number)) {
      // The number and the name exclude each other: setting one clears the other, so a display
      // given on the command line fully replaces the one from the settings file.
      options.displayIndex = static_cast<int>(number);
      options.displayName.clear();
    } else if (!value.empty() && value.find_first_not_of("0123456789-+") == std::string::npos) {
      return needs(name);
    } else {
      options.displayName = value;
      options.displayIndex = -1;
    }
  } else if (name == "list-displays") {
    // Answered by main before a run; a settings file's value does nothing.
  } else if (name == "window-id") {
    // Base 0 lets strtoull read "0x2a00007" as hexadecimal and plain digits as decimal; a leading
    // 0 means octal. A minus sign has to be refused by hand, as strtoull would accept it and wrap
    // the value round.
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(value.c_str(), &end, 0);
    // X ids have 29 bits.
    if (value.empty() || value[0] == '-' || errno != 0 || *end != '\0' || id == 0 ||
        id > 0x1FFFFFFFULL)
      return needs(name);
    options.windowId = static_cast<unsigned long>(id);
  } else if (name == "root") {
    options.rootWindow = on;
  } else if (name == "loop") {
    // parseSeconds lets 0 through, so the second test makes the limit "above 0". The field may
    // already hold the 0 by then, which does no harm, because the caller drops the options on an
    // error.
    if (!parseSeconds(value, 0.0, options.loopSeconds) || options.loopSeconds <= 0.0)
      return needs(name);
  } else if (name == "window" || name == "video-size") {
    // The two sizes share their parsing and part ways in the limits: a window has a smallest size,
    // a video a largest size and even sides.
    int w = 0, h = 0;
    if (!parseSize(value, w, h)) return needs(name);
    if (name == "window" && (w < 160 || h < 120))
      return "--window is at least 160x120 (" + hostQuote(value) + " is smaller)";
    // This stands before the test for even sides, which keeps the suggested size within the limit.
    // The largest odd width left is 7679, and the suggestion rounds it to 7680.
    if (name == "video-size" && (w > 7680 || h > 4320))
      return "--video-size is at most 7680x4320 (" + hostQuote(value) + " is larger)";
    // 4:2:0 video halves both sides for its colour: an odd side cannot be stored.
    if (name == "video-size" && (w % 2 || h % 2))
      return "--video-size needs even sides (" + hostQuote(value) + "; for example " +
             std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2) + ")";
    (name == "window" ? options.windowWidth : options.videoWidth) = w;
    (name == "window" ? options.windowHeight : options.videoHeight) = h;
  } else if (name == "screenshot-dir") {
    // The path options return pathValue's answer directly, since "" from it already means success.
    return pathValue(name, value, options.screenshotDir);
  } else if (name == "config") {
    // The file itself was found earlier by configArgument, because it has to be read before the
    // options are parsed. Storing the path here lets hostSettingsPath name it later.
    return pathValue(name, value, options.configFile);
  } else if (name == "capture") {
    return pathValue(name, value, options.captureDir);
  } else if (name == "video") {
    // "-" means standard output, so it skips both the home expansion and the test of the file
    // name's ending.
    if (value == "-") {
      options.videoFile = value;
      return "";
    }
    if (const std::string error = pathValue(name, value, options.videoFile); !error.empty())
      return error;
    // Tested on the expanded name, while the message quotes the value as the user typed it.
    if (!hostVideoNameKnown(options.videoFile))
      return "--video " + hostQuote(value) + ": not a kind of video this program writes; end the "
             "name in .mp4 or .mkv (H.264), .webm (VP9) or .y4m (YUV4MPEG2), or give - for a "
             "YUV4MPEG2 stream on standard output";
  } else if (name == "every") {
    if (!parseInteger(value, 1, 1000000000, number)) return needs(name);
    options.every = static_cast<int>(number);
    // Noted apart from the number because --every is only allowed together with --capture, even
    // when it asks for each frame.
    given.every = true;
  } else if (name == "every-seconds") {
    if (!parseSeconds(value, 0.0, options.everySeconds) || options.everySeconds <= 0.0)
      return needs(name);
  } else if (name == "frames") {
    if (!parseInteger(value, 1, 1000000000, number)) return needs(name);
    options.frames = static_cast<long>(number);
  } else if (name == "seconds") {
    if (!parseSeconds(value, 0.0, options.seconds) || options.seconds <= 0.0) return needs(name);
  } else if (name == "seed") {
    // Calendar seconds; -1 is taken by "use the real clock".
    if (!parseInteger(value, 0, 4000000000000LL, number)) return needs(name);
    // A seed of 0 is valid, so the number alone cannot say whether one was given.
    options.hasSeed = true;
    options.seed = number;
  } else if (name == "start") {
    if (!parseSeconds(value, 0.0, options.start)) return needs(name);
  } else if (name == "seek") {
    if (value != "exact" && value != "clock") return needs(name);
    // Stored as a yes or no, so a later "exact" undoes an earlier "clock".
    options.seekClock = value == "clock";
  } else if (name == "scale") {
    // Both words turn the automatic choice on. "auto" also sets scaleBudget, for the largest scale
    // that is drawn in time, and "auto-fit" leaves it off and asks only for one that fits.
    if (value == "auto" || value == "auto-fit") {
      options.scaleAuto = true;
      options.scaleBudget = value == "auto";
    } else {
      // 16 is the outer limit. Whether more than 8 is allowed depends on the renderer, which may
      // come later on the line, so checkTogether decides that.
      if (!parseInteger(value, 1, 16, number)) return needs(name);
      options.scale = static_cast<int>(number);
      // A plain number takes back an "auto" given earlier, for instance by the settings file.
      options.scaleAuto = false;
      options.scaleBudget = false;
    }
  } else {
    // Also the end for a name that stands in optionNames but has no branch above.
    return "unknown option --" + hostQuote(name);
  }
  return "";
}

// An option's message where its value came from: "--name ..." for the command
// line, "FILE:LINE: name: ..." for the settings file.
std::string placed(const std::string& message, const std::string& name, const Given& given) {
  // Whoever set the option last owns the message. Without an entry in source that was the command
  // line, or nobody, and the text keeps its "--name" form.
  const auto found = given.source.find(name);
  if (found == given.source.end() || found->second.first.empty()) return message;
  return found->second.first + ": " + settingForm(message, found->second.second);
}

// Rules that tie options together, checked once everything is in.
std::string checkTogether(const HostOptions& options, const Given& given) {
  // Only an explicit "gl" allows more than 8. "auto" is refused as well, because which renderer it
  // will choose is not known at this point.
  if (options.scale > 8 && options.renderer != "gl")
    return placed("--scale above 8 needs --renderer gl", "scale", given);
  // Picks the option to blame for a missing --capture. When both were given it names --every, and
  // this message comes before the one about giving both.
  const char* counting = given.every ? "every" : "every-seconds";
  if ((given.every || options.everySeconds > 0.0) && options.captureDir.empty())
    return placed(std::string("--") + counting + " needs --capture DIR", counting, given);
  if (given.every && options.everySeconds > 0.0)
    return placed("--every-seconds excludes --every: give one of them", "every-seconds", given);
  // Reported at the place of "root": if that came from the settings file and the window id from
  // the command line, the message points to the file's line.
  if (options.windowId && options.rootWindow)
    return placed("--window-id and --root exclude each other", "root", given);
  // A new start would write its files anew over what the run recorded.
  if (options.loopSeconds > 0.0 && (!options.captureDir.empty() || !options.videoFile.empty()))
    return placed("--loop starts the demo again: not with --capture or --video", "loop", given);
  if ((options.windowId || options.rootWindow) && options.headless)
    return placed("--window-id and --root draw into a window: not with --headless", "headless",
                  given);
  // The demo clock starts at --start, so such a run would end before its first frame.
  if (options.seconds > 0.0 && options.seconds <= options.start)
    return placed("--seconds counts on the demo clock, which starts at --start: it must be later "
                  "than --start", "seconds", given);
  // The rules are tried in order and the first broken one is returned, so a user sees one message
  // at a time.
  return "";
}

// Levenshtein distance, for "did you mean" on a mistyped name.
size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough. Before round i, row[j] holds the cost of turning the
  // first i-1 letters of a into the first j letters of b.
  std::vector<size_t> row(b.size() + 1);
  // With nothing of a used, reaching j letters of b takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the value from the row above and one column to the left, which the assignment in the
    // next line overwrites.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] changes, since it becomes the diagonal of the next column.
      const size_t above = row[j];
      // The cheapest of a deletion, an insertion and a replacement, where the replacement is free
      // for equal letters. "sed" and "seed" are 1 apart; "scael" and "scale" are 2 apart, because
      // swapped letters count as two replacements.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The closest known name, when one is close enough to be a typing slip or the
// name's beginning (--win for --window); the shortest such name wins.
std::string nearestName(const std::string& name) {
  // Beginnings are tried before distances. "scr" fits screenshot-dir and screenshot-look, and the
  // shorter screenshot-dir wins; for "se" both seek and seed have four letters and seek, first in
  // the table, is kept.
  std::string best;
  // A single letter begins too many names to be a useful hint.
  if (name.size() >= 2)
    for (const OptionName& option : optionNames)
      if (std::string(option.name).rfind(name, 0) == 0 &&
          (best.empty() || std::strlen(option.name) < best.size()))
        best = option.name;
  if (!best.empty()) return best;
  // Starts one above the largest distance accepted, so a name at most 2 edits away is offered and
  // anything further gives "".
  size_t bestDistance = 3;
  for (const OptionName& option : optionNames) {
    const size_t distance = editDistance(name, option.name);
    // Strictly less, so that of two equally close names the earlier one in the table stays.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option.name;
    }
  }
  return best;
}

// The settings file passes "" for dashes, because its names are written without them. With no near
// name the result is empty and can be appended to a message as it is.
std::string suggestion(const std::string& name, const char* dashes = "--") {
  const std::string near = nearestName(name);
  return near.empty() ? "" : " (did you mean " + std::string(dashes) + near + "?)";
}

// The word a user meant by a single-dash word such as -fullscreen or -scale=2.
std::string warningForStray(const std::string& word) {
  // A lone "-" and words without a leading dash go to the last return, which offers no suggestion.
  if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
    // For "-scale=2" the equals sign is at 6, so five letters from position 1 give "scale".
    // Without one, find returns npos, and the huge count simply reaches the end of the word.
    const std::string name = word.substr(1, word.find('=') - 1);
    if (findOption(name))
      return "ignoring " + hostQuote(word) + ": options start with two dashes, as in --" +
             hostQuote(word.substr(1));
    return "ignoring " + hostQuote(word) + ": not an option" + suggestion(name);
  }
  return "ignoring \"" + hostQuote(word) + "\": not an option";
}

// $XDG_CONFIG_HOME/quorvane/quorvane.conf, or ~/.config/...; empty without a home.
std::string defaultConfigPath() {
  // Only an absolute value counts. With an unset or relative one the search goes on with HOME.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the base-directory rules say.
  if (configHome && configHome[0] == '/') return std::string(configHome) + "/quorvane/quorvane.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/quorvane/quorvane.conf";
  // Callers must expect this. parseHostOptions then reads no file, and --write-config ends with an
  // error.
  return "";
}

std::string trimmed(const std::string& text) {
  // The carriage return is among the characters stripped, so files with Windows line endings read
  // the same.
  const size_t first = text.find_first_not_of(" \t\r");
  // A text of blanks alone has to leave here, as the length below is computed from the position of
  // the first other character.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One "name = value" line's value: quoted ("..." or '...') or bare, where a " #"
// begins a comment. False when a quote is not closed or text follows it.
bool settingValue(const std::string& text, std::string& value) {
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    // The value ends at the next quote of the same kind, so "it's" in double quotes keeps its
    // apostrophe. There are no escapes: a quote of the enclosing kind cannot be part of the value.
    const size_t close = text.find(text[0], 1);
    if (close == std::string::npos) return false;
    const std::string rest = trimmed(text.substr(close + 1));
    // After the closing quote only blanks or a comment may follow.
    if (!rest.empty() && rest[0] != '#') return false;
    // Quoted values are not trimmed and may hold " #". A pair of quotes with nothing inside gives
    // an empty value, which readSettingsText then refuses.
    value = text.substr(1, close - 1);
    return true;
  }
  // A "#" begins a comment at the start of the text or after a blank. "shots #5" gives "shots",
  // while "take#5.mp4" stays whole.
  size_t comment = text.find('#');
  while (comment != std::string::npos && comment > 0 && text[comment - 1] != ' ' &&
         text[comment - 1] != '\t')
    comment = text.find('#', comment + 1);
  // When no comment was found, comment is npos and substr takes the whole text.
  value = trimmed(text.substr(0, comment));
  return true;
}

// The settings file's text as "--name=value" words, each with "FILE:LINE" in
// sources and the name as written in keys; unknown names become warnings. False
// with an error when a line makes no sense; every message names the line.
bool readSettingsText(const std::string& name, const std::string& text,
                      std::vector<std::string>& words, std::vector<std::string>& sources,
                      std::vector<std::string>& keys, ParseResult& result) {
  // An editor's byte-order mark is not part of the first setting.
  size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // Raised for each line, also for blank lines and comments, so messages carry the line number an
  // editor shows.
  int number = 0;
  while (at < text.size()) {
    const size_t newline = text.find('\n', at);
    // The last line may lack its line break; it then ends with the text.
    const size_t end = newline == std::string::npos ? text.size() : newline;
    const std::string where = name + ":" + std::to_string(++number);
    // Measured before the line is copied and before it is quoted in a message.
    if (end - at > kSettingsLineLimit) {
      result.error = where + ": a line longer than " + std::to_string(kSettingsLineLimit) +
                     " bytes; this is not a settings file";
      return false;
    }
    const std::string raw = text.substr(at, end - at);
    // Moved on here, before the checks, so that each "continue" below goes to the next line and
    // cannot loop on the same one.
    at = end + 1;
    // A NUL would end the value early for the C functions that read numbers, so it has to be
    // caught while the length is still known.
    if (raw.find('\0') != std::string::npos) {
      result.error = where + ": a NUL byte in the line \"" + hostQuote(raw) +
                     "\"; this is not a settings file";
      return false;
    }
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Skipping a section heading would make the settings under it apply as if it were not there,
    // so it is an error, not a warning.
    if (line[0] == '[') {
      result.error = where + ": " + hostQuote(line) +
                     ": the settings file has no sections; give each setting on a line of "
                     "its own, as name = value";
      return false;
    }
    // Splits at the first equals sign, so a value may contain more of them.
    const size_t equals = line.find('=');
    std::string value;
    if (equals == std::string::npos || !settingValue(trimmed(line.substr(equals + 1)), value)) {
      result.error = where + ": \"" + hostQuote(line) + "\" is not a setting (name = value, for "
                     "example scale = 2)";
      return false;
    }
    const std::string key = trimmed(line.substr(0, equals));
    const OptionName* option = findOption(key);
    // These lines are ignored with a warning and do not stop the start. "config" is refused
    // because the file to read has already been chosen.
    if (!option || key == "config" || isCommand(key)) {
      const char* why = !option ? nullptr
                        : key == "config" ? " (a settings file cannot name another)"
                                          : " (a command, not a setting)";
      // The name is suggested without dashes, as the file would spell it. The two known names that
      // are refused get their reason instead of a suggestion.
      result.warnings.push_back(where + ": ignoring unknown setting \"" + hostQuote(key) + "\"" +
                                (why ? std::string(why) : suggestion(key, "")));
      continue;
    }
    // Caught here, where the line is known, and before "--name=" with nothing behind it reaches
    // the parser. settingForm then turns the message into the file's own spelling.
    if (value.empty()) {
      result.error = where + ": " + settingForm(option->flag ? "--" + key + " needs true or false "
                                                "(yes or no, on or off, 1 or 0)" : needs(key), key);
      return false;
    }
    // The name and the value go into one word, so each setting makes exactly one word. words,
    // sources and keys therefore keep the same indices, which parseWithSettings relies on to find
    // the line of a setting.
    words.push_back("--" + key + "=" + value);
    sources.push_back(where);
    keys.push_back(key);
  }
  return true;
}

// The settings file's text in `text`; false with an error when it cannot be a
// settings file. A missing default file is none; an unreadable one is warned about.
bool readSettingsFile(const std::string& path, bool required, std::string& text,
                      ParseResult& result) {
  std::string why;
  // A file the user named with --config is required; the default one is not. The four outcomes
  // other than success differ in how much they depend on that.
  switch (hostReadSmallFile(path, kSettingsFileLimit, text, why)) {
    case FileRead::Ok:
      return true;
    case FileRead::Missing:
      // Most users have no settings file, so a missing default one is no cause for a message. The
      // text is empty then and yields no settings.
      if (!required) return true;
      result.error = "cannot read the settings file " + hostQuote(path, 4096) + ": " +
                     std::strerror(ENOENT);
      return false;
    case FileRead::Unreadable:
      // With --config the user asked for this very file, so going on without it would quietly
      // ignore the request. For the default file a warning is enough.
      if (required) {
        result.error = "the settings file: " + why;
        return false;
      }
      result.warnings.push_back("the settings file is not read: " + why);
      return true;
    case FileRead::WrongKind:
    // A directory, a device or an oversized file in that place is an error even for the default
    // path.
    case FileRead::TooLarge:
      break;
  }
  // why begins with the quoted path, which gives for example "the settings file NAME is a
  // directory, not a file".
  result.error = "the settings file " + why;
  return false;
}

// Builds a fresh result, so options that were already applied do not travel with the error.
// Warnings gathered before it are left behind too.
ParseResult failure(std::string message) {
  ParseResult result;
  result.status = ParseStatus::Error;
  result.error = std::move(message);
  return result;
}

}  // namespace

std::string joinArguments(int argc, char** argv) {
  std::string text;
  // Starts at 1 to leave out the program's name. The words are joined by single spaces without
  // quoting, so a word that contains a space cannot be told from two.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

// Only the second character decides, and it must be a small p. The length is tested first, so an
// empty or one-letter text is simply no request.
bool isPreviewRequest(const std::string& text) { return text.size() >= 2 && text[1] == 'p'; }

// The two literals are joined at compile time, so the pointer stays valid for the whole run and
// needs no freeing.
const char* hostVersion() { return "quorvane " QUORVANE_VERSION; }

// Taken from the table, so it includes the commands listed there. --help, --version and --verbose
// are recognised by commandAsked alone and are not in the list.
std::vector<std::string> hostOptionNames() {
  std::vector<std::string> names;
  for (const OptionName& option : optionNames) names.push_back(std::string("--") + option.name);
  return names;
}

// Written by hand and not built from optionNames. A new option or a changed range or default has
// to be entered here, in needs and in hostSettingsTemplate as well.
const char* hostUsage() {
  return "Usage: quorvane [OPTION]...\n"
         "A real-time 3D demo in two parts: two minutes of merging blobs, then a\n"
         "network of glowing nodes. It runs in a window until you press Escape.\n"
         "\n"
         "Watching in a window:\n"
         "  --fullscreen          full screen at the demo's resolution (the screen\n"
         "                        switches to it while the demo runs)\n"
         "  --window WxH          window size in pixels, for example 1280x960 (at\n"
         "                        least 160x120; shrunk to fit the screen)\n"
         "  --display N|NAME      open on screen N (0 is the first) or the one so\n"
         "                        named (see --list-displays)\n"
         "  --filter MODE         how the picture is enlarged: sharp (crisp pixels\n"
         "                        with even edges, the default), nearest (plain\n"
         "                        copies) or linear (soft)\n"
         "  --smooth              the same as --filter linear\n"
         "  --integer-scale       enlarge by whole multiples only, with black borders\n"
         "  --pause-on-focus-loss pause while another window has the focus\n"
         "  --look NAME           exact (the frame as drawn, the default), board\n"
         "                        (the boards' output filter, which smooths the\n"
         "                        16-bit dither) or crt (board, with a monitor's\n"
         "                        scanlines and mask, at whole multiples)\n"
         "  --gamma G             0.5 to 2.5 (1); above 1 brightens the mid-tones\n"
         "  --brightness B        0.5 to 2 (1), a factor\n"
         "  --vsync on|off        wait for the screen's refresh before showing a\n"
         "                        frame (on)\n"
         "  --screenshot-dir DIR  where F12 saves pictures (default: Quorvane in\n"
         "                        your Pictures folder)\n"
         "  --screenshot-look     F12 saves the picture as the window shows it (the\n"
         "                        look, at the window's size), as Shift+F12 does\n"
         "\n"
         "Picture and speed:\n"
         "  --scale K|auto        draw at K times the demo's resolution, 1 to 8 (16\n"
         "                        with --renderer gl); auto: the largest that fits\n"
         "                        and is drawn in time (auto-fit: that fits)\n"
         "  --truecolor           32-bit colour without dithering, not 16-bit\n"
         "  --renderer NAME       auto (the default: the graphics card through OpenGL\n"
         "                        where it has a driver, else software), software\n"
         "                        or gl\n"
         "  --threads N           drawing threads (default: one for each core)\n"
         "  --unthrottled         do not wait for the 60 Hz refresh: draw as fast as\n"
         "                        possible (to measure speed); with --headless the\n"
         "                        real clock is used\n"
         "\n"
         "Screensaver and a screen left running:\n"
         "  --window-id XID       draw into another program's X window, at its size\n"
         "                        (as XSCREENSAVER_WINDOW says, when it is set)\n"
         "  --root                draw on the desktop's root window\n"
         "  --loop S              start the demo again (from --start) after S\n"
         "                        seconds of it\n"
         "\n"
         "Time and repeatable runs:\n"
         "  --start S             begin S seconds into the demo (the second part\n"
         "                        starts at 120), as a run from the start shows it\n"
         "  --seek exact|clock    how --start gets there: exact (the default) runs\n"
         "                        the demo forward without drawing; clock only sets\n"
         "                        the clock, as a fresh start at that time\n"
         "  --seed N              fix the start of the random numbers, so that runs\n"
         "                        repeat exactly\n"
         "  --frames N            stop after N frames\n"
         "  --seconds S           stop when the demo's clock reaches S seconds; the\n"
         "                        clock starts at --start, so S must be later\n"
         "\n"
         "Recording to files:\n"
         "  --headless            no window: the demo runs on its own 60 Hz clock,\n"
         "                        as fast as the computer draws; frames go to files\n"
         "  --capture DIR         save each shown frame as DIR/frame-NNNNNN.png\n"
         "  --every K             with --capture: only every K-th frame\n"
         "  --every-seconds S     with --capture: one picture per S seconds of demo\n"
         "                        time\n"
         "  --video FILE          save a video: FILE.mp4, .mkv, .webm or .y4m (- is\n"
         "                        standard output)\n"
         "  --video-size WxH      the video's size (default 640x480 times --scale):\n"
         "                        even, at most 7680x4320; the picture keeps 4:3\n"
         "                        between black bars\n"
         "  --record-look         captures and the video with --look, --gamma and\n"
         "                        --brightness, at the video's size (without it they\n"
         "                        hold the frames as drawn)\n"
         "  --quiet               no progress line and no summary\n"
         "\n"
         "Settings and information:\n"
         "  --config FILE         read settings from FILE (default:\n"
         "                        ~/.config/quorvane/quorvane.conf, if it exists)\n"
         "  -h, --help            show this text and exit\n"
         "  -v, --version         show the version and exit; with --verbose (or -v\n"
         "                        -v) also the libraries and GL, for bug reports\n"
         "  --print-config        print a settings file with every setting and its\n"
         "                        default, all commented out, and exit\n"
         "  --write-config        save that file as the default settings file (or\n"
         "                        the --config file), never over an existing one\n"
         "  --list-displays       list the screens (number, name, size, refresh,\n"
         "                        position) and exit\n"
         "\n"
         "A value may follow its option as --scale 2 or as --scale=2. The settings\n"
         "file has one setting a line, named like the options without the dashes,\n"
         "for example \"scale = 2\" or \"fullscreen = true\". The command line wins.\n"
         "A path starting with ~/ is in your home folder, also after --name=.\n"
         "\n"
         "Keys in the window:\n"
         "  Escape                quit\n"
         "  Alt+Enter             full screen on or off\n"
         "  F12                   save a screenshot (the frame as drawn)\n"
         "  Shift+F12             save the picture as the window shows it\n"
         "  Ctrl+F12              start or stop recording a video (in Quorvane in\n"
         "                        your Videos folder)\n"
         "  Space or P            pause or go on\n"
         "  Right arrow or .      one frame forward while paused\n"
         "  [ and ]               half or double speed (from 1/8 to 8 times)\n"
         "  Backspace             normal speed\n"
         "  Page Up, Page Down    start again 10 seconds earlier or later\n"
         "  Home                  start again from the beginning\n"
         "  F1                    show or hide these keys on the screen\n"
         "  Tab, F2               the settings menu (look, filter, scale, renderer...)\n"
         "\n"
         "Examples:\n"
         "  quorvane\n"
         "        watch in a window\n"
         "  quorvane --fullscreen --start 120\n"
         "        full screen, straight to the second part\n"
         "  quorvane --scale auto --filter linear\n"
         "        as sharp as the window allows, softly enlarged\n"
         "  quorvane --headless --seconds 30 --capture shots\n"
         "        the first 30 seconds as PNG files in shots/\n"
         "  quorvane --headless --seconds 150 --video demo.mp4\n"
         "        the whole demo as a video\n"
         "\n"
         "Exit status:\n"
         "  0    normal end (Escape, or the window was closed)\n"
         "  1    a file could not be written\n"
         "  2    a bad command line or settings file\n"
         "  3    the display went away during the run\n"
         "  130  interrupted (Ctrl+C)\n"
         "  143  terminated (SIGTERM)\n"
         "  255  the display could not be opened\n";
}

namespace {

// The commands answered whatever else the line holds (help first); nullopt when
// the line asks for none.
bool commandAsked(const std::vector<std::string>& arguments, ParseResult& result) {
  // Help has a loop of its own before the others, so it wins wherever it stands and even when the
  // rest of the line is wrong.
  for (const std::string& word : arguments)
    if (word == "--help" || word == "-h") {
      result.status = ParseStatus::Help;
      return true;
    }
  // Counts short forms, so that "-v -v" and "-vv" both reach 2 and ask for the long version text.
  int vs = 0;
  bool version = false, verbose = false;
  for (const std::string& word : arguments) {
    if (word == "--version") version = true;
    if (word == "--verbose") verbose = true;
    if (word == "-v") ++vs;
    if (word == "-vv") vs += 2;
  }
  if (version || vs > 0) {
    result.status = ParseStatus::Version;
    // One -v beside --version is also enough for the long text, since the user asked twice in two
    // spellings.
    result.verbose = verbose || vs >= 2 || (version && vs > 0);
    return true;
  }
  // Reached only when no form of the version option was given, so the word stands alone and has
  // nothing to make verbose.
  if (verbose) {
    result = failure("--verbose goes with --version (quorvane --version --verbose)");
    return true;
  }
  // Among these commands the first on the line wins, because the loop returns at the first match.
  for (const std::string& word : arguments) {
    if (word == "--print-config") {
      result.status = ParseStatus::PrintConfig;
      return true;
    }
    if (word == "--write-config" || word == "--print-config=write") {
      result.status = ParseStatus::WriteConfig;
      return true;
    }
    if (word == "--list-displays") {
      result.status = ParseStatus::ListDisplays;
      return true;
    }
    // "--print-config=write" was accepted above as another spelling of --write-config, so what
    // arrives here has some other value and is an error.
    if (word.rfind("--print-config=", 0) == 0 || word.rfind("--write-config=", 0) == 0) {
      result = failure(word.rfind("--print-config=", 0) == 0
                           ? "--print-config takes no value but write (--print-config=write "
                             "saves the file itself)"
                           : "--write-config takes no value");
      return true;
    }
  }
  return false;
}

// The options of the arguments after the settings file's text (named `settingsName`
// in messages; no file when settingsName is null).
ParseResult parseWithSettings(const std::vector<std::string>& arguments,
                              const std::string* settingsName, const std::string& settingsText,
                              ParseResult result) {
  // Parallel lists: the setting at index n has its word, its "FILE:LINE" and its name at n.
  std::vector<std::string> words, sources, keys;
  // The reader fills in result.error but not the status, which has to be set here before
  // returning.
  if (settingsName && !readSettingsText(*settingsName, settingsText, words, sources, keys, result)) {
    result.status = ParseStatus::Error;
    return result;
  }
  // Marks where the settings end and the command line begins. The settings go first because a
  // later word overrides an earlier one.
  const size_t fromSettings = words.size();
  words.insert(words.end(), arguments.begin(), arguments.end());

  CLI::App app("quorvane");
  // Removes the parser's own help option, as commandAsked has already dealt with help.
  app.set_help_flag();
  // Unknown words are collected instead of stopping the parse, so that they can be answered below
  // with a suggestion.
  app.allow_extras(true);
  // Keeps the value of each occurrence. The same option may well come once from the file and once
  // from the command line, and the loop below needs both.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Gives each option a variable to bind to, which the parser requires; the values are read from
  // the options' results instead. A map is used because its elements do not move while more are
  // added, so the bound references stay valid.
  std::map<std::string, std::string> sink;
  for (const OptionName& option : optionNames) {
    const std::string flag = std::string("--") + option.name;
    if (option.flag)
      app.add_flag(flag);
    else
      app.add_option(flag, sink[option.name])->expected(1);
  }
  // CLI11 wants the words last to first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  // The parser throws for bad words. Catching it here turns that into an ordinary failed result.
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // "--capture=" with nothing after it: say what the value should be.
    const std::string what = error.what();
    // Messages about one option begin with its name and a colon. The part between the dashes and
    // the colon is looked up, and if it is known, the phrase from needs replaces the parser's
    // wording.
    const size_t colon = what.find(':');
    if (what.rfind("--", 0) == 0 && colon != std::string::npos && findOption(what.substr(2, colon - 2)))
      return failure(needs(what.substr(2, colon - 2)));
    return failure(hostQuote(what, 200));
  }

  // Unknown options first: whatever else is wrong, a misspelt name is the likely cause.
  for (const std::string& word : app.remaining()) {
    // For "--scael=2" the name tried is "scael". Words with fewer dashes are only warned about and
    // the run goes on.
    if (word.rfind("--", 0) == 0)
      return failure("unknown option " + hostQuote(word) +
                     suggestion(word.substr(2, word.find('=') - 2)));
    result.warnings.push_back(warningForStray(word));
  }

  // Each occurrence in the order given, so a later word overrides an earlier one.
  std::map<const CLI::Option*, size_t> seen;
  // Filled as the options are applied and read by checkTogether, which needs to know where the
  // last value of each came from.
  Given given;
  // Counts all options in the order of the words. Each setting made one word with one option, so a
  // count below fromSettings is also the index into sources and keys.
  size_t occurrence = 0;
  for (const CLI::Option* option : app.parse_order()) {
    // The registered name begins with "--", which applyOption does not expect.
    const std::string name = option->get_name().substr(2);
    // results() lists an option's values over all its occurrences. With "--scale 2 --scale 4" the
    // first visit takes index 0 and the second index 1, so 4 is applied last and stays.
    const size_t index = seen[option]++;
    const std::vector<std::string>& values = option->results();
    const std::string value = index < values.size() ? values[index] : "true";
    std::string error = applyOption(name, value, result.options, given);
    // A wrong value in the settings file stops the start even if the command line would override
    // it later, because each occurrence is applied and checked in turn.
    if (occurrence < fromSettings) {
      if (!error.empty())
        return failure(sources[occurrence] + ": " + settingForm(error, keys[occurrence]));
      // Recorded after the value was accepted. A second line for the same option replaces the
      // entry, so a message names the line that counts.
      given.source[name] = {sources[occurrence], keys[occurrence]};
    } else {
      if (!error.empty()) return failure(error);
      // The command line has taken over this option, so messages about it must no longer point to
      // the file.
      given.source.erase(name);
    }
    ++occurrence;
  }
  // Run after the last word, since the rules compare final values: a conflict inside the file can
  // be resolved by the command line.
  const std::string error = checkTogether(result.options, given);
  if (!error.empty()) return failure(error);
  const HostOptions& options = result.options;
  // Allowed, because drawing without output can serve to measure speed, but a warning is due.
  // --quiet suppresses it, and the hint about Ctrl+C is added when neither --frames nor --seconds
  // sets an end.
  if (options.headless && !options.quiet && options.captureDir.empty() && options.videoFile.empty())
    result.warnings.push_back(
        std::string("--headless without --capture or --video writes nothing: the frames are "
                    "drawn and dropped") +
        (options.frames == 0 && options.seconds == 0.0 ? ", until Ctrl+C (give --frames or --seconds)"
                                                       : ""));
  return result;
}

// --config's file from the arguments, ~ expanded; false with an error in result.
bool configArgument(const std::vector<std::string>& arguments, std::string& configFile,
                    bool& configGiven, ParseResult& result) {
  // Besides finding --config, this pass checks that each option with a value has one, so it must
  // come before the parser, which could take the next word.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // After a lone "--" every word would be a plain word; nothing of the program takes them.
    if (word == "--") {
      result = failure("-- is not an option (options are --name or --name=value)");
      return false;
    }
    if (word.rfind("--config=", 0) == 0) {
      // Nine is the length of "--config=". The loop goes on, so the last --config on the line is
      // the one that counts.
      configFile = word.substr(9);
      configGiven = true;
    }
    // Leaves the words of the form "--name value". Values are not skipped by the index; they do
    // not begin with two dashes, so they fall out at this test on their own turn.
    if (word.rfind("--", 0) != 0 || word.find('=') != std::string::npos) continue;
    const OptionName* option = findOption(word.substr(2));
    // Flags need no next word, and unknown names are left for parseWithSettings, which can suggest
    // a better one.
    if (!option || option->flag) continue;
    // A value is never the next option: in "--capture --headless" the directory was left
    // out, and taking "--headless" for it would quietly write frames to a directory so named.
    if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
      result = failure(needs(option->name));
      return false;
    }
    if (word == "--config") {
      configFile = arguments[i + 1];
      configGiven = true;
    }
  }
  // Catches both "--config=" and an empty word after --config.
  if (configGiven && configFile.empty()) {
    result = failure(needs("config"));
    return false;
  }
  if (configGiven) {
    std::string error;
    // The shell does not expand "~" inside "--config=~/file", so it is done here, before the file
    // is opened.
    configFile = hostExpandHome(configFile, error);
    if (!error.empty()) {
      result = failure("--config: " + error);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string hostDefaultSettingsPath() { return defaultConfigPath(); }

ParseResult parseHostOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  // Commands come before the settings file, so a broken file cannot keep the user from the help
  // text or from printing a new template.
  if (commandAsked(arguments, result)) {
    if (result.status == ParseStatus::WriteConfig) {
      // Where --write-config puts the template: --config's file, else the default one.
      std::string configFile;
      bool configGiven = false;
      // Takes the error apart from result, which already carries the status for writing the file.
      ParseResult bad;
      if (!configArgument(arguments, configFile, configGiven, bad)) return bad;
      // The chosen path travels in options.configFile, which the caller can hand to
      // hostWriteSettingsTemplate.
      result.options.configFile = configGiven ? configFile : defaultConfigPath();
      if (result.options.configFile.empty())
        return failure("--write-config: neither XDG_CONFIG_HOME nor HOME names a folder to "
                       "write to (give --config FILE)");
    }
    return result;
  }
  std::string configFile;
  bool configGiven = false;
  // On false result already holds the error, so it can be returned as it is.
  if (!configArgument(arguments, configFile, configGiven, result)) return result;

  // The settings file comes first, so that the command line, read after it, wins.
  if (!configGiven) configFile = defaultConfigPath();
  // Stays empty when there is no path to read from.
  std::string text;
  if (!configFile.empty() && !readSettingsFile(configFile, configGiven, text, result)) {
    result.status = ParseStatus::Error;
    return result;
  }
  // The larger limit keeps a long path whole, where the default of 80 characters would cut it in
  // each message.
  const std::string name = hostQuote(configFile, 4096);
  // A null name means "no settings file". The pointer refers to the local string, which outlives
  // the call.
  return parseWithSettings(arguments, configFile.empty() ? nullptr : &name, text, result);
}

ParseResult hostParseOptionsWithSettings(const std::string& settingsName,
                                         const std::string& settingsText,
                                         const std::vector<std::string>& arguments) {
  // Takes the settings from the caller instead of from a file. --config on the line is still
  // checked for its value, but the file it names is not opened.
  ParseResult result;
  if (commandAsked(arguments, result)) return result;
  std::string configFile;
  bool configGiven = false;
  if (!configArgument(arguments, configFile, configGiven, result)) return result;
  return parseWithSettings(arguments, &settingsName, settingsText, result);
}

std::string hostSettingsTemplate() {
  // name, value, whether the value is the default, what it does.
  struct Entry {
    const char* name;
    const char* value;
    // False adds "For example:" in front of the line, because the value shown is not what the
    // program does without it.
    bool isDefault;
    const char* text;
  };
  // The defaults are written out by hand, so a changed default has to be changed here too. The
  // names must be those of optionNames, or the reader would ignore the line once it is
  // uncommented.
  static const Entry entries[] = {
      {"fullscreen", "false", true, "Full screen at the demo's resolution."},
      {"window", "1024x768", false,
       "The window's size in pixels, from 160x120 to the screen's size (default: 1024x768, or\n"
       "640x480 on a desktop under 860 pixels high)."},
      {"display", "0", false,
       "The screen to open on, from 0, or its name as --list-displays shows it (default: the\n"
       "window system's choice)."},
      {"window-id", "0x2a00007", false,
       "Draw into this X window of another program (default: a window of the program's own)."},
      {"root", "false", true, "Draw on the desktop's root window."},
      {"loop", "150", false,
       "Start the demo again after this many seconds of it, for a screen left running\n"
       "(default: off)."},
      {"filter", "sharp", true,
       "How the picture is enlarged, in the window and in a video: sharp, nearest or linear."},
      {"smooth", "false", true, "true is the same as filter = linear."},
      {"integer-scale", "false", true, "Enlarge by whole multiples only, with black borders."},
      {"look", "exact", true,
       "How the picture looks in the window: exact (as drawn), board (the boards' output\n"
       "filter, which smooths the 16-bit dither) or crt (board, with scanlines and a mask)."},
      {"gamma", "1", true, "Gamma, 0.5 to 2.5; above 1 brightens the mid-tones."},
      {"brightness", "1", true, "Brightness, a factor from 0.5 to 2."},
      {"vsync", "on", true, "Wait for the screen's refresh before showing a frame: on or off."},
      {"pause-on-focus-loss", "false", true, "Pause while the window is not the focused one."},
      {"screenshot-dir", "/home/me/Pictures/Quorvane", false,
       "Where F12 saves pictures (default: Quorvane in your Pictures folder)."},
      {"screenshot-look", "false", true,
       "F12 saves the picture as the window shows it (the look, at the window's size)."},
      {"scale", "1", true,
       "Draw at K times the demo's resolution, 1 to 8 (16 with renderer = gl), or auto."},
      {"truecolor", "false", true, "32-bit colour without dithering."},
      {"renderer", "auto", true, "auto (the graphics card where it has a driver, else software), software or gl."},
      {"threads", "4", false, "Drawing threads, 1 to 256 (default: one for each core)."},
      {"unthrottled", "false", true, "Draw as fast as possible, without the 60 Hz pacing."},
      {"start", "0", true,
       "Begin this many seconds into the demo (the second part starts at 120), as a run from\n"
       "the beginning shows it then."},
      {"seek", "exact", true,
       "How start gets there: exact runs the demo there without drawing; clock only sets the\n"
       "clock, as a fresh start at that time."},
      {"seed", "7", false,
       "Fix the start of the random numbers, so that runs repeat (default: the clock)."},
      {"frames", "1800", false, "Stop after this many frames (default: no limit)."},
      {"seconds", "150", false,
       "Stop when the demo's clock reaches this many seconds (default: no limit)."},
      {"headless", "false", true, "No window: the demo runs on its own clock, frames go to files."},
      {"capture", "shots", false,
       "Save shown frames as DIR/frame-NNNNNN.png (default: none are saved)."},
      {"every", "10", false, "With capture: only every K-th frame (default: 1, every frame)."},
      {"every-seconds", "0.5", false,
       "With capture: one picture per S seconds of demo time (default: off)."},
      {"video", "demo.mp4", false,
       "Save a video: .mp4, .mkv, .webm or .y4m, - for standard output (default: none)."},
      {"video-size", "1280x960", false,
       "The video's size, even, at most 7680x4320; the picture keeps 4:3 with black bars\n"
       "(default: 640x480 times scale)."},
      {"record-look", "false", true,
       "Captures and the video with the look, gamma and brightness, at the video's size."},
      {"quiet", "false", true, "No progress line and no summary."},
  };
  std::string text =
      "# Quorvane settings: save as ~/.config/quorvane/quorvane.conf (quorvane --write-config\n"
      "# does), or give --config FILE.\n"
      "# One setting a line, \"name = value\", named like the command-line options without\n"
      "# their dashes; the command line wins over this file. Remove the \"#\" in front of a\n"
      "# setting to use it. The values shown are the defaults, or examples where it says so.\n";
  // The entry for "scale" becomes "# Draw at K times ..." and below it "#scale = 1". Text has a
  // blank after the "#" and the setting has none, so removing that one character leaves a usable
  // line.
  for (const Entry& entry : entries) {
    text += "\n# ";
    // A line break inside the text starts a new comment line; without the "# " the rest would be
    // read as a setting.
    for (const char* c = entry.text; *c; ++c) text += *c == '\n' ? std::string("\n# ") : std::string(1, *c);
    if (!entry.isDefault) text += " For example:";
    text += std::string("\n#") + entry.name + " = " + entry.value + "\n";
  }
  return text;
}

namespace {
// Written by hostSetOptions only (hostConfigure, once a run).
HostOptions configuredOptions;
}  // namespace

// Leaves the change counter alone, unlike hostChangeOptions, so the options a run starts with do
// not count as a change.
void hostSetOptions(const HostOptions& options) { configuredOptions = options; }

// Refers to the one stored set. A reference that is kept sees later changes, so code that needs
// the old values has to copy them.
const HostOptions& hostOptions() { return configuredOptions; }

bool hostWriteSettingsTemplate(const std::string& path, std::string& error) {
  error.clear();
  const std::filesystem::path file(path);
  std::error_code made;
  // A bare file name has no parent and goes into the current folder. Folders that exist already
  // are no error.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), made);
  if (made) {
    error = "cannot make the folder " + hostQuote(file.parent_path().string(), 4096) + ": " +
            made.message();
    return false;
  }
  // O_EXCL: a file the user has is theirs, even one made a moment ago.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    // Saved at once, since building the message may call functions that change errno.
    const int why = errno;
    error = why == EEXIST ? hostQuote(path, 4096) + " exists already; it is left as it is "
                            "(quorvane --print-config shows the template)"
                          : "cannot write " + hostQuote(path, 4096) + ": " + std::strerror(why);
    return false;
  }
  const std::string text = hostSettingsTemplate();
  // write may take only part of the text, so the loop goes on from what has been written. An
  // interruption by a signal is simply tried again.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  // Read before close, which could replace the reason with its own.
  int why = done < text.size() ? errno : 0;
  // Some file systems report a failed write only at close, so its result counts too, but it does
  // not hide an earlier error.
  if (::close(fd) != 0 && why == 0) why = errno;
  if (why != 0 || done < text.size()) {
    // EIO stands in when the write stopped short without giving a reason. The unfinished file is
    // then removed, which also lets the next try pass the test for an existing file.
    error = "cannot write " + hostQuote(path, 4096) + ": " + std::strerror(why ? why : EIO);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

namespace {
// Rises with each change during a run. A reader can keep the last number it saw and compare,
// without comparing the options themselves.
long optionChanges = 0;
}  // namespace

// For changes while the demo runs. The new set is taken as it is, so a caller that builds one by
// hand has to keep the ranges and the rules of checkTogether itself.
void hostChangeOptions(const HostOptions& options) {
  configuredOptions = options;
  ++optionChanges;
}

long hostOptionsChanges() { return optionChanges; }

std::string hostSettingsPath(const HostOptions& options) {
  // Empty when no --config was given and there is no home folder either, so the caller has to test
  // for that before opening it.
  return options.configFile.empty() ? defaultConfigPath() : options.configFile;
}
