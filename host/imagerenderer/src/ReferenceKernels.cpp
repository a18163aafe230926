/*
 * Double-precision, pixel-by-pixel versions of layer compositing, weighted accumulation of frames
 * (plain or in linear light), alpha conversion, 4:2:0 YUV to BGRA conversion, affine motion of
 * 8-bit pixels, and the separable blend modes. Every routine reads pixels through Get as doubles,
 * works on them, and writes them back through Put, which rounds and clamps 8-bit codes but stores
 * float values as computed. Rows are found through RowOf from a base pointer and a row byte count.
 * Composite and Motion8 both end in OverPixel, and CrossDissolve is Accumulate with two weights
 * that sum to 1.
 */
#include "ReferenceKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IR::Reference
{

namespace
{

// A format is float when its float bit is set; float pixels take 16 bytes in Get and Put, 8-bit
// pixels 4.
bool IsFloat(IR_PixelFormat inFormat)
{
    return (inFormat & kIR_FormatBit_Float) != 0;
}

bool IsStraight(IR_PixelFormat inFormat)
{
    return (inFormat & kIR_FormatBit_StraightAlpha) != 0;
}

// Reads pixel x of a row as doubles 0..1 (8-bit) or as stored (float).
void Get(const void* inRow, bool inFloat, std::int32_t inX, double outP[4])
{
    for (int c = 0; c < 4; ++c)
    {
        if (inFloat)
        {
            float v;
            // The float is read with memcpy, so the row needs no float alignment.
            std::memcpy(&v, static_cast<const std::uint8_t*>(inRow) + 16 * inX + 4 * c, 4);
            outP[c] = v;
        }
        else
        {
            // An 8-bit code maps to code / 255, so 255 reads as exactly 1.0.
            outP[c] = static_cast<const std::uint8_t*>(inRow)[4 * inX + c] / 255.0;
        }
    }
}

void Put(void* inRow, bool inFloat, std::int32_t inX, const double inP[4])
{
    for (int c = 0; c < 4; ++c)
    {
        if (inFloat)
        {
            const float v = static_cast<float>(inP[c]);
            std::memcpy(static_cast<std::uint8_t*>(inRow) + 16 * inX + 4 * c, &v, 4);
        }
        else
        {
            // The value is clamped to [0, 1] before rounding to the nearest code. For example, 0.5
            // gives 127.5, which std::lround rounds away from zero to 128. Float channels are
            // stored unclamped.
            static_cast<std::uint8_t*>(inRow)[4 * inX + c] =
                static_cast<std::uint8_t>(std::lround(std::clamp(inP[c], 0.0, 1.0) * 255.0));
        }
    }
}

const std::uint8_t* RowOf(const void* inBase, std::int32_t inRowBytes, std::int32_t inY)
{
    // The row offset is formed in std::ptrdiff_t, so y * rowBytes is not computed in 32-bit int.
    return static_cast<const std::uint8_t*>(inBase) + static_cast<std::ptrdiff_t>(inY) * inRowBytes;
}

std::uint8_t* RowOf(void* inBase, std::int32_t inRowBytes, std::int32_t inY)
{
    return static_cast<std::uint8_t*>(inBase) + static_cast<std::ptrdiff_t>(inY) * inRowBytes;
}

// Over of premultiplied source s onto destination d (association as flagged).
void OverPixel(const double inS[4], bool inSrcStraight, double ioD[4], bool inDstStraight,
               double inOpacity)
{
    // Opacity scales the source alpha. Straight colour is multiplied by that scaled alpha, and
    // premultiplied colour only by opacity, so both end up premultiplied in sp.
    const double sa = inS[3] * inOpacity;
    double sp[3];
    for (int c = 0; c < 3; ++c)
        sp[c] = inSrcStraight ? inS[c] * sa : inS[c] * inOpacity;
    const double da = ioD[3];
    // Source over destination alpha: with sa = 0.5 and da = 0.5, the result is 0.5 + 0.5 * 0.5 =
    // 0.75.
    const double outA = sa + da * (1.0 - sa);
    for (int c = 0; c < 3; ++c)
    {
        const double dp = inDstStraight ? ioD[c] * da : ioD[c];
        const double r = sp[c] + dp * (1.0 - sa);
        // A straight destination takes the premultiplied result divided by the new alpha. A result
        // with alpha 0 gets colour 0 instead of a division by zero.
        ioD[c] = inDstStraight ? (outA > 0.0 ? r / outA : 0.0) : r;
    }
    ioD[3] = outA;
}

} // namespace

void Composite(const void* inSrc, std::int32_t inSrcRowBytes, void* ioDst,
               std::int32_t inDstRowBytes, IR_PixelFormat inFormat, std::int32_t inWidth,
               std::int32_t inHeight, double inOpacity)
{
    const bool isFloat = IsFloat(inFormat);
    const bool straight = IsStraight(inFormat);
    // Source and destination share one format and one alpha association. Each pixel is read from
    // both, composited, and written over the destination pixel.
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double s[4], d[4];
            Get(RowOf(inSrc, inSrcRowBytes, y), isFloat, x, s);
            Get(RowOf(ioDst, inDstRowBytes, y), isFloat, x, d);
            OverPixel(s, straight, d, straight, inOpacity);
            Put(RowOf(ioDst, inDstRowBytes, y), isFloat, x, d);
        }
}

void CrossDissolve(const void* inA, std::int32_t inARowBytes, const void* inB,
                   std::int32_t inBRowBytes, void* outDst, std::int32_t inDstRowBytes,
                   IR_PixelFormat inFormat, std::int32_t inWidth, std::int32_t inHeight,
                   double inWeight)
{
    const void* srcs[2] = {inA, inB};
    const std::int32_t rowBytes[2] = {inARowBytes, inBRowBytes};
    // Weight 0 gives all of inA and weight 1 all of inB; for example, 0.25 gives 0.75 * A + 0.25 *
    // B.
    const double weights[2] = {1.0 - inWeight, inWeight};
    Accumulate(srcs, rowBytes, weights, 2, outDst, inDstRowBytes, inFormat, inWidth, inHeight);
}

void Accumulate(const void* const* inSrcs, const std::int32_t* inSrcRowBytes,
                const double* inWeights, std::int32_t inCount, void* outDst,
                std::int32_t inDstRowBytes, IR_PixelFormat inFormat, std::int32_t inWidth,
                std::int32_t inHeight)
{
    const bool isFloat = IsFloat(inFormat);
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::int32_t i = 0; i < inCount; ++i)
            {
                double p[4];
                Get(RowOf(inSrcs[i], inSrcRowBytes[i], y), isFloat, x, p);
                for (int c = 0; c < 4; ++c)
                    sum[c] += inWeights[i] * p[c];
            }
            // Only float alpha is clamped here, because float Put stores values unclamped; float
            // colour keeps its plain weighted sum. 8-bit results are clamped by Put.
            if (isFloat)
                sum[3] = std::clamp(sum[3], 0.0, 1.0);
            Put(RowOf(outDst, inDstRowBytes, y), isFloat, x, sum);
        }
}

void AccumulateLinear8(const void* const* inSrcs, const std::int32_t* inSrcRowBytes,
                       const double* inWeights, std::int32_t inCount, void* outDst,
                       std::int32_t inDstRowBytes, bool inPremultiplied, std::int32_t inWidth,
                       std::int32_t inHeight)
{
    // These are the standard sRGB transfer curves, from code value to linear light and back.
    const auto toLinear = [](double inC)
    { return inC <= 0.04045 ? inC / 12.92 : std::pow((inC + 0.055) / 1.055, 2.4); };
    const auto toEncoded = [](double inL)
    { return inL <= 0.0031308 ? inL * 12.92 : 1.055 * std::pow(inL, 1.0 / 2.4) - 0.055; };
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::int32_t i = 0; i < inCount; ++i)
            {
                double p[4];
                Get(RowOf(inSrcs[i], inSrcRowBytes[i], y), false, x, p);
                for (int c = 0; c < 3; ++c)
                {
                    double linear = toLinear(p[c]);
                    // For a premultiplied source, colour is divided by alpha (capped at 1),
                    // linearised, then multiplied by alpha again. A pixel with alpha 0 adds no
                    // colour, but its alpha still enters the sum.
                    if (inPremultiplied)
                        linear = p[3] > 0.0 ? toLinear(std::min(1.0, p[c] / p[3])) * p[3] : 0.0;
                    sum[c] += inWeights[i] * linear;
                }
                sum[3] += inWeights[i] * p[3];
            }
            // The summed alpha is clamped to [0, 1]. Straight colour is encoded directly.
            // Premultiplied colour is divided by that alpha, encoded, and multiplied back, so
            // alpha 0 leaves colour 0. For example, straight codes 255 and 0 with weights 0.5 each
            // sum to linear 0.5. This encodes to about 0.7354, which Put writes as 188.
            const double a = std::clamp(sum[3], 0.0, 1.0);
            double out[4] = {0.0, 0.0, 0.0, a};
            for (int c = 0; c < 3; ++c)
            {
                if (!inPremultiplied)
                    out[c] = toEncoded(std::clamp(sum[c], 0.0, 1.0));
                else if (a > 0.0)
                    out[c] = toEncoded(std::clamp(sum[c] / a, 0.0, 1.0)) * a;
            }
            Put(RowOf(outDst, inDstRowBytes, y), false, x, out);
        }
}

void PremultipliedToStraight8(const std::uint8_t* inSrc, std::int32_t inSrcRowBytes,
                              std::uint8_t* outDst, std::int32_t inDstRowBytes,
                              std::int32_t inWidth, std::int32_t inHeight)
{
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double p[4];
            Get(RowOf(inSrc, inSrcRowBytes, y), false, x, p);
            for (int c = 0; c < 3; ++c)
                p[c] = p[3] > 0.0 ? std::min(1.0, p[c] / p[3]) : 0.0;
            Put(RowOf(outDst, inDstRowBytes, y), false, x, p);
        }
}

void StraightToPremultiplied8(const std::uint8_t* inSrc, std::int32_t inSrcRowBytes,
                              std::uint8_t* outDst, std::int32_t inDstRowBytes,
                              std::int32_t inWidth, std::int32_t inHeight)
{
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double p[4];
            Get(RowOf(inSrc, inSrcRowBytes, y), false, x, p);
            // Code 200 at alpha 128 gives 200 * 128 / 255, which is about 100.4 and rounds to 100.
            for (int c = 0; c < 3; ++c)
                p[c] *= p[3];
            Put(RowOf(outDst, inDstRowBytes, y), false, x, p);
        }
}

void YUV420ToBGRA8(const std::uint8_t* inSrc, std::int32_t inSrcRowBytes, bool inMatrix601,
                   std::uint8_t* outDst, std::int32_t inDstRowBytes, std::int32_t inWidth,
                   std::int32_t inHeight)
{
    // These are the BT.601 or BT.709 luma weights for red and blue; green takes the rest (0.587
    // for 601).
    const double kr = inMatrix601 ? 0.299 : 0.2126;
    const double kb = inMatrix601 ? 0.114 : 0.0722;
    const double kg = 1.0 - kr - kb;
    // The planes lie one after another: inHeight luma rows of inSrcRowBytes, then the U plane and
    // the V plane, each of (inHeight + 1) / 2 rows of half that row byte count.
    const std::uint8_t* u = inSrc + static_cast<std::ptrdiff_t>(inSrcRowBytes) * inHeight;
    const std::uint8_t* v =
        u + static_cast<std::ptrdiff_t>(inSrcRowBytes / 2) * ((inHeight + 1) / 2);
    // Chroma sited midway between the luma samples both ways, taken to each pixel by
    // the triangle filter: 9/16 of the nearest sample, 3/16 of the next nearest across
    // and down, 1/16 of the diagonal one (edges repeat), rounded to a code.
    const std::int32_t step = inSrcRowBytes / 2;
    const auto chroma = [&](const std::uint8_t* inPlane, std::int32_t inX, std::int32_t inY)
    {
        const std::int32_t columns = (inWidth + 1) / 2, rows = (inHeight + 1) / 2;
        const std::int32_t i = inX / 2, j = inY / 2;
        // An odd column takes the next chroma column as its second neighbour and an even column
        // the previous one, clamped to the plane. At x = 0, i2 would be -1 and becomes 0, which
        // repeats the edge sample.
        const std::int32_t i2 = std::min(std::max(inX % 2 ? i + 1 : i - 1, 0), columns - 1);
        const std::int32_t j2 = std::min(std::max(inY % 2 ? j + 1 : j - 1, 0), rows - 1);
        const double sum = 9.0 * inPlane[j * step + i] + 3.0 * inPlane[j * step + i2] +
                           3.0 * inPlane[j2 * step + i] + inPlane[j2 * step + i2];
        // The sum is rounded half up to a whole code before the range is removed.
        return std::floor(sum / 16.0 + 0.5);
    };
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            // Video range: luma 16..235 maps to 0..1, and chroma 16..240 maps to -0.5..0.5 around
            // 128.
            const double luma = (RowOf(inSrc, inSrcRowBytes, y)[x] - 16) / 219.0;
            const double cb = (chroma(u, x, y) - 128) / 224.0;
            const double cr = (chroma(v, x, y) - 128) / 224.0;
            const double r = luma + 2.0 * (1.0 - kr) * cr;
            const double b = luma + 2.0 * (1.0 - kb) * cb;
            // Green comes from solving luma = kr * r + kg * g + kb * b.
            const double g = (luma - kr * r - kb * b) / kg;
            const double p[4] = {b, g, r, 1.0};
            Put(RowOf(outDst, inDstRowBytes, y), false, x, p);
        }
}

void Motion8(const std::uint8_t* inSrc, std::int32_t inSrcRowBytes, std::int32_t inSrcWidth,
             std::int32_t inSrcHeight, std::uint8_t* ioDst, std::int32_t inDstRowBytes,
             std::int32_t inDstWidth, std::int32_t inDstHeight, bool inStraight,
             const IR_AffineMatrix& inMatrix, double inOpacity, std::int32_t inQuality,
             bool inHasLowerFrame)
{
    const IR_AffineMatrix& m = inMatrix;
    const double det = m.a * m.d - m.b * m.c;
    // Premultiplied source pixel, transparent outside the source.
    auto tap = [&](std::int64_t inX, std::int64_t inY, double outP[4])
    {
        if (inX < 0 || inY < 0 || inX >= inSrcWidth || inY >= inSrcHeight)
        {
            outP[0] = outP[1] = outP[2] = outP[3] = 0.0;
            return;
        }
        Get(RowOf(inSrc, inSrcRowBytes, static_cast<std::int32_t>(inY)), false,
            static_cast<std::int32_t>(inX), outP);
        if (inStraight)
            for (int c = 0; c < 3; ++c)
                outP[c] *= outP[3];
    };
    for (std::int32_t y = 0; y < inDstHeight; ++y)
        for (std::int32_t x = 0; x < inDstWidth; ++x)
        {
            // The destination pixel centre, less the translation, goes through the inverse of the
            // 2 x 2 part, giving the source point (u, v) with xd = a * u + c * v and yd = b * u +
            // d * v.
            const double xd = x + 0.5 - m.tx;
            const double yd = y + 0.5 - m.ty;
            const double u = (m.d * xd - m.c * yd) / det;
            const double v = (-m.b * xd + m.a * yd) / det;
            double s[4];
            // Quality 3 and above samples bilinearly between the four pixel centres around the
            // point. Lower qualities take the one source pixel that contains the point.
            if (inQuality >= 3)
            {
                const double bu = u - 0.5;
                const double bv = v - 0.5;
                const auto ix = static_cast<std::int64_t>(std::floor(bu));
                const auto iy = static_cast<std::int64_t>(std::floor(bv));
                // For example, u = 2.3 gives bu = 1.8, ix = 1 and fx = 0.8: 0.2 of column 1 and
                // 0.8 of column 2.
                const double fx = bu - std::floor(bu);
                const double fy = bv - std::floor(bv);
                double p00[4], p01[4], p10[4], p11[4];
                tap(ix, iy, p00);
                tap(ix + 1, iy, p01);
                tap(ix, iy + 1, p10);
                tap(ix + 1, iy + 1, p11);
                for (int c = 0; c < 4; ++c)
                    s[c] = (p00[c] * (1 - fx) + p01[c] * fx) * (1 - fy) +
                           (p10[c] * (1 - fx) + p11[c] * fx) * fy;
            }
            else
            {
                tap(static_cast<std::int64_t>(std::floor(u)),
                    static_cast<std::int64_t>(std::floor(v)), s);
            }
            std::uint8_t* row = RowOf(ioDst, inDstRowBytes, y);
            // Without a lower frame, the destination starts out transparent, so the result is the
            // source scaled by opacity.
            double d[4] = {0.0, 0.0, 0.0, 0.0};
            if (inHasLowerFrame)
                Get(row, false, x, d);
            // The taps have already been premultiplied, so the source is passed as premultiplied;
            // the destination keeps the association given by inStraight.
            OverPixel(s, false, d, inStraight, inOpacity);
            Put(row, false, x, d);
        }
}

void BlendPixel(std::uint32_t inMode, const double inSrc[4], const double inDst[4],
                double outPremultiplied[4])
{
    const double as = inSrc[3];
    const double ab = inDst[3];
    for (int c = 0; c < 3; ++c)
    {
        const double cs = inSrc[c];
        const double cb = inDst[c];
        // Any mode not listed, including normal, keeps the source colour.
        double b = cs;
        switch (inMode)
        {
        case kIR_BlendMode_Multiply:
            b = cb * cs;
            break;
        case kIR_BlendMode_Screen:
            b = cb + cs - cb * cs;
            break;
        case kIR_BlendMode_Darken:
            b = std::min(cb, cs);
            break;
        case kIR_BlendMode_Lighten:
            b = std::max(cb, cs);
            break;
        case kIR_BlendMode_Add:
            b = std::min(1.0, cb + cs);
            break;
        case kIR_BlendMode_Subtract:
            b = std::max(0.0, cb - cs);
            break;
        case kIR_BlendMode_Difference:
            b = std::fabs(cb - cs);
            break;
        case kIR_BlendMode_Overlay:
            b = cb <= 0.5 ? 2.0 * cb * cs : 1.0 - 2.0 * (1.0 - cb) * (1.0 - cs);
            break;
        default:
            break;
        }
        // The inputs are taken as straight colour. The premultiplied result adds three parts:
        // source only where the backdrop is absent, backdrop only where the source is absent, and
        // the blended colour where both cover.
        outPremultiplied[c] = (1.0 - ab) * as * cs + (1.0 - as) * ab * cb + as * ab * b;
    }
    // The result alpha is the union of the two coverages.
    outPremultiplied[3] = as + ab - as * ab;
}

} // namespace IR::Reference
