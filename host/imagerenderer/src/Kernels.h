#pragma once

// Fast row kernels of the image renderer. Each works on one row of contiguous
// pixels, has no per-pixel branches on format, and is chosen once per call by the
// operation. Each has a plain reference twin in ReferenceKernels.h; the tests run
// both on random, misaligned rows of odd widths and compare them.
//
// 8-bit pixels are B, G, R, A bytes; float pixels are B, G, R, A floats.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IR::Kernels
{

// Source over destination on 8-bit rows; the source scaled by inOpacity (0..1).
// The template choices (straight or premultiplied source and destination) are made
// by SelectOverRow8.
using OverRow8Fn = void (*)(const std::uint8_t* inSrc, std::uint8_t* ioDst, std::int32_t inCount,
                            float inOpacity);
OverRow8Fn SelectOverRow8(bool inSrcStraight, bool inDstStraight);

// The same on float rows (no clamping).
using OverRowFFn = void (*)(const float* inSrc, float* ioDst, std::int32_t inCount,
                            float inOpacity);
OverRowFFn SelectOverRowF(bool inSrcStraight, bool inDstStraight);

// dst = src scaled by the opacity (the "cleared destination" case of motion); source and
// destination share one association (straight: alpha scales; premultiplied: all scale).
void CopyScaledRow8(const std::uint8_t* inSrc, std::uint8_t* outDst, std::int32_t inCount,
                    float inOpacity, bool inStraight);

// dst = (1 - w) * a + w * b per byte, with w quantised to 1/256 (error at most one code value).
void CrossDissolveRow8(const std::uint8_t* inA, const std::uint8_t* inB, std::uint8_t* outDst,
                       std::int32_t inBytes, float inWeight);
void CrossDissolveRowF(const float* inA, const float* inB, float* outDst, std::int32_t inFloats,
                       float inWeight);

// acc += w * src over inCount values.
void AccumulateRow8(const std::uint8_t* inSrc, float* ioAcc, std::int32_t inCount, float inWeight);
void AccumulateRowF(const float* inSrc, float* ioAcc, std::int32_t inCount, float inWeight);
// Rounds and clamps accumulated values to bytes.
void StoreRow8(const float* inAcc, std::uint8_t* outDst, std::int32_t inCount);

// 8-bit -> float (/255) and float -> 8-bit (round, clamp), per component.
void Row8ToF(const std::uint8_t* inSrc, float* outDst, std::int32_t inCount);
void RowFTo8(const float* inSrc, std::uint8_t* outDst, std::int32_t inCount);

// 8-bit association changes (pixels); may run in place.
void PremultipliedToStraightRow8(const std::uint8_t* inSrc, std::uint8_t* outDst,
                                 std::int32_t inCount);
void StraightToPremultipliedRow8(const std::uint8_t* inSrc, std::uint8_t* outDst,
                                 std::int32_t inCount);

// Rows of a planar 4:2:0 picture of inWidth x inHeight pixels, with its chroma brought
// to a sample per pixel by the triangle filter of SimdKernels.h (UpsampleChromaRow8) in
// the object's own two rows: one object per conversion and thread. The chroma planes
// hold (inHeight + 1) / 2 rows of (inWidth + 1) / 2 samples.
class YUV420Rows
{
public:
    YUV420Rows(const std::uint8_t* inU, std::ptrdiff_t inURowBytes, const std::uint8_t* inV,
               std::ptrdiff_t inVRowBytes, std::int32_t inWidth, std::int32_t inHeight,
               bool inMatrix601);

    // The filtered Cb and Cr of luma row inY, inWidth samples each, valid until the
    // next call.
    void Chroma(std::int32_t inY, const std::uint8_t*& outU, const std::uint8_t*& outV);
    // Luma row inY (inLuma) to 8-bit BGRA with opaque alpha, the chroma filtered as
    // Chroma filters it but within the conversion (YUV420ToBGRARow8).
    void ToBGRA(const std::uint8_t* inLuma, std::int32_t inY, std::uint8_t* outDst);

private:
    // The chroma rows luma row inY weighs most and next.
    void ChromaRowsOf(std::int32_t inY, std::int32_t& outNearer, std::int32_t& outFarther) const;

    const std::uint8_t* const mU;
    const std::uint8_t* const mV;
    const std::ptrdiff_t mURowBytes;
    const std::ptrdiff_t mVRowBytes;
    const std::int32_t mWidth;
    const std::int32_t mHeight;
    std::vector<std::uint8_t> mRows;
    std::vector<std::uint16_t> mSums;
    std::vector<std::uint16_t> mPixelSums;
    std::int32_t mCoefficients[5];
};

// The 16.16 fixed-point factors {luma, Cr->R, Cb->G, Cr->G, Cb->B} of
// YUV444ToBGRARow8 for BT.601 (inMatrix601) or BT.709.
void FixedCoefficients(bool inMatrix601, std::int32_t outCoefficients[5]);

// One row of Y'CbCr with a chroma sample per pixel to 8-bit BGRA with opaque alpha,
// read with BT.601 (inMatrix601) or BT.709.
void YUV444ToBGRA(const std::uint8_t* inY, const std::uint8_t* inU, const std::uint8_t* inV,
                  std::uint8_t* outDst, std::int32_t inWidth, bool inMatrix601);

// The filtered chroma of pixel (inX, inY) of one plane, as YUV420Rows filters it, for
// readers that go pixel by pixel.
std::uint8_t FilteredChroma(const std::uint8_t* inPlane, std::ptrdiff_t inRowBytes,
                            std::int32_t inWidth, std::int32_t inHeight, std::int32_t inX,
                            std::int32_t inY);

// Over opaque black in place; answers whether any alpha was below 255 (or 1.0).
bool ToBlackRow8(std::uint8_t* ioRow, std::int32_t inCount, float inOpacity, bool inStraight);
bool ToBlackRowF(float* ioRow, std::int32_t inCount, float inOpacity, bool inStraight);

} // namespace IR::Kernels
