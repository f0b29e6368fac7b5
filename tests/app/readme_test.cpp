// The README as a newcomer meets it: every shell command it shows runs as written, and
// every page it links to is there.
//
// A block fenced as ```sh is run line by line in a scratch folder laid out like the
// source tree after the quick start (build/release/quorvane, scripts/, dist/), with that
// folder as the home and no display. A block whose fence adds a tag after `sh` is one a
// test cannot run as written, and is skipped by name: `needs-display` (a window or a
// player), `needs-setup` (it installs packages or builds and installs the program),
// `serves` (it runs until Ctrl+C).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Block {
  int line = 0;          // of the opening fence
  std::string tag;       // what follows "sh", if anything
  std::vector<std::string> commands;
};

// The ```sh blocks, their commands with continued lines joined and comments left out.
std::vector<Block> shellBlocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream lines(readme);
  Block* open = nullptr;
  bool inOtherFence = false;
  int number = 0;
  std::string pending;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else if (inOtherFence) {
        inOtherFence = false;
      } else if (line.rfind("```sh", 0) == 0 && (line.size() == 5 || line[5] == ' ')) {
        blocks.push_back({number, line.size() > 6 ? line.substr(6) : "", {}});
        open = &blocks.back();
      } else {
        inOtherFence = true;
      }
      continue;
    }
    if (!open) continue;
    if (pending.empty() && (line.empty() || line[0] == '#')) continue;
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    open->commands.push_back(pending + line);
    pending.clear();
  }
  return blocks;
}

class ScratchHome {
 public:
  ScratchHome() {
    path_ = fs::temp_directory_path() / ("qv-readme-" + std::to_string(getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_ / "build/release");
    fs::create_symlink(QUORVANE_BINARY, path_ / "build/release/quorvane");
    for (const char* folder : {"scripts", "dist", "docs"})
      fs::create_directory_symlink(fs::path(QUORVANE_SOURCE_DIR) / folder, path_ / folder);
  }
  ~ScratchHome() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const std::string readmePath = std::string(QUORVANE_SOURCE_DIR) + "/README.md";

TEST(Readme, ShellCommandsRunAsWritten) {
  const std::vector<Block> blocks = shellBlocks(readAll(readmePath));
  ASSERT_FALSE(blocks.empty()) << "no ```sh block in " << readmePath;
  const std::set<std::string> skippedTags = {"needs-display", "needs-setup", "serves"};
  ScratchHome home;
  const std::string path =
      home.path().string() + "/build/release:" + std::string(std::getenv("PATH"));
  size_t ran = 0;
  for (const Block& block : blocks) {
    SCOPED_TRACE("README.md:" + std::to_string(block.line));
    if (!block.tag.empty()) {
      EXPECT_TRUE(skippedTags.count(block.tag)) << "unknown tag '" << block.tag << "'";
      std::cout << "README.md:" << block.line << ": skipped (" << block.tag << "): "
                << (block.commands.empty() ? "" : block.commands.front()) << "\n";
      continue;
    }
    // The GIF recipes have a test of their own, which also looks at the GIFs made.
    const bool gifs = std::any_of(block.commands.begin(), block.commands.end(),
                                  [](const std::string& c) { return c.find("palettegen") != std::string::npos; });
    if (gifs) {
      std::cout << "README.md:" << block.line
                << ": run by HostRecord.ReadmeGifRecipesRunAsWritten\n";
      continue;
    }
    for (const std::string& command : block.commands) {
      SCOPED_TRACE(command);
      const std::string shell =
          "cd " + quoted(home.path().string()) +
          " && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_STATE_HOME "
          "-u XDG_PICTURES_DIR HOME=" + quoted(home.path().string()) + " PATH=" + quoted(path) +
          " sh -c " + quoted(command) + " </dev/null >.out 2>.err";
      const int status = std::system(shell.c_str());
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n"
          << readAll(home.path() / ".err");
      ++ran;
    }
  }
  EXPECT_GT(ran, 0u) << "every block was skipped";
  // What the runnable commands promise is there afterwards.
  EXPECT_NE(readAll(home.path() / ".config/quorvane/quorvane.conf").find("\n#scale = "),
            std::string::npos);
}

TEST(Readme, LinkedFilesExist) {
  const std::string readme = readAll(readmePath);
  size_t checked = 0;
  // Every "](target)" of a Markdown link, the target up to its closing bracket.
  for (size_t at = readme.find("]("); at != std::string::npos; at = readme.find("](", at + 2)) {
    const size_t end = readme.find_first_of(") \t\n", at + 2);
    if (end == std::string::npos || readme[end] != ')' || end == at + 2) continue;
    std::string target = readme.substr(at + 2, end - at - 2);
    if (target.find("://") != std::string::npos || target[0] == '#') continue;
    target = target.substr(0, target.find('#'));
    EXPECT_TRUE(fs::exists(fs::path(QUORVANE_SOURCE_DIR) / target)) << target;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
