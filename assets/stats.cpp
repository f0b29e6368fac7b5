#include "assets/stats.h"

#include <cstdio>
#include <cstring>

#include "app/clock.h"
#include "assets/font.h"

int statsFrameCount = 0;
StatsSample statsHistory[128];
char countdownText[16];

void resetStats() {
  for (StatsSample& sample : statsHistory) sample = StatsSample{0, 0.0f};
}

void drawStats() {
  const int n = statsFrameCount;
  StatsSample& slot = statsHistory[n % 128];
  if (n > 128) {
    const float rate = static_cast<float>(n - slot.frame) / (elapsed - slot.time);
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", rate);
    drawText(1, 1, text);
  }
  slot = StatsSample{n, elapsed};
  statsFrameCount = n + 1;
}

void drawCountdown() {
  // In double: a float difference can round up to the next whole second and
  // show one second more than is left.
  const int secondsLeft = static_cast<int>(120.0 - static_cast<double>(elapsed));
  std::snprintf(countdownText, sizeof countdownText, "%d", secondsLeft);
  drawText(511 - 9 * static_cast<int>(std::strlen(countdownText)), 368, countdownText);
}
