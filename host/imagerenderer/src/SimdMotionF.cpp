// Float motion sampling (SimdMotionF.h). A pixel's channels fill one vector of up to four
// lanes (one lane on the scalar fallback, which loops over the channels); bilinear taps
// inside the source are two neighbouring pixels of two rows, read without bounds checks.

#undef HWY_TARGET_INCLUDE
// Points Highway at this same file, so foreach_target.h compiles the code below once for each
// instruction set and HWY_DYNAMIC_DISPATCH can choose among the versions.
#define HWY_TARGET_INCLUDE "SimdMotionF.cpp"
#include "SimdMotionF.h"

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, 4>;

// floor(inV) for the bounded source positions of a row.
HWY_INLINE std::int64_t FloorToInt(float inV)
{
    // A cast truncates toward zero, so a negative non-whole value lands one too high and is
    // stepped down: -0.5 truncates to 0, 0 > -0.5, so the result is -1; 2.7 gives 2.
    const auto truncated = static_cast<std::int64_t>(inV);
    return static_cast<float>(truncated) > inV ? truncated - 1 : truncated;
}

class Sampler
{
public:
    explicit Sampler(const FloatSource& inSource)
        : mSource(inSource)
    {
    }

    const float* Tap(std::int64_t inX, std::int64_t inY) const
    {
        static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Cast to unsigned, a negative coordinate becomes huge, so one comparison per axis rejects
        // both negatives and positions past the edge.
        if (static_cast<std::uint64_t>(inX) >= static_cast<std::uint64_t>(mSource.width) ||
            static_cast<std::uint64_t>(inY) >= static_cast<std::uint64_t>(mSource.height))
            return kZero;
        return Pixel(inX, inY);
    }

    // Channels [inC, inC + lanes) of the sample at (inU, inV).
    hn::Vec<D> Nearest(float inU, float inV, std::size_t inC) const
    {
        return hn::LoadU(D(), Tap(FloorToInt(inU), FloorToInt(inV)) + inC);
    }

    hn::Vec<D> Bilinear(float inU, float inV, std::size_t inC) const
    {
        const D d;
        // Pixel centres sit at half-integers, so moving back by 0.5 puts them on whole indices: u
        // = 3.5 gives x = 3, wx = 0 (pixel 3 alone); u = 4.0 gives x = 3, wx = 0.5 (halfway
        // between pixels 3 and 4).
        const float u = inU - 0.5f;
        const float v = inV - 0.5f;
        const std::int64_t x = FloorToInt(u);
        const std::int64_t y = FloorToInt(v);
        const auto wx = hn::Set(d, u - static_cast<float>(x));
        const auto wy = hn::Set(d, v - static_cast<float>(y));
        const float *p00, *p01, *p10, *p11;
        // All four taps are inside the source: the right-hand neighbours are the next four floats,
        // so no per-tap checks are needed.
        if (x >= 0 && x + 1 < mSource.width && y >= 0 && y + 1 < mSource.height)
        {
            p00 = Pixel(x, y);
            p01 = p00 + 4;
            p10 = Pixel(x, y + 1);
            p11 = p10 + 4;
        }
        else
        {
            p00 = Tap(x, y);
            p01 = Tap(x + 1, y);
            p10 = Tap(x, y + 1);
            p11 = Tap(x + 1, y + 1);
        }
        const auto a = hn::LoadU(d, p00 + inC);
        const auto c = hn::LoadU(d, p10 + inC);
        // Each line interpolates as a + (b - a) * w, first along x in both rows, then between the
        // rows along y.
        const auto top = hn::MulAdd(hn::Sub(hn::LoadU(d, p01 + inC), a), wx, a);
        const auto bottom = hn::MulAdd(hn::Sub(hn::LoadU(d, p11 + inC), c), wx, c);
        return hn::MulAdd(hn::Sub(bottom, top), wy, top);
    }

private:
    const float* Pixel(std::int64_t inX, std::int64_t inY) const
    {
        // step is in bytes, so the row is found through the byte pointer before moving 4 floats
        // per pixel.
        return reinterpret_cast<const float*>(mSource.base + inY * mSource.step) + 4 * inX;
    }

    FloatSource mSource;
};

void SampleRow(const FloatSource& inSource, const float* inU, const float* inV,
               std::int32_t inPoints, float inStepU, float inStepV, bool inBilinear, float inScale,
               std::int32_t inCount, float* outPixels)
{
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const Sampler sampler(inSource);
    // The mean and inScale become one multiplier: 4 points with inScale 1 give 0.25.
    const auto scale = hn::Set(d, inPoints > 1 ? inScale / static_cast<float>(inPoints) : inScale);
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        const auto step = static_cast<float>(i);
        // With four lanes this runs once per pixel; on the one-lane fallback it runs once per
        // channel.
        for (std::size_t c = 0; c < 4; c += lanes)
        {
            auto sum = hn::Zero(d);
            for (std::int32_t k = 0; k < inPoints; ++k)
            {
                // Each position is computed from the point's start for each i, so rounding does
                // not build up along the row.
                const float u = inU[k] + inStepU * step;
                const float v = inV[k] + inStepV * step;
                sum =
                    hn::Add(sum, inBilinear ? sampler.Bilinear(u, v, c) : sampler.Nearest(u, v, c));
            }
            hn::StoreU(hn::Mul(sum, scale), d, outPixels + 4 * static_cast<std::size_t>(i) + c);
        }
    }
}

void Over(const float* inSrc, float* ioDst, std::int32_t inCount)
{
    const auto count = static_cast<std::size_t>(inCount);
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<float> df;
    // Whole pixels of four lanes: each one's alpha broadcast over its own 128-bit block.
    const std::size_t pixels = hn::Lanes(df) / 4;
    const auto one = hn::Set(df, 1.0f);
    // Each vector holds lanes / 4 whole pixels: 8 lanes give 2 pixels, 4 lanes give 1.
    for (; i + pixels <= count; i += pixels)
    {
        const auto s = hn::LoadU(df, inSrc + 4 * i);
        const auto d = hn::LoadU(df, ioDst + 4 * i);
        // Broadcast<3> copies lane 3 of each 128-bit block, which is the alpha of that block's
        // pixel, giving d * (1 - alpha) + s.
        hn::StoreU(hn::MulAdd(d, hn::Sub(one, hn::Broadcast<3>(s)), s), df, ioDst + 4 * i);
    }
#endif
    // Pixels left over after the whole vectors, and every pixel on the scalar target.
    for (; i < count; ++i)
    {
        const float keep = 1.0f - inSrc[4 * i + 3];
        for (std::size_t c = 0; c < 4; ++c)
            ioDst[4 * i + c] = ioDst[4 * i + c] * keep + inSrc[4 * i + c];
    }
}

} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace IR::Simd
{

// Builds the table of per-target versions that HWY_DYNAMIC_DISPATCH picks from on the first call.
HWY_EXPORT(SampleRow);
HWY_EXPORT(Over);

void OverRowF(const float* inSrc, float* ioDst, std::int32_t inCount)
{
    HWY_DYNAMIC_DISPATCH(Over)(inSrc, ioDst, inCount);
}

void SampleMotionRowF(const FloatSource& inSource, const float* inU, const float* inV,
                      std::int32_t inPoints, float inStepU, float inStepV, bool inBilinear,
                      float inScale, std::int32_t inCount, float* outPixels)
{
    HWY_DYNAMIC_DISPATCH(SampleRow)
    (inSource, inU, inV, inPoints, inStepU, inStepV, inBilinear, inScale, inCount, outPixels);
}

} // namespace IR::Simd
#endif
