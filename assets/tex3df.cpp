#include "assets/tex3df.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/glide.h"
#include "platform/win32.h"

namespace {

// The header is read in place from a resource whose only known bound is its
// size, so every line is taken through this cursor and a line that runs off
// the end fails the read instead of overrunning it.
struct HeaderCursor {
  const uint8_t* bytes;
  size_t size;
  size_t position;
};

// Lines that are copied and parsed must fit the 256-byte line buffer.
constexpr size_t TEX3DF_MAX_LINE = 255;

bool tex3dfNextLine(HeaderCursor* cursor, char line[TEX3DF_MAX_LINE + 1]) {
  size_t length = 0;
  while (true) {
    if (cursor->position + length >= cursor->size) return false;
    if (cursor->bytes[cursor->position + length] == '\n') break;
    if (length == TEX3DF_MAX_LINE) return false;
    line[length] = static_cast<char>(cursor->bytes[cursor->position + length]);
    ++length;
  }
  line[length] = '\0';
  cursor->position += length + 1;
  return true;
}

// A comment is never copied, so it may be of any length; one that runs off
// the end of the resource still fails the read.
bool tex3dfSkipComments(HeaderCursor* cursor) {
  while (cursor->position < cursor->size && cursor->bytes[cursor->position] == '#') {
    const void* end = std::memchr(cursor->bytes + cursor->position, '\n',
                                  cursor->size - cursor->position);
    if (end == nullptr) return false;
    cursor->position = static_cast<size_t>(static_cast<const uint8_t*>(end) - cursor->bytes) + 1;
  }
  return true;
}

// The position in this list is the Glide texture format number.
constexpr const char* TEX3DF_FORMAT_NAMES[] = {
    "rgb332",   "yiq",      "a8",     "i8",       "ai44",     "p8",   "rsvd1", "rsvd2",
    "argb8332", "ayiq8422", "rgb565", "argb1555", "argb4444", "ai88", "ap88",
};

int tex3dfFormatNumber(const char* name) {
  for (int i = 0; i < static_cast<int>(sizeof TEX3DF_FORMAT_NAMES / sizeof TEX3DF_FORMAT_NAMES[0]);
       ++i) {
    if (std::strcmp(name, TEX3DF_FORMAT_NAMES[i]) == 0) return i;
  }
  return -1;
}

int tex3dfLodCode(int size) {
  int code = 0;
  for (int s = 256; s > size; s >>= 1) ++code;
  return code;
}

bool tex3dfValidSize(int size) { return size >= 1 && size <= 256 && (size & (size - 1)) == 0; }

}  // namespace

bool parse3df(const uint8_t* bytes, size_t size, Texture3dfInfo* info) {
  std::memset(info, 0, sizeof *info);
  if (bytes == nullptr) return false;

  HeaderCursor cursor{bytes, size, 0};
  char line[TEX3DF_MAX_LINE + 1];
  char version[7];
  char formatName[11];
  int smallSize = 0, largeSize = 0, widthPart = 0, heightPart = 0;

  if (!tex3dfNextLine(&cursor, line) || std::sscanf(line, "3df v%6s", version) < 1) return false;
  if (!tex3dfSkipComments(&cursor)) return false;
  if (!tex3dfNextLine(&cursor, line) || std::sscanf(line, "%10s", formatName) < 1) return false;
  if (!tex3dfNextLine(&cursor, line) ||
      std::sscanf(line, "lod range: %i %i", &smallSize, &largeSize) < 2)
    return false;
  if (!tex3dfNextLine(&cursor, line) ||
      std::sscanf(line, "aspect ratio: %i %i", &widthPart, &heightPart) < 2)
    return false;

  int format = tex3dfFormatNumber(formatName);
  if (format < 0) return false;
  if (!tex3dfValidSize(smallSize) || !tex3dfValidSize(largeSize) || largeSize < smallSize)
    return false;

  // Only the key decides, as it always did: parts that combine into one of
  // the seven keys are read as that aspect, since the sizes come from the
  // key's row and the level range alone. Unsigned, so that no part value can
  // overflow the shift.
  struct AspectRow {
    unsigned key;
    int aspectRatio, widthDivisor, heightDivisor, smallLod;
  };
  static constexpr AspectRow ASPECTS[] = {
      {0x81, GR_ASPECT_8x1, 1, 8, GR_LOD_8}, {0x41, GR_ASPECT_4x1, 1, 4, GR_LOD_4},
      {0x21, GR_ASPECT_2x1, 1, 2, GR_LOD_2}, {0x11, GR_ASPECT_1x1, 1, 1, GR_LOD_1},
      {0x12, GR_ASPECT_1x2, 2, 1, GR_LOD_2}, {0x14, GR_ASPECT_1x4, 4, 1, GR_LOD_4},
      {0x18, GR_ASPECT_1x8, 8, 1, GR_LOD_8},
  };
  const unsigned key =
      (static_cast<unsigned>(widthPart) << 4) | static_cast<unsigned>(heightPart);
  const AspectRow* aspect = nullptr;
  for (const AspectRow& row : ASPECTS) {
    if (row.key == key) aspect = &row;
  }
  if (aspect == nullptr) return false;

  // Glide is told the chain runs down to the aspect's smallest map, so a file
  // whose chain stops earlier would have Glide read past the texels; and a
  // largest level narrower than the aspect has no texels at all.
  const int smallestMapSize = aspect->widthDivisor * aspect->heightDivisor;
  if (largeSize < smallestMapSize || smallSize > smallestMapSize) return false;

  const int width = largeSize / aspect->widthDivisor;
  const int height = largeSize / aspect->heightDivisor;
  int texels = width * height;
  for (int w = width, h = height, l = largeSize; l > smallSize; l >>= 1) {
    if (w > 1) w >>= 1;
    if (h > 1) h >>= 1;
    texels += w * h;
  }
  const bool sixteenBit = format >= GR_TEXFMT_ARGB_8332;
  const size_t memRequired = static_cast<size_t>(texels) * (sixteenBit ? 2 : 1);
  if (size - cursor.position < memRequired) return false;

  uint8_t* data = static_cast<uint8_t*>(std::malloc(memRequired));
  if (data == nullptr) return false;
  const uint8_t* texelBytes = bytes + cursor.position;
  if (sixteenBit) {
    // Files hold 16-bit texels most significant byte first; Glide takes them
    // least significant first.
    for (size_t i = 0; i < memRequired; i += 2) {
      data[i] = texelBytes[i + 1];
      data[i + 1] = texelBytes[i];
    }
  } else {
    std::memcpy(data, texelBytes, memRequired);
  }

  info->width = width;
  info->height = height;
  info->smallLod = aspect->smallLod;
  info->largeLod = tex3dfLodCode(largeSize);
  info->aspectRatio = aspect->aspectRatio;
  info->format = format;
  info->data = data;
  info->memRequired = static_cast<int32_t>(memRequired);
  return true;
}

bool load3dfResource(const char* name, Texture3dfInfo* info) {
  std::memset(info, 0, sizeof *info);
  HRSRC resource = FindResourceA(nullptr, name, "TEXTUREDATA");
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  return parse3df(bytes, SizeofResource(nullptr, resource), info);
}

void free3dfData(Texture3dfInfo* info) {
  std::free(info->data);
  info->data = nullptr;
}
