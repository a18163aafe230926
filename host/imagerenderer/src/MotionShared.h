#pragma once

// What the motion paths share: the inverse of the motion matrix, the span of a
// destination row that the source reaches, the arguments of one motion call,
// field rows and 32.32 fixed point. The 8-bit paths live in Motion8.cpp, the
// fused quality-5 path for 8-bit sources in MotionLinear8.cpp, the float path
// and the entry points in Motion.cpp.

#include "Kernels.h"

#include <cmath>
#include <cstdint>

namespace IR::motion
{

struct Inverse
{
    // Source position of a destination point: xs = a * xd + c * yd + tx, ys = b * xd + d * yd + ty.
    double a, b, c, d, tx, ty;
};

inline bool Invert(const IR_AffineMatrix& inM, Inverse& outInverse)
{
    const double det = inM.a * inM.d - inM.b * inM.c;
    if (!(std::fabs(det) > 1e-12))
        return false;
    const double r = 1.0 / det;
    outInverse.a = inM.d * r;
    outInverse.c = -inM.c * r;
    outInverse.b = -inM.b * r;
    outInverse.d = inM.a * r;
    outInverse.tx = -(outInverse.a * inM.tx + outInverse.c * inM.ty);
    outInverse.ty = -(outInverse.b * inM.tx + outInverse.d * inM.ty);
    return true;
}

// The destination columns [x0, x1) of row y whose centres map into the source
// rectangle grown by inMargin source pixels on every side.
void RowSpan(const Inverse& inInv, std::int32_t inY, std::int32_t inSrcW, std::int32_t inSrcH,
             std::int32_t inDstW, double inMargin, std::int32_t& outX0, std::int32_t& outX1);

struct MotionCall
{
    const void* src;
    std::int32_t srcRowBytes;
    IR_PixelFormat srcFormat;
    std::int32_t srcW, srcH;
    void* dst;
    std::int32_t dstRowBytes;
    IR_PixelFormat dstFormat;
    std::int32_t dstW, dstH;
    const IR_AffineMatrix* matrix;
    float opacity;
    std::int32_t quality;
    std::int32_t field;
    bool hasLower;
    std::uint32_t mode;
};

inline std::int32_t FirstRow(std::int32_t inField)
{
    return inField == kIR_Field_Second ? 1 : 0;
}

inline std::int32_t RowStride(std::int32_t inField)
{
    return inField == kIR_Field_All ? 1 : 2;
}

inline std::int64_t ToFixed(double inV)
{
    return static_cast<std::int64_t>(std::llround(inV * 4294967296.0));
}

// The 8-bit paths (Motion8.cpp), for sources below quality 5 in the normal
// blend mode.
std::int32_t MotionSeparable8(const MotionCall& inCall, const FormatInfo& inInfo,
                              const Inverse& inInv);
std::int32_t Motion8(const MotionCall& inCall, const FormatInfo& inInfo, const Inverse& inInv);
// Whether the matrix only moves pixels by whole pixels (no scaling, rotation or
// fractional offset): then every sampling mode reads each destination pixel from
// exactly one source pixel, and the motion is a composite of shifted rows.
bool IsWholePixelTranslation(const IR_AffineMatrix& inM);
std::int32_t Translate8(const MotionCall& inCall, const FormatInfo& inInfo);

// The fused quality-5 path (MotionLinear8.cpp) for 8-bit sources under a matrix
// without rotation or shear, any blend mode: equal to the float path within
// float rounding, without a float copy of the source. The destination is of
// the source's format (inDstInfo equal to inInfo) or premultiplied float linear.
std::int32_t MotionLinear8(const MotionCall& inCall, const FormatInfo& inInfo,
                           const FormatInfo& inDstInfo, const Inverse& inInv);
// An 8-bit source moved by whole pixels (IsWholePixelTranslation) into a
// premultiplied float linear destination: each row decoded to linear light and
// blended, any blend mode.
std::int32_t TranslateIntoLinear(const MotionCall& inCall, const FormatInfo& inInfo,
                                 const FormatInfo& inDstInfo);

} // namespace IR::motion
