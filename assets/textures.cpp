#include "assets/textures.h"

#include <cstdio>

#include "assets/tex3df.h"
#include "platform/glide.h"

TextureEntry textureTable[TEXTURE_COUNT] = {
    {135, -1}, {101, -1}, {106, -1}, {107, -1}, {115, -1},
    {132, -1}, {134, -1}, {126, -1}, {124, -1},
};

void loadAllTextures() {
  for (TextureEntry& entry : textureTable) entry.handle = loadTexture(entry.identifier);
}

int loadTexture(int identifier) {
  char name[16];
  std::snprintf(name, sizeof name, "#%d", identifier);
  Texture3dfInfo info;
  if (!load3dfResource(name, &info)) return -1;
  GrMipMapId_t handle = guTexAllocateMemory(
      GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, info.width, info.height, info.format, GR_MIPMAP_NEAREST,
      info.smallLod, info.largeLod, info.aspectRatio, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP,
      GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
  if (handle != GR_NULL_MIPMAP_HANDLE) guTexDownloadMipMap(handle, info.data, nullptr);
  free3dfData(&info);
  return handle;
}

int findTexture(int identifier) {
  for (const TextureEntry& entry : textureTable) {
    if (entry.identifier == identifier) return entry.handle;
  }
  return -1;
}

void selectTexture(int handle) {
  // A missing texture leaves whatever was selected before; the device ignores -1.
  guTexSource(handle);
}
