#pragma once

// Vectorised conversions between straight 8-bit BGRA rows and linear-light float
// B, G, R, A rows (Highway, chosen for the processor on first use), for the fused
// quality-5 motion path. Rows need no alignment. DecodeLinear8 gives exactly what the
// scalar row pipeline gives (RowReader): codes through the same table, the same float
// operations in the same order; the others stay within the bounds given with them.

#include <cstdint>

namespace IR::Simd
{

// inCount pixels of inRow to linear float through inTable (256 entries, code to
// linear), alpha = code / 255; with inPremultiply colour is multiplied by alpha.
void DecodeLinear8(const std::uint8_t* inRow, std::int32_t inCount, const float* inTable,
                   bool inPremultiply, float* outPixels);

// inCount premultiplied linear pixels to straight 8-bit codes: colour divided by alpha
// (0 where alpha is 0), clamped to 0..1 and encoded by the transfer curve
// (TransferCurves-inl.h, within 0.001 of a code value), rounded to nearest; alpha
// rounded to nearest and clamped.
void EncodeLinear8(const float* inPixels, std::int32_t inCount, std::uint8_t* outRow);

// inCount straight 8-bit pixels to premultiplied linear float pixels: colour in linear
// light (within 1e-5 of the code table) multiplied by alpha, alpha = code / 255.
void DecodePremultipliedLinear8(const std::uint8_t* inRow, std::int32_t inCount, float* outPixels);

// How many of the inCount float B, G, R, A pixels from inPixels on, one after another,
// have an alpha of exactly 1.
std::int32_t OpaquePrefixF(const float* inPixels, std::int32_t inCount);

} // namespace IR::Simd
