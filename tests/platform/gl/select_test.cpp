// --renderer auto's rule, and what it chooses on this machine.
#include "platform/gl/select.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/glide/backend.h"

namespace {

TEST(RendererAuto, SoftwareGlDriversAreTold) {
  struct Case {
    const char* name;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI Intel(R) HD Graphics (SWRAST)", true},
      {"Software Rasterizer", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      {"", true},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glRendererIsSoftware(c.name), c.software) << c.name;
}

// Headless runs keep the exact picture; a window on a machine without a
// graphics card's render node (this one, in CI) draws in software, and says why.
TEST(RendererAuto, ChoosesSoftwareHeadlessAndWithoutAGraphicsCard) {
  glHostSelectAuto(true);
  EXPECT_FALSE(glHostActive());
  EXPECT_EQ(glHostChoice(), "software (headless: the exact picture)");
  std::error_code error;
  if (std::filesystem::exists("/dev/dri", error)) GTEST_SKIP() << "this machine has /dev/dri";
  glHostSelectAuto(false);
  EXPECT_FALSE(glHostActive());
  EXPECT_EQ(glHostChoice(), "software (no graphics card's driver found)");
  EXPECT_STREQ(glideActiveBackend().name, "software");
}

}  // namespace
