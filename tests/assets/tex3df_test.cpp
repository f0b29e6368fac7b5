// The 3DF reader over crafted buffers and over the embedded textures.
#include "assets/tex3df.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "platform/glide.h"
#include "platform/win32.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& header, size_t texelBytes) {
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + texelBytes, 0x5A);
  return bytes;
}

bool allZero(const Texture3dfInfo& info) {
  Texture3dfInfo zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&zero, &info, sizeof info) == 0;
}

struct ReadCase {
  const char* what;
  std::string header;
  size_t texelBytes;  // appended after the header
  bool accepted;
  int width = 0, height = 0, aspectRatio = 0, smallLod = 0, largeLod = 0, format = 0,
      memRequired = 0;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

const std::string RGB565_256 = "3df v1.1\nrgb565\nlod range: 1 256\naspect ratio: 1 1\n";
const std::string I8_256 = "3df v1.1\ni8\nlod range: 1 256\naspect ratio: 1 1\n";
std::string i8Header(const char* lodRange, const char* aspect) {
  return std::string("3df v1.1\ni8\nlod range: ") + lodRange + "\naspect ratio: " + aspect + "\n";
}

const ReadCase READ_CASES[] = {
    {"rgb565 256", RGB565_256, 174762, true, 256, 256, 3, 8, 0, 10, 174762},
    {"i8 256", I8_256, 87381, true, 256, 256, 3, 8, 0, 3, 87381},
    {"trailing bytes ignored", I8_256, 90000, true, 256, 256, 3, 8, 0, 3, 87381},
    {"comments after the signature",
     "3df v1.1\n# by hand\n#\ni8\nlod range: 1 256\naspect ratio: 1 1\n", 87381, true, 256, 256, 3,
     8, 0, 3, 87381},
    {"comment after the format line", "3df v1.1\ni8\n# no\nlod range: 1 256\naspect ratio: 1 1\n",
     87381, false},
    {"lod range 1 512", i8Header("1 512", "1 1"), 400000, false},
    {"lod range 3 256", i8Header("3 256", "1 1"), 400000, false},
    {"lod range 256 1", i8Header("256 1", "1 1"), 400000, false},
    {"lod range 0 256", i8Header("0 256", "1 1"), 400000, false},
    {"chain stops before the smallest map", i8Header("2 256", "1 1"), 400000, false},
    {"2:1 at 256", i8Header("1 256", "2 1"), 43691, true, 256, 128, 2, 7, 0, 3, 43691},
    {"8:1 at 64", i8Header("1 64", "8 1"), 687, true, 64, 8, 0, 5, 2, 3, 687},
    {"8:1 chain down to 8x1", i8Header("8 64", "8 1"), 680, true, 64, 8, 0, 5, 2, 3, 680},
    {"4:1 at 64", i8Header("1 64", "4 1"), 1367, true, 64, 16, 1, 6, 2, 3, 1367},
    {"2:1 at 64", i8Header("1 64", "2 1"), 2731, true, 64, 32, 2, 7, 2, 3, 2731},
    {"1:1 at 64", i8Header("1 64", "1 1"), 5461, true, 64, 64, 3, 8, 2, 3, 5461},
    {"1:2 at 64", i8Header("1 64", "1 2"), 2731, true, 32, 64, 4, 7, 2, 3, 2731},
    {"1:4 at 64", i8Header("1 64", "1 4"), 1367, true, 16, 64, 5, 6, 2, 3, 1367},
    {"1:8 at 64", i8Header("1 64", "1 8"), 687, true, 8, 64, 6, 5, 2, 3, 687},
    {"1:1 at 1", i8Header("1 1", "1 1"), 1, true, 1, 1, 3, 8, 8, 3, 1},
    {"8:1 narrower than its aspect", i8Header("1 4", "8 1"), 1000, false},
    {"aspect 3:1", i8Header("1 256", "3 1"), 400000, false},
    // Only the key (W << 4) | H decides: 0 and 0x81 make the 8:1 key.
    {"aspect parts making the 8:1 key", i8Header("1 256", "0 129"), 10927, true, 256, 32, 0, 5,
     0, 3, 10927},
    {"aspect parts making the 1:1 key", i8Header("1 1", "1 17"), 1, true, 1, 1, 3, 8, 8, 3, 1},
    {"aspect 17:1", i8Header("1 256", "17 1"), 400000, false},
    {"aspect with a negative part", i8Header("1 256", "-1 1"), 400000, false},
    // The key is 32 bits wide: 0x10000001 << 4 keeps 0x10, which with 1 is 1:1.
    {"aspect with a part shifted out of the key", i8Header("1 256", "268435457 1"), 87381, true,
     256, 256, 3, 8, 0, 3, 87381},
    {"format rsvd4", "3df v1.1\nrsvd4\nlod range: 1 256\naspect ratio: 1 1\n", 400000, false},
    {"format argb8888", "3df v1.1\nargb8888\nlod range: 1 256\naspect ratio: 1 1\n", 400000, false},
    {"format in capitals", "3df v1.1\nRGB565\nlod range: 1 256\naspect ratio: 1 1\n", 400000,
     false},
    {"format argb1555", "3df v1.1\nargb1555\nlod range: 1 1\naspect ratio: 1 1\n", 2, true, 1, 1, 3,
     8, 8, 11, 2},
    {"format ap88", "3df v1.1\nap88\nlod range: 1 1\naspect ratio: 1 1\n", 2, true, 1, 1, 3, 8, 8,
     14, 2},
    {"format rgb332", "3df v1.1\nrgb332\nlod range: 1 1\naspect ratio: 1 1\n", 1, true, 1, 1, 3, 8,
     8, 0, 1},
    {"bad signature", "3DF v1.1\ni8\nlod range: 1 256\naspect ratio: 1 1\n", 87381, false},
    {"signature without version", "3df v\ni8\nlod range: 1 256\naspect ratio: 1 1\n", 87381, false},
    {"missing lod line", "3df v1.1\ni8\naspect ratio: 1 1\n", 87381, false},
    {"lod range with one number", i8Header("256", "1 1"), 87381, false},
    {"empty", "", 0, false},
    {"header cut inside the signature", "3df v1", 0, false},
    {"header cut inside the format line", "3df v1.1\nrgb5", 0, false},
    {"header cut before the last line feed",
     "3df v1.1\nrgb565\nlod range: 1 256\naspect ratio: 1 1", 0, false},
    {"header cut inside a comment", "3df v1.1\n# a comment that never ends", 0, false},
    {"texel data one byte short", RGB565_256, 174761, false},
    {"texel data missing", I8_256, 0, false},
    {"signature line of 300 characters",
     "3df v1.1" + std::string(292, ' ') + "\ni8\nlod range: 1 1\naspect ratio: 1 1\n", 1, false},
    // Comments are skipped through their line feed, never copied: any length will do.
    {"comment line of 300 characters",
     "3df v1.1\n#" + std::string(299, 'x') + "\ni8\nlod range: 1 1\naspect ratio: 1 1\n", 1, true,
     1, 1, 3, 8, 8, 3, 1},
    {"comment line of 100000 characters after a short one",
     "3df v1.1\n#\n#" + std::string(99999, '#') + "\ni8\nlod range: 1 1\naspect ratio: 1 1\n", 1,
     true, 1, 1, 3, 8, 8, 3, 1},
    {"format line of 300 characters",
     "3df v1.1\n" + std::string(300, 'i') + "\nlod range: 1 1\naspect ratio: 1 1\n", 1, false},
    {"comment line of 255 characters",
     "3df v1.1\n#" + std::string(254, 'x') + "\ni8\nlod range: 1 1\naspect ratio: 1 1\n", 1, true,
     1, 1, 3, 8, 8, 3, 1},
};

class Parse3df : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Parse3df, ReadsOrRejects) {
  const ReadCase& c = GetParam();
  // An exact-size heap copy lets the sanitizers catch a read past the end.
  const std::vector<uint8_t> bytes = bytesOf(c.header, c.texelBytes);
  std::vector<uint8_t> exact(bytes);
  Texture3dfInfo info;
  std::memset(&info, 0xCD, sizeof info);
  const bool accepted = parse3df(exact.empty() ? nullptr : exact.data(), exact.size(), &info);
  ASSERT_EQ(accepted, c.accepted) << c.what;
  if (!accepted) {
    EXPECT_TRUE(allZero(info)) << c.what;
    return;
  }
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.aspectRatio, c.aspectRatio);
  EXPECT_EQ(info.smallLod, c.smallLod);
  EXPECT_EQ(info.largeLod, c.largeLod);
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.memRequired, c.memRequired);
  ASSERT_NE(info.data, nullptr);
  for (uint8_t b : info.table) ASSERT_EQ(b, 0);
  free3dfData(&info);
  EXPECT_EQ(info.data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Crafted, Parse3df, ::testing::ValuesIn(READ_CASES),
                         [](const ::testing::TestParamInfo<ReadCase>& p) {
                           std::string name;
                           for (char ch : std::string(p.param.what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(Parse3dfTexels, SixteenBitTexelsAreSwappedToLeastSignificantFirst) {
  std::vector<uint8_t> bytes = bytesOf("3df v1.1\nrgb565\nlod range: 1 2\naspect ratio: 2 1\n", 0);
  // 2x1 and 1x1: three texels.
  const uint8_t texels[] = {0xF8, 0x00, 0x12, 0x34, 0xAB, 0xCD};
  bytes.insert(bytes.end(), texels, texels + 6);
  Texture3dfInfo info;
  ASSERT_TRUE(parse3df(bytes.data(), bytes.size(), &info));
  ASSERT_EQ(info.memRequired, 6);
  const uint8_t* data = static_cast<const uint8_t*>(info.data);
  const uint8_t expected[] = {0x00, 0xF8, 0x34, 0x12, 0xCD, 0xAB};
  EXPECT_EQ(std::memcmp(data, expected, 6), 0);
  free3dfData(&info);
}

TEST(Parse3dfTexels, EightBitTexelsAreCopiedUnchanged) {
  std::vector<uint8_t> bytes = bytesOf("3df v1.1\ni8\nlod range: 1 2\naspect ratio: 1 2\n", 0);
  const uint8_t texels[] = {0xF8, 0x00, 0x7E};
  bytes.insert(bytes.end(), texels, texels + 3);
  Texture3dfInfo info;
  ASSERT_TRUE(parse3df(bytes.data(), bytes.size(), &info));
  ASSERT_EQ(info.memRequired, 3);
  EXPECT_EQ(std::memcmp(info.data, texels, 3), 0);
  free3dfData(&info);
}

struct EmbeddedCase {
  const char* name;
  int format;
  int resourceBytes;
  int memRequired;
};

const EmbeddedCase EMBEDDED_CASES[] = {
    {"#135", GR_TEXFMT_RGB_565, 174813, 174762},   {"#101", GR_TEXFMT_RGB_565, 174813, 174762},
    {"#106", GR_TEXFMT_RGB_565, 174813, 174762},   {"#107", GR_TEXFMT_INTENSITY_8, 87428, 87381},
    {"#115", GR_TEXFMT_INTENSITY_8, 87428, 87381}, {"#132", GR_TEXFMT_RGB_565, 174813, 174762},
    {"#134", GR_TEXFMT_RGB_565, 174813, 174762},   {"#126", GR_TEXFMT_RGB_565, 174813, 174762},
    {"#124", GR_TEXFMT_INTENSITY_8, 87428, 87381},
};

TEST(EmbeddedTextures, EachParsesAsAFullChainOf256) {
  for (const EmbeddedCase& c : EMBEDDED_CASES) {
    SCOPED_TRACE(c.name);
    HRSRC resource = FindResourceA(nullptr, c.name, "TEXTUREDATA");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(static_cast<int>(SizeofResource(nullptr, resource)), c.resourceBytes);
    Texture3dfInfo info;
    ASSERT_TRUE(load3dfResource(c.name, &info));
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 256);
    EXPECT_EQ(info.smallLod, GR_LOD_1);
    EXPECT_EQ(info.largeLod, GR_LOD_256);
    EXPECT_EQ(info.aspectRatio, GR_ASPECT_1x1);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.memRequired, c.memRequired);
    EXPECT_EQ(info.memRequired / (c.format == GR_TEXFMT_RGB_565 ? 2 : 1), 87381);
    free3dfData(&info);
  }
}

TEST(EmbeddedTextures, AMissingResourceFailsWithInfoZero) {
  Texture3dfInfo info;
  std::memset(&info, 0xCD, sizeof info);
  EXPECT_FALSE(load3dfResource("#999", &info));
  EXPECT_TRUE(allZero(info));
}

}  // namespace
