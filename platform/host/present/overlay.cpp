// The key panel (F1) and the brief notices under it: drawn by the host over
// the picture in the window, with the demo's own 9 x 15 font, and never into
// a frame the demo drew, so captures, videos and screenshots stay the demo's
// alone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/glide/backend.h"
#include "platform/host/capture/record.h"
#include "platform/host/core/clock.h"
#include "platform/host/core/notice.h"
#include "platform/host/core/options.h"
#include "platform/host/input/keys.h"
#include "platform/host/input/menu.h"
#include "platform/host/present/overlay.h"
#include "platform/win32.h"

namespace {

constexpr int glyphWidth = 9;
constexpr int glyphHeight = 15;
constexpr int glyphBytes = 30;
constexpr int lineHeight = 17;
constexpr int margin = 6;
// The font resource: 30-byte glyphs for the codes 33 to 127, rows top first,
// bit 15 of each little-endian row word the leftmost column. Null when missing.
const uint8_t* fontGlyphs() {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(104), "TEXTUREDATA");
  if (!resource || SizeofResource(nullptr, resource) < 95 * glyphBytes) return nullptr;
  return static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
}

// The renderer asked for, and for auto the one it chose.
std::string rendererText(const std::string& asked) {
  if (asked != "auto") return asked;
  return std::string("auto: ") + glideActiveBackend().name;
}

std::string speedText(double speed) {
  char text[16];
  if (speed < 1.0)
    std::snprintf(text, sizeof text, "1/%d", static_cast<int>(1.0 / speed + 0.5));
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(speed + 0.5));
  return text;
}

// Pixels of the panel, RGBA bytes, top row first.
struct Panel {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Lines from amberFrom on (the state) in amber, the others (the keys) in white; the
// chosen line (the menu's) amber on a lighter veil.
Panel paintPanel(const std::vector<std::string>& lines, const uint8_t* glyphs, size_t amberFrom,
                 int chosen = -1) {
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  Panel panel;
  panel.width = static_cast<int>(longest) * glyphWidth + 2 * margin;
  panel.height = static_cast<int>(lines.size()) * lineHeight + 2 * margin;
  panel.pixels.assign(static_cast<size_t>(panel.width) * panel.height * 4, 0);
  for (size_t i = 0; i < panel.pixels.size(); i += 4) panel.pixels[i + 3] = 200;  // dark veil
  if (chosen >= 0) {
    for (int y = margin + chosen * lineHeight - 1; y < margin + (chosen + 1) * lineHeight - 1; ++y)
      for (int x = margin / 2; x < panel.width - margin / 2; ++x) {
        uint8_t* p = &panel.pixels[(static_cast<size_t>(y) * panel.width + x) * 4];
        p[0] = 40, p[1] = 60, p[2] = 110, p[3] = 230;
      }
  }
  for (size_t row = 0; row < lines.size(); ++row) {
    for (size_t column = 0; column < lines[row].size(); ++column) {
      const unsigned char c = static_cast<unsigned char>(lines[row][column]);
      if (c < 33 || c > 127 || !glyphs) continue;
      const uint8_t* glyph = glyphs + (c - 33) * glyphBytes;
      for (int r = 0; r < glyphHeight; ++r) {
        const unsigned word = glyph[2 * r] | glyph[2 * r + 1] << 8;
        for (int k = 0; k < glyphWidth; ++k) {
          if (!(word & (0x8000u >> k))) continue;
          const int x = margin + static_cast<int>(column) * glyphWidth + k;
          const int y = margin + static_cast<int>(row) * lineHeight + r;
          uint8_t* p = &panel.pixels[(static_cast<size_t>(y) * panel.width + x) * 4];
          const bool amber = row >= amberFrom || static_cast<int>(row) == chosen;
          p[0] = 255;
          p[1] = amber ? 200 : 255;
          p[2] = amber ? 60 : 255;
          p[3] = 255;
        }
      }
    }
  }
  return panel;
}

// The panel above the notice, a margin apart, in one picture.
Panel stack(const Panel& top, const Panel& bottom) {
  if (top.width == 0) return bottom;
  if (bottom.width == 0) return top;
  Panel both;
  both.width = std::max(top.width, bottom.width);
  both.height = top.height + margin + bottom.height;
  both.pixels.assign(static_cast<size_t>(both.width) * both.height * 4, 0);
  const auto copy = [&](const Panel& part, int atY) {
    for (int y = 0; y < part.height; ++y)
      std::copy_n(&part.pixels[static_cast<size_t>(y) * part.width * 4], part.width * 4,
                  &both.pixels[(static_cast<size_t>(atY + y) * both.width) * 4]);
  };
  copy(top, 0);
  copy(bottom, top.height + margin);
  return both;
}

// Shrunk to width x height by averaging the pixels each new one covers, so the
// text stays legible where a plain nearest shrink would drop strokes.
Panel shrink(const Panel& panel, int width, int height) {
  Panel out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    const int y0 = y * panel.height / height;
    const int y1 = std::max(y0 + 1, (y + 1) * panel.height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * panel.width / width;
      const int x1 = std::max(x0 + 1, (x + 1) * panel.width / width);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c)
            sum[c] += panel.pixels[(static_cast<size_t>(sy) * panel.width + sx) * 4 + c];
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c)
        out.pixels[(static_cast<size_t>(y) * width + x) * 4 + c] =
            static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

// While the record key records: a red dot and the video's length so far, over the window
// only (the video gets the frames, never this).
Panel recordingPanel(double seconds, const uint8_t* glyphs) {
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "   REC %ld:%02ld", whole / 60, whole % 60);
  Panel panel = paintPanel({text}, glyphs, 0);
  const int radius = glyphHeight / 2 - 1;
  const int cx = margin + glyphWidth, cy = margin + glyphHeight / 2;
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      uint8_t* p = &panel.pixels[(static_cast<size_t>(y) * panel.width + x) * 4];
      p[0] = 230;
      p[1] = 30;
      p[2] = 30;
      p[3] = 255;
    }
  return panel;
}

}  // namespace

std::vector<std::string> hostOverlayLines(const WatchState& state) {
  char time[64], picture[64], flow[64];
  std::snprintf(flow, sizeof flow, "%s   speed %s", state.paused ? "PAUSED " : "playing",
                speedText(state.speed).c_str());
  std::snprintf(time, sizeof time, "demo time %.2f s   phase %d", state.demoTime,
                state.demoTime < 120.0f ? 1 : 2);
  std::snprintf(picture, sizeof picture, "internal %d x %d", state.width, state.height);
  // --scale auto: the scale it has chosen, which the budget moves.
  const HostOptions& now = hostOptions();
  const std::string scale = now.scaleAuto ? (now.scaleBudget ? "auto" : "auto-fit") : std::to_string(now.scale);
  // Short enough for the panel to stay legible in a 320 x 240 window.
  const std::string look = "look " + now.look + "  filter " + now.filter + "  scale " + scale;
  // Named as the keyboard's layout prints them, in the column of the other keys.
  std::string speedKeys = hostKeysSpeedKeyNames();
  speedKeys.resize(std::max<size_t>(speedKeys.size() + 1, 12), ' ');
  const HostOptions& options = hostOptions();
  if (options.scaleAuto)
    std::snprintf(picture, sizeof picture, "internal %d x %d   scale %d %s", state.width, state.height,
                  glideCurrentScale(), options.scaleBudget ? "auto" : "auto-fit");
  return {
      "Space, P    pause / resume",
      "Right, .    one frame (paused)",
      speedKeys + "half/double speed, keypad -+",
      "Backspace   normal speed",
      "PgUp, PgDn  restart 10 s back/on, Home: 0",
      "F12         shot (Shift: shown, Ctrl: rec)",
      "Alt+Enter   full screen",
      "F1, Tab     this panel / settings (or F2)",
      "Escape      quit",
      look,
      "renderer " + rendererText(now.renderer) + "   " + hostVersion(),
      flow,
      time,
      picture,
  };
}

std::string hostOverlayShortLine(const WatchState& state) {
  const int tenths = static_cast<int>(std::max(0.0f, state.demoTime) * 10.0f);
  char text[64];
  std::snprintf(text, sizeof text, "%s %d:%02d.%d x%s", state.paused ? "PAUSED" : "F1 keys",
                tenths / 600, tenths / 10 % 60, tenths % 10, speedText(state.speed).c_str());
  return text;
}

bool hostOverlayImage(int outputWidth, int outputHeight, OverlayImage& image) {
  const WatchState state = hostKeysState();
  const std::string text = hostNoticeText();
  hostNoticeMarkShown(text);
  const bool menu = hostMenuOpen();
  const double recorded = hostRecordKeySeconds();
  if (!state.overlay && !menu && text.empty() && recorded < 0.0) return false;
  const uint8_t* glyphs = fontGlyphs();
  // Below 320 x 240 the whole panel could only be drawn too small to read: one
  // short line of the state takes its place.
  const bool tiny = outputWidth < kOverlayFullWidth || outputHeight < kOverlayFullHeight;
  Panel top;
  int chosen = 0;
  if (menu) {
    // The settings in place of the key panel: the two would not fit a window together.
    const std::vector<std::string> rows = hostMenuLines(chosen);
    top = paintPanel(rows, glyphs, rows.size(), chosen + 1);
  } else if (state.overlay && tiny) {
    top = paintPanel({hostOverlayShortLine(state)}, glyphs, 0);
  } else if (state.overlay) {
    const std::vector<std::string> lines = hostOverlayLines(state);
    top = paintPanel(lines, glyphs, lines.size() - 5);
  }
  const int topHeight = top.height;
  Panel panel = stack(top, text.empty() ? Panel{} : paintPanel({text}, glyphs, 0));
  // Below the rest, so the menu's rows stay where the mouse finds them.
  if (recorded >= 0.0) panel = stack(panel, recordingPanel(recorded, glyphs));
  // Whole multiples stay as crisp as the font: one for each 540 lines of output,
  // rounded, so the text is twice the font's 15 pixels at 1080 lines and four
  // times at 2160.
  int zoom = std::max(1, (outputHeight + 270) / 540);
  while (zoom > 1 &&
         (panel.width * zoom + 16 > outputWidth || panel.height * zoom + 16 > outputHeight))
    --zoom;
  // A window too small for the panel at its own size gets it smaller, keeping
  // its shape, within a few pixels of the window's edges: at 320 x 240 the
  // text is still about 13 of the font's 15 pixels tall.
  const int roomWidth = std::max(1, outputWidth - 8), roomHeight = std::max(1, outputHeight - 8);
  const bool small = panel.width > roomWidth || panel.height > roomHeight;
  double shrunk = 1.0;  // the panel's size drawn over its size painted
  if (small) {
    const double factor = std::min(static_cast<double>(roomWidth) / panel.width,
                                   static_cast<double>(roomHeight) / panel.height);
    const int paintedHeight = panel.height;
    panel = shrink(panel, std::max(1, static_cast<int>(panel.width * factor)),
                   std::max(1, static_cast<int>(panel.height * factor)));
    shrunk = static_cast<double>(panel.height) / paintedHeight;
  }
  const int offset = small ? 4 : 8 * zoom;
  image.width = panel.width;
  image.height = panel.height;
  image.pixels = std::move(panel.pixels);
  image.x = offset;
  image.y = offset;
  image.w = panel.width * zoom;
  image.h = panel.height * zoom;
  if (menu && topHeight > 0) {
    // Where the rows are, for the mouse, in the drawable's pixels.
    const double per = zoom * shrunk;
    hostMenuNoteDrawn(image.x, image.y, image.w, image.y + static_cast<int>((margin + lineHeight) * per),
                      std::max(1, static_cast<int>(lineHeight * per)));
  }
  return true;
}
