// Installation and packaging: `cmake --install` into a staging prefix and
// `cpack -G DEB`, then the files where a desktop looks for them and the
// checks the desktop's own tools make.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/platform/host/test_support.h"
#include "tests/platform/host/window_support.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `words` through the shell (each word quoted), its output kept apart.
Ran run(const std::vector<std::string>& words, const fs::path& scratch) {
  std::string command;
  for (const std::string& word : words) command += quoted(word) + " ";
  const fs::path out = scratch / ".out", err = scratch / ".err";
  command += ">" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
  Ran ran;
  const int status = std::system(command.c_str());
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = readAll(out);
  ran.err = readAll(err);
  return ran;
}

bool onPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Width and height from a PNG's header; 0 x 0 when it is not one.
std::pair<unsigned, unsigned> pngSize(const fs::path& path) {
  const std::string png = readAll(path);
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto be32 = [&](size_t at) {
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

// The installed files, relative to the prefix.
const char* const installedFiles[] = {
    "bin/quorvane",
    "share/applications/quorvane.desktop",
    "share/icons/hicolor/48x48/apps/quorvane.png",
    "share/icons/hicolor/128x128/apps/quorvane.png",
    "share/icons/hicolor/256x256/apps/quorvane.png",
    "share/man/man6/quorvane.6.gz",
    "share/doc/quorvane/copyright",
    "share/doc/quorvane/changelog.gz",
    "share/doc/quorvane/README.md",
    "share/metainfo/org.example.quorvane.metainfo.xml",
};

bool installInto(const fs::path& stage, const fs::path& scratch) {
  const Ran install =
      run({QUORVANE_CMAKE, "--install", QUORVANE_BUILD_DIR, "--prefix", stage.string()}, scratch);
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  return install.status == 0;
}

// Starts `argv` with `env` added, its output thrown away.
// Starts argv with the environment changes; its standard error goes to `err` (or nowhere).
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& err = "/dev/null") {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
  if (!freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(Install, StagingPrefixHoldsWorkingFiles) {
  ScratchDir dir;
  const fs::path stage = dir.path() / "stage";
  ASSERT_TRUE(installInto(stage, dir.path()));
  for (const char* file : installedFiles) EXPECT_TRUE(fs::is_regular_file(stage / file)) << file;

  // The program runs from where it was put.
  struct stat info = {};
  ASSERT_EQ(stat((stage / "bin/quorvane").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXOTH);
  const Ran version = run({(stage / "bin/quorvane").string(), "--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quorvane ", 0), 0u) << version.out;

  // Each icon has the size its folder promises.
  for (unsigned size : {48u, 128u, 256u}) {
    const std::string side = std::to_string(size);
    EXPECT_EQ(pngSize(stage / ("share/icons/hicolor/" + side + "x" + side + "/apps/quorvane.png")),
              std::make_pair(size, size));
  }

  // The desktop entry starts the installed program with its own icon and names the window
  // class SDL gives the window: the program's file name.
  const std::string entry = readAll(stage / "share/applications/quorvane.desktop");
  EXPECT_NE(entry.find("\nExec=quorvane\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=quorvane\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=quorvane\n"), std::string::npos) << entry;
  if (onPath("desktop-file-validate")) {
    const Ran validate =
        run({"desktop-file-validate", (stage / "share/applications/quorvane.desktop").string()},
            dir.path());
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "");
  }
  if (onPath("man")) {
    const Ran manual = run({"man", "--warnings", "-l", (stage / "share/man/man6/quorvane.6.gz").string()},
                           dir.path());
    EXPECT_EQ(manual.status, 0) << manual.err;
    EXPECT_EQ(manual.err, "");
    EXPECT_NE(manual.out.find("EXIT STATUS"), std::string::npos);
  }
  // What a software centre reads: the AppStream description, naming the desktop entry.
  const fs::path metainfo = stage / "share/metainfo/org.example.quorvane.metainfo.xml";
  const std::string description = readAll(metainfo);
  EXPECT_NE(description.find(">quorvane.desktop</launchable>"), std::string::npos);
  // What a software centre shows beside the name: the licence, and pictures it can fetch.
  EXPECT_NE(description.find("<project_license>MIT</project_license>"), std::string::npos);
  EXPECT_EQ(description.find('@'), std::string::npos) << "a placeholder left unfilled";
  EXPECT_NE(description.find("<image>https://"), std::string::npos);
  // The README the manual page points to is the source's own.
  EXPECT_TRUE(readAll(stage / "share/doc/quorvane/README.md") ==
              readAll(fs::path(QUORVANE_SOURCE_DIR) / "README.md"))
      << "the installed README is not the source's";
  if (onPath("appstreamcli")) {
    const Ran validate =
        run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()}, dir.path());
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  } else {
    GTEST_SKIP() << "appstreamcli not found (package appstream): the metainfo file is not "
                    "validated";
  }
}

// What the desktop entry promises, seen on a real window: the class it names, and the icon.
TEST(Install, WindowHasTheEntrysClassAndTheIcon) {
  if (!onPath("Xvfb") || !onPath("xprop") || !onPath("xdotool"))
    GTEST_SKIP() << "needs Xvfb, xprop and xdotool";
  ScratchDir dir;
  const fs::path stage = dir.path() / "stage";
  ASSERT_TRUE(installInto(stage, dir.path()));

  const std::string entry = readAll(stage / "share/applications/quorvane.desktop");
  const size_t at = entry.find("\nStartupWMClass=");
  ASSERT_NE(at, std::string::npos);
  const std::string wmClass = entry.substr(at + 16, entry.find('\n', at + 1) - at - 16);

  // The server picks a free display number and writes it to the pipe it was given.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t server = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              "1024x768x24", "-nolisten", "tcp", "-noreset"},
                             {});
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    stop(server);
    GTEST_SKIP() << "could not start Xvfb";
  }
  const std::string display = ":" + number;
  // The window system's libraries keep allocations past exit that the leak check would blame.
  const fs::path programErr = dir.path() / "program.err";
  const pid_t program =
      start({(stage / "bin/quorvane").string(), "--frames", "36000"},
            {"DISPLAY=" + display, "HOME=" + dir.path().string(), "LSAN_OPTIONS=detect_leaks=0"},
            programErr);
  // The window that is shown, found afresh at every look: SDL may make its window again
  // (for the renderer it settles on), and an id found early can be gone a moment later.
  // Its icon can come a moment after its name. Until that, or the program has given up.
  std::string window;
  Ran properties;
  bool ended = false;
  window_test::waitUntil([&] {
    const Ran search = run({"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible",
                            "--name", "Quorvane"},
                           dir.path());
    window = search.status == 0 ? search.out.substr(0, search.out.find('\n')) : "";
    if (!window.empty()) {
      properties = run(
          {"env", "DISPLAY=" + display, "xprop", "-id", window, "WM_CLASS", "_NET_WM_ICON"},
          dir.path());
      if (properties.out.find("Icon (128 x 128)") != std::string::npos &&
          properties.out.find("WM_CLASS(STRING)") != std::string::npos)
        return true;
    }
    int status = 0;
    ended = waitpid(program, &status, WNOHANG) == program;
    return ended;
  });
  if (!ended) stop(program);
  stop(server);
  ASSERT_FALSE(window.empty()) << "no window appeared; the program said: " << readAll(programErr);
  // WM_CLASS holds the instance name, then the class.
  EXPECT_NE(properties.out.find(", \"" + wmClass + "\"\n"), std::string::npos)
      << properties.out.substr(0, 300);
  EXPECT_NE(properties.out.find("Icon (128 x 128)"), std::string::npos)
      << properties.out.substr(0, 300);
}

TEST(Install, DebianPackageHoldsTheFilesAndItsDependenciesAndPassesLintian) {
  if (!onPath("dpkg-deb") || !onPath("dpkg-shlibdeps")) GTEST_SKIP() << "needs dpkg-dev";
  ScratchDir dir;
  const Ran pack = run({QUORVANE_CPACK, "-G", "DEB", "--config",
                        std::string(QUORVANE_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                        dir.path().string()},
                       dir.path());
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << pack.out;

  const Ran contents = run({"dpkg-deb", "-c", deb.string()}, dir.path());
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const char* file : installedFiles)
    EXPECT_NE(contents.out.find(std::string(" ./usr/") + file + "\n"), std::string::npos)
        << file << "\n" << contents.out;

  const Ran fields =
      run({"dpkg-deb", "-f", deb.string(), "Package", "Section", "Maintainer", "Depends", "Suggests"},
          dir.path());
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: quorvane\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Section: graphics\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find(std::string("Maintainer: ") + QUORVANE_MAINTAINER + "\n"),
            std::string::npos)
      << fields.out;
  // The README's recipes pipe the videos into ffmpeg's tools.
  EXPECT_NE(fields.out.find("Suggests: ffmpeg\n"), std::string::npos) << fields.out;
  // Read off the program's own libraries, so these two are there whatever else it links.
  for (const char* library : {"libsdl2-2.0-0", "libpng16-16"})
    EXPECT_NE(fields.out.find(library), std::string::npos) << fields.out;

  // Debian's own check of the package: no errors and no warnings (notes may stay).
  if (!onPath("lintian")) GTEST_SKIP() << "lintian not found (package lintian): not checked";
  const Ran lintian = run({"lintian", "--fail-on", "error,warning", deb.string()}, dir.path());
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  std::istringstream lines(lintian.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
}

}  // namespace
