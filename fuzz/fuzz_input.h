// Reads a fuzzer's bytes as a stream of small decisions. Past the end every
// read gives zero, so any input, however short, is a complete program.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return position_ >= size_; }
  size_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

  uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
  int32_t i32() { return int32_t(u32()); }
  // A value in [0, n).
  int below(int n) { return n > 0 ? int(u8() % unsigned(n)) : 0; }
  bool flag() { return u8() & 1; }

  float rawFloat() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // Mostly ordinary values around `centre` within +-`spread`, sometimes the
  // values that break arithmetic: NaN, the infinities, signed zero, the
  // extremes of the range and denormals.
  float value(float centre, float spread) {
    switch (u8() & 7) {
      case 0: return rawFloat();
      case 1: return special();
      default: return centre + spread * (float(u16()) / 32767.5f - 1.0f);
    }
  }

  float special() {
    static const float kValues[] = {
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1e-30f, -1e-30f, 3e38f, -3e38f,
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(), 1.0f, -1.0f, 65535.0f, 524288.0f,
    };
    return kValues[u8() % (sizeof kValues / sizeof kValues[0])];
  }

  // Copies up to n bytes into out, zero-filling what the input no longer has.
  void bytes(void* out, size_t n) {
    uint8_t* o = static_cast<uint8_t*>(out);
    const size_t take = n < remaining() ? n : remaining();
    if (take) std::memcpy(o, data_ + position_, take);
    if (take < n) std::memset(o + take, 0, n - take);
    position_ += take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};
