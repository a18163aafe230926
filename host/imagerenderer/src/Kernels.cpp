/*
 * Row kernels for the image renderer: source-over compositing in 8-bit and float for each pairing
 * of straight and premultiplied source and destination, copies scaled by opacity, cross-dissolves,
 * weighted accumulation, 8-bit/float conversion, 4:2:0 and 4:4:4 Y'CbCr to BGRA, and compositing
 * over opaque black. SelectOverRow8 and SelectOverRowF return a function pointer fixed to one
 * association pairing, so the per-pixel loops carry no format test. The 8-bit over, association,
 * cross-dissolve and YUV work is handed to Simd functions. YUV420Rows keeps plane pointers,
 * scratch buffers and coefficients fixed at construction, and both of its row methods start from
 * ChromaRowsOf.
 */
#include "Kernels.h"

#include "SimdKernels.h"
#include "YUV.h"
#include "mvxcore/config/Multiversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 8-bit over, association and 4:2:0 kernels forward to the Highway kernels of
// SimdKernels.cpp. The other hot kernels are plain loops that the compiler
// vectorises, built for AVX2 and for the baseline (MVX_MULTIVERSION).
#define IR_INLINE [[gnu::always_inline]] inline

namespace IR::Kernels
{

namespace
{

// Adds 0.5 and then truncates, so values round half up: 127.6 becomes 128 and 127.4 becomes 127.
// Anything below zero gives 0 and anything above 255 gives 255.
IR_INLINE std::uint8_t RoundTo8(float inV)
{
    // inV is in code units; clamping in float keeps the conversion defined.
    return static_cast<std::uint8_t>(std::min(std::max(inV + 0.5f, 0.0f), 255.0f));
}

// ---------------------------------------------------------------------------
// Over, 8-bit: the vectorised kernels of SimdKernels.cpp. Premultiplied pixels at full
// opacity take the 16-bit fixed-point kernel; everything else the float one.

void OverRow8PP(const std::uint8_t* inSrc, std::uint8_t* ioDst, std::int32_t inCount,
                float inOpacity)
{
    // Any opacity of 1 or more takes the fixed-point path, which never reads inOpacity, so values
    // above 1 act as exactly 1.
    if (inOpacity >= 1.0f)
        Simd::OverPremultipliedOpaqueRow8(inSrc, ioDst, inCount);
    else
        Simd::OverRow8(false, false, inSrc, ioDst, inCount, inOpacity);
}

void OverRow8PS(const std::uint8_t* inSrc, std::uint8_t* ioDst, std::int32_t inCount,
                float inOpacity)
{
    // The flags follow the order of the name: source straight first, destination straight second.
    Simd::OverRow8(false, true, inSrc, ioDst, inCount, inOpacity);
}

void OverRow8SP(const std::uint8_t* inSrc, std::uint8_t* ioDst, std::int32_t inCount,
                float inOpacity)
{
    Simd::OverRow8(true, false, inSrc, ioDst, inCount, inOpacity);
}

void OverRow8SS(const std::uint8_t* inSrc, std::uint8_t* ioDst, std::int32_t inCount,
                float inOpacity)
{
    Simd::OverRow8(true, true, inSrc, ioDst, inCount, inOpacity);
}

// ---------------------------------------------------------------------------
// Over, float

template <bool kSrcStraight, bool kDstStraight>
IR_INLINE void OverF(const float* inSrc, float* ioDst, std::int32_t inCount, float inOpacity)
{
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        const float* s = inSrc + 4 * i;
        float* d = ioDst + 4 * i;
        // sa is the source coverage after opacity. Every later weight derives from it.
        const float sa = s[3] * inOpacity;
        const float da = d[3];
        // A straight source colour must still be weighted by its alpha. A premultiplied one
        // already is, so only the opacity is applied.
        const float sScale = kSrcStraight ? sa : inOpacity;
        const float keep = 1.0f - sa;
        // This is the usual over alpha: sa = 0.5 over da = 1 gives 0.5 + 1 * 0.5 = 1.
        const float outA = sa + da * keep;
        if constexpr (kDstStraight)
        {
            // A straight destination colour is weighted by its remaining coverage. The sum is then
            // divided by outA to return to straight colour.
            const float dScale = da * keep;
            // A fully transparent result gets inv = 0, which makes its colour 0 instead of
            // dividing by zero.
            const float inv = outA > 0.0f ? 1.0f / outA : 0.0f;
            d[0] = (s[0] * sScale + d[0] * dScale) * inv;
            d[1] = (s[1] * sScale + d[1] * dScale) * inv;
            d[2] = (s[2] * sScale + d[2] * dScale) * inv;
        }
        else
        {
            // The destination is already premultiplied, so it only needs the source's complement.
            // For example, s0 = 0.4 with sa = 0.5 over d0 = 1 gives 0.4 + 0.5 = 0.9.
            d[0] = s[0] * sScale + d[0] * keep;
            d[1] = s[1] * sScale + d[1] * keep;
            d[2] = s[2] * sScale + d[2] * keep;
        }
        d[3] = outA;
    }
}

MVX_MULTIVERSION void OverRowFPP(const float* inSrc, float* ioDst, std::int32_t inCount,
                                 float inOpacity)
{
    OverF<false, false>(inSrc, ioDst, inCount, inOpacity);
}

MVX_MULTIVERSION void OverRowFPS(const float* inSrc, float* ioDst, std::int32_t inCount,
                                 float inOpacity)
{
    OverF<false, true>(inSrc, ioDst, inCount, inOpacity);
}

MVX_MULTIVERSION void OverRowFSP(const float* inSrc, float* ioDst, std::int32_t inCount,
                                 float inOpacity)
{
    OverF<true, false>(inSrc, ioDst, inCount, inOpacity);
}

MVX_MULTIVERSION void OverRowFSS(const float* inSrc, float* ioDst, std::int32_t inCount,
                                 float inOpacity)
{
    OverF<true, true>(inSrc, ioDst, inCount, inOpacity);
}

} // namespace

// The pairing is fixed once per call, and each returned kernel is specialised for it.
OverRow8Fn SelectOverRow8(bool inSrcStraight, bool inDstStraight)
{
    if (inSrcStraight)
        return inDstStraight ? OverRow8SS : OverRow8SP;
    return inDstStraight ? OverRow8PS : OverRow8PP;
}

OverRowFFn SelectOverRowF(bool inSrcStraight, bool inDstStraight)
{
    if (inSrcStraight)
        return inDstStraight ? OverRowFSS : OverRowFSP;
    return inDstStraight ? OverRowFPS : OverRowFPP;
}

MVX_MULTIVERSION void CopyScaledRow8(const std::uint8_t* inSrc, std::uint8_t* outDst,
                                     std::int32_t inCount, float inOpacity, bool inStraight)
{
    if (inStraight)
    {
        // Straight colour is untouched by opacity; only alpha scales. A pixel whose alpha
        // is (or becomes) zero carries no colour, as over a cleared destination.
        const std::uint8_t visible = inOpacity > 0.0f ? 0xFF : 0;
        for (std::int32_t i = 0; i < inCount; ++i)
        {
            const std::uint8_t* s = inSrc + 4 * i;
            std::uint8_t* d = outDst + 4 * i;
            // keep is an all-ones or all-zero byte mask. Colour survives only when both the source
            // alpha and the opacity are nonzero.
            const std::uint8_t keep = s[3] != 0 ? visible : 0;
            d[0] = s[0] & keep;
            d[1] = s[1] & keep;
            d[2] = s[2] & keep;
            // Only alpha changes. For example, 201 at opacity 0.5 gives 100.5 + 0.5 = 101.
            d[3] = inOpacity >= 1.0f ? s[3] : RoundTo8(s[3] * inOpacity);
        }
        return;
    }
    // A premultiplied row at full opacity is copied byte for byte. memcpy requires that inSrc and
    // outDst do not overlap.
    if (inOpacity >= 1.0f)
    {
        std::memcpy(outDst, inSrc, 4 * static_cast<std::size_t>(inCount));
        return;
    }
    // Premultiplied pixels scale every byte, alpha included, so colour and alpha stay associated.
    for (std::int32_t i = 0; i < 4 * inCount; ++i)
        outDst[i] = RoundTo8(inSrc[i] * inOpacity);
}

// ---------------------------------------------------------------------------
// Mixing

void CrossDissolveRow8(const std::uint8_t* inA, const std::uint8_t* inB, std::uint8_t* outDst,
                       std::int32_t inBytes, float inWeight)
{
    // The weight is rounded to 256ths before mixing. For example, 0.3 becomes lround(76.8) = 77.
    Simd::MixRows8(inA, inB, outDst, inBytes,
                   static_cast<std::uint32_t>(std::lround(inWeight * 256.0f)));
}

MVX_MULTIVERSION void CrossDissolveRowF(const float* inA, const float* inB, float* outDst,
                                        std::int32_t inFloats, float inWeight)
{
    // A weight of 0 yields inA and a weight of 1 yields inB.
    const float wa = 1.0f - inWeight;
    for (std::int32_t i = 0; i < inFloats; ++i)
        outDst[i] = inA[i] * wa + inB[i] * inWeight;
}

MVX_MULTIVERSION void AccumulateRow8(const std::uint8_t* inSrc, float* ioAcc, std::int32_t inCount,
                                     float inWeight)
{
    // inCount counts values, not pixels. The bytes are added as raw code values, with no division
    // by 255.
    for (std::int32_t i = 0; i < inCount; ++i)
        ioAcc[i] += inWeight * inSrc[i];
}

MVX_MULTIVERSION void AccumulateRowF(const float* inSrc, float* ioAcc, std::int32_t inCount,
                                     float inWeight)
{
    for (std::int32_t i = 0; i < inCount; ++i)
        ioAcc[i] += inWeight * inSrc[i];
}

MVX_MULTIVERSION void StoreRow8(const float* inAcc, std::uint8_t* outDst, std::int32_t inCount)
{
    // The accumulator already holds code units, so values are only rounded and clamped, with no
    // scaling.
    for (std::int32_t i = 0; i < inCount; ++i)
        outDst[i] = RoundTo8(inAcc[i]);
}

MVX_MULTIVERSION void Row8ToF(const std::uint8_t* inSrc, float* outDst, std::int32_t inCount)
{
    for (std::int32_t i = 0; i < inCount; ++i)
        outDst[i] = inSrc[i] * (1.0f / 255.0f);
}

MVX_MULTIVERSION void RowFTo8(const float* inSrc, std::uint8_t* outDst, std::int32_t inCount)
{
    // For example, 0.5 gives 127.5 + 0.5 = 128. Values outside 0..1 clamp to 0 or 255.
    for (std::int32_t i = 0; i < inCount; ++i)
        outDst[i] = RoundTo8(inSrc[i] * 255.0f);
}

void PremultipliedToStraightRow8(const std::uint8_t* inSrc, std::uint8_t* outDst,
                                 std::int32_t inCount)
{
    Simd::PremultipliedToStraightRow8(inSrc, outDst, inCount);
}

void StraightToPremultipliedRow8(const std::uint8_t* inSrc, std::uint8_t* outDst,
                                 std::int32_t inCount)
{
    Simd::StraightToPremultipliedRow8(inSrc, outDst, inCount);
}

namespace
{

// 4:2:0 coefficients in 16-bit fixed point on video-range codes.
struct FixedYUV
{
    // Fixed-point multipliers scaled by 65536: one for luma, and one for each chroma contribution
    // to R, G and B.
    std::int32_t y, crR, cbG, crG, cbB;
};

FixedYUV MakeFixedYUV(const YUVCoefficients& inK)
{
    // These fold the 16.16 scale together with the video-range expansion, 255/219 for luma and
    // 255/224 for chroma. For example, y = lround(16711680 / 219) = 76309.
    constexpr float kScale = 65536.0f * 255.0f;
    return {static_cast<std::int32_t>(std::lround(kScale / 219.0f)),
            static_cast<std::int32_t>(std::lround(kScale * inK.crR / 224.0f)),
            static_cast<std::int32_t>(std::lround(kScale * inK.cbG / 224.0f)),
            static_cast<std::int32_t>(std::lround(kScale * inK.crG / 224.0f)),
            static_cast<std::int32_t>(std::lround(kScale * inK.cbB / 224.0f))};
}

} // namespace

// mRows holds one U row followed by one V row, each inWidth bytes wide. The two sum buffers are
// sized by the Simd helpers that use them.
YUV420Rows::YUV420Rows(const std::uint8_t* inU, std::ptrdiff_t inURowBytes, const std::uint8_t* inV,
                       std::ptrdiff_t inVRowBytes, std::int32_t inWidth, std::int32_t inHeight,
                       bool inMatrix601)
    : mU(inU)
    , mV(inV)
    , mURowBytes(inURowBytes)
    , mVRowBytes(inVRowBytes)
    , mWidth(inWidth)
    , mHeight(inHeight)
    , mRows(2 * static_cast<std::size_t>(inWidth))
    , mSums(Simd::ChromaSumsLength(inWidth))
    , mPixelSums(Simd::YUV420ScratchLength(inWidth))
{
    // The matrix is chosen once here. ToBGRA reuses the resulting five coefficients for every row.
    FixedCoefficients(inMatrix601, mCoefficients);
}

void YUV420Rows::ChromaRowsOf(std::int32_t inY, std::int32_t& outNearer,
                              std::int32_t& outFarther) const
{
    // Chroma row i sits midway between luma rows 2i and 2i + 1: the next nearest row is
    // the one above for even luma rows, below for odd ones.
    outNearer = inY / 2;
    // For example, inY = 0 gives nearer 0 and farther −1, clamped to 0. inY = 5 gives nearer 2 and
    // farther 3. If mHeight = 5 there are only 3 chroma rows, so farther clamps to 2.
    outFarther = std::clamp(inY % 2 == 0 ? outNearer - 1 : outNearer + 1, 0, (mHeight + 1) / 2 - 1);
}

void YUV420Rows::Chroma(std::int32_t inY, const std::uint8_t*& outU, const std::uint8_t*& outV)
{
    std::int32_t nearer = 0;
    std::int32_t farther = 0;
    ChromaRowsOf(inY, nearer, farther);
    std::uint8_t* u = mRows.data();
    // V is written into the second half of mRows. Both planes share mSums one after the other, so
    // each call overwrites the rows it returned last time.
    std::uint8_t* v = u + mWidth;
    Simd::UpsampleChromaRow8(mU + nearer * mURowBytes, mU + farther * mURowBytes, mSums.data(), u,
                             mWidth);
    Simd::UpsampleChromaRow8(mV + nearer * mVRowBytes, mV + farther * mVRowBytes, mSums.data(), v,
                             mWidth);
    outU = u;
    outV = v;
}

void YUV420Rows::ToBGRA(const std::uint8_t* inLuma, std::int32_t inY, std::uint8_t* outDst)
{
    std::int32_t nearer = 0;
    std::int32_t farther = 0;
    ChromaRowsOf(inY, nearer, farther);
    // The order is U nearer, U farther, V nearer, V farther. The vertical filter happens inside
    // YUV420ToBGRARow8, not in mRows.
    const std::uint8_t* const chroma[4] = {mU + nearer * mURowBytes, mU + farther * mURowBytes,
                                           mV + nearer * mVRowBytes, mV + farther * mVRowBytes};
    Simd::YUV420ToBGRARow8(inLuma, chroma, mPixelSums.data(), outDst, mWidth, mCoefficients);
}

void FixedCoefficients(bool inMatrix601, std::int32_t outCoefficients[5])
{
    // Both tables are built once, on the first call, and shared by all later calls.
    static const FixedYUV s601 = MakeFixedYUV(kBT601);
    static const FixedYUV s709 = MakeFixedYUV(kBT709);
    const FixedYUV& k = inMatrix601 ? s601 : s709;
    const std::int32_t coefficients[5] = {k.y, k.crR, k.cbG, k.crG, k.cbB};
    // Exactly five values are written, so outCoefficients must hold at least five.
    std::copy(coefficients, coefficients + 5, outCoefficients);
}

void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, bool inMatrix601)
{
    std::int32_t coefficients[5];
    FixedCoefficients(inMatrix601, coefficients);
    Simd::YUV444ToBGRARow8(inY, inU, inV, outDst, inWidth, coefficients);
}

// The sample under the pixel is weighted 9/16, its vertical and horizontal neighbours 3/16 each,
// and the diagonal 1/16. The added 8 rounds to nearest. For example, 16 at the centre and 0
// elsewhere gives (144 + 8) >> 4 = 9. Neighbours past the plane edge clamp back to the last row or
// column.
std::uint8_t FilteredChroma(const std::uint8_t* inPlane, std::ptrdiff_t inRowBytes,
                            std::int32_t inWidth, std::int32_t inHeight, std::int32_t inX,
                            std::int32_t inY)
{
    const std::int32_t lastColumn = (inWidth + 1) / 2 - 1;
    const std::int32_t lastRow = (inHeight + 1) / 2 - 1;
    const std::int32_t row = inY / 2, column = inX / 2;
    const std::int32_t otherRow = std::clamp(inY % 2 == 0 ? row - 1 : row + 1, 0, lastRow);
    const std::int32_t otherColumn =
        std::clamp(inX % 2 == 0 ? column - 1 : column + 1, 0, lastColumn);
    const auto at = [&](std::int32_t inRow, std::int32_t inColumn)
    { return std::int32_t{inPlane[inRow * inRowBytes + inColumn]}; };
    return static_cast<std::uint8_t>((9 * at(row, column) + 3 * at(otherRow, column) +
                                      3 * at(row, otherColumn) + at(otherRow, otherColumn) + 8) >>
                                     4);
}

MVX_MULTIVERSION bool ToBlackRow8(std::uint8_t* ioRow, std::int32_t inCount, float inOpacity,
                                  bool inStraight)
{
    // An empty row leaves minAlpha at 255, so the function returns false.
    std::uint32_t minAlpha = 255;
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        std::uint8_t* p = ioRow + 4 * i;
        const std::uint32_t a = p[3];
        minAlpha = std::min(minAlpha, a);
        // Straight colour is premultiplied onto black. For example, alpha 128 at opacity 1 turns
        // 200 into 100.39, which rounds to 100. Premultiplied colour is scaled by the opacity
        // alone.
        const float scale = inStraight ? a * (1.0f / 255.0f) * inOpacity : inOpacity;
        p[0] = RoundTo8(p[0] * scale);
        p[1] = RoundTo8(p[1] * scale);
        p[2] = RoundTo8(p[2] * scale);
        // Over opaque black the result is always fully opaque. The return value reflects the input
        // alphas, not the opacity.
        p[3] = 255;
    }
    return minAlpha < 255;
}

MVX_MULTIVERSION bool ToBlackRowF(float* ioRow, std::int32_t inCount, float inOpacity,
                                  bool inStraight)
{
    float minAlpha = 1.0f;
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        float* p = ioRow + 4 * i;
        const float a = p[3];
        minAlpha = std::min(minAlpha, a);
        // Float alpha already lies in 0..1, so no 1/255 factor is needed. Colours are not clamped.
        const float scale = inStraight ? a * inOpacity : inOpacity;
        p[0] *= scale;
        p[1] *= scale;
        p[2] *= scale;
        p[3] = 1.0f;
    }
    // The return is true when any pixel was not fully opaque. An empty row returns false.
    return minAlpha < 1.0f;
}

} // namespace IR::Kernels
