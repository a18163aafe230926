// Conversions between straight 8-bit rows and linear float rows (SimdLinear8.h): whole
// vectors of pixels split into channels; codes to linear light gathered from the code
// table or, for rows decoded once to be filtered, through a polynomial fit of it, linear
// light to codes through the transfer curve (TransferCurves-inl.h); then
// the last partial vector through stack copies so that the tail gets the body's
// arithmetic.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SimdLinear8.cpp"
#include "SimdLinear8.h"

#include "SimdScale.h"

#include <cstddef>
#include <cstring>

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

// Per instruction set, so after Highway.
#include "TransferCurves-inl.h"

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;

// Runs inBody(in, out) over whole vectors of inN pixels, then once on copies of the rest.
template <std::size_t kInBytes, std::size_t kOutBytes, class In, class Out, class Body>
HWY_INLINE void OverPixels(const In* inSrc, Out* outDst, std::size_t inCount, std::size_t inN,
                           const Body& inBody)
{
    std::size_t i = 0;
    for (; i + inN <= inCount; i += inN)
        inBody(inSrc + i * kInBytes / sizeof(In), outDst + i * kOutBytes / sizeof(Out));
    if (i == inCount)
        return;
    alignas(64) In in[HWY_MAX_BYTES / 4 * kInBytes / sizeof(In)] = {};
    alignas(64) Out out[HWY_MAX_BYTES / 4 * kOutBytes / sizeof(Out)];
    std::memcpy(in, inSrc + i * kInBytes / sizeof(In), (inCount - i) * kInBytes);
    inBody(in, out);
    std::memcpy(outDst + i * kOutBytes / sizeof(Out), out, (inCount - i) * kOutBytes);
}

void Decode(const std::uint8_t* inRow, std::int32_t inCount, const float* inTable,
            bool inPremultiply, float* outPixels)
{
    const DF df;
    const DI di;
    const DU du;
    const auto byte = hn::Set(du, 0xFFu);
    const auto toUnit = hn::Set(df, 1.0f / 255.0f);
    const auto body = [&](const std::uint8_t* inIn, float* outOut) HWY_ATTR
    {
        const auto p = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(inIn));
        const auto channel = [&](auto inShifted) HWY_ATTR
        { return hn::BitCast(di, hn::And(inShifted, byte)); };
        auto b = hn::GatherIndex(df, inTable, channel(p));
        auto g = hn::GatherIndex(df, inTable, channel(hn::ShiftRight<8>(p)));
        auto r = hn::GatherIndex(df, inTable, channel(hn::ShiftRight<16>(p)));
        const auto a = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<24>(p))), toUnit);
        if (inPremultiply)
        {
            b = hn::Mul(b, a);
            g = hn::Mul(g, a);
            r = hn::Mul(r, a);
        }
        hn::StoreInterleaved4(b, g, r, a, df, outOut);
    };
    OverPixels<4, 16>(inRow, outPixels, static_cast<std::size_t>(inCount), hn::Lanes(df), body);
}

void Encode(const float* inPixels, std::int32_t inCount, std::uint8_t* outRow)
{
    const DF df;
    const DI di;
    const DU du;
    const auto zero = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    const auto half = hn::Set(df, 0.5f);
    const auto top = hn::Set(df, 255.0f);
    const std::size_t n = hn::Lanes(df);
    const auto body = [&](const float* inIn, std::uint8_t* outOut) HWY_ATTR
    {
        hn::Vec<DF> b, g, r, a;
        hn::LoadInterleaved4(df, inIn, b, g, r, a);
        // Colour over alpha; opaque pixels (most of a composite) skip the division.
        const auto some = hn::Gt(a, zero);
        const auto scale =
            hn::AllTrue(df, hn::Eq(a, one))
                ? one
                : hn::IfThenElseZero(some, hn::Div(one, hn::IfThenElse(some, a, one)));
        // Each colour encoded by the transfer curve, each pixel one 32-bit lane.
        const auto code = [&](hn::Vec<DF> inC) HWY_ATTR
        {
            const auto c = hn::Min(hn::Max(hn::Mul(inC, scale), zero), one);
            return hn::BitCast(
                du, hn::ConvertTo(di, hn::MulAdd(transfer::ToEncoded(df, c), top, half)));
        };
        const auto alpha = hn::BitCast(
            du, hn::ConvertTo(di, hn::Min(hn::Max(hn::Add(hn::Mul(a, top), half), zero), top)));
        const auto pixels = hn::Or(hn::Or(code(b), hn::ShiftLeft<8>(code(g))),
                                   hn::Or(hn::ShiftLeft<16>(code(r)), hn::ShiftLeft<24>(alpha)));
        hn::StoreU(pixels, du, reinterpret_cast<std::uint32_t*>(outOut));
    };
    OverPixels<16, 4>(inPixels, outRow, static_cast<std::size_t>(inCount), n, body);
}

// Linear light of 8-bit colour codes (as floats) without a table: the linear segment
// below code 11, above it a degree-6 polynomial fitted to the transfer on the codes
// 11..255 (Chebyshev interpolation), within 1e-5 of the code table: at most a
// fiftieth of a code value once encoded. Gathers from the table cost more than the whole
// polynomial.
template <class D>
HWY_INLINE hn::Vec<D> CodeToLinear(D inD, hn::Vec<D> inCode)
{
    static constexpr float kPoly[7] = {0.2345505803823471f,    0.46713563799858093f,
                                       0.27130597829818726f,   0.029797807335853577f,
                                       -0.003622535616159439f, 0.0013872879790142179f,
                                       -0.0005574796814471483f};
    // The fit's variable: the codes 11..255 mapped onto -1..1.
    constexpr double kLow = 11.0 / 255.0;
    const auto x = hn::MulAdd(inCode, hn::Set(inD, static_cast<float>(2.0 / 255.0 / (1.0 - kLow))),
                              hn::Set(inD, static_cast<float>(-(1.0 + kLow) / (1.0 - kLow))));
    auto acc = hn::Set(inD, kPoly[6]);
    for (int i = 5; i >= 0; --i)
        acc = hn::MulAdd(acc, x, hn::Set(inD, kPoly[i]));
    const auto low = hn::Mul(inCode, hn::Set(inD, static_cast<float>(1.0 / 255.0 / 12.92)));
    return hn::IfThenElse(hn::Lt(inCode, hn::Set(inD, 10.5f)), low, acc);
}

// Straight 8-bit pixels to premultiplied linear float B, G, R, A pixels, each colour
// brought to linear light once and weighed by alpha: the row the float horizontal pass
// weighs as it lies, however many taps read each pixel.
void DecodePremultiplied(const std::uint8_t* inRow, std::int32_t inCount, float* outPixels)
{
    const DF df;
    const DI di;
    const DU du;
    const auto byte = hn::Set(du, 0xFFu);
    const auto toUnit = hn::Set(df, 1.0f / 255.0f);
    const auto linear = [&](auto inShifted) HWY_ATTR
    { return CodeToLinear(df, hn::ConvertTo(df, hn::BitCast(di, hn::And(inShifted, byte)))); };
    const auto body = [&](const std::uint8_t* inIn, float* outOut) HWY_ATTR
    {
        const auto p = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(inIn));
        const auto a = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<24>(p))), toUnit);
        hn::StoreInterleaved4(hn::Mul(linear(p), a), hn::Mul(linear(hn::ShiftRight<8>(p)), a),
                              hn::Mul(linear(hn::ShiftRight<16>(p)), a), a, df, outOut);
    };
    OverPixels<4, 16>(inRow, outPixels, static_cast<std::size_t>(inCount), hn::Lanes(df), body);
}

// Whole vectors of pixels while all their alphas are 1, then pixel by pixel.
std::int32_t OpaquePrefix(const float* inPixels, std::int32_t inCount)
{
    const DF df;
    const DI di;
    const std::size_t n = hn::Lanes(df);
    // Colour lanes pass, alpha lanes must hold 1.
    const auto colour =
        hn::RebindMask(df, hn::Ne(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3)));
    const auto one = hn::Set(df, 1.0f);
    const auto count = static_cast<std::size_t>(inCount);
    // Whole pixels a vector (none on the one-lane fallback).
    const std::size_t pixels = n / 4;
    std::size_t i = 0;
    for (; pixels > 0 && i + pixels <= count; i += pixels)
        if (!hn::AllTrue(df, hn::Or(colour, hn::Eq(hn::LoadU(df, inPixels + 4 * i), one))))
            break;
    while (i < count && inPixels[4 * i + 3] == 1.0f)
        ++i;
    return static_cast<std::int32_t>(i);
}

} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace IR::Simd
{

HWY_EXPORT(Decode);
HWY_EXPORT(Encode);
HWY_EXPORT(DecodePremultiplied);
HWY_EXPORT(OpaquePrefix);

std::int32_t OpaquePrefixF(const float* inPixels, std::int32_t inCount)
{
    return HWY_DYNAMIC_DISPATCH(OpaquePrefix)(inPixels, inCount);
}

void DecodePremultipliedLinear8(const std::uint8_t* inRow, std::int32_t inCount, float* outPixels)
{
    HWY_DYNAMIC_DISPATCH(DecodePremultiplied)(inRow, inCount, outPixels);
}

void DecodeLinear8(const std::uint8_t* inRow, std::int32_t inCount, const float* inTable,
                   bool inPremultiply, float* outPixels)
{
    HWY_DYNAMIC_DISPATCH(Decode)(inRow, inCount, inTable, inPremultiply, outPixels);
}

void EncodeLinear8(const float* inPixels, std::int32_t inCount, std::uint8_t* outRow)
{
    HWY_DYNAMIC_DISPATCH(Encode)(inPixels, inCount, outRow);
}

} // namespace IR::Simd
#endif
