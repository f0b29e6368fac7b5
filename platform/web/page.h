// The browser host's own settings, from the page's address, and the end of a run.
#pragma once

#include <string>
#include <vector>

#include "platform/host/core/options.h"

struct WebOptions {
  bool digest = false;  // the deterministic run: virtual clock, the frames' digest on the page
  int threads = 1;      // drawing threads the device is given
  bool paused = false;  // start paused: a restart of a paused run, as the desktop hands it over
};

// The page's parameters ("name=value" each) as the host's options; unknown names and
// bad values are left at their defaults, with a line for the page in `warnings`.
// maxThreads: the most drawing threads the page can have (1 without isolation).
void webParseParameters(const std::vector<std::string>& parameters, int maxThreads,
                        HostOptions& options, WebOptions& web,
                        std::vector<std::string>& warnings);
// A line in the page's messages.
void webPageMessage(const char* text);
// Applies the page's own settings; before hostConfigure.
void webConfigure(const WebOptions& options);
// After WinMain: the digest to the page, and the page told the run ended (and
// whether it is to start again at another time).
void webRunEnded();
