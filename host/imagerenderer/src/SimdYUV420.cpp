// The 4:2:0 to BGRA row kernel of SimdKernels.h, written once with Highway and compiled
// for every x86 instruction set it supports plus a portable fallback.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SimdYUV420.cpp"
#include "SimdKernels.h"

#include <cstring>

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
void YUV420ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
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
        const std::int32_t cb = inU[x >> 1] - 128;
        const std::int32_t cr = inV[x >> 1] - 128;
        const std::int32_t y = (inY[x] - 16) * k[0];
        std::uint8_t* d = outDst + 4 * x;
        d[0] = toByte(y + k[4] * cb);
        d[1] = toByte(y - k[2] * cb - k[3] * cr);
        d[2] = toByte(y + k[1] * cr);
        d[3] = 255;
    }
}
#else
// 16-bit lanes, a whole vector of bytes of luma a step: each term in fixed point with
// 5 fraction bits, (code << 7) times the factor in 2.13 fixed point through the rounding
// high multiply, so that each term is within 1/64 of a code and the rounded result
// within one code of the exact conversion.
void YUV420ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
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
    // One chroma sample serves two luma samples: each chroma byte is doubled.
    const auto doubled = [&](const std::uint8_t* inC) HWY_ATTR
    {
        const auto c16 = hn::PromoteTo(du16, hn::LoadU(dh8, inC));
        return hn::BitCast(d8, hn::Or(c16, hn::ShiftLeft<8>(c16)));
    };
    auto body = [&](const std::uint8_t* inYs, const std::uint8_t* inUs, const std::uint8_t* inVs,
                    std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        const auto us = doubled(inUs);
        const auto vs = doubled(inVs);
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
        body(inY + x, inU + x / 2, inV + x / 2, outDst + 4 * x);
    if (x == width)
        return;
    // The last partial vector through stack copies (x is even: n is).
    alignas(64) std::uint8_t ys[HWY_MAX_BYTES] = {}, us[HWY_MAX_BYTES] = {}, vs[HWY_MAX_BYTES] = {};
    alignas(64) std::uint8_t out[HWY_MAX_BYTES * 4];
    const std::size_t rest = width - x;
    std::memcpy(ys, inY + x, rest);
    std::memcpy(us, inU + x / 2, (rest + 1) / 2);
    std::memcpy(vs, inV + x / 2, (rest + 1) / 2);
    body(ys, us, vs, out);
    std::memcpy(outDst + 4 * x, out, 4 * rest);
}
#endif

} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace IR::Simd
{

HWY_EXPORT(YUV420ToBGRA);

void YUV420ToBGRARow8(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                      std::uint8_t* outDst, std::int32_t inWidth,
                      const std::int32_t inCoefficients[5])
{
    HWY_DYNAMIC_DISPATCH(YUV420ToBGRA)(inY, inU, inV, outDst, inWidth, inCoefficients);
}

} // namespace IR::Simd
#endif
