// Reader of 3DF textures embedded as "TEXTUREDATA" resources.
#pragma once

#include <cstddef>
#include <cstdint>

struct Texture3dfInfo {
  int32_t width;
  int32_t height;
  int32_t smallLod;
  int32_t largeLod;
  int32_t aspectRatio;
  int32_t format;
  uint8_t table[1024];  // palette or decompression table; always zero here
  void* data;           // heap, owned by the caller after a successful read
  int32_t memRequired;
};

// Finds resource `name` and parses it; on failure info is all zero and nothing is allocated.
bool load3dfResource(const char* name, Texture3dfInfo* info);
// The same over a buffer of `size` bytes; never reads past its end.
bool parse3df(const uint8_t* bytes, size_t size, Texture3dfInfo* info);
// Frees info->data (allocated by the reader).
void free3dfData(Texture3dfInfo* info);
