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
#else
// 16-bit lanes, a whole vector of bytes of luma a step: each term in fixed point with
// 5 fraction bits, (code << 7) times the factor in 2.13 fixed point through the rounding
// high multiply, so that each term is within 1/64 of a code and the rounded result
// within one code of the exact conversion.
void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, const std::int32_t* inCoefficients)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::Half<decltype(d8)> dh8;
    const hn::Rebind<std::int16_t, decltype(dh8)> di16;
    const hn::Rebind<std::uint16_t, decltype(dh8)> du16;
    // 16.16 factors to 2.13.
    const auto factor = [&](std::int32_t inIndex) HWY_ATTR
    { return hn::Set(di16, static_cast<std::int16_t>((inCoefficients[inIndex] + 4) >> 3)); };
    const auto ky = factor(0);
    const auto crR = factor(1);
    const auto cbG = factor(2);
    const auto crG = factor(3);
    const auto cbB = factor(4);
    const auto k16 = hn::Set(di16, 16);
    const auto k128 = hn::Set(di16, 128);
    const auto kRound = hn::Set(di16, 16);
    const auto opaque = hn::Set(d8, 255);
    const auto scaled = [&](auto inCodes, auto inOffset) HWY_ATTR {
        return hn::ShiftLeft<7>(hn::Sub(hn::BitCast(di16, hn::PromoteTo(du16, inCodes)), inOffset));
    };
    const auto toByte = [&](auto inValue) HWY_ATTR
    { return hn::DemoteTo(dh8, hn::ShiftRight<5>(hn::Add(inValue, kRound))); };
    auto body = [&](const std::uint8_t* inYs, const std::uint8_t* inUs, const std::uint8_t* inVs,
                    std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        const auto us = hn::LoadU(d8, inUs);
        const auto vs = hn::LoadU(d8, inVs);
        auto half = [&](auto inYHalf, auto inUHalf, auto inVHalf, auto& outB, auto& outG,
                        auto& outR) HWY_ATTR
        {
            const auto y = hn::MulFixedPoint15(scaled(inYHalf, k16), ky);
            const auto cb = scaled(inUHalf, k128);
            const auto cr = scaled(inVHalf, k128);
            outB = toByte(hn::Add(y, hn::MulFixedPoint15(cb, cbB)));
            outG = toByte(
                hn::Sub(hn::Sub(y, hn::MulFixedPoint15(cb, cbG)), hn::MulFixedPoint15(cr, crG)));
            outR = toByte(hn::Add(y, hn::MulFixedPoint15(cr, crR)));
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
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const std::size_t n = hn::Lanes(d16);
    const auto width = static_cast<std::size_t>(inWidth);
    const std::size_t samples = (width + 1) / 2;
    auto* sums = reinterpret_cast<std::int16_t*>(ioSums);
    const auto columnSums = [&](const std::uint8_t* inN, const std::uint8_t* inF) HWY_ATTR
    {
        const auto nearer = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, inN)));
        const auto farther = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, inF)));
        return hn::Add(hn::Add(hn::ShiftLeft<1>(nearer), nearer), farther);
    };
    std::size_t i = 0;
    for (; i + n <= samples; i += n)
        hn::StoreU(columnSums(inNear + i, inFar + i), d16, sums + 1 + i);
    if (i < samples)
    {
        alignas(64) std::uint8_t nearer[HWY_MAX_BYTES] = {}, farther[HWY_MAX_BYTES] = {};
        std::memcpy(nearer, inNear + i, samples - i);
        std::memcpy(farther, inFar + i, samples - i);
        hn::StoreU(columnSums(nearer, farther), d16, sums + 1 + i);
    }
    sums[0] = sums[1];
    sums[samples + 1] = sums[samples];
    const auto k8 = hn::Set(d16, 8);
    alignas(64) std::uint8_t out[2 * HWY_MAX_BYTES];
    for (i = 0; i < samples; i += n)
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

std::size_t ChromaSumsLength(std::int32_t inWidth)
{
    // The sums, the two edge copies, and room for the widest vector's reads and writes
    // past the last sum (HWY_MAX_BYTES here is only the last compiled target's).
    constexpr std::size_t kWidestVectorLanes = 256 / sizeof(std::uint16_t);
    return static_cast<std::size_t>(inWidth + 1) / 2 + 2 + kWidestVectorLanes;
}

} // namespace IR::Simd
#endif
