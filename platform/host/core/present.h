// The window-free decisions of presentation: when a swapped frame is shown,
// how the picture is scaled into the window, and which render scale fits it.
// Pure functions, so they can be tested on a virtual clock.
#pragma once

#include <vector>

#include <cstdint>
#include <string>

// The demo's pacing: one emulated 60 Hz retrace lasts 1 / (60 x speed) real seconds.
struct PaceState {
  bool started = false;
  bool anchored = false;  // the retraces are in step with the display's refreshes
  double lastDue = 0.0;   // real seconds of the retrace the last frame was shown on
};

struct PaceInput {
  double now = 0.0;        // real seconds, when the frame is ready to be shown
  int interval = 1;        // the swap's interval in retraces; 0 means at most one a retrace
  double speed = 1.0;      // playback speed (hostClockSpeed)
  double refreshHz = 0.0;  // the display's refresh when presents wait for it (vsync), else 0
};

struct PaceStep {
  double due = 0.0;        // real seconds of the emulated retrace the frame belongs to
  double presentAt = 0.0;  // hand the frame to the present call no earlier than this
  int held = 1;            // emulated retraces the previous frame stayed up (1 to 600)
};

// Decides when the next frame is shown and advances state. A frame that is
// late starts again from the next retrace (interval 0: at once). With vsync
// the present itself waits for the refresh, so the frame is handed over half
// a refresh early and shows on the refresh nearest its retrace.
PaceStep paceNext(PaceState& state, const PaceInput& input);
// Tells when the first frame's present returned: with vsync, a refresh. The
// retraces are put in step with it, so each due time lies between two
// refreshes' edges and timing noise does not move a frame to another refresh.
void paceShown(PaceState& state, double shownAt);
// One swap of the run, whatever shows it: a swap of interval n shows after n
// retraces of the emulated 60 Hz display. On the virtual clock (and with
// --unthrottled) at once, the clock moved on by its retraces; otherwise paced
// by paceNext on the real clock at the watcher's speed. refreshHz as for
// PaceInput. Says which retrace the frame is due at and how many the previous
// one stayed up.
PaceStep paceRunSwap(PaceState& state, int interval, double refreshHz);

enum class ScaleFilter { Sharp, Nearest, Linear };
// "sharp", "nearest" or "linear"; anything else is sharp.
ScaleFilter scaleFilterNamed(const std::string& name);

// How a source picture is put into a drawable of the output size.
struct ScalePlan {
  int x = 0, y = 0, w = 0, h = 0;  // the picture's rectangle; black around it
  int prescale = 1;  // above 1: first enlarged this many times, nearest, into a texture
  bool linear = false;  // the last step (source or pre-scaled texture to rectangle) filtered
};

// The picture keeps 4:3. sharp: nearest to the largest whole multiple that
// fits, then linear to the rectangle (plain linear when shrinking, a bare
// nearest copy when the multiple fits exactly). integerScale: only whole
// multiples (unless even one does not fit). maxTexture (0: none) bounds
// the pre-scaled texture's sides.
ScalePlan planScaling(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                      ScaleFilter filter, bool integerScale, int maxTexture = 0);

// --window on a screen whose usable area is screenWidth x screenHeight: a larger size
// is shrunk to fit, keeping its shape. False when it fits as it is.
bool fitWindowToScreen(int& width, int& height, int screenWidth, int screenHeight);

// A window as the window manager frames it: the frame's top-left corner and the
// client's size, and the decorations' widths on each side.
struct FramePlace {
  int x = 0, y = 0, width = 0, height = 0;
};
struct FrameBorders {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct ScreenArea {
  int x = 0, y = 0, w = 0, h = 0;
};
// The smallest client a window is given; dragging by hand stops there too.
constexpr int kMinWindowWidth = 160;
constexpr int kMinWindowHeight = 120;
// The area a frame belongs to: the one holding its centre, else the one it
// overlaps most; -1 when it lies on none.
int frameArea(const FramePlace& place, const FrameBorders& borders,
              const std::vector<ScreenArea>& areas);
// Shrinks the client (keeping its shape, not below the smallest window) and then
// moves the frame so that all of it, decorations included, lies in the area.
// True when the place changed.
bool fitFrameToArea(FramePlace& place, const FrameBorders& borders, const ScreenArea& area);

// --scale auto: the largest whole multiple of the opened size that fits the
// drawable, from 1 to maxScale.
int autoRenderScale(int openWidth, int openHeight, int drawableWidth, int drawableHeight,
                    int maxScale = 8);

// --scale auto also follows the frame budget: from the largest scale that
// fits, it steps down a multiple while frames come late and up again once
// the next multiple would have fitted the budget for a while; never within
// a few seconds of the last step, and not at all while a recording runs.
struct BudgetScaleState {
  double lastStep = -1e30;  // real seconds of the last step (or of the start)
  double lateSince = -1.0;  // the first of the late frames in a row, -1: none
  double roomSince = -1.0;  // the first of the frames in a row with room for one more multiple
};

struct BudgetScaleInput {
  double now = 0.0;            // real seconds
  double frameSeconds = 0.0;   // the last frame's own time, waits left out
  double budgetSeconds = 0.0;  // the retraces it was given
  int current = 1;             // the scale the device draws at
  int fit = 1;                 // autoRenderScale for the drawable
  bool recording = false;
};

inline constexpr double kBudgetScaleHold = 4.0;  // seconds between steps at least
inline constexpr double kBudgetScaleLate = 0.5;  // late this long: a step down
inline constexpr double kBudgetScaleRoom = 6.0;  // room this long: a step up
// The share of the budget the next multiple up must be expected to leave free.
inline constexpr double kBudgetScaleHeadroom = 0.75;

// The scale to ask for (current when nothing changes); advances state.
int budgetScaleNext(BudgetScaleState& state, const BudgetScaleInput& input);
