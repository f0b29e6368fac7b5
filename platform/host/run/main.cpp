// Program entry on Linux: the argument text, the host's own options, then WinMain.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/core/options.h"
#include "platform/host/core/signals.h"
#include "platform/host/input/keys.h"
#include "platform/host/present/display.h"
#include "platform/host/run/run.h"
#include "platform/host/run/version.h"

int main(int argc, char** argv) {
  std::string text = joinArguments(argc, argv);
  // A preview request ends the program before anything is touched, as the demo itself
  // would; no window system is even started.
  if (isPreviewRequest(text)) return WinMain(nullptr, nullptr, text.data(), 1);

  const ParseResult parsed = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.status == ParseStatus::Help) {
    std::fputs(hostUsage(), stdout);
    return 0;
  }
  if (parsed.status == ParseStatus::Version) {
    std::fputs(hostVersionReport(parsed.verbose).c_str(), stdout);
    return 0;
  }
  if (parsed.status == ParseStatus::WriteConfig) {
    std::string error;
    if (!hostWriteSettingsTemplate(parsed.options.configFile, error)) {
      std::fprintf(stderr, "quorvane: --write-config: %s\n", error.c_str());
      return 2;
    }
    std::printf("quorvane: wrote the settings template to %s; remove the \"#\" in front of a "
                "setting to use it\n", parsed.options.configFile.c_str());
    return 0;
  }
  if (parsed.status == ParseStatus::PrintConfig) {
    std::fputs(hostSettingsTemplate().c_str(), stdout);
    return 0;
  }
  if (parsed.status == ParseStatus::ListDisplays) return hostDisplayList();
  if (parsed.status == ParseStatus::Error) {
    std::fprintf(stderr, "quorvane: %s; see quorvane --help\n",
                 parsed.error.c_str());
    return 2;
  }
  for (const std::string& warning : parsed.warnings)
    std::fprintf(stderr, "quorvane: warning: %s\n", warning.c_str());
  if (!hostConfigure(parsed.options)) return 1;
  hostRestartBegin(argv);

  // The module handle is never dereferenced; any non-null token will do.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
  const int result = WinMain(instance, nullptr, text.data(), 1);
  const bool outputsOk = hostShutdown();
  hostKeysRestartIfAsked(argv);
  // Ended by SIGINT or SIGTERM: 130 or 143, as a shell reports a command it interrupted.
  if (const int signalled = hostSignalExitCode()) return signalled;
  return result == 0 && !outputsOk ? 1 : result;
}
