#pragma once

// Vectorised sampling of the general float motion path (Highway, chosen for the processor
// on first use): one destination row of samples taken from a premultiplied float B, G, R, A
// source, in single precision, each pixel's four channels as one vector; and the
// premultiplied over of such rows.

#include <cstddef>
#include <cstdint>

namespace IR::Simd
{

struct FloatSource
{
    const std::uint8_t* base = nullptr;
    std::ptrdiff_t step = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One row of the motion's samples. Destination pixel i of inCount is the mean of
// inPoints sample points (1, or 4 for supersampling), point k at source position
// (inU[k] + inStepU * i, inV[k] + inStepV * i) (positions of pixel centres), sampled
// bilinearly or, without inBilinear, from the nearest pixel; taps outside the source
// read transparent. The mean is multiplied by inScale and stored as four floats at
// outPixels + 4 * i.
void SampleMotionRowF(const FloatSource& inSource, const float* inU, const float* inV,
                      std::int32_t inPoints, float inStepU, float inStepV, bool inBilinear,
                      float inScale, std::int32_t inCount, float* outPixels);

// Premultiplied float B, G, R, A over premultiplied float: each of the four channels
// becomes s + d * (1 - source alpha).
void OverRowF(const float* inSrc, float* ioDst, std::int32_t inCount);

} // namespace IR::Simd
