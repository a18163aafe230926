// The planar Y'CbCr to BGRA row kernel and the 4:2:0 chroma filter of SimdKernels.h,
// written once with Highway and compiled for every x86 instruction set it supports plus a
// portable fallback.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SimdYUV420.cpp"
#include "SimdKernels.h"

#include <algorithm>
#include <cstring>

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, const std::int32_t* inCoefficients)
{
    const std::int32_t* k = inCoefficients;
    auto toByte = [](std::int32_t inV) HWY_ATTR
    {
        const std::int32_t v = (inV + 32768) >> 16;
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    for (std::int32_t x = 0; x < inWidth; ++x)
    {
        const std::int32_t cb = inU[x] - 128;
        const std::int32_t cr = inV[x] - 128;
        const std::int32_t y = (inY[x] - 16) * k[0];
        std::uint8_t* d = outDst + 4 * x;
        d[0] = toByte(y + k[4] * cb);
        d[1] = toByte(y - k[2] * cb - k[3] * cr);
        d[2] = toByte(y + k[1] * cr);
        d[3] = 255;
    }
}

void UpsampleChroma(const std::uint8_t* inNear, const std::uint8_t* inFar, std::uint16_t*,
                    std::uint8_t* outRow, std::int32_t inWidth)
{
    const std::int32_t last = (inWidth + 1) / 2 - 1;
    const auto sum = [&](std::int32_t inI) HWY_ATTR
    {
        const std::int32_t i = inI < 0 ? 0 : (inI > last ? last : inI);
        return 3 * inNear[i] + inFar[i];
    };
    for (std::int32_t x = 0; x < inWidth; ++x)
    {
        const std::int32_t i = x / 2;
        outRow[x] =
            static_cast<std::uint8_t>((3 * sum(i) + sum(x % 2 == 0 ? i - 1 : i + 1) + 8) >> 4);
    }
}
void YUV420ToBGRA(const std::uint8_t* inY, const std::uint8_t* const inChroma[4],
                  std::uint16_t* ioScratch, std::uint8_t* outDst, std::int32_t inWidth,
                  const std::int32_t* inCoefficients)
{
    auto* u = reinterpret_cast<std::uint8_t*>(ioScratch);
    std::uint8_t* v = u + inWidth;
    UpsampleChroma(inChroma[0], inChroma[1], nullptr, u, inWidth);
    UpsampleChroma(inChroma[2], inChroma[3], nullptr, v, inWidth);
    YUV444ToBGRA(inY, u, v, outDst, inWidth, inCoefficients);
}
#else
// The 16.16 factors of YUV444ToBGRA in 2.13 fixed point, and the conversion of one
// vector of 16-bit lanes: luma (code - 16) << 7, chroma (code - 128) << 7. Each term has
// 5 fraction bits through the rounding high multiply, so that each is within 1/64 of a
// code and the rounded result within one code of the exact conversion.
template <class D16>
struct YCbCrFactors
{
    YCbCrFactors(D16 inD, const std::int32_t* inCoefficients)
        : ky(Factor(inD, inCoefficients[0]))
        , crR(Factor(inD, inCoefficients[1]))
        , cbG(Factor(inD, inCoefficients[2]))
        , crG(Factor(inD, inCoefficients[3]))
        , cbB(Factor(inD, inCoefficients[4]))
        , round(hn::Set(inD, 16))
    {
    }
    // 16.16 to 2.13.
    static hn::Vec<D16> Factor(D16 inD, std::int32_t inValue)
    {
        return hn::Set(inD, static_cast<std::int16_t>((inValue + 4) >> 3));
    }
    HWY_INLINE void Convert(hn::Vec<D16> inY, hn::Vec<D16> inCb, hn::Vec<D16> inCr,
                            hn::Vec<D16>& outB, hn::Vec<D16>& outG, hn::Vec<D16>& outR) const
    {
        const auto y = hn::Add(hn::MulFixedPoint15(inY, ky), round);
        outB = hn::ShiftRight<5>(hn::Add(y, hn::MulFixedPoint15(inCb, cbB)));
        outG = hn::ShiftRight<5>(
            hn::Sub(hn::Sub(y, hn::MulFixedPoint15(inCb, cbG)), hn::MulFixedPoint15(inCr, crG)));
        outR = hn::ShiftRight<5>(hn::Add(y, hn::MulFixedPoint15(inCr, crR)));
    }
    hn::Vec<D16> ky, crR, cbG, crG, cbB, round;
};

// 16-bit lanes, a whole vector of bytes of luma a step.
void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, const std::int32_t* inCoefficients)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::Half<decltype(d8)> dh8;
    const hn::Rebind<std::int16_t, decltype(dh8)> di16;
    const hn::Rebind<std::uint16_t, decltype(dh8)> du16;
    const YCbCrFactors<decltype(di16)> factors(di16, inCoefficients);
    const auto k16 = hn::Set(di16, 16);
    const auto k128 = hn::Set(di16, 128);
    const auto opaque = hn::Set(d8, 255);
    const auto scaled = [&](auto inCodes, auto inOffset) HWY_ATTR {
        return hn::ShiftLeft<7>(hn::Sub(hn::BitCast(di16, hn::PromoteTo(du16, inCodes)), inOffset));
    };
    auto body = [&](const std::uint8_t* inYs, const std::uint8_t* inUs, const std::uint8_t* inVs,
                    std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        const auto us = hn::LoadU(d8, inUs);
        const auto vs = hn::LoadU(d8, inVs);
        auto half = [&](auto inYHalf, auto inUHalf, auto inVHalf, auto& outB, auto& outG,
                        auto& outR) HWY_ATTR
        {
            hn::Vec<decltype(di16)> b, g, r;
            factors.Convert(scaled(inYHalf, k16), scaled(inUHalf, k128), scaled(inVHalf, k128), b,
                            g, r);
            outB = hn::DemoteTo(dh8, b);
            outG = hn::DemoteTo(dh8, g);
            outR = hn::DemoteTo(dh8, r);
        };
        hn::Vec<decltype(dh8)> bLo, gLo, rLo, bHi, gHi, rHi;
        half(hn::LowerHalf(dh8, ys), hn::LowerHalf(dh8, us), hn::LowerHalf(dh8, vs), bLo, gLo, rLo);
        half(hn::UpperHalf(dh8, ys), hn::UpperHalf(dh8, us), hn::UpperHalf(dh8, vs), bHi, gHi, rHi);
        hn::StoreInterleaved4(hn::Combine(d8, bHi, bLo), hn::Combine(d8, gHi, gLo),
                              hn::Combine(d8, rHi, rLo), opaque, d8, outD);
    };
    const std::size_t n = hn::Lanes(d8);
    const auto width = static_cast<std::size_t>(inWidth);
    std::size_t x = 0;
    for (; x + n <= width; x += n)
        body(inY + x, inU + x, inV + x, outDst + 4 * x);
    if (x == width)
        return;
    // The last partial vector through stack copies.
    alignas(64) std::uint8_t ys[HWY_MAX_BYTES] = {}, us[HWY_MAX_BYTES] = {}, vs[HWY_MAX_BYTES] = {};
    alignas(64) std::uint8_t out[HWY_MAX_BYTES * 4];
    const std::size_t rest = width - x;
    std::memcpy(ys, inY + x, rest);
    std::memcpy(us, inU + x, rest);
    std::memcpy(vs, inV + x, rest);
    body(ys, us, vs, out);
    std::memcpy(outDst + 4 * x, out, 4 * rest);
}

// Calls inStore(sums, i) with the column sums 3 n + f of samples [i, i + lanes) of the
// nearest (n) and next nearest (f) chroma rows, over inSamples samples; the last partial
// vector through stack copies, its lanes past the row the sums of zeros.
template <class D16, class Store>
HWY_INLINE void ForColumnSums(D16 inD, const std::uint8_t* inNear, const std::uint8_t* inFar,
                              std::size_t inSamples, const Store& inStore)
{
    const hn::Rebind<std::uint8_t, D16> d8;
    const hn::RebindToUnsigned<D16> du16;
    const std::size_t n = hn::Lanes(inD);
    const auto columnSums = [&](const std::uint8_t* inN, const std::uint8_t* inF) HWY_ATTR
    {
        const auto nearer = hn::BitCast(inD, hn::PromoteTo(du16, hn::LoadU(d8, inN)));
        const auto farther = hn::BitCast(inD, hn::PromoteTo(du16, hn::LoadU(d8, inF)));
        return hn::Add(hn::Add(hn::ShiftLeft<1>(nearer), nearer), farther);
    };
    std::size_t i = 0;
    for (; i + n <= inSamples; i += n)
        inStore(columnSums(inNear + i, inFar + i), i);
    if (i < inSamples)
    {
        alignas(64) std::uint8_t nearer[HWY_MAX_BYTES] = {}, farther[HWY_MAX_BYTES] = {};
        std::memcpy(nearer, inNear + i, inSamples - i);
        std::memcpy(farther, inFar + i, inSamples - i);
        inStore(columnSums(nearer, farther), i);
    }
}

// The column sums 3 n + f of one chroma plane's two rows, each stored twice (once per
// luma pixel it is nearest to) from ioSums[1], with the edge pixel's sum repeated at 0
// and after the last: ioSums[1 + x] is the sum of chroma column x / 2.
void StorePixelSums(const std::uint8_t* inNear, const std::uint8_t* inFar, std::int16_t* ioSums,
                    std::size_t inWidth)
{
    const hn::ScalableTag<std::int16_t> d16;
    ForColumnSums(d16, inNear, inFar, (inWidth + 1) / 2,
                  [&](auto inSums, std::size_t inI) HWY_ATTR
                  { hn::StoreInterleaved2(inSums, inSums, d16, ioSums + 1 + 2 * inI); });
    ioSums[0] = ioSums[1];
    ioSums[1 + inWidth] = ioSums[inWidth];
}

// As UpsampleChroma of both planes then YUV444ToBGRA, with the filter run in the
// conversion's 16-bit lanes: per pixel x, with s the pixel sums of StorePixelSums,
// (3 s[x] + s[x - 1] + 8) >> 4 for even x and (3 s[x] + s[x + 1] + 8) >> 4 for odd x,
// which are the chroma columns UpsampleChroma weighs. No chroma row is stored as bytes.
void YUV420ToBGRA(const std::uint8_t* inY, const std::uint8_t* const inChroma[4],
                  std::uint16_t* ioScratch, std::uint8_t* outDst, std::int32_t inWidth,
                  const std::int32_t* inCoefficients)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::Half<decltype(d8)> dh8;
    const hn::Rebind<std::int16_t, decltype(dh8)> di16;
    const hn::Rebind<std::uint16_t, decltype(dh8)> du16;
    const auto width = static_cast<std::size_t>(inWidth);
    const std::size_t stride = YUV420ScratchLength(inWidth) / 2;
    auto* uSums = reinterpret_cast<std::int16_t*>(ioScratch);
    std::int16_t* vSums = uSums + stride;
    StorePixelSums(inChroma[0], inChroma[1], uSums, width);
    StorePixelSums(inChroma[2], inChroma[3], vSums, width);

    const YCbCrFactors<decltype(di16)> factors(di16, inCoefficients);
    const auto k16 = hn::Set(di16, 16);
    const auto k8 = hn::Set(di16, 8);
    const auto k128 = hn::Set(di16, 128 << 7);
    const auto opaque = hn::Set(d8, 255);
    // Lanes of even pixels: every vector starts at an even pixel.
    const auto even =
        hn::RebindMask(di16, hn::Eq(hn::And(hn::Iota(du16, 0), hn::Set(du16, 1)), hn::Zero(du16)));
    const std::size_t h = hn::Lanes(di16);
    // The filtered chroma of pixels [inX, inX + h) as (code - 128) << 7.
    const auto chroma = [&](const std::int16_t* inSums, std::size_t inX) HWY_ATTR
    {
        const std::int16_t* centre = inSums + 1 + inX;
        const auto c = hn::LoadU(di16, centre);
        const auto other =
            hn::IfThenElse(even, hn::LoadU(di16, centre - 1), hn::LoadU(di16, centre + 1));
        const auto code =
            hn::ShiftRight<4>(hn::Add(hn::Add(hn::Add(hn::ShiftLeft<1>(c), c), other), k8));
        return hn::Sub(hn::ShiftLeft<7>(code), k128);
    };
    const auto luma = [&](auto inCodes) HWY_ATTR
    { return hn::ShiftLeft<7>(hn::Sub(hn::BitCast(di16, hn::PromoteTo(du16, inCodes)), k16)); };
    auto body = [&](const std::uint8_t* inYs, std::size_t inX, std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        auto half = [&](auto inYHalf, std::size_t inFirst, auto& outB, auto& outG, auto& outR)
                        HWY_ATTR
        {
            hn::Vec<decltype(di16)> b, g, r;
            factors.Convert(luma(inYHalf), chroma(uSums, inFirst), chroma(vSums, inFirst), b, g, r);
            outB = hn::DemoteTo(dh8, b);
            outG = hn::DemoteTo(dh8, g);
            outR = hn::DemoteTo(dh8, r);
        };
        hn::Vec<decltype(dh8)> bLo, gLo, rLo, bHi, gHi, rHi;
        half(hn::LowerHalf(dh8, ys), inX, bLo, gLo, rLo);
        half(hn::UpperHalf(dh8, ys), inX + h, bHi, gHi, rHi);
        hn::StoreInterleaved4(hn::Combine(d8, bHi, bLo), hn::Combine(d8, gHi, gLo),
                              hn::Combine(d8, rHi, rLo), opaque, d8, outD);
    };
    const std::size_t n = hn::Lanes(d8);
    std::size_t x = 0;
    for (; x + n <= width; x += n)
        body(inY + x, x, outDst + 4 * x);
    if (x == width)
        return;
    // The last partial vector through stack copies; the sums read past the row are
    // scratch, their pixels are not stored.
    alignas(64) std::uint8_t ys[HWY_MAX_BYTES] = {};
    alignas(64) std::uint8_t out[HWY_MAX_BYTES * 4];
    std::memcpy(ys, inY + x, width - x);
    body(ys, x, out);
    std::memcpy(outDst + 4 * x, out, 4 * (width - x));
}

// Two passes over 16-bit lanes: the column sums 3 n + f of the row's samples into
// ioSums (from index 1, the edge samples repeated at 0 and after the last), then per
// vector of samples the even outputs (3 c + l + 8) >> 4 and the odd ones (3 c + r + 8) >> 4
// from the sums at offsets 0, 1 and 2, stored interleaved. Partial vectors at the end go
// through stack copies.
void UpsampleChroma(const std::uint8_t* inNear, const std::uint8_t* inFar, std::uint16_t* ioSums,
                    std::uint8_t* outRow, std::int32_t inWidth)
{
    const hn::ScalableTag<std::int16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t n = hn::Lanes(d16);
    const auto width = static_cast<std::size_t>(inWidth);
    const std::size_t samples = (width + 1) / 2;
    auto* sums = reinterpret_cast<std::int16_t*>(ioSums);
    ForColumnSums(d16, inNear, inFar, samples,
                  [&](auto inSums, std::size_t inI) HWY_ATTR
                  { hn::StoreU(inSums, d16, sums + 1 + inI); });
    sums[0] = sums[1];
    sums[samples + 1] = sums[samples];
    const auto k8 = hn::Set(d16, 8);
    alignas(64) std::uint8_t out[2 * HWY_MAX_BYTES];
    for (std::size_t i = 0; i < samples; i += n)
    {
        const auto centre = hn::LoadU(d16, sums + 1 + i);
        const auto centre3 = hn::Add(hn::Add(hn::ShiftLeft<1>(centre), centre), k8);
        const auto even = hn::ShiftRight<4>(hn::Add(centre3, hn::LoadU(d16, sums + i)));
        const auto odd = hn::ShiftRight<4>(hn::Add(centre3, hn::LoadU(d16, sums + 2 + i)));
        const bool whole = 2 * (i + n) <= width;
        hn::StoreInterleaved2(hn::DemoteTo(d8, even), hn::DemoteTo(d8, odd), d8,
                              whole ? outRow + 2 * i : out);
        if (!whole)
            std::memcpy(outRow + 2 * i, out, width - 2 * i);
    }
}
#endif

} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace IR::Simd
{

HWY_EXPORT(YUV444ToBGRA);
HWY_EXPORT(UpsampleChroma);
HWY_EXPORT(YUV420ToBGRA);

void YUV444ToBGRARow8(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                      std::uint8_t* outDst, std::int32_t inWidth,
                      const std::int32_t inCoefficients[5])
{
    HWY_DYNAMIC_DISPATCH(YUV444ToBGRA)(inY, inU, inV, outDst, inWidth, inCoefficients);
}

void UpsampleChromaRow8(const std::uint8_t* inNear, const std::uint8_t* inFar,
                        std::uint16_t* ioSums, std::uint8_t* outRow, std::int32_t inWidth)
{
    HWY_DYNAMIC_DISPATCH(UpsampleChroma)(inNear, inFar, ioSums, outRow, inWidth);
}

void YUV420ToBGRARow8(const std::uint8_t* inY, const std::uint8_t* const inChroma[4],
                      std::uint16_t* ioScratch, std::uint8_t* outDst, std::int32_t inWidth,
                      const std::int32_t inCoefficients[5])
{
    HWY_DYNAMIC_DISPATCH(YUV420ToBGRA)(inY, inChroma, ioScratch, outDst, inWidth, inCoefficients);
}

std::size_t YUV420ScratchLength(std::int32_t inWidth)
{
    // Per plane: the pixel sums with their two edge copies, and room for the widest
    // vector's reads past the row (two vectors of 16-bit lanes; HWY_MAX_BYTES here is
    // only the last compiled target's). The scalar fallback keeps two byte rows there.
    constexpr std::size_t kWidestVectorLanes = 256 / sizeof(std::uint16_t);
    return 2 * (static_cast<std::size_t>(inWidth) + 2 + 2 * kWidestVectorLanes);
}

std::size_t ChromaSumsLength(std::int32_t inWidth)
{
    // The sums, the two edge copies, and room for the widest vector's reads and writes
    // past the last sum (HWY_MAX_BYTES here is only the last compiled target's).
    constexpr std::size_t kWidestVectorLanes = 256 / sizeof(std::uint16_t);
    return static_cast<std::size_t>(inWidth + 1) / 2 + 2 + kWidestVectorLanes;
}

} // namespace IR::Simd
#endif
