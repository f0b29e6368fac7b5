// Writes the seed corpora of the fuzz targets: small 3DF files of every
// format and aspect (the real art is copied beside them by the build), and
// fixed pseudo-random decision streams for the device and the clipper.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> tex3df(const std::string& format, int small, int large, int wPart, int hPart,
                            bool sixteenBit, bool comment) {
  std::string header = "3df v1.1\n";
  if (comment) header += "# a comment line\n";
  header += format + "\nlod range: " + std::to_string(small) + " " + std::to_string(large) +
            "\naspect ratio: " + std::to_string(wPart) + " " + std::to_string(hPart) + "\n";
  const int divW = hPart > wPart ? hPart / wPart : 1, divH = wPart > hPart ? wPart / hPart : 1;
  int w = large / divW, h = large / divH, texels = w * h;
  for (int l = large; l > small; l >>= 1) {
    if (w > 1) w >>= 1;
    if (h > 1) h >>= 1;
    texels += w * h;
  }
  std::vector<uint8_t> bytes(header.begin(), header.end());
  std::mt19937 noise{uint32_t(texels)};
  for (int i = 0; i < texels * (sixteenBit ? 2 : 1); ++i) bytes.push_back(uint8_t(noise()));
  return bytes;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string raw(const char (&text)[N]) {
  return std::string(text, N - 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_fuzz_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* name : {"tex3df", "device", "clipper", "settings"}) fs::create_directories(root / name);
  bool ok = true;
  int n = 0;
  const struct {
    const char* format;
    bool sixteenBit;
  } formats[] = {{"rgb332", false}, {"a8", false},      {"i8", false},       {"ai44", false},
                 {"p8", false},     {"argb8332", true}, {"rgb565", true},    {"argb1555", true},
                 {"argb4444", true}, {"ai88", true},    {"ap88", true}};
  for (const auto& f : formats) {
    ok &= write(root / "tex3df" / ("format-" + std::to_string(n)),
                tex3df(f.format, 1, 16, 1, 1, f.sixteenBit, n % 2 == 0));
    ++n;
  }
  const int aspects[][2] = {{8, 1}, {4, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}, {1, 8}};
  for (const auto& a : aspects) {
    ok &= write(root / "tex3df" / ("aspect-" + std::to_string(n)),
                tex3df("rgb565", 8, 64, a[0], a[1], true, false));
    ++n;
  }
  ok &= write(root / "tex3df" / "full-chain", tex3df("argb4444", 1, 256, 1, 1, true, true));

  std::mt19937 random{20261220u};
  for (int i = 0; i < 48; ++i) {
    std::vector<uint8_t> stream(64 + random() % 960);
    for (uint8_t& b : stream) b = uint8_t(random());
    ok &= write(root / "device" / ("stream-" + std::to_string(i)), stream);
  }
  for (int i = 0; i < 48; ++i) {
    std::vector<uint8_t> stream(16 + random() % 300);
    for (uint8_t& b : stream) b = uint8_t(random());
    ok &= write(root / "clipper" / ("stream-" + std::to_string(i)), stream);
  }
  // What a start reads: the first byte picks the reader (0 the settings file and
  // the command line after "\0\0", 1 the state file, 2 the hand-over).
  const std::string settings[] = {
      raw("\0") + "# mine\nscale = 2\nfullscreen = yes\nvideo = \"~/my film.mp4\"\n"
                              "window=800x600  # a comment\nlook = crt\ngamma = 1.2\n",
      raw("\0") + "\xEF\xBB\xBFrenderer = gl\nscale = 12\ncapture = ~/shots\n"
                              "every = 5\n" + raw("\0\0--scale\0" "3\0--headless"),
      raw("\0") + "vsync = OFF\nthreads = 4\nstart = 30\nseconds = 40\n" +
          raw("\0\0--window=640x480\0--video-size\0" "1280x960\0-v"),
      raw("\0") + "[section]\nscalle = 2\n" +
          raw("\0\0--fulscreen\0--config\0~/x.conf\0stray"),
      raw("\1") + "10 20 1024 768 0\n",
      raw("\1") + "2147483000 2147483000 65535 65535 0",
      raw("\1") + "-32767 32767 16384 120 1\n",
      raw("\2") + "0 0 0 0 0 0 1 0.125 1",
      raw("\2") + "100 200 1919 1081 1 1 0 8 0",
      raw("\2") + "0 0 65536 65536 0 1 0 1 0",
  };
  int s = 0;
  for (const std::string& seed : settings)
    ok &= write(root / "settings" / ("input-" + std::to_string(s++)),
                std::vector<uint8_t>(seed.begin(), seed.end()));
  if (!ok) std::fprintf(stderr, "qv_fuzz_seeds: cannot write under %s\n", root.c_str());
  return ok ? 0 : 1;
}
