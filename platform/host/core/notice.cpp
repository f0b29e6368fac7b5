// The brief notices: what a key or a fallback has to say, kept with the
// host's real time it runs out at. Posted from anywhere on the main thread;
// the overlay draws them.
#include "platform/host/core/clock.h"
#include "platform/host/core/notice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {

// How long a notice stays up, in the host's real seconds (a test's virtual ones).
double noticeSeconds = 1.5;

// Written by hostNotice and by the drawing, on the main thread.
struct Notice {
  std::string text;
  double until = 0.0;
  std::string drawn;  // what the window last showed, so a notice's end is redrawn
};
Notice notice;

}  // namespace

void hostNotice(const std::string& text) {
  notice.text = text;
  notice.until = hostClockRealSeconds() + noticeSeconds;
}

void hostNoticeFor(const std::string& text, double seconds) {
  notice.text = text;
  notice.until = hostClockRealSeconds() + seconds;
}

std::string hostNoticeText() {
  if (!notice.text.empty() && hostClockRealSeconds() >= notice.until) notice.text.clear();
  return notice.text;
}

void hostNoticeSetSeconds(double seconds) { noticeSeconds = seconds; }

bool hostNoticeChanged() { return hostNoticeText() != notice.drawn; }

void hostNoticeMarkShown(const std::string& text) { notice.drawn = text; }

std::string hostTimeText(double seconds) {
  const long long tenths = std::llround(std::max(0.0, seconds) * 10.0);
  const long long minutes = tenths / 600, rest = tenths % 600;
  char text[48];
  if (minutes >= 60)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", minutes / 60, minutes % 60, rest / 10,
                  rest % 10);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, rest / 10, rest % 10);
  return text;
}
