// Sanitizer builds: the window system's libraries keep allocations past exit
// (D-Bus, the GL driver). The leak check stays on and a suppression file
// names those libraries; but a driver unloaded at shutdown leaves its leaks
// under an unknown module that no suppression can name. Pinning every loaded
// library before the window system shuts down keeps them named.
#include "platform/host/present/lost.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif

#ifdef QV_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

void hostKeepLibrariesForLeakCheck() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  // Already loaded, so this only marks them: a later dlclose leaves them mapped.
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void hostKeepLibrariesForLeakCheck() {}
#endif
