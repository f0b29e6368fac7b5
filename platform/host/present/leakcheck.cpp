// Sanitizer builds: the window system's libraries keep allocations past exit
// (D-Bus, the GL driver). The leak check stays on and a suppression file
// names those libraries; but a driver unloaded at shutdown leaves its leaks
// under an unknown module that no suppression can name. Pinning every loaded
// library before the window system shuts down keeps them named.
//
// The leak check's own crash at exit ("Tracer caught signal 11 ... LeakSanitizer
// has encountered a fatal error"), seen now and then with the GL driver loaded:
// the runtime of GCC up to 13 (and LLVM up to 16) intercepts __tls_get_addr to
// learn each thread's dynamic TLS blocks, and takes a block that starts 16 bytes
// into a page for one with the header of glibc before 2.25, reading the 16 bytes
// before it (the heap's own chunk header) as that block's start and size. A
// dynamic block is a heap chunk in that glibc, so about one in 128 of those made
// by the driver's dlopened libraries lands there; the check then scans the bogus
// range from its stopped-world tracer and dies. Not intercepting the call costs
// only this: dynamic TLS is no longer a root of the check, so what a dlopened
// library keeps in its own thread-locals alone can look leaked. Only the window
// system's libraries are dlopened, and the suppression files name those; the
// program's own thread-locals are static TLS, still scanned.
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

// Read by the runtime before LSAN_OPTIONS, which may still say otherwise.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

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
