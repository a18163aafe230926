// Fused linear-light accumulation of 8-bit BGRA rows (SimdAccumulate.h).
//
// Pixels are split into one float vector per channel (a block of as many pixels as a
// vector has float lanes), so the transfer runs on colour only. Every source is split,
// linearised and added into the four channel sums of the block; the last partial block
// goes through stack copies, so the tail gets the arithmetic of the body.
//
// The transfer both ways is computed with no table reads (TransferCurves-inl.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SimdAccumulate.cpp"
#include "SimdAccumulate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

// Per instruction set, so after Highway.
#include "TransferCurves-inl.h"

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// The one-lane fallback (processors without SSSE3) cannot hold a pixel in a vector:
// plain loops with the same curves and arithmetic.
using Simd::transfer::Curve;
using Simd::transfer::kDecode;
using Simd::transfer::kDecodeLinearEnd;
using Simd::transfer::kEncode;
using Simd::transfer::kEncodeLinearEnd;

inline float Clamp01(float inV)
{
    return std::min(std::max(inV, 0.0f), 1.0f);
}

template <int kTerms>
float Evaluate(const Curve<kTerms>& inCurve, float inX)
{
    const float t = (inX - inCurve.mid) * inCurve.scale;
    float p = inCurve.terms[kTerms - 1];
    for (int k = kTerms - 2; k >= 0; --k)
        p = p * t + inCurve.terms[k];
    return p;
}

inline float ToLinear(float inX)
{
    return inX <= kDecodeLinearEnd ? inX * (1.0f / 12.92f) : Evaluate(kDecode, inX);
}

inline float ToEncoded(float inL)
{
    return inL <= kEncodeLinearEnd ? inL * 12.92f : Evaluate(kEncode, std::sqrt(std::sqrt(inL)));
}

template <bool kPremultiplied>
void AccumulateLinear(const std::uint8_t* const* inRows, const float* inWeights,
                      std::int32_t inSources, std::uint8_t* outDst, std::int32_t inPixels)
{
    for (std::int32_t x = 0; x < 4 * inPixels; x += 4)
    {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::int32_t s = 0; s < inSources; ++s)
        {
            const std::uint8_t* p = inRows[s] + x;
            const float a = p[3] * (1.0f / 255.0f);
            for (int c = 0; c < 3; ++c)
            {
                const float v = p[c] * (1.0f / 255.0f);
                const float linear = !kPremultiplied
                                         ? ToLinear(v)
                                         : (a > 0.0f ? ToLinear(Clamp01(v / a)) * a : 0.0f);
                sum[c] += inWeights[s] * linear;
            }
            sum[3] += inWeights[s] * a;
        }
        const float a = Clamp01(sum[3]);
        for (int c = 0; c < 3; ++c)
        {
            const float straight =
                !kPremultiplied ? Clamp01(sum[c]) : (a > 0.0f ? Clamp01(sum[c] / a) : 0.0f);
            const float scale = !kPremultiplied ? 255.0f : 255.0f * a;
            outDst[x + c] = static_cast<std::uint8_t>(ToEncoded(straight) * scale + 0.5f);
        }
        outDst[x + 3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
    }
}

// The codes AccumulateLinear<false> gives two sources for every pair of codes (a, b),
// at a * 256 + b: colour in outColour, alpha in outAlpha (32-bit entries, for gathers).
void BuildPairTables(const float* inWeights, std::uint32_t* outColour, std::uint32_t* outAlpha)
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
        {
            float colour = 0.0f;
            float alpha = 0.0f;
            for (const auto& [code, weight] : {std::pair{a, inWeights[0]}, {b, inWeights[1]}})
            {
                const float v = code * (1.0f / 255.0f);
                colour += weight * ToLinear(v);
                alpha += weight * v;
            }
            outColour[a * 256 + b] =
                static_cast<std::uint8_t>(ToEncoded(Clamp01(colour)) * 255.0f + 0.5f);
            outAlpha[a * 256 + b] = static_cast<std::uint8_t>(Clamp01(alpha) * 255.0f + 0.5f);
        }
}

// Row bytes of two straight sources looked up in the pair tables (inTables: colour at
// a * 256 + b, alpha 65,536 entries after), as 32-bit entries.
void ApplyPairTables(const std::uint8_t* inA, const std::uint8_t* inB,
                     const std::uint32_t* inTables, std::uint8_t* outDst, std::size_t inBytes)
{
    for (std::size_t x = 0; x < inBytes; ++x)
        outDst[x] = static_cast<std::uint8_t>(
            inTables[(x % 4 == 3 ? 65536u : 0u) + (std::uint32_t{inA[x]} << 8 | inB[x])]);
}
#else
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using D8 = hn::Rebind<std::uint8_t, DI>;
using VF = hn::Vec<DF>;

HWY_INLINE VF Clamp01(DF inDf, VF inV)
{
    return hn::Min(hn::Max(inV, hn::Zero(inDf)), hn::Set(inDf, 1.0f));
}

HWY_INLINE VF ToLinear(DF inDf, VF inX)
{
    return transfer::ToLinear(inDf, inX);
}

HWY_INLINE VF ToEncoded(DF inDf, VF inL)
{
    return transfer::ToEncoded(inDf, inL);
}

// Byte codes as values in 0..1.
HWY_INLINE VF Unit(DF inDf, hn::Vec<D8> inCodes)
{
    return hn::Mul(hn::ConvertTo(inDf, hn::PromoteTo(DI(), inCodes)), hn::Set(inDf, 1.0f / 255.0f));
}

// 1 / alpha where alpha is above zero, else 0 (colour of a transparent pixel counts as 0).
HWY_INLINE VF Reciprocal(DF inDf, VF inAlpha)
{
    const auto visible = hn::Gt(inAlpha, hn::Zero(inDf));
    return hn::IfThenElseZero(
        visible,
        hn::Div(hn::Set(inDf, 1.0f), hn::IfThenElse(visible, inAlpha, hn::Set(inDf, 1.0f))));
}

HWY_INLINE hn::Vec<D8> ToCodes(DF inDf, VF inValue)
{
    return hn::DemoteTo(D8(), hn::ConvertTo(DI(), hn::Add(inValue, hn::Set(inDf, 0.5f))));
}

template <bool kPremultiplied>
void AccumulateLinear(const std::uint8_t* const* inRows, const float* inWeights,
                      std::int32_t inSources, std::uint8_t* outDst, std::int32_t inPixels)
{
    const DF df;
    const D8 d8;
    const std::size_t n = hn::Lanes(df);
    const auto pixels = static_cast<std::size_t>(inPixels);
    // n pixels from pixel inX; inTail pixels (< n) when it is the last partial block.
    const auto block = [&](std::size_t inX, std::size_t inTail)
    {
        VF sum[4] = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
        alignas(64) std::uint8_t part[4 * HWY_MAX_BYTES / sizeof(float)];
        for (std::int32_t s = 0; s < inSources; ++s)
        {
            const std::uint8_t* from = inRows[s] + 4 * inX;
            if (inTail != 0)
            {
                std::memset(part, 0, sizeof part);
                std::memcpy(part, from, 4 * inTail);
                from = part;
            }
            hn::Vec<D8> channels[4];
            hn::LoadInterleaved4(d8, from, channels[0], channels[1], channels[2], channels[3]);
            const VF w = hn::Set(df, inWeights[s]);
            const VF alpha = Unit(df, channels[3]);
            VF toStraight = hn::Set(df, 1.0f);
            if constexpr (kPremultiplied)
                toStraight = Reciprocal(df, alpha);
            for (int c = 0; c < 3; ++c)
            {
                VF linear;
                if constexpr (kPremultiplied)
                    linear = hn::Mul(
                        ToLinear(df, Clamp01(df, hn::Mul(Unit(df, channels[c]), toStraight))),
                        alpha);
                else
                    linear = ToLinear(df, Unit(df, channels[c]));
                sum[c] = hn::MulAdd(w, linear, sum[c]);
            }
            sum[3] = hn::MulAdd(w, alpha, sum[3]);
        }
        const VF alpha = Clamp01(df, sum[3]);
        VF scale = hn::Set(df, 255.0f);
        VF toStraight = hn::Set(df, 1.0f);
        if constexpr (kPremultiplied)
        {
            scale = hn::Mul(scale, alpha);
            toStraight = Reciprocal(df, alpha);
        }
        hn::Vec<D8> codes[3];
        for (int c = 0; c < 3; ++c)
        {
            const VF straight = Clamp01(df, hn::Mul(sum[c], toStraight));
            codes[c] = ToCodes(df, hn::Mul(ToEncoded(df, straight), scale));
        }
        const hn::Vec<D8> alphaCodes = ToCodes(df, hn::Mul(alpha, hn::Set(df, 255.0f)));
        std::uint8_t* to = inTail == 0 ? outDst + 4 * inX : part;
        hn::StoreInterleaved4(codes[0], codes[1], codes[2], alphaCodes, d8, to);
        if (inTail != 0)
            std::memcpy(outDst + 4 * inX, part, 4 * inTail);
    };
    std::size_t x = 0;
    for (; x + n <= pixels; x += n)
        block(x, 0);
    if (x < pixels)
        block(x, pixels - x);
}

// The codes AccumulateLinear<false> gives two sources for every pair of codes (a, b),
// at a * 256 + b: colour in outColour, alpha in outAlpha (32-bit entries, for gathers).
// Each lane goes through the very operations of the block above, so the tables hold its
// bytes.
void BuildPairTables(const float* inWeights, std::uint32_t* outColour, std::uint32_t* outAlpha)
{
    const hn::Rebind<std::uint32_t, DI> du;
    const DF df;
    const D8 d8;
    const std::size_t n = hn::Lanes(df);
    const VF w0 = hn::Set(df, inWeights[0]);
    const VF w1 = hn::Set(df, inWeights[1]);
    const VF one = hn::Set(df, 1.0f);
    const VF top = hn::Set(df, 255.0f);
    for (int a = 0; a < 256; ++a)
    {
        const VF unitA = Unit(df, hn::Set(d8, static_cast<std::uint8_t>(a)));
        const VF linearA = ToLinear(df, unitA);
        for (std::size_t b = 0; b < 256; b += n)
        {
            const VF unitB = Unit(df, hn::Iota(d8, static_cast<std::uint8_t>(b)));
            const VF colour =
                hn::MulAdd(w1, ToLinear(df, unitB), hn::MulAdd(w0, linearA, hn::Zero(df)));
            const VF alpha =
                Clamp01(df, hn::MulAdd(w1, unitB, hn::MulAdd(w0, unitA, hn::Zero(df))));
            const std::size_t at = static_cast<std::size_t>(a) * 256 + b;
            hn::StoreU(hn::PromoteTo(
                           du, ToCodes(df, hn::Mul(ToEncoded(df, Clamp01(df, hn::Mul(colour, one))),
                                                   top))),
                       du, outColour + at);
            hn::StoreU(hn::PromoteTo(du, ToCodes(df, hn::Mul(alpha, top))), du, outAlpha + at);
        }
    }
}

// Row bytes of two straight sources looked up in the pair tables (inTables: colour at
// a * 256 + b, alpha 65,536 entries after), as 32-bit entries: a 32-bit lane per byte,
// gathered; the last partial vector through stack copies. A source row may be the
// destination row: each vector's bytes are read before they are written.
void ApplyPairTables(const std::uint8_t* inA, const std::uint8_t* inB,
                     const std::uint32_t* inTables, std::uint8_t* outDst, std::size_t inBytes)
{
    const hn::ScalableTag<std::uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    const hn::Rebind<std::uint8_t, decltype(du)> d8;
    const std::size_t n = hn::Lanes(du);
    // Every fourth byte is alpha.
    const auto alphaRows = hn::IfThenElseZero(
        hn::Eq(hn::And(hn::Iota(du, 0), hn::Set(du, 3u)), hn::Set(du, 3u)), hn::Set(du, 65536u));
    const auto lookUp = [&](const std::uint8_t* inAs, const std::uint8_t* inBs) HWY_ATTR
    {
        const auto index = hn::Or(hn::Or(hn::ShiftLeft<8>(hn::PromoteTo(du, hn::LoadU(d8, inAs))),
                                         hn::PromoteTo(du, hn::LoadU(d8, inBs))),
                                  alphaRows);
        const auto entries = hn::GatherIndex(di, reinterpret_cast<const std::int32_t*>(inTables),
                                             hn::BitCast(di, index));
        return hn::DemoteTo(d8, entries);
    };
    std::size_t x = 0;
    for (; x + n <= inBytes; x += n)
        hn::StoreU(lookUp(inA + x, inB + x), d8, outDst + x);
    if (x == inBytes)
        return;
    alignas(64) std::uint8_t as[HWY_MAX_BYTES / 4] = {}, bs[HWY_MAX_BYTES / 4] = {};
    alignas(64) std::uint8_t out[HWY_MAX_BYTES / 4];
    std::memcpy(as, inA + x, inBytes - x);
    std::memcpy(bs, inB + x, inBytes - x);
    hn::StoreU(lookUp(as, bs), d8, out);
    std::memcpy(outDst + x, out, inBytes - x);
}
#endif

void AccumulateLinearStraight(const std::uint8_t* const* inRows, const float* inWeights,
                              std::int32_t inSources, std::uint8_t* outDst, std::int32_t inPixels)
{
    AccumulateLinear<false>(inRows, inWeights, inSources, outDst, inPixels);
}

void AccumulateLinearPremultiplied(const std::uint8_t* const* inRows, const float* inWeights,
                                   std::int32_t inSources, std::uint8_t* outDst,
                                   std::int32_t inPixels)
{
    AccumulateLinear<true>(inRows, inWeights, inSources, outDst, inPixels);
}

} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace IR::Simd
{

HWY_EXPORT(AccumulateLinearStraight);
HWY_EXPORT(AccumulateLinearPremultiplied);
HWY_EXPORT(BuildPairTables);
HWY_EXPORT(ApplyPairTables);

namespace
{

void BuildPairTables8(const float* inWeights, std::uint32_t* outColour, std::uint32_t* outAlpha)
{
    HWY_DYNAMIC_DISPATCH(BuildPairTables)(inWeights, outColour, outAlpha);
}

void ApplyPairTables8(const std::uint8_t* inA, const std::uint8_t* inB,
                      const std::uint32_t* inTables, std::uint8_t* outDst, std::size_t inBytes)
{
    HWY_DYNAMIC_DISPATCH(ApplyPairTables)(inA, inB, inTables, outDst, inBytes);
}

} // namespace

void AccumulateLinearRow8(const std::uint8_t* const* inRows, const float* inWeights,
                          std::int32_t inSources, std::uint8_t* outDst, std::int32_t inPixels,
                          bool inPremultiplied)
{
    if (inPremultiplied)
    {
        HWY_DYNAMIC_DISPATCH(AccumulateLinearPremultiplied)
        (inRows, inWeights, inSources, outDst, inPixels);
        return;
    }
    HWY_DYNAMIC_DISPATCH(AccumulateLinearStraight)(inRows, inWeights, inSources, outDst, inPixels);
}

} // namespace IR::Simd

namespace IR
{

namespace
{

// Two straight sources over at least this many pixels are mixed through tables of every
// pair of codes: a table costs what mixing some 65,536 pixels costs.
constexpr std::size_t kPairTablePixels = std::size_t{1} << 18;

// Each output byte of two straight sources depends only on the two bytes under it (colour
// or alpha) and the weights: it is looked up in tables of every pair.
bool AccumulatePairByTables(const std::vector<View>& inViews, const float* inWeights,
                            const View& inDst, std::int32_t inWidth, std::int32_t inHeight)
{
    constexpr std::size_t kPairs = 65536;
    ScratchBlock tables(2 * kPairs * sizeof(std::uint32_t));
    if (!tables.Valid())
        return false;
    auto* entries = reinterpret_cast<std::uint32_t*>(tables.Bytes());
    Simd::BuildPairTables8(inWeights, entries, entries + kPairs);
    const auto bytes = static_cast<std::size_t>(inWidth) * 4;
    for (std::int32_t y = 0; y < inHeight; ++y)
        Simd::ApplyPairTables8(inViews[0].Row(y), inViews[1].Row(y), entries, inDst.Row(y), bytes);
    return true;
}

} // namespace

std::int32_t AccumulateLinear8(const void* const* inSrcs, const std::int32_t* inSrcRowBytes,
                               const double* inWeights, std::int32_t inCount, void* outDst,
                               std::int32_t inDstRowBytes, const FormatInfo& inInfo,
                               std::int32_t inWidth, std::int32_t inHeight)
{
    std::vector<View> views;
    std::vector<float> weights;
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        if (inWeights[i] == 0.0)
            continue;
        views.push_back(MakeView(inSrcs[i], inSrcRowBytes[i], inInfo, inHeight));
        weights.push_back(static_cast<float>(inWeights[i]));
    }
    const View dst = MakeView(outDst, inDstRowBytes, inInfo, inHeight);
    const auto bytes = static_cast<std::size_t>(inWidth) * 4;
    const bool copy = views.size() == 1 && weights[0] == 1.0f;
    const bool premultiplied = inInfo.alpha == Alpha::kPremultiplied;
    if (views.size() == 2 && !premultiplied &&
        static_cast<std::size_t>(inWidth) * static_cast<std::size_t>(inHeight) >=
            kPairTablePixels &&
        AccumulatePairByTables(views, weights.data(), dst, inWidth, inHeight))
        return kIR_NoError;
    std::vector<const std::uint8_t*> rows(views.size());
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        for (std::size_t i = 0; i < views.size(); ++i)
            rows[i] = views[i].Row(y);
        if (copy)
        {
            if (rows[0] != dst.Row(y))
                std::memmove(dst.Row(y), rows[0], bytes);
            continue;
        }
        Simd::AccumulateLinearRow8(rows.data(), weights.data(),
                                   static_cast<std::int32_t>(rows.size()), dst.Row(y), inWidth,
                                   premultiplied);
    }
    return kIR_NoError;
}

} // namespace IR
#endif
