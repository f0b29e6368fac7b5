// Reading the small text files a start reads before any window (the settings
// file, the remembered place) as outside input, and quoting outside text in
// messages so that it can neither flood nor drive the terminal.
#pragma once

#include <cstddef>
#include <string>

enum class FileRead { Ok, Missing, WrongKind, Unreadable, TooLarge };

// Reads a regular file of at most `limit` bytes whole. FIFOs, devices,
// sockets and directories are refused without waiting on them; `why` says
// what the file is or why it cannot be read (with the file's name quoted).
FileRead hostReadSmallFile(const std::string& path, size_t limit, std::string& text,
                           std::string& why);

// The text as a message may show it: at most about `limit` characters
// ("..." after a cut), control bytes and broken UTF-8 written as \n, \t, \xNN.
std::string hostQuote(const std::string& text, size_t limit = 80);
