// Small files read before a window, and outside text made safe for messages.
#include "platform/host/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The length of the UTF-8 sequence at s[i] when it is whole, well formed and a
// printable character (not a C1 control); 0 otherwise.
size_t printableSequence(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  unsigned code = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    code = code << 6 | (d & 0x3F);
  }
  // Overlong forms, surrogates, beyond Unicode, and the C1 controls (which some
  // terminals obey as escapes).
  if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0)
    return 0;
  return n;
}

}  // namespace

FileRead hostReadSmallFile(const std::string& path, size_t limit, std::string& text,
                           std::string& why) {
  text.clear();
  why.clear();
  // Non-blocking, so that a FIFO with no writer cannot hold the start; fstat on
  // what was opened, so that what is checked is what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return FileRead::Missing;
    why = "cannot read " + hostQuote(path) + ": " + std::strerror(error);
    return FileRead::Unreadable;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    why = "cannot read " + hostQuote(path) + ": " + std::strerror(errno);
    ::close(fd);
    return FileRead::Unreadable;
  }
  if (!S_ISREG(status.st_mode)) {
    why = hostQuote(path) + " is " + kindOf(status.st_mode) + ", not a file";
    ::close(fd);
    return FileRead::WrongKind;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = "cannot read " + hostQuote(path) + ": " + std::strerror(errno);
      ::close(fd);
      return FileRead::Unreadable;
    }
    if (got == 0) break;
    if (text.size() + static_cast<size_t>(got) > limit) {
      why = hostQuote(path) + " is larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      text.clear();
      return FileRead::TooLarge;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return FileRead::Ok;
}

std::string hostQuote(const std::string& text, size_t limit) {
  std::string out;
  size_t shown = 0, i = 0;
  for (; i < text.size() && shown < limit; ++shown) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const size_t n = printableSequence(text, i)) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    ++i;
  }
  if (i < text.size()) out += "...";
  return out;
}
