// The texture manager against the real software device.
#include "assets/textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/resources.h"
#include "tests/assets/glide_window.h"

namespace {

const int LOAD_ORDER[TEXTURE_COUNT] = {135, 101, 106, 107, 115, 132, 134, 126, 124};

class TextureManager : public GlideWindowTest {
 protected:
  void TearDown() override {
    resourceSetTable(nullptr, 0);
    GlideWindowTest::TearDown();
  }
};

TEST_F(TextureManager, LoadsAllNineInOrder) {
  loadAllTextures();
  EXPECT_EQ(glideLastError(), GLIDE_OK);
  std::vector<int> handles;
  for (int i = 0; i < TEXTURE_COUNT; ++i) {
    EXPECT_EQ(textureTable[i].identifier, LOAD_ORDER[i]);
    EXPECT_NE(textureTable[i].handle, -1) << LOAD_ORDER[i];
    for (int h : handles) EXPECT_NE(h, textureTable[i].handle);
    handles.push_back(textureTable[i].handle);
  }
  // Six 16-bit chains and three 8-bit ones, at least.
  EXPECT_GE(glideTextureMemoryUsed(), 6 * 174762 + 3 * 87381);
}

TEST_F(TextureManager, FindsHandlesByIdentifier) {
  loadAllTextures();
  EXPECT_EQ(findTexture(124), textureTable[8].handle);
  EXPECT_EQ(findTexture(135), textureTable[0].handle);
  EXPECT_EQ(findTexture(999), -1);
  EXPECT_EQ(findTexture(104), -1);  // the font is a resource, not a texture
}

TEST_F(TextureManager, AMissingResourceLeavesOnlyItsEntryEmpty) {
  std::vector<EmbeddedResource> table;
  for (int i = 0; i < embeddedResourceCount; ++i) {
    if (std::strcmp(embeddedResources[i].name, "#126") != 0) table.push_back(embeddedResources[i]);
  }
  ASSERT_EQ(static_cast<int>(table.size()), embeddedResourceCount - 1);
  resourceSetTable(table.data(), static_cast<int>(table.size()));
  loadAllTextures();
  for (int i = 0; i < TEXTURE_COUNT; ++i) {
    if (LOAD_ORDER[i] == 126) {
      EXPECT_EQ(textureTable[i].handle, -1);
    } else {
      EXPECT_NE(textureTable[i].handle, -1) << LOAD_ORDER[i];
    }
  }
  EXPECT_EQ(findTexture(126), -1);
}

TEST_F(TextureManager, AMalformedResourceLeavesItsEntryEmpty) {
  static const unsigned char cut[] = "3df v1.1\ni8\nlod range: 1 256\naspect ratio: 1 1\n";
  std::vector<EmbeddedResource> table(embeddedResources, embeddedResources + embeddedResourceCount);
  for (EmbeddedResource& r : table) {
    if (std::strcmp(r.name, "#107") == 0) r = {"TEXTUREDATA", "#107", cut, sizeof cut - 1};
  }
  resourceSetTable(table.data(), static_cast<int>(table.size()));
  loadAllTextures();
  EXPECT_EQ(findTexture(107), -1);
  EXPECT_NE(findTexture(115), -1);
}

TEST_F(TextureManager, ReloadInANewWindowReplacesEveryHandleWithoutGrowingMemory) {
  loadAllTextures();
  const int used = glideTextureMemoryUsed();
  ASSERT_GT(used, 0);
  for (int round = 0; round < 3; ++round) {
    reopenWindow();
    EXPECT_EQ(glideTextureMemoryUsed(), 0);
    for (TextureEntry& entry : textureTable) entry.handle = -12345;
    loadAllTextures();
    for (int i = 0; i < TEXTURE_COUNT; ++i) {
      EXPECT_EQ(textureTable[i].identifier, LOAD_ORDER[i]);
      EXPECT_NE(textureTable[i].handle, -12345);
      EXPECT_NE(textureTable[i].handle, -1);
    }
    EXPECT_EQ(glideTextureMemoryUsed(), used);
  }
}

TEST_F(TextureManager, SelectingAMissingTextureIsHarmless) {
  loadAllTextures();
  selectTexture(findTexture(132));
  selectTexture(-1);
  EXPECT_EQ(glideLastError(), GLIDE_OK);
}

}  // namespace
