#pragma once

#include <string>
#include "platform/host/core/options.h"

// Files (paths.cpp): F12's folder, made when needed: --screenshot-dir, else
// Quorvane in the pictures folder; the working directory (after a message) when it
// cannot be made.
std::string hostScreenshotFolder(const HostOptions& options);
// The record key's folder, made when needed: Quorvane in the videos folder
// (the desktop's, else ~/Videos); empty, with the reason, when it cannot be made.
std::string hostVideoFolder(std::string& why);
