// Motion: drawing a source through an affine transform onto a destination, with
// field selection, opacity, blend modes and quality-dependent sampling.
//
// Paths, chosen once per call:
// - 8-bit, quality below 5, normal blend:
//   - a move by whole pixels (identity included) composites shifted rows directly;
//   - bilinear scaling without rotation mixes two source rows with one weight, then
//     neighbouring pixels of that row (MotionSeparable8);
//   - anything else samples each row into 8-bit pixels (nearest, or bilinear with
//     8-bit weights in 64-bit lanes);
//   and composites the row with the 8-bit over kernel.
// - 8-bit at quality 5 without rotation or shear: separable sampling in linear
//   light, row by row, with no float copy of the source (MotionLinear8), into an
//   8-bit destination of the source's format or a float linear one;
// - everything else: the source is seen as a float premultiplied image (converted
//   once into scratch memory when it is not already one, in linear light at
//   quality 5), sampled into float rows in single precision (SimdMotionF) and
//   blended in float.
// Each destination row touches only the span where the source can contribute.

#include "Blend.h"
#include "Checks.h"
#include "Kernels.h"
#include "MotionShared.h"
#include "SimdKernels.h"
#include "SimdMotionF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace IR::motion
{

// The destination columns [x0, x1) of row y whose centres map into the source
// rectangle grown by inMargin source pixels on every side.
void RowSpan(const Inverse& inInv, std::int32_t inY, std::int32_t inSrcW, std::int32_t inSrcH,
             std::int32_t inDstW, double inMargin, std::int32_t& outX0, std::int32_t& outX1)
{
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    const double yc = inY + 0.5;
    auto limit = [&](double inBase, double inStep, double inMax)
    {
        // inBase + inStep * xc within (-margin, inMax + margin), xc = x + 0.5.
        const double minV = -inMargin;
        const double maxV = inMax + inMargin;
        if (std::fabs(inStep) < 1e-15)
        {
            if (inBase <= minV || inBase >= maxV)
                hi = lo - 1.0;
            return;
        }
        double t0 = (minV - inBase) / inStep;
        double t1 = (maxV - inBase) / inStep;
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    };
    limit(inInv.c * yc + inInv.tx, inInv.a, inSrcW);
    limit(inInv.d * yc + inInv.ty, inInv.b, inSrcH);
    if (!(hi > lo))
    {
        outX0 = outX1 = 0;
        return;
    }
    // One column of slack on each side; the samplers treat outside taps as transparent.
    const double x0 = std::floor(lo - 0.5) - 1.0;
    const double x1 = std::ceil(hi - 0.5) + 2.0;
    outX0 = static_cast<std::int32_t>(std::clamp(x0, 0.0, static_cast<double>(inDstW)));
    outX1 = static_cast<std::int32_t>(std::clamp(x1, 0.0, static_cast<double>(inDstW)));
}

} // namespace IR::motion

namespace
{

using namespace IR::motion;
using IR::FormatInfo;
using IR::View;

std::int32_t MotionFloat(const MotionCall& inCall, const FormatInfo& inInfo, const Inverse& inInv)
{
    const bool linear = inCall.quality >= IR::kBestQuality || inInfo.linear;
    // The source as a float premultiplied image in the working transfer.
    const std::uint8_t* srcBase = nullptr;
    std::ptrdiff_t srcStep = 0;
    IR::ScratchBlock converted(inInfo.isFloat && inInfo.alpha == IR::Alpha::kPremultiplied &&
                                       inInfo.linear == linear
                                   ? 64
                                   : static_cast<std::size_t>(inCall.srcW) * inCall.srcH * 16 + 64);
    if (!converted.Valid())
        return kIR_OutOfMemory;
    if (inInfo.isFloat && inInfo.alpha == IR::Alpha::kPremultiplied && inInfo.linear == linear)
    {
        const View view = IR::MakeView(inCall.src, inCall.srcRowBytes,
                                       IR::RequireFormat(inCall.srcFormat), inCall.srcH);
        srcBase = view.base;
        srcStep = view.step;
    }
    else
    {
        const IR::RowReader reader(inCall.src, inCall.srcRowBytes, inCall.srcFormat, inCall.srcW,
                                   inCall.srcH, linear, true);
        srcStep = static_cast<std::ptrdiff_t>(inCall.srcW) * 16;
        for (std::int32_t y = 0; y < inCall.srcH; ++y)
            reader.Read(y, reinterpret_cast<float*>(converted.Bytes() + y * srcStep));
        srcBase = converted.Bytes();
    }
    const IR::Simd::FloatSource source{srcBase, srcStep, inCall.srcW, inCall.srcH};

    IR::ScratchBlock rows(static_cast<std::size_t>(inCall.dstW) * 32);
    if (!rows.Valid())
        return kIR_OutOfMemory;
    float* samples = rows.Floats();
    float* backdrop = samples + 4 * static_cast<std::size_t>(inCall.dstW);
    const IR::RowReader dstReader(inCall.dst, inCall.dstRowBytes, inCall.dstFormat, inCall.dstW,
                                  inCall.dstH, linear, true);
    const IR::RowWriter dstWriter(inCall.dst, inCall.dstRowBytes, inCall.dstFormat, inCall.dstW,
                                  inCall.dstH, linear, true);
    const View dstView = IR::MakeView(inCall.dst, inCall.dstRowBytes,
                                      IR::RequireFormat(inCall.dstFormat), inCall.dstH);
    const std::size_t rowBytes =
        static_cast<std::size_t>(IR_MinimumRowBytes(inCall.dstFormat, inCall.dstW));
    // Supersampling only pays where the transform shrinks: elsewhere it would only blur.
    const bool shrinks = std::max({std::fabs(inInv.a) + std::fabs(inInv.c),
                                   std::fabs(inInv.b) + std::fabs(inInv.d)}) > 1.0 + 1e-9;
    const bool best = inCall.quality >= IR::kBestQuality && shrinks;
    const bool bilinear = inCall.quality >= IR::kBilinearQuality;
    for (std::int32_t y = FirstRow(inCall.field); y < inCall.dstH; y += RowStride(inCall.field))
    {
        if (!inCall.hasLower)
            std::memset(dstView.Row(y), 0, rowBytes);
        std::int32_t x0, x1;
        RowSpan(inInv, y, inCall.srcW, inCall.srcH, inCall.dstW, 2.0, x0, x1);
        if (x1 <= x0)
            continue;
        // Sample positions in single precision: each point's row start in double, the
        // steps along the row in float (a thousandth of a pixel at worst over 8K columns).
        float u[4], v[4];
        const std::int32_t points = best ? 4 : 1;
        for (std::int32_t k = 0; k < points; ++k)
        {
            const double sx = x0 + (best ? 0.25 + 0.5 * (k & 1) : 0.5);
            const double sy = y + (best ? 0.25 + 0.5 * (k >> 1) : 0.5);
            u[k] = static_cast<float>(inInv.a * sx + inInv.c * sy + inInv.tx);
            v[k] = static_cast<float>(inInv.b * sx + inInv.d * sy + inInv.ty);
        }
        IR::Simd::SampleMotionRowF(source, u, v, points, static_cast<float>(inInv.a),
                                   static_cast<float>(inInv.b), bilinear, inCall.opacity, x1 - x0,
                                   samples + 4 * x0);
        const std::int32_t n = x1 - x0;
        if (inCall.hasLower)
        {
            dstReader.Read(y, backdrop);
            IR::BlendRowF(inCall.mode, samples + 4 * x0, backdrop + 4 * x0, n);
            dstWriter.Write(y, backdrop, x0, x1);
        }
        else
        {
            dstWriter.Write(y, samples, x0, x1);
        }
    }
    return kIR_NoError;
}

std::int32_t RunMotion(const MotionCall& inCall)
{
    const FormatInfo srcInfo = IR::RequireFormat(inCall.srcFormat);
    const FormatInfo dstInfo = IR::RequireFormat(inCall.dstFormat);
    IR::RequireBuffer(inCall.src, inCall.srcRowBytes, inCall.srcFormat, inCall.srcW, inCall.srcH);
    IR::RequireBuffer(inCall.dst, inCall.dstRowBytes, inCall.dstFormat, inCall.dstW, inCall.dstH);
    MVX_INPUT_CONTRACT(inCall.matrix != nullptr);
    const IR_AffineMatrix& m = *inCall.matrix;
    MVX_INPUT_CONTRACT(std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
                       std::isfinite(m.d) && std::isfinite(m.tx) && std::isfinite(m.ty));
    IR::RequireUnit(inCall.opacity);
    IR::RequireQuality(inCall.quality);
    MVX_INPUT_CONTRACT(inCall.field >= kIR_Field_All && inCall.field <= kIR_Field_Second);
    MVX_INPUT_CONTRACT(IR_IsValidBlendMode(inCall.mode));
    // Both buffers in one format (only the origin may differ), or any source into
    // premultiplied float linear light.
    const bool sameFormat = (inCall.srcFormat & ~kIR_FormatBit_BottomLeft) ==
                            (inCall.dstFormat & ~kIR_FormatBit_BottomLeft);
    const bool intoLinearFloat = dstInfo.layout == IR::Layout::kBGRA && dstInfo.isFloat &&
                                 dstInfo.linear && dstInfo.alpha == IR::Alpha::kPremultiplied;
    if (srcInfo.layout != IR::Layout::kBGRA || !(sameFormat || intoLinearFloat))
        return kIR_UnsupportedFormat;
    if (inCall.dstW == 0 || inCall.dstH == 0)
        return kIR_NoError;
    Inverse inv{};
    if (inCall.srcW == 0 || inCall.srcH == 0 || !Invert(m, inv))
    {
        // Nothing of the source is visible; a cleared destination still gets cleared.
        if (!inCall.hasLower)
        {
            const View view = IR::MakeView(inCall.dst, inCall.dstRowBytes, dstInfo, inCall.dstH);
            for (std::int32_t y = FirstRow(inCall.field); y < inCall.dstH;
                 y += RowStride(inCall.field))
                std::memset(
                    view.Row(y), 0,
                    static_cast<std::size_t>(IR_MinimumRowBytes(inCall.dstFormat, inCall.dstW)));
        }
        return kIR_NoError;
    }
    if (!srcInfo.isFloat && sameFormat && inCall.quality < IR::kBestQuality &&
        inCall.mode == kIR_BlendMode_Normal)
    {
        if (IsWholePixelTranslation(m))
            return Translate8(inCall, srcInfo);
        if (m.b == 0.0 && m.c == 0.0 && inCall.quality >= IR::kBilinearQuality)
            return MotionSeparable8(inCall, srcInfo, inv);
        return Motion8(inCall, srcInfo, inv);
    }
    if (!srcInfo.isFloat && !sameFormat && inCall.quality >= IR::kBestQuality &&
        IsWholePixelTranslation(m))
        return TranslateIntoLinear(inCall, srcInfo, dstInfo);
    if (!srcInfo.isFloat && inCall.quality >= IR::kBestQuality && m.b == 0.0 && m.c == 0.0)
        return MotionLinear8(inCall, srcInfo, dstInfo, inv);
    return MotionFloat(inCall, srcInfo, inv);
}

} // namespace

void IR_BuildMotionMatrix(const IR_MotionGeometry& inGeometry, std::int32_t inSrcWidth,
                          std::int32_t inSrcHeight, std::int32_t inDstWidth,
                          std::int32_t inDstHeight, IR_AffineMatrix* outMatrix)
{
    MVX_INPUT_CONTRACT(outMatrix != nullptr);
    MVX_INPUT_CONTRACT(inSrcWidth >= 0 && inSrcHeight >= 0 && inDstWidth >= 0 && inDstHeight >= 0);
    MVX_INPUT_CONTRACT(std::isfinite(inGeometry.anchorX) && std::isfinite(inGeometry.anchorY) &&
                       std::isfinite(inGeometry.positionX) && std::isfinite(inGeometry.positionY) &&
                       std::isfinite(inGeometry.scaleX) && std::isfinite(inGeometry.scaleY) &&
                       std::isfinite(inGeometry.rotationDegrees));
    // Whole quarter turns are exact so that 90-degree rotations land on whole pixels.
    const double turns = inGeometry.rotationDegrees / 90.0;
    double cosR, sinR;
    if (turns == std::floor(turns))
    {
        static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        const auto q = static_cast<int>(((static_cast<long long>(turns) % 4) + 4) % 4);
        cosR = kCos[q];
        sinR = kSin[q];
    }
    else
    {
        const double r = inGeometry.rotationDegrees * (3.14159265358979323846 / 180.0);
        cosR = std::cos(r);
        sinR = std::sin(r);
    }
    const double sx = inGeometry.scaleX;
    const double sy = inGeometry.scaleY;
    // p_dst = R * S * (p_src - anchor) + position; with y down, a positive angle turns clockwise.
    IR_AffineMatrix m;
    m.a = cosR * sx;
    m.b = sinR * sx;
    m.c = -sinR * sy;
    m.d = cosR * sy;
    const double ax = static_cast<double>(inGeometry.anchorX) * inSrcWidth;
    const double ay = static_cast<double>(inGeometry.anchorY) * inSrcHeight;
    m.tx = static_cast<double>(inGeometry.positionX) * inDstWidth - (m.a * ax + m.c * ay);
    m.ty = static_cast<double>(inGeometry.positionY) * inDstHeight - (m.b * ax + m.d * ay);
    *outMatrix = m;
}

bool IR_IsValidBlendMode(std::uint32_t inBlendMode)
{
    switch (inBlendMode)
    {
    case kIR_BlendMode_Darken:
    case kIR_BlendMode_Multiply:
    case kIR_BlendMode_Lighten:
    case kIR_BlendMode_Screen:
    case kIR_BlendMode_Add:
    case kIR_BlendMode_Overlay:
    case kIR_BlendMode_Difference:
    case kIR_BlendMode_Subtract:
    case kIR_BlendMode_Normal:
        return true;
    default:
        return false;
    }
}

std::int32_t IR_Motion(const void* inSrc, std::int32_t inSrcRowBytes, IR_PixelFormat inSrcFormat,
                       std::int32_t inSrcWidth, std::int32_t inSrcHeight, void* ioDst,
                       std::int32_t inDstRowBytes, IR_PixelFormat inDstFormat,
                       std::int32_t inDstWidth, std::int32_t inDstHeight,
                       const IR_AffineMatrix* inMatrix, float inOpacity, std::int32_t inQuality,
                       std::int32_t inFieldSelector, bool inHasLowerFrame)
{
    return RunMotion({inSrc, inSrcRowBytes, inSrcFormat, inSrcWidth, inSrcHeight, ioDst,
                      inDstRowBytes, inDstFormat, inDstWidth, inDstHeight, inMatrix, inOpacity,
                      inQuality, inFieldSelector, inHasLowerFrame, kIR_BlendMode_Normal});
}

std::int32_t IR_MotionWithBlendMode(const void* inSrc, std::int32_t inSrcRowBytes,
                                    IR_PixelFormat inSrcFormat, std::int32_t inSrcWidth,
                                    std::int32_t inSrcHeight, void* ioDst,
                                    std::int32_t inDstRowBytes, IR_PixelFormat inDstFormat,
                                    std::int32_t inDstWidth, std::int32_t inDstHeight,
                                    const IR_AffineMatrix* inMatrix, float inOpacity,
                                    std::int32_t inQuality, std::int32_t inFieldSelector,
                                    bool inHasLowerFrame, std::uint32_t inBlendMode)
{
    return RunMotion({inSrc, inSrcRowBytes, inSrcFormat, inSrcWidth, inSrcHeight, ioDst,
                      inDstRowBytes, inDstFormat, inDstWidth, inDstHeight, inMatrix, inOpacity,
                      inQuality, inFieldSelector, inHasLowerFrame, inBlendMode});
}
