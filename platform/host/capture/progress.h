#pragma once

#include <string>
#include "platform/host/core/options.h"

// Progress (progress.cpp): during a headless run with an end, a line redrawn on standard
// error when it is a terminal, and a summary at the end (none with --quiet).
void hostProgressBegin(const HostOptions& options);
// Each shown frame, numbered from 1 (the screen calls it).
void hostProgressFrame(long number);
void hostProgressDemoTime(double elapsed);
// Clears the line and prints the summary; `outputs` says what was written ("" for nothing).
void hostProgressEnd(const std::string& outputs);
