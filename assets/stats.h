// Frame-rate and countdown read-outs.
#pragma once

struct StatsSample {
  int frame;
  float time;
};

extern int statsFrameCount;
extern StatsSample statsHistory[128];
extern char countdownText[16];

void resetStats();
void drawStats();
void drawCountdown();
