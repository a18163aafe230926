#pragma once

// Vectorised conversions between straight 8-bit BGRA rows and linear-light float
// B, G, R, A rows (Highway, chosen for the processor on first use), for the fused
// quality-5 motion path. Rows need no alignment. The row conversions give exactly
// what the scalar row pipeline gives (RowReader / RowWriter): codes through the same
// tables, the same float operations in the same order.

#include <cstdint>

namespace IR::Simd
{

struct RowTaps;

// inCount pixels of inRow to linear float through inTable (256 entries, code to
// linear), alpha = code / 255; with inPremultiply colour is multiplied by alpha.
void DecodeLinear8(const std::uint8_t* inRow, std::int32_t inCount, const float* inTable,
                   bool inPremultiply, float* outPixels);

// inCount premultiplied linear pixels to straight 8-bit codes: colour divided by alpha
// (0 where alpha is 0), clamped to 0..1 and encoded by the transfer curve
// (TransferCurves-inl.h, within 0.001 of a code value), rounded to nearest; alpha
// rounded to nearest and clamped.
void EncodeLinear8(const float* inPixels, std::int32_t inCount, std::uint8_t* outRow);

// The horizontal scaling pass (SimdScale.h) of a row of straight 8-bit pixels (4-byte
// aligned) in linear light: each sample's colour in linear light (within 1e-5 of the code
// table), multiplied by its alpha / 255, weighed into the four planes at outPlanes,
// outPlanes + inTaps.stride, ... (alpha in 0..1). Columns as for ScaleRowHorizontal8: never
// decreasing with x, for one x smallest at tap 0 and largest at the last tap.
void ScaleRowHorizontalLinear8(const std::uint8_t* inRow, const RowTaps& inTaps, float* outPlanes);

} // namespace IR::Simd
