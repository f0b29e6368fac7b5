// Writing settings back into the user's settings file, line by line: the
// user's comments, blank lines and other settings stay as they were.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One setting to write: its name and value; an empty value means "the default",
// and the setting's line goes (the file then says nothing of it).
using SettingValue = std::pair<std::string, std::string>;

// The file's text with each named setting's active line replaced in place (the
// first one; later repeats of it go), or appended when it had none; commented-out
// lines are the user's and stay.
std::string settingsFileUpdated(const std::string& text, const std::vector<SettingValue>& values);
// The same for the file at path (made, with its folder, when missing), written
// whole or not at all; false with the reason when it cannot be.
bool settingsFileUpdate(const std::string& path, const std::vector<SettingValue>& values,
                        std::string& why);
