// What --version says: one line, or with --verbose everything a bug report
// needs (the commit, the build, the libraries and the GL the program would use).
#pragma once

#include <string>

std::string hostVersionReport(bool verbose);
