// A windowed probe and its pictures: the probe started and its window found,
// where the picture lies inside its bars, the lines of the probe's grid down a
// column, a photograph taken once the picture has settled where it should, and
// keys pressed until the file they write is whole.
#pragma once

#include <signal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/host/window_support.h"

namespace window_test {

// A windowed child, ended with the object.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitFor(pid, 20);
    }
  }
};

// Starts program with the options (and the probe's pattern, if one is named)
// and waits for its window; 0 when the child ended without one. Its output
// goes to child.out and child.err in dir.
inline unsigned long startWindowed(const VirtualDesktop& desktop, const fs::path& dir, Child& child,
                                   const char* program, std::vector<std::string> options,
                                   const char* pattern = nullptr) {
  options.insert(options.begin(), program);
  std::vector<std::string> env = windowEnv(desktop);
  if (pattern) env.push_back(std::string("QUORVANE_PROBE_PATTERN=") + pattern);
  child.pid = spawn(options, dir, env, dir / "child.out", dir / "child.err");
  unsigned long id = 0;
  waitUntil([&] {
    id = findWindow(desktop, dir);
    return id != 0 || waitFor(child.pid, 0, false) != -1000;
  });
  return id;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// The bounding box of everything not black: the picture inside its bars.
inline Box pictureBox(const Picture& p) {
  int left = p.width, right = -1, top = p.height, bottom = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.grey(x, y) > 8) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// One line of the probe's pattern across a profile: how much white it holds
// (in pixels), how many pixels are fully white and how many only partly.
struct Line {
  double ink = 0;
  int core = 0;
  int partial = 0;
};

// The horizontal lines of the probe's grid met down column x of the box.
inline std::vector<Line> linesDown(const Picture& p, const Box& b, int x) {
  std::vector<Line> lines;
  bool inside = false;
  for (int y = b.y; y < b.y + b.h; ++y) {
    // The probe's grey is 64, its lines 255.
    const double ink = std::clamp((p.grey(x, y) - 64) / 191.0, 0.0, 1.0);
    if (ink <= 0.03) {
      inside = false;
      continue;
    }
    if (!inside) lines.push_back({});
    inside = true;
    lines.back().ink += ink;
    if (ink >= 0.97)
      lines.back().core++;
    else
      lines.back().partial++;
  }
  return lines;
}

// Photographs until the picture has the expected place (the window manager
// and the program take a moment to settle after a start or a resize).
inline bool photographBox(const VirtualDesktop& desktop, unsigned long id, const fs::path& dir,
                          const Box& want, Picture& picture, Box& got) {
  return waitUntil(
      [&] {
        if (!photograph(desktop, id, dir, picture)) return false;
        got = pictureBox(picture);
        return got == want;
      },
      60, 100);
}

// Size as xdotool takes it ("800 600"); moved to the corner first: a photograph
// shows only what lies on the screen.
inline void resizeWindow(const VirtualDesktop& desktop, unsigned long id, const char* size) {
  runShell(desktop.run("xdotool windowmove " + std::to_string(id) + " 0 0"));
  runShell(desktop.run("xdotool windowsize " + std::to_string(id) + " " + size));
}

// The PNG's size from its header.
inline std::pair<int, int> pngSize(const fs::path& file) {
  const std::string png = readText(file);
  if (png.size() < 24) return {0, 0};
  const auto be32 = [&](size_t at) {
    int v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// Sends a key to the window until what it should cause is a whole PNG: a key
// sent before the window takes input is lost, so it is sent again now and then.
inline bool pressUntil(const VirtualDesktop& desktop, unsigned long id, const char* key,
                       const fs::path& appears) {
  int polls = 0;
  return waitUntil([&] {
    if (polls++ % 20 == 0)
      runShell(desktop.run("xdotool windowfocus --sync " + std::to_string(id) + " key " + key +
                           " >/dev/null 2>&1"));
    return completePng(appears);
  });
}

}  // namespace window_test
