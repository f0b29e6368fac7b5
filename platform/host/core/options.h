// The core records (platform/host/core/): the bottom room of the host, read
// and written by every room above and calling none of them: the options and
// the settings file, the run's events (what a lower room has to tell a higher
// one), the clocks, the signals, the notices, the paths of the user's folders,
// what outlives a run (the window's place, a restart's hand-over) and the
// pure arithmetic of pacing and scaling.
//
// The host's own command-line options (those starting with "--") and the
// settings file, parsed apart from the demo so that tests can run the parser
// in-process.
#pragma once

#include <string>
#include <vector>

struct HostOptions {
  bool headless = false;      // no window: virtual clock, frames to files
  std::string captureDir;     // PNG per shown frame (or per --every / --every-seconds)
  int every = 1;              // with captureDir: only every K-th shown frame
  double everySeconds = 0.0;  // with captureDir: one PNG per S seconds of demo time (0: off)
  std::string videoFile;      // YUV4MPEG2 stream; "-" is standard output
  long frames = 0;            // end after N shown frames (0: no limit)
  double seconds = 0.0;       // end once the demo clock passes S (0: no limit)
  bool unthrottled = false;   // no retrace pacing; the headless clock becomes the real one
  bool fullscreen = false;    // the board shares the desktop's output: full-screen mode switches
  bool smooth = false;        // linear instead of nearest scaling in the window
  bool hasSeed = false;
  long long seed = 0;  // fixed calendar time, so two runs draw the same numbers
  double start = 0.0;  // demo time at start-up
  bool seekClock = false;  // --seek clock: --start only sets the clock (else the demo runs there)
  bool trueColor = false;
  int scale = 1;           // whole render scale (1 to 8; the GL renderer up to 16)
  bool scaleAuto = false;  // --scale auto: the largest whole scale that fits the window
  bool scaleBudget = false;  // --scale auto (not auto-fit): and that is drawn within the retrace

  // Rendering.
  int threads = 0;                  // device worker threads (0: every core the system reports)
  std::string renderer = "auto";  // "auto", "software" or "gl"

  // Presentation in a window.
  bool vsync = true;                // present on the display's vertical retrace where offered
  std::string filter = "sharp";     // "sharp", "nearest" or "linear" (--smooth is "linear")
  bool integerScale = false;        // only whole multiples of the picture, black bars around
  std::string look = "exact";       // "exact", "board" (the boards' output filter) or "crt"
  double gamma = 1.0;               // 0.5 to 2.5; above 1 lifts the mid-tones
  double brightness = 1.0;          // 0.5 to 2, a factor
  int windowWidth = 0;              // --window WxH (0: the default size)
  int windowHeight = 0;
  int displayIndex = -1;            // --display N (-1: the window system's choice)
  bool pauseOnFocusLoss = false;    // pause while the window is not the focused one
  std::string displayName;          // --display NAME, as --list-displays names it

  // Drawing into another program's window, and the screen left running.
  unsigned long windowId = 0;       // --window-id XID (0: a window of the program's own)
  bool rootWindow = false;          // --root: the desktop's root window
  double loopSeconds = 0.0;         // --loop S: start again after S seconds of demo time (0: off)

  // Recording and files.
  bool quiet = false;               // no progress line and no summary
  int videoWidth = 0;               // --video-size WxH (0: 640 x 480 times the scale)
  int videoHeight = 0;
  bool recordLook = false;          // captures and the video get the look, at the video's size
  std::string screenshotDir;        // F12's folder (empty: the pictures folder's Quorvane)
  bool screenshotLook = false;      // F12 saves the window's picture, as Shift+F12 does
  std::string configFile;           // --config FILE (empty: the XDG default)

  bool operator==(const HostOptions&) const = default;
};

enum class ParseStatus { Run, Help, Version, PrintConfig, Error, WriteConfig, ListDisplays };

struct ParseResult {
  ParseStatus status = ParseStatus::Run;
  HostOptions options;
  std::string error;  // one line, for ParseStatus::Error
  std::vector<std::string> warnings;  // one line each: words ignored, unknown settings
  bool verbose = false;  // ParseStatus::Version: the full list (--version --verbose, -v -v)
};

// The arguments after the program name, joined by single spaces.
std::string joinArguments(int argc, char** argv);
// A preview request: the text's second character is a lowercase 'p' (/p, -p).
bool isPreviewRequest(const std::string& text);
// Reads the settings file (--config FILE, else $XDG_CONFIG_HOME/quorvane/quorvane.conf
// when it exists), then the "--" options of the arguments after the program name,
// which win; other words are ignored with a warning.
// For ParseStatus::WriteConfig, options.configFile is where the template goes.
ParseResult parseHostOptions(const std::vector<std::string>& arguments);
// The same with `settingsText` standing for the settings file, named settingsName
// in messages, whatever --config says.
ParseResult hostParseOptionsWithSettings(const std::string& settingsName,
                                         const std::string& settingsText,
                                         const std::vector<std::string>& arguments);
// $XDG_CONFIG_HOME/quorvane/quorvane.conf, or ~/.config/...; empty without a home.
std::string hostDefaultSettingsPath();
// The text for --help: options, keys, examples, exit codes.
const char* hostUsage();
// --print-config: a settings file naming every setting (but config) with its default
// or an example, all commented out.
std::string hostSettingsTemplate();
// --write-config: the template saved as `path`, its folder made; never over an
// existing file. False with the reason in `error`.
bool hostWriteSettingsTemplate(const std::string& path, std::string& error);
// "quorvane" and the version, for --version.
const char* hostVersion();
// Every long option, "--" included, in the order of the help text.
std::vector<std::string> hostOptionNames();

// The run's options, as hostConfigure was given them; read by every part of the host.
void hostSetOptions(const HostOptions& options);
const HostOptions& hostOptions();
// The settings menu's change during a run: the options as they now are, and a
// count of such changes for the screen to apply them (look, scale) at its next frame.
void hostChangeOptions(const HostOptions& options);
long hostOptionsChanges();
// The settings file a run reads and the menu saves to: --config's, else the default.
std::string hostSettingsPath(const HostOptions& options);
