// Real windows for the tests: a virtual X server with a small window manager,
// child processes, and photographs of a window's contents.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace window_test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool onPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Starts argv in dir with the environment changes ("NAME=value"), output to files.
inline pid_t spawn(const std::vector<std::string>& argv, const fs::path& dir,
                   const std::vector<std::string>& env, const fs::path& outFile,
                   const fs::path& errFile) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (!freopen(outFile.c_str(), "wb", stdout) || !freopen(errFile.c_str(), "wb", stderr))
    _exit(127);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The exit code; -1000 while still running at the timeout (killed unless told not to).
inline int waitFor(pid_t pid, double timeoutSeconds, bool killAtTimeout = true) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      if (!killAtTimeout) return -1000;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

inline int runShell(const std::string& command) { return std::system(command.c_str()); }

// Asks `done` until it says yes or `seconds` have gone by. The bound is for a
// program that never gets there; a loaded machine only makes it ask more times.
template <typename Done>
bool waitUntil(Done done, double seconds = 180, int pollMs = 50) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

// True once the file is a whole PNG: it ends with the image's last chunk.
inline bool completePng(const fs::path& file) {
  static const std::string kEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  const std::string png = readText(file);
  return png.size() > 20 && png.compare(png.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// The window manager on a virtual desktop: twm without title bars (the
// default), twm with them, openbox (which says where its frames are), or none.
enum class Manager { Twm, TwmTitled, Openbox, Bare };

// Xvfb on a free display number with a window manager on it, both stopped with the object.
class VirtualDesktop {
 public:
  bool start(const fs::path& dir, const std::string& screen = "2048x1536x24",
             Manager manager = Manager::Twm) {
    // The server takes the first free number itself and writes it to the pipe,
    // so tests started together never meet on one display.
    int fds[2];
    if (pipe(fds) != 0) return false;
    // -noreset: left to itself the server resets whenever its last client goes (the
    // probe of answers() below, say), and a connection that comes during the reset is
    // refused: the program would find no display one start in a hundred.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                     "-nolisten", "tcp", "-noreset"},
                    dir, {}, dir / "xvfb.out", dir / "xvfb.err");
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server_ <= 0 || number.empty()) {
      stopServer();
      return false;
    }
    display_ = ":" + number;
    if (!answers()) {
      stopServer();
      return false;
    }
    // A small window manager, as a desktop has: it reparents and places the window.
    if (manager == Manager::Openbox) {
      if (!onPath("openbox")) return false;
      manager_ = spawn({"openbox", "--sm-disable"}, dir, {"DISPLAY=" + display_},
                       dir / "wm.out", dir / "wm.err");
      // Managing once it has said so on the root window.
      return waitUntil([&] {
        return runShell(run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#'")) == 0;
      }, 60);
    }
    if (manager == Manager::Bare) return true;
    const fs::path rc = dir / "twmrc";
    // SDL's windows say they belong to the root window, which twm leaves bare
    // unless transients are decorated too.
    std::ofstream(rc) << (manager == Manager::TwmTitled ? "RandomPlacement\nDecorateTransients\nNoGrabServer\n"
                                                        : "RandomPlacement\nNoTitle\nNoGrabServer\n");
    if (!onPath("twm")) return manager == Manager::Twm;
    manager_ = spawn({"twm", "-display", display_, "-f", rc.string()}, dir, {},
                     dir / "twm.out", dir / "twm.err");
    if (manager == Manager::Twm) return true;
    // Managing once its icon manager is up.
    return waitUntil([&] {
      return runShell(run("xdotool search --name 'TWM Icon Manager' >/dev/null 2>&1")) == 0;
    }, 60);
  }
  // Kills the server at once, the way a crash would. Its number stays taken until
  // the object goes: the lock then names this process, which the next server finds
  // alive, so a program still on its way to the dead display (or a test's tool) can
  // never meet another test's server there. The socket goes, as with a crash the
  // abstract one does.
  void killServer() {
    const pid_t killed = server_;
    if (server_ > 0) kill(server_, SIGKILL);
    stopServer();
    const std::string number = display_.substr(1);
    const fs::path lock = "/tmp/.X" + number + "-lock";
    if (killed > 0 && std::strtol(readText(lock).c_str(), nullptr, 10) == killed) {
      const fs::path ours = lock.string() + ".held";
      std::ofstream(ours) << std::setw(10) << getpid() << "\n";
      std::error_code ignored;
      fs::rename(ours, lock, ignored);
      if (!ignored) heldLock_ = lock;
      fs::remove("/tmp/.X11-unix/X" + number, ignored);
    }
  }
  ~VirtualDesktop() {
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitFor(manager_, 5);
    }
    stopServer();
    if (!heldLock_.empty() && std::strtol(readText(heldLock_).c_str(), nullptr, 10) == getpid()) {
      std::error_code ignored;
      fs::remove(heldLock_, ignored);
    }
  }
  const std::string& display() const { return display_; }
  std::string run(const std::string& command) const {
    return "DISPLAY=" + display_ + " " + command;
  }

 private:
  // The number comes once the server listens; the first answer follows.
  bool answers() {
    return waitUntil(
        [&] { return runShell(run("xdotool getmouselocation >/dev/null 2>&1")) == 0; }, 30);
  }
  void stopServer() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitFor(server_, 10);
    }
    server_ = -1;
  }
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  fs::path heldLock_;  // a killed server's lock, naming this process
};

// The environment of a windowed child: the desktop, and the leak check kept on
// with the window system libraries' own allocations suppressed.
#ifdef QUORVANE_LSAN_SUPPRESSIONS
inline std::vector<std::string> windowEnv(const VirtualDesktop& desktop) {
  return {"DISPLAY=" + desktop.display(), "SDL_VIDEODRIVER=x11",
          std::string("LSAN_OPTIONS=suppressions=") + QUORVANE_LSAN_SUPPRESSIONS +
              ":print_suppressions=0"};
}
#endif

// The X window id of the program's window, 0 until it is mapped.
inline unsigned long findWindow(const VirtualDesktop& desktop, const fs::path& dir) {
  const fs::path out = dir / "window-id";
  if (runShell(desktop.run("xdotool search --onlyvisible --name Quorvane > '" + out.string() +
                           "' 2>/dev/null")) != 0)
    return 0;
  return std::strtoul(readText(out).c_str(), nullptr, 10);
}

// The program's visible window, once there is one (0 when the program ended or none came in
// time).
inline unsigned long waitForWindow(const VirtualDesktop& desktop, const fs::path& dir, pid_t pid) {
  for (int tries = 0; tries < 600; ++tries) {
    const unsigned long id = findWindow(desktop, dir);
    if (id) return id;
    if (waitFor(pid, 0.05, false) != -1000) return 0;
  }
  return 0;
}

// A key (xdotool's name for it) sent to the window.
inline void key(const VirtualDesktop& desktop, unsigned long window, const std::string& name) {
  runShell(desktop.run("xdotool key --window " + std::to_string(window) + " " + name +
                       " 2>/dev/null"));
}

// The program's visible windows: two while a restart's new window is up and the old not yet gone.
inline std::vector<unsigned long> visibleWindows(const VirtualDesktop& desktop, const fs::path& dir) {
  const fs::path out = dir / "window-ids";
  runShell(desktop.run("xdotool search --onlyvisible --name Quorvane > '" + out.string() +
                       "' 2>/dev/null"));
  std::vector<unsigned long> ids;
  std::istringstream in(readText(out));
  for (unsigned long id = 0; in >> id;) ids.push_back(id);
  return ids;
}

// Escape until the run ends, to whichever window the program shows by then (a key sent
// while the window manager is still placing the window, or the focus is on its way, can
// be lost).
inline int escapeUntilEnded(const VirtualDesktop& desktop, unsigned long window, pid_t pid,
                     const fs::path& dir) {
  int code = -1000;
  waitUntil([&] {
    const std::vector<unsigned long> shown = visibleWindows(desktop, dir);
    if (shown.size() == 1) window = shown[0];
    key(desktop, window, "Escape");
    code = waitFor(pid, 2, false);
    return code != -1000;
  }, 180);
  if (code == -1000) code = waitFor(pid, 0);
  return code;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  int grey(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (rgb[at] + rgb[at + 1] + rgb[at + 2]) / 3;
  }
};

inline bool readPicture(const fs::path& file, Picture& picture) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// The window's contents as they are on the screen now.
inline bool photograph(const VirtualDesktop& desktop, unsigned long window, const fs::path& dir,
                       Picture& picture) {
  const fs::path file = dir / "photo.png";
  std::error_code ignored;
  fs::remove(file, ignored);
  if (runShell(desktop.run("import -window " + std::to_string(window) + " png24:'" +
                           file.string() + "' >/dev/null 2>&1")) != 0)
    return false;
  return readPicture(file, picture);
}

}  // namespace window_test
