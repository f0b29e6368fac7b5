// Pacing, scaling and render-scale choices of the window, apart from SDL.
#include "platform/host/core/clock.h"
#include "platform/host/core/options.h"
#include "platform/host/core/present.h"

#include <algorithm>
#include <cmath>


PaceStep paceNext(PaceState& state, const PaceInput& input) {
  const double speed = input.speed > 0.0 ? input.speed : 1.0;
  const double period = 1.0 / (60.0 * speed);
  // Interval 0 would show at once, and a modern CPU would run the per-frame
  // animation (fades, the blob motion) many times too fast; one frame per
  // retrace is the most the original's boards managed.
  const int wait = input.interval > 0 ? input.interval : 1;
  // A present that waits for the refresh shows on the first one after it is
  // called: called half a refresh early, that is the refresh nearest the retrace.
  const double early = input.refreshHz > 0.0 ? 0.5 / input.refreshHz : 0.0;
  PaceStep step;
  if (!state.started) {
    state.started = true;
    state.lastDue = input.now;
    step.due = step.presentAt = input.now;
    step.held = wait;
    return step;
  }
  double due = state.lastDue + wait * period;
  double held = wait;
  if (input.now > due + early) {
    // Late. The retraces stay on one grid, so a late frame shifts none of the
    // ones after it and the held counts add up to the time that passed.
    const double since = input.now - state.lastDue;
    held = input.interval == 0 ? std::floor(since / period)  // at once: the retrace just gone
                               : std::ceil((since - early) / period);  // the next one
    due = state.lastDue + held * period;
  }
  state.lastDue = due;
  step.due = due;
  step.presentAt = due - early;
  step.held = static_cast<int>(std::clamp(held, 1.0, 600.0));
  return step;
}

void paceShown(PaceState& state, double shownAt) {
  if (state.anchored || !state.started) return;
  state.anchored = true;
  state.lastDue = shownAt;
}

PaceStep paceRunSwap(PaceState& state, int interval, double refreshHz) {
  PaceStep step;
  step.held = interval > 0 ? interval : 1;
  if (hostOptions().unthrottled) return step;
  if (hostClockIsVirtual()) {
    hostClockAdvance(step.held);
    return step;
  }
  PaceInput input;
  input.now = hostClockRealSeconds();
  input.interval = interval;
  input.speed = hostClockSpeed();
  input.refreshHz = refreshHz;
  return paceNext(state, input);
}

ScaleFilter scaleFilterNamed(const std::string& name) {
  if (name == "nearest") return ScaleFilter::Nearest;
  if (name == "linear") return ScaleFilter::Linear;
  return ScaleFilter::Sharp;
}

bool fitWindowToScreen(int& width, int& height, int screenWidth, int screenHeight) {
  if (screenWidth <= 0 || screenHeight <= 0 || (width <= screenWidth && height <= screenHeight))
    return false;
  // The smaller of the two ratios, in whole pixels, so neither side is left too large.
  if (static_cast<int64_t>(width) * screenHeight > static_cast<int64_t>(height) * screenWidth) {
    height = static_cast<int>(static_cast<int64_t>(height) * screenWidth / width);
    width = screenWidth;
  } else {
    width = static_cast<int>(static_cast<int64_t>(width) * screenHeight / height);
    height = screenHeight;
  }
  return true;
}

ScalePlan planScaling(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                      ScaleFilter filter, bool integerScale, int maxTexture) {
  ScalePlan plan;
  if (sourceWidth <= 0 || sourceHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
    return plan;
  // Both screens of the demo are 4:3 and were shown on 4:3 monitors.
  if (static_cast<int64_t>(outputWidth) * 3 > static_cast<int64_t>(outputHeight) * 4) {
    plan.h = outputHeight;
    plan.w = static_cast<int>(static_cast<int64_t>(outputHeight) * 4 / 3);
  } else {
    plan.w = outputWidth;
    plan.h = static_cast<int>(static_cast<int64_t>(outputWidth) * 3 / 4);
  }
  const int whole = std::min(plan.w / sourceWidth, plan.h / sourceHeight);
  if (integerScale && whole >= 1) {
    plan.w = sourceWidth * whole;
    plan.h = sourceHeight * whole;
    // At an exact multiple nearest is already what sharp would give.
    plan.linear = filter == ScaleFilter::Linear;
  } else if (filter == ScaleFilter::Nearest) {
    plan.linear = false;
  } else if (filter == ScaleFilter::Linear || plan.w <= sourceWidth || plan.h <= sourceHeight) {
    // Shrinking (or the same size): every source pixel is one output pixel or
    // less, and only filtering keeps rows and columns even.
    plan.linear = !(filter == ScaleFilter::Sharp && plan.w == sourceWidth &&
                    plan.h == sourceHeight);
  } else if (plan.w == sourceWidth * whole && plan.h == sourceHeight * whole) {
    plan.linear = false;
  } else {
    // Nearest to the first whole multiple at or above the output, then linear
    // down to it: each source pixel keeps a solid core and only its edges blend,
    // so a 1.6x window is as crisp as a 2.5x one. (Pre-scaling to the multiple
    // below would leave anything under 2x as soft as plain linear.)
    const int above = static_cast<int>(std::max((plan.w + sourceWidth - 1) / sourceWidth,
                                                (plan.h + sourceHeight - 1) / sourceHeight));
    int prescale = above;
    while (maxTexture > 0 && prescale > 1 &&
           (sourceWidth * prescale > maxTexture || sourceHeight * prescale > maxTexture))
      --prescale;
    plan.prescale = prescale;
    plan.linear = true;
  }
  plan.x = (outputWidth - plan.w) / 2;
  plan.y = (outputHeight - plan.h) / 2;
  return plan;
}

int autoRenderScale(int openWidth, int openHeight, int drawableWidth, int drawableHeight,
                    int maxScale) {
  if (openWidth <= 0 || openHeight <= 0) return 1;
  const int fits = std::min(drawableWidth / openWidth, drawableHeight / openHeight);
  return std::clamp(fits, 1, std::max(1, maxScale));
}

int budgetScaleNext(BudgetScaleState& state, const BudgetScaleInput& in) {
  const int fit = std::max(1, in.fit);
  auto step = [&](int to) {
    state.lastStep = in.now;
    state.lateSince = state.roomSince = -1.0;
    return to;
  };
  // A window made smaller than the picture wins at once, as without the budget.
  if (in.current > fit) return step(fit);
  if (in.recording || in.budgetSeconds <= 0.0) {
    state.lateSince = state.roomSince = -1.0;
    return in.current;
  }
  const bool late = in.frameSeconds > in.budgetSeconds;
  // The pixels grow with the square of the scale; the demo's own work does
  // not, so this errs on the side of staying.
  const double up = double(in.current + 1) / double(in.current);
  const bool room = !late && in.current < fit &&
                    in.frameSeconds * up * up < kBudgetScaleHeadroom * in.budgetSeconds;
  if (!late) state.lateSince = -1.0;
  else if (state.lateSince < 0.0) state.lateSince = in.now;
  if (!room) state.roomSince = -1.0;
  else if (state.roomSince < 0.0) state.roomSince = in.now;
  if (in.now - state.lastStep < kBudgetScaleHold) return in.current;
  if (late && in.current > 1 && in.now - state.lateSince >= kBudgetScaleLate) return step(in.current - 1);
  if (room && in.now - state.roomSince >= kBudgetScaleRoom) return step(in.current + 1);
  return in.current;
}

int frameArea(const FramePlace& place, const FrameBorders& borders,
              const std::vector<ScreenArea>& areas) {
  const int left = place.x, top = place.y;
  const int right = left + borders.left + place.width + borders.right;
  const int bottom = top + borders.top + place.height + borders.bottom;
  const int centreX = left + (right - left) / 2, centreY = top + (bottom - top) / 2;
  int best = -1;
  long long bestOverlap = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    const ScreenArea& a = areas[i];
    if (centreX >= a.x && centreX < a.x + a.w && centreY >= a.y && centreY < a.y + a.h)
      return static_cast<int>(i);
    const long long w = std::min(right, a.x + a.w) - std::max(left, a.x);
    const long long h = std::min(bottom, a.y + a.h) - std::max(top, a.y);
    if (w > 0 && h > 0 && w * h > bestOverlap) {
      bestOverlap = w * h;
      best = static_cast<int>(i);
    }
  }
  return best;
}

bool fitFrameToArea(FramePlace& place, const FrameBorders& borders, const ScreenArea& area) {
  if (area.w <= 0 || area.h <= 0) return false;
  const FramePlace before = place;
  const int sidesX = borders.left + borders.right, sidesY = borders.top + borders.bottom;
  int width = place.width, height = place.height;
  if (fitWindowToScreen(width, height, std::max(1, area.w - sidesX), std::max(1, area.h - sidesY))) {
    place.width = std::max(width, kMinWindowWidth);
    place.height = std::max(height, kMinWindowHeight);
  }
  const int frameW = place.width + sidesX, frameH = place.height + sidesY;
  // A frame wider than the area (a screen under the smallest window) keeps its top-left corner in it.
  place.x = std::max(area.x, std::min(place.x, area.x + area.w - frameW));
  place.y = std::max(area.y, std::min(place.y, area.y + area.h - frameH));
  return place.x != before.x || place.y != before.y || place.width != before.width ||
         place.height != before.height;
}
