#pragma once

#include <string>
#include "platform/host/core/options.h"

// Files (paths.cpp): F12's folder, made when needed: --screenshot-dir, else
// Quorvane in the pictures folder; the working directory (after a message) when it
// cannot be made.
std::string hostScreenshotFolder(const HostOptions& options);
// A path as a notice shows it: the home folder as ~, and no longer than about
// `room` characters (the start cut, since the file's name is at the end).
std::string hostShortPath(const std::string& path, size_t room = 60);
