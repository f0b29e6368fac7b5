// Resources carried inside the program (type "TEXTUREDATA", names "#135"
// and so on), produced by the art generator at build time.
#pragma once

#include <cstddef>

struct EmbeddedResource {
  const char* type;
  const char* name;
  const unsigned char* data;
  size_t size;
};

// The generated table, defined in the build tree.
extern const EmbeddedResource embeddedResources[];
extern const int embeddedResourceCount;

// Replaces the table FindResourceA searches (tests); null restores the built-in one.
void resourceSetTable(const EmbeddedResource* table, int count);
