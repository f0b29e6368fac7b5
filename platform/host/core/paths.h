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

// A path as the user meant it: "~" and "~/..." in the home folder ($HOME),
// "~name/..." in that user's; any other path as it is. When the home cannot be
// found, the path is returned as it is with the reason in `error`, so that no
// folder named "~" is ever made.
std::string hostExpandHome(const std::string& path, std::string& error);
// Whether a video file name ends in a kind the recorder writes (.mp4, .mkv,
// .webm, .y4m, in any case).
bool hostVideoNameKnown(const std::string& path);

// A path as a notice shows it: the home folder as ~, and no longer than about
// `room` characters (the start cut, since the file's name is at the end).
std::string hostShortPath(const std::string& path, size_t room = 60);
