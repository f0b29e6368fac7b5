// SSE's float-to-integer conversions, and its min and max, as WebAssembly
// SIMD instructions. The compiler's SSE emulation converts lane by lane
// through lrint, a call for each lane in the middle of the span loops; these
// give the same bytes as the SSE instructions for every input (round to
// nearest even, or truncate, and 0x80000000 for NaN and anything out of
// range) without leaving the vector.
// Included before every source file of the browser build.
#pragma once

#if defined(__wasm_simd128__) && defined(__SSE2__)
#include <emmintrin.h>
#include <stdint.h>
#include <wasm_simd128.h>

namespace qvwasm {

inline __m128i convertOr80000000(v128_t whole, __m128 a) {
  // Inside the range when |a| < 2^31; NaN compares false, so it gets the marker too.
  const v128_t inside = wasm_f32x4_lt(wasm_f32x4_abs((v128_t)a), wasm_f32x4_splat(2147483648.0f));
  const v128_t converted = wasm_i32x4_trunc_sat_f32x4(whole);
  return (__m128i)wasm_v128_bitselect(converted, wasm_i32x4_splat(INT32_MIN), inside);
}

// Round to nearest, ties to even: SSE's default rounding mode, which the program never changes.
inline __m128i cvtps_epi32(__m128 a) { return convertOr80000000(wasm_f32x4_nearest((v128_t)a), a); }
inline __m128i cvttps_epi32(__m128 a) { return convertOr80000000((v128_t)a, a); }
inline int cvtss_si32(__m128 a) { return wasm_i32x4_extract_lane((v128_t)cvtps_epi32(a), 0); }
inline int cvttss_si32(__m128 a) { return wasm_i32x4_extract_lane((v128_t)cvttps_epi32(a), 0); }

// SSE's min and max give the second operand unless the first is strictly less
// (greater): WebAssembly's pseudo-minimum and -maximum with the operands
// swapped, one instruction each, where the emulation compares and selects.
inline __m128 minPs(__m128 a, __m128 b) { return (__m128)wasm_f32x4_pmin((v128_t)b, (v128_t)a); }
inline __m128 maxPs(__m128 a, __m128 b) { return (__m128)wasm_f32x4_pmax((v128_t)b, (v128_t)a); }

}  // namespace qvwasm

#define _mm_cvtps_epi32 qvwasm::cvtps_epi32
#define _mm_cvttps_epi32 qvwasm::cvttps_epi32
#define _mm_cvtss_si32 qvwasm::cvtss_si32
#define _mm_cvttss_si32 qvwasm::cvttss_si32
#define _mm_min_ps qvwasm::minPs
#define _mm_max_ps qvwasm::maxPs
#endif
