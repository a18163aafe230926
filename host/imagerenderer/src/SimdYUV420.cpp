// The planar Y'CbCr to BGRA row kernel and the 4:2:0 chroma filter of SimdKernels.h,
// written once with Highway and compiled for every x86 instruction set it supports plus a
// portable fallback.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SimdYUV420.cpp"
#include "SimdKernels.h"
#include "StreamPrefetch.h"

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

// The bytes of the 16-bit lanes of inLo and inHi, saturated to 0..255, block by block:
// each 16-byte block holds that block of inLo and then that block of inHi. ZipLower and
// ZipUpper of a byte vector with zeros give such a pair, so packing them back this way
// keeps the bytes in place without moving lanes across blocks (x86's pack).
template <class D8, class V16>
HWY_INLINE hn::Vec<D8> PackBlocks(D8 inD8, V16 inLo, V16 inHi)
{
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    (void)inD8;
    return hn::Vec<D8>{_mm512_packus_epi16(inLo.raw, inHi.raw)};
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    (void)inD8;
    return hn::Vec<D8>{_mm256_packus_epi16(inLo.raw, inHi.raw)};
#elif HWY_ARCH_X86 && (HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3)
    (void)inD8;
    return hn::Vec<D8>{_mm_packus_epi16(inLo.raw, inHi.raw)};
#else
    const hn::Half<D8> dh8;
    if constexpr (hn::MaxLanes(inD8) <= 16)
    {
        // One block: the pair is the two halves in order.
        return hn::Combine(inD8, hn::DemoteTo(dh8, inHi), hn::DemoteTo(dh8, inLo));
    }
    else
    {
        const hn::DFromV<V16> d16;
        alignas(64) std::int16_t lo[HWY_MAX_BYTES / 2], hi[HWY_MAX_BYTES / 2];
        alignas(64) std::uint8_t out[HWY_MAX_BYTES];
        hn::Store(inLo, d16, lo);
        hn::Store(inHi, d16, hi);
        const std::size_t lanes = hn::Lanes(d16);
        for (std::size_t i = 0; i < lanes; ++i)
        {
            const std::size_t block = i / 8;
            out[16 * block + i % 8] = static_cast<std::uint8_t>(std::clamp<int>(lo[i], 0, 255));
            out[16 * block + 8 + i % 8] = static_cast<std::uint8_t>(std::clamp<int>(hi[i], 0, 255));
        }
        return hn::Load(inD8, out);
    }
#endif
}

// Converts the pixels of one byte vector of luma, given as the 16-bit lanes of its
// ZipLower and ZipUpper halves (luma (code - 16) << 7, chroma (code - 128) << 7 in the
// same lanes), and stores them as opaque BGRA.
template <class D8, class Factors, class V16>
HWY_INLINE void StoreBGRA(D8 inD8, const Factors& inFactors, V16 inYLo, V16 inCbLo, V16 inCrLo,
                          V16 inYHi, V16 inCbHi, V16 inCrHi, std::uint8_t* outDst)
{
    V16 bLo, gLo, rLo, bHi, gHi, rHi;
    inFactors.Convert(inYLo, inCbLo, inCrLo, bLo, gLo, rLo);
    inFactors.Convert(inYHi, inCbHi, inCrHi, bHi, gHi, rHi);
    hn::StoreInterleaved4(PackBlocks(inD8, bLo, bHi), PackBlocks(inD8, gLo, gHi),
                          PackBlocks(inD8, rLo, rHi), hn::Set(inD8, 255), inD8, outDst);
}

// 16-bit lanes, a whole vector of bytes of luma a step.
void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, const std::int32_t* inCoefficients)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::RepartitionToWide<decltype(d8)> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const YCbCrFactors<decltype(di16)> factors(di16, inCoefficients);
    const auto zero = hn::Zero(d8);
    const auto k16 = hn::Set(di16, 16);
    const auto k128 = hn::Set(di16, 128);
    // The codes of a ZipLower or ZipUpper half less inOffset, << 7.
    const auto scaled = [&](auto inCodes, auto inOffset) HWY_ATTR
    { return hn::ShiftLeft<7>(hn::Sub(hn::BitCast(di16, inCodes), inOffset)); };
    auto body = [&](const std::uint8_t* inYs, const std::uint8_t* inUs, const std::uint8_t* inVs,
                    std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        const auto us = hn::LoadU(d8, inUs);
        const auto vs = hn::LoadU(d8, inVs);
        StoreBGRA(
            d8, factors, scaled(hn::ZipLower(du16, ys, zero), k16),
            scaled(hn::ZipLower(du16, us, zero), k128), scaled(hn::ZipLower(du16, vs, zero), k128),
            scaled(hn::ZipUpper(du16, ys, zero), k16), scaled(hn::ZipUpper(du16, us, zero), k128),
            scaled(hn::ZipUpper(du16, vs, zero), k128), outD);
    };
    const std::size_t n = hn::Lanes(d8);
    const auto width = static_cast<std::size_t>(inWidth);
    std::size_t x = 0;
    for (; x + n <= width; x += n)
    {
        Stream::PrefetchRead(inY + x);
        Stream::PrefetchRead(inU + x);
        Stream::PrefetchRead(inV + x);
        Stream::PrefetchWriteLines(outDst + 4 * x, 4 * n);
        body(inY + x, inU + x, inV + x, outDst + 4 * x);
    }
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
    {
        Stream::PrefetchRead(inNear + i);
        Stream::PrefetchRead(inFar + i);
        inStore(columnSums(inNear + i, inFar + i), i);
    }
    if (i < inSamples)
    {
        alignas(64) std::uint8_t nearer[HWY_MAX_BYTES] = {}, farther[HWY_MAX_BYTES] = {};
        std::memcpy(nearer, inNear + i, inSamples - i);
        std::memcpy(farther, inFar + i, inSamples - i);
        inStore(columnSums(nearer, farther), i);
    }
}

// The column sums 3 n + f of one chroma plane's two rows from ioSums[1], with the edge
// sums repeated at 0 and after the last: ioSums[1 + i] is the sum of chroma column i.
void StoreColumnSums(const std::uint8_t* inNear, const std::uint8_t* inFar, std::int16_t* ioSums,
                     std::size_t inSamples)
{
    const hn::ScalableTag<std::int16_t> d16;
    ForColumnSums(d16, inNear, inFar, inSamples,
                  [&](auto inSums, std::size_t inI) HWY_ATTR
                  { hn::StoreU(inSums, d16, ioSums + 1 + inI); });
    ioSums[0] = ioSums[1];
    ioSums[1 + inSamples] = ioSums[inSamples];
}

// As UpsampleChroma of both planes then YUV444ToBGRA, with the filter run in the
// conversion's 16-bit lanes, a vector of chroma columns at a time: with S the column sums
// of StoreColumnSums, the even pixel of column i takes (3 S[i] + S[i - 1] + 8) >> 4 and
// the odd one (3 S[i] + S[i + 1] + 8) >> 4, the chroma UpsampleChroma weighs. The even and
// odd results interleaved block by block are the chroma of the luma's ZipLower and
// ZipUpper halves. No chroma row is stored as bytes.
void YUV420ToBGRA(const std::uint8_t* inY, const std::uint8_t* const inChroma[4],
                  std::uint16_t* ioScratch, std::uint8_t* outDst, std::int32_t inWidth,
                  const std::int32_t* inCoefficients)
{
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::RepartitionToWide<decltype(d8)> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const auto width = static_cast<std::size_t>(inWidth);
    const std::size_t samples = (width + 1) / 2;
    const std::size_t stride = YUV420ScratchLength(inWidth) / 2;
    auto* uSums = reinterpret_cast<std::int16_t*>(ioScratch);
    std::int16_t* vSums = uSums + stride;
    StoreColumnSums(inChroma[0], inChroma[1], uSums, samples);
    StoreColumnSums(inChroma[2], inChroma[3], vSums, samples);

    const YCbCrFactors<decltype(di16)> factors(di16, inCoefficients);
    const auto zero = hn::Zero(d8);
    const auto k16 = hn::Set(di16, 16);
    const auto k8 = hn::Set(di16, 8);
    const auto k128 = hn::Set(di16, 128 << 7);
    // The filtered chroma of columns [inI, inI + lanes) as (code - 128) << 7, for the
    // pixels of the ZipLower (outLo) and ZipUpper (outHi) halves of luma from pixel 2 inI.
    const auto chroma = [&](const std::int16_t* inSums, std::size_t inI, auto& outLo, auto& outHi)
                            HWY_ATTR
    {
        const std::int16_t* centre = inSums + 1 + inI;
        const auto c = hn::LoadU(di16, centre);
        const auto c3 = hn::Add(hn::Add(hn::ShiftLeft<1>(c), c), k8);
        const auto code = [&](auto inOther) HWY_ATTR
        { return hn::Sub(hn::ShiftLeft<7>(hn::ShiftRight<4>(hn::Add(c3, inOther))), k128); };
        const auto even = code(hn::LoadU(di16, centre - 1));
        const auto odd = code(hn::LoadU(di16, centre + 1));
        outLo = hn::InterleaveLower(di16, even, odd);
        outHi = hn::InterleaveUpper(di16, even, odd);
    };
    const auto luma = [&](auto inCodes) HWY_ATTR
    { return hn::ShiftLeft<7>(hn::Sub(hn::BitCast(di16, inCodes), k16)); };
    auto body = [&](const std::uint8_t* inYs, std::size_t inX, std::uint8_t* outD) HWY_ATTR
    {
        const auto ys = hn::LoadU(d8, inYs);
        hn::Vec<decltype(di16)> cbLo, cbHi, crLo, crHi;
        chroma(uSums, inX / 2, cbLo, cbHi);
        chroma(vSums, inX / 2, crLo, crHi);
        StoreBGRA(d8, factors, luma(hn::ZipLower(du16, ys, zero)), cbLo, crLo,
                  luma(hn::ZipUpper(du16, ys, zero)), cbHi, crHi, outD);
    };
    const std::size_t n = hn::Lanes(d8);
    std::size_t x = 0;
    for (; x + n <= width; x += n)
    {
        Stream::PrefetchRead(inY + x);
        Stream::PrefetchWriteLines(outDst + 4 * x, 4 * n);
        body(inY + x, x, outDst + 4 * x);
    }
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

// Two passes over 16-bit lanes: the column sums of StoreColumnSums into ioSums, then per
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
    StoreColumnSums(inNear, inFar, sums, samples);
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
