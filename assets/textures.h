// The texture manager: the nine embedded textures in texture memory,
// selected by resource identifier.
#pragma once

struct TextureEntry {
  int identifier;
  int handle;  // -1 when loading failed
};

constexpr int TEXTURE_COUNT = 9;
extern TextureEntry textureTable[TEXTURE_COUNT];

void loadAllTextures();
int loadTexture(int identifier);
// Handle of the first entry with that identifier, or -1.
int findTexture(int identifier);
// guTexSource(handle); -1 leaves the current texture selected.
void selectTexture(int handle);
