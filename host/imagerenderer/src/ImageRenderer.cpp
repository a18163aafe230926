// Entry points of the image renderer other than motion: format queries,
// compositing, mixing, conversion, scaling, fields, fill and matte removal.
// Each checks its input, picks its kernel once, then runs row by row.

#include "Blend.h"
#include "Checks.h"
#include "Kernels.h"
#include "Scale.h"
#include "SimdAccumulate.h"
#include "SimdDeinterlace.h"
#include "SimdLinear8.h"
#include "YUV.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using IR::Alpha;
using IR::FormatInfo;
using IR::Layout;
using IR::View;

// Gives the bytes that actually hold pixels in one row; it is used as the copy length whenever
// whole rows are moved.
std::size_t RowBytesOf(IR_PixelFormat inFormat, std::int32_t inWidth)
{
    return static_cast<std::size_t>(IR_MinimumRowBytes(inFormat, inWidth));
}

} // namespace

// A word is valid exactly when DescribeFormat accepts it; the decoded info is discarded.
bool IR_IsValidPixelFormat(IR_PixelFormat inFormat)
{
    IR::FormatInfo info;
    return IR::DescribeFormat(inFormat, info);
}

std::int64_t IR_MinimumRowBytes(IR_PixelFormat inFormat, std::int32_t inWidth)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    MVX_INPUT_CONTRACT(inWidth >= 0);
    if (info.layout == Layout::kYUYV)
        return (static_cast<std::int64_t>(inWidth) + 1) / 2 * 4;
    return static_cast<std::int64_t>(inWidth) * info.bytesPerPixel;
}

bool IR_IsOriginTopLeft(IR_PixelFormat inFormat)
{
    // Top-left is simply the absence of the bottom-left bit in a valid word.
    return !IR::RequireFormat(inFormat).bottomLeft;
}

bool IR_IsOriginBottomLeft(IR_PixelFormat inFormat)
{
    return IR::RequireFormat(inFormat).bottomLeft;
}

// ---------------------------------------------------------------------------
// Compositing

std::int32_t IR_Composite(const void* inSrc, std::int32_t inSrcRowBytes, void* ioDst,
                          std::int32_t inDstRowBytes, IR_PixelFormat inFormat, std::int32_t inWidth,
                          std::int32_t inHeight, float inOpacity, std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(inSrc, inSrcRowBytes, inFormat, inWidth, inHeight);
    IR::RequireBuffer(ioDst, inDstRowBytes, inFormat, inWidth, inHeight);
    IR::RequireUnit(inOpacity);
    IR::RequireQuality(inQuality);
    // Every argument check runs before the layout test; only interleaved BGRA is composited.
    if (info.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    // An empty area returns success after the checks, without touching memory.
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    const View src = IR::MakeView(inSrc, inSrcRowBytes, info, inHeight);
    const View dst = IR::MakeView(ioDst, inDstRowBytes, info, inHeight);
    const bool straight = info.alpha == Alpha::kStraight;
    if (inQuality >= IR::kBestQuality && !info.linear)
    {
        // Best quality blends in linear light through the float row pipeline.
        IR::ScratchBlock rows(static_cast<std::size_t>(inWidth) * 32);
        if (!rows.Valid())
            return kIR_OutOfMemory;
        float* s = rows.Floats();
        float* d = s + 4 * static_cast<std::size_t>(inWidth);
        const IR::RowReader srcReader(inSrc, inSrcRowBytes, inFormat, inWidth, inHeight, true,
                                      true);
        const IR::RowReader dstReader(ioDst, inDstRowBytes, inFormat, inWidth, inHeight, true,
                                      true);
        const IR::RowWriter writer(ioDst, inDstRowBytes, inFormat, inWidth, inHeight, true, true);
        // Both rows are premultiplied here, so the flags are false, matching the straight-alpha
        // flags used by the paths below; the kernel is chosen once, outside the row loop.
        const auto over = IR::Kernels::SelectOverRowF(false, false);
        for (std::int32_t y = 0; y < inHeight; ++y)
        {
            srcReader.Read(y, s);
            // The destination row is read before the writer overwrites that same row, so each row
            // is blended with its original contents.
            dstReader.Read(y, d);
            over(s, d, inWidth, inOpacity);
            writer.Write(y, d);
        }
        return kIR_NoError;
    }
    // Float formats below best quality, and linear float at any quality, blend the stored values
    // in place with the kernel for their own alpha mode.
    if (info.isFloat)
    {
        const auto over = IR::Kernels::SelectOverRowF(straight, straight);
        for (std::int32_t y = 0; y < inHeight; ++y)
            over(reinterpret_cast<const float*>(src.Row(y)), reinterpret_cast<float*>(dst.Row(y)),
                 inWidth, inOpacity);
        return kIR_NoError;
    }
    // 8-bit rows likewise blend the stored codes directly, choosing the kernel by the format's
    // alpha mode.
    const auto over = IR::Kernels::SelectOverRow8(straight, straight);
    for (std::int32_t y = 0; y < inHeight; ++y)
        over(src.Row(y), dst.Row(y), inWidth, inOpacity);
    return kIR_NoError;
}

std::int32_t IR_CompositeToBlackAndTestSourceAlpha(void* ioBase, std::int32_t inRowBytes,
                                                   IR_PixelFormat inFormat, std::int32_t inWidth,
                                                   std::int32_t inHeight, float inOpacity,
                                                   bool* outSourceAlphaBelowOpaque)
{
    MVX_INPUT_CONTRACT(outSourceAlphaBelowOpaque != nullptr);
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(ioBase, inRowBytes, inFormat, inWidth, inHeight);
    IR::RequireUnit(inOpacity);
    *outSourceAlphaBelowOpaque = false;
    if (info.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    const View view = IR::MakeView(ioBase, inRowBytes, info, inHeight);
    const bool straight = info.alpha == Alpha::kStraight;
    bool below = false;
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        // Float and 8-bit rows go to separate kernels, both given the format's straight-alpha
        // flag; the results of all rows are ORed, so any row reporting true sets the output.
        if (info.isFloat)
            below |= IR::Kernels::ToBlackRowF(reinterpret_cast<float*>(view.Row(y)), inWidth,
                                              inOpacity, straight);
        else
            below |= IR::Kernels::ToBlackRow8(view.Row(y), inWidth, inOpacity, straight);
    }
    *outSourceAlphaBelowOpaque = below;
    return kIR_NoError;
}

std::int32_t IR_CompositeToBlack(void* ioBase, std::int32_t inRowBytes, IR_PixelFormat inFormat,
                                 std::int32_t inWidth, std::int32_t inHeight, float inOpacity)
{
    bool below = false;
    // The alpha test still runs; its answer is dropped.
    return IR_CompositeToBlackAndTestSourceAlpha(ioBase, inRowBytes, inFormat, inWidth, inHeight,
                                                 inOpacity, &below);
}

// ---------------------------------------------------------------------------
// Mixing

std::int32_t IR_CrossDissolve(const void* inSrcA, std::int32_t inSrcARowBytes, const void* inSrcB,
                              std::int32_t inSrcBRowBytes, void* outDst, std::int32_t inDstRowBytes,
                              IR_PixelFormat inFormat, std::int32_t inWidth, std::int32_t inHeight,
                              float inWeight, std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(inSrcA, inSrcARowBytes, inFormat, inWidth, inHeight);
    IR::RequireBuffer(inSrcB, inSrcBRowBytes, inFormat, inWidth, inHeight);
    IR::RequireBuffer(outDst, inDstRowBytes, inFormat, inWidth, inHeight);
    IR::RequireUnit(inWeight);
    IR::RequireQuality(inQuality);
    if (info.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    const View a = IR::MakeView(inSrcA, inSrcARowBytes, info, inHeight);
    const View b = IR::MakeView(inSrcB, inSrcBRowBytes, info, inHeight);
    const View d = IR::MakeView(outDst, inDstRowBytes, info, inHeight);
    // At best quality, 8-bit encoded data goes to the linear accumulator with weight 1 - w on A
    // and w on B; e.g. w = 0.25 mixes 75% of A with 25% of B.
    if (inQuality >= IR::kBestQuality && !info.linear && !info.isFloat)
    {
        const void* sources[2] = {inSrcA, inSrcB};
        const std::int32_t rowBytes[2] = {inSrcARowBytes, inSrcBRowBytes};
        const double weights[2] = {1.0 - static_cast<double>(inWeight), inWeight};
        return IR::AccumulateLinear8(sources, rowBytes, weights, 2, outDst, inDstRowBytes, info,
                                     inWidth, inHeight);
    }
    // Encoded float data is decoded to linear in the scratch rows while keeping the format's alpha
    // mode, dissolved into ra, and re-encoded by the writer.
    if (inQuality >= IR::kBestQuality && !info.linear)
    {
        IR::ScratchBlock rows(static_cast<std::size_t>(inWidth) * 32);
        if (!rows.Valid())
            return kIR_OutOfMemory;
        float* ra = rows.Floats();
        float* rb = ra + 4 * static_cast<std::size_t>(inWidth);
        const bool premultiplied = info.alpha == Alpha::kPremultiplied;
        const IR::RowReader readerA(inSrcA, inSrcARowBytes, inFormat, inWidth, inHeight, true,
                                    premultiplied);
        const IR::RowReader readerB(inSrcB, inSrcBRowBytes, inFormat, inWidth, inHeight, true,
                                    premultiplied);
        const IR::RowWriter writer(outDst, inDstRowBytes, inFormat, inWidth, inHeight, true,
                                   premultiplied);
        for (std::int32_t y = 0; y < inHeight; ++y)
        {
            readerA.Read(y, ra);
            readerB.Read(y, rb);
            // The count is in floats, four per pixel, and ra serves as both an input and the
            // output.
            IR::Kernels::CrossDissolveRowF(ra, rb, ra, inWidth * 4, inWeight);
            writer.Write(y, ra);
        }
        return kIR_NoError;
    }
    // Otherwise the stored values are mixed directly, which for encoded formats means mixing
    // encoded values.
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        if (info.isFloat)
            IR::Kernels::CrossDissolveRowF(
                reinterpret_cast<const float*>(a.Row(y)), reinterpret_cast<const float*>(b.Row(y)),
                reinterpret_cast<float*>(d.Row(y)), inWidth * 4, inWeight);
        else
            IR::Kernels::CrossDissolveRow8(a.Row(y), b.Row(y), d.Row(y), inWidth * 4, inWeight);
    }
    return kIR_NoError;
}

std::int32_t IR_Accumulate(const void* const* inSrcs, const std::int32_t* inSrcRowBytes,
                           const double* inWeights, std::int32_t inCount, void* outDst,
                           std::int32_t inDstRowBytes, IR_PixelFormat inFormat,
                           std::int32_t inWidth, std::int32_t inHeight, std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    // At least one source is needed; each needs a valid buffer and a finite weight, but the
    // weights need not sum to 1.
    MVX_INPUT_CONTRACT(inCount >= 1);
    MVX_INPUT_CONTRACT(inSrcs != nullptr && inSrcRowBytes != nullptr && inWeights != nullptr);
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        IR::RequireBuffer(inSrcs[i], inSrcRowBytes[i], inFormat, inWidth, inHeight);
        MVX_INPUT_CONTRACT(std::isfinite(inWeights[i]));
    }
    IR::RequireBuffer(outDst, inDstRowBytes, inFormat, inWidth, inHeight);
    IR::RequireQuality(inQuality);
    if (info.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    const std::int32_t values = inWidth * 4;
    // viaLinear means best quality on encoded data; the 8-bit case goes to AccumulateLinear8, and
    // only the float case reaches the loop below through RowReaders.
    const bool viaLinear = inQuality >= IR::kBestQuality && !info.linear;
    if (viaLinear && !info.isFloat)
        return IR::AccumulateLinear8(inSrcs, inSrcRowBytes, inWeights, inCount, outDst,
                                     inDstRowBytes, info, inWidth, inHeight);
    // Two float rows of width * 4 values at 8 bytes per value: acc for the running sum and temp
    // for a decoded linear source row.
    IR::ScratchBlock rows(static_cast<std::size_t>(values) * 8);
    if (!rows.Valid())
        return kIR_OutOfMemory;
    float* acc = rows.Floats();
    float* temp = acc + values;
    std::vector<View> views;
    std::vector<IR::RowReader> readers;
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        // Source views are made on every path, although the viaLinear path reads through the
        // readers instead; the writer below is likewise built on every path but used only by
        // viaLinear.
        views.push_back(IR::MakeView(inSrcs[i], inSrcRowBytes[i], info, inHeight));
        if (viaLinear)
            readers.emplace_back(inSrcs[i], inSrcRowBytes[i], inFormat, inWidth, inHeight, true,
                                 info.alpha == Alpha::kPremultiplied);
    }
    const View dst = IR::MakeView(outDst, inDstRowBytes, info, inHeight);
    const IR::RowWriter writer(outDst, inDstRowBytes, inFormat, inWidth, inHeight, true,
                               info.alpha == Alpha::kPremultiplied);
    // 8-bit sums are kept in code units so that the final store only rounds.
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        // acc is cleared for each output row, and every source adds its weighted row to it in
        // order.
        std::fill(acc, acc + values, 0.0f);
        for (std::int32_t i = 0; i < inCount; ++i)
        {
            const float w = static_cast<float>(inWeights[i]);
            if (viaLinear)
            {
                readers[i].Read(y, temp);
                IR::Kernels::AccumulateRowF(temp, acc, values, w);
            }
            else if (info.isFloat)
                IR::Kernels::AccumulateRowF(reinterpret_cast<const float*>(views[i].Row(y)), acc,
                                            values, w);
            else
                IR::Kernels::AccumulateRow8(views[i].Row(y), acc, values, w);
        }
        if (viaLinear)
        {
            // Alpha sums are clamped to [0, 1] before storing, since weights can push them outside
            // that range; colour channels are left as summed.
            for (std::int32_t x = 3; x < values; x += 4)
                acc[x] = std::clamp(acc[x], 0.0f, 1.0f);
            writer.Write(y, acc);
        }
        else if (info.isFloat)
        {
            for (std::int32_t x = 3; x < values; x += 4)
                acc[x] = std::clamp(acc[x], 0.0f, 1.0f);
            // Float results are copied raw, 16 bytes per pixel.
            std::memcpy(dst.Row(y), acc, static_cast<std::size_t>(values) * 4);
        }
        else
        {
            IR::Kernels::StoreRow8(acc, dst.Row(y), values);
        }
    }
    return kIR_NoError;
}

// ---------------------------------------------------------------------------
// Conversion

namespace
{

// Conversions with a dedicated kernel; false when the general pipeline must run.
bool ConvertFast(const View& inSrc, const FormatInfo& inS, IR_PixelFormat inSrcFormat,
                 const void* inSrcBase, std::int32_t inSrcRowBytes, const View& inDst,
                 const FormatInfo& inD, std::int32_t inWidth, std::int32_t inHeight)
{
    // Planar 4:2:0 to 8-bit BGRA: the chroma planes are located after the luma plane exactly as
    // RowReader does, and YUV420Rows converts each row.
    if (inS.layout == Layout::kYUV420 && inD.layout == Layout::kBGRA && !inD.isFloat)
    {
        const auto* base = static_cast<const std::uint8_t*>(inSrcBase);
        const std::ptrdiff_t chromaStep = inSrcRowBytes / 2;
        const std::uint8_t* u = base + static_cast<std::ptrdiff_t>(inSrcRowBytes) * inHeight;
        const std::uint8_t* v = u + chromaStep * ((inHeight + 1) / 2);
        IR::Kernels::YUV420Rows rows(u, chromaStep, v, chromaStep, inWidth, inHeight,
                                     IR::UsesBT601(inSrcFormat, inHeight));
        for (std::int32_t y = 0; y < inHeight; ++y)
            rows.ToBGRA(inSrc.Row(y), y, inDst.Row(y));
        return true;
    }
    // All remaining kernels here go from BGRA to BGRA.
    if (inS.layout != Layout::kBGRA || inD.layout != Layout::kBGRA)
        return false;
    // Premultiplied linear light to straight 8-bit codes through the transfer curve.
    if (inS.isFloat && inS.linear && inS.alpha == Alpha::kPremultiplied && !inD.isFloat &&
        !inD.linear && inD.alpha != Alpha::kPremultiplied)
    {
        for (std::int32_t y = 0; y < inHeight; ++y)
            IR::Simd::EncodeLinear8(reinterpret_cast<const float*>(inSrc.Row(y)), inWidth,
                                    inDst.Row(y));
        return true;
    }
    // Straight 8-bit codes to premultiplied linear light through the code table.
    if (!inS.isFloat && !inS.linear && inS.alpha != Alpha::kPremultiplied && inD.isFloat &&
        inD.linear && inD.alpha == Alpha::kPremultiplied)
    {
        const float* table = IR::ToLinearTable8();
        for (std::int32_t y = 0; y < inHeight; ++y)
            IR::Simd::DecodeLinear8(inSrc.Row(y), inWidth, table, inS.alpha != Alpha::kNone,
                                    reinterpret_cast<float*>(inDst.Row(y)));
        return true;
    }
    // The remaining kernels keep the transfer unchanged; mixed transfers go to the general
    // pipeline.
    if (inS.linear != inD.linear)
        return false;
    const std::int32_t values = inWidth * 4;
    // Same alpha mode, with only the component type differing: one kernel per row converts between
    // 8-bit codes and floats.
    if (inS.alpha == inD.alpha && inS.isFloat != inD.isFloat)
    {
        for (std::int32_t y = 0; y < inHeight; ++y)
        {
            if (inS.isFloat)
                IR::Kernels::RowFTo8(reinterpret_cast<const float*>(inSrc.Row(y)), inDst.Row(y),
                                     values);
            else
                IR::Kernels::Row8ToF(inSrc.Row(y), reinterpret_cast<float*>(inDst.Row(y)), values);
        }
        return true;
    }
    // For 8-bit to 8-bit, identical alpha copies bytes with memmove, which also works in place;
    // otherwise one side is straight and the other premultiplied, because BGRA always has an alpha
    // mode.
    if (!inS.isFloat && !inD.isFloat)
    {
        for (std::int32_t y = 0; y < inHeight; ++y)
        {
            if (inS.alpha == inD.alpha)
                std::memmove(inDst.Row(y), inSrc.Row(y), static_cast<std::size_t>(values));
            else if (inS.alpha == Alpha::kPremultiplied)
                IR::Kernels::PremultipliedToStraightRow8(inSrc.Row(y), inDst.Row(y), inWidth);
            else
                IR::Kernels::StraightToPremultipliedRow8(inSrc.Row(y), inDst.Row(y), inWidth);
        }
        return true;
    }
    // Float to float, whether the alpha mode changes or not, is left to the general pipeline.
    return false;
}

} // namespace

std::int32_t IR_Convert(const void* inSrc, std::int32_t inSrcRowBytes, IR_PixelFormat inSrcFormat,
                        void* outDst, std::int32_t inDstRowBytes, IR_PixelFormat inDstFormat,
                        std::int32_t inWidth, std::int32_t inHeight, std::int32_t inQuality)
{
    const FormatInfo s = IR::RequireFormat(inSrcFormat);
    const FormatInfo d = IR::RequireFormat(inDstFormat);
    IR::RequireBuffer(inSrc, inSrcRowBytes, inSrcFormat, inWidth, inHeight);
    IR::RequireBuffer(outDst, inDstRowBytes, inDstFormat, inWidth, inHeight);
    IR::RequireQuality(inQuality);
    // In place works row by row, so rows must keep their size and order.
    MVX_INPUT_CONTRACT(inSrc != outDst ||
                       (s.bytesPerPixel == d.bytesPerPixel && s.bottomLeft == d.bottomLeft &&
                        inSrcRowBytes == inDstRowBytes));
    // Planar 4:2:0 has no writer path, so it can only be a source.
    if (d.layout == Layout::kYUV420)
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    // Both views account for bottom-left origins, so the fast kernels and the reader and writer
    // index rows the same way.
    const View src = IR::MakeView(inSrc, inSrcRowBytes, s, inHeight);
    const View dst = IR::MakeView(outDst, inDstRowBytes, d, inHeight);
    if (ConvertFast(src, s, inSrcFormat, inSrc, inSrcRowBytes, dst, d, inWidth, inHeight))
        return kIR_NoError;
    // A single float row of width pixels, 16 bytes each, is both read into and written from.
    IR::ScratchBlock row(static_cast<std::size_t>(inWidth) * 16);
    if (!row.Valid())
        return kIR_OutOfMemory;
    const bool premultiplied = d.alpha == Alpha::kPremultiplied;
    // Linear light into straight 8-bit BGRA: the rows stay linear and the
    // writer encodes each channel with one table look-up.
    const bool encodeByTable =
        s.linear && !d.linear && d.layout == Layout::kBGRA && !d.isFloat && !premultiplied;
    // Otherwise rows are worked in encoded space, and they are premultiplied only if the
    // destination is. E.g. linear float with straight alpha into encoded 8-bit straight is read as
    // linear, and the writer's table look-up does the encode.
    const bool workLinear = d.linear || encodeByTable;
    const IR::RowReader reader(inSrc, inSrcRowBytes, inSrcFormat, inWidth, inHeight, workLinear,
                               premultiplied);
    const IR::RowWriter writer(outDst, inDstRowBytes, inDstFormat, inWidth, inHeight, workLinear,
                               premultiplied);
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        // Each row is read in full before it is written, which is what lets source and destination
        // share memory under the contract above.
        reader.Read(y, row.Floats());
        writer.Write(y, row.Floats());
    }
    return kIR_NoError;
}

std::int32_t IR_ConvertYUV420Planes(const std::uint8_t* inY, std::int32_t inYRowBytes,
                                    const std::uint8_t* inU, std::int32_t inURowBytes,
                                    const std::uint8_t* inV, std::int32_t inVRowBytes,
                                    bool inMatrix601, void* outDst, std::int32_t inDstRowBytes,
                                    IR_PixelFormat inDstFormat, std::int32_t inWidth,
                                    std::int32_t inHeight)
{
    const FormatInfo d = IR::RequireFormat(inDstFormat);
    MVX_INPUT_CONTRACT(inY != nullptr && inU != nullptr && inV != nullptr);
    MVX_INPUT_CONTRACT(inWidth >= 0 && inHeight >= 0);
    MVX_INPUT_CONTRACT(inYRowBytes >= inWidth);
    // Each plane has its own pointer and stride; luma rows need width bytes and chroma rows need
    // (width + 1) / 2, e.g. 4 bytes for width 7.
    MVX_INPUT_CONTRACT(inURowBytes >= (inWidth + 1) / 2 && inVRowBytes >= (inWidth + 1) / 2);
    IR::RequireBuffer(outDst, inDstRowBytes, inDstFormat, inWidth, inHeight);
    if (d.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    const View dst = IR::MakeView(outDst, inDstRowBytes, d, inHeight);
    IR::Kernels::YUV420Rows rows(inU, inURowBytes, inV, inVRowBytes, inWidth, inHeight,
                                 inMatrix601);
    if (!d.isFloat)
    {
        for (std::int32_t y = 0; y < inHeight; ++y)
            rows.ToBGRA(inY + static_cast<std::ptrdiff_t>(y) * inYRowBytes, y, dst.Row(y));
        return kIR_NoError;
    }
    IR::ScratchBlock row(static_cast<std::size_t>(inWidth) * 16);
    if (!row.Valid())
        return kIR_OutOfMemory;
    // Float destinations convert each row pixel by pixel to encoded straight colour with alpha 1,
    // and the writer then brings it to the destination's transfer and alpha mode.
    const IR::YUVCoefficients& k = IR::YUVCoefficientsFor(inMatrix601);
    const IR::RowWriter writer(outDst, inDstRowBytes, inDstFormat, inWidth, inHeight, false, false);
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        float* p = row.Floats();
        const std::uint8_t* u = nullptr;
        const std::uint8_t* v = nullptr;
        // Chroma supplies the U and V rows for row y, which are indexed here by the output column
        // x.
        rows.Chroma(y, u, v);
        for (std::int32_t x = 0; x < inWidth; ++x, p += 4)
        {
            IR::YUVToRGB(k, inY[static_cast<std::ptrdiff_t>(y) * inYRowBytes + x], u[x], v[x], p[2],
                         p[1], p[0]);
            p[3] = 1.0f;
        }
        writer.Write(y, row.Floats());
    }
    return kIR_NoError;
}

// ---------------------------------------------------------------------------
// Scaling

std::int32_t IR_ScaleConvert(const void* inSrc, std::int32_t inSrcRowBytes,
                             IR_PixelFormat inSrcFormat, std::int32_t inSrcWidth,
                             std::int32_t inSrcHeight, void* outDst, std::int32_t inDstRowBytes,
                             IR_PixelFormat inDstFormat, std::int32_t inDstWidth,
                             std::int32_t inDstHeight, std::int32_t inQuality)
{
    IR::RequireFormat(inSrcFormat);
    const FormatInfo d = IR::RequireFormat(inDstFormat);
    IR::RequireBuffer(inSrc, inSrcRowBytes, inSrcFormat, inSrcWidth, inSrcHeight);
    IR::RequireBuffer(outDst, inDstRowBytes, inDstFormat, inDstWidth, inDstHeight);
    IR::RequireQuality(inQuality);
    MVX_INPUT_CONTRACT(inSrc != outDst);
    if (d.layout == Layout::kYUV420)
        return kIR_UnsupportedFormat;
    // An empty destination is a no-op; an empty source with a non-empty destination cannot be
    // scaled and returns kIR_UnsupportedFormat.
    if (inDstWidth == 0 || inDstHeight == 0)
        return kIR_NoError;
    if (inSrcWidth == 0 || inSrcHeight == 0)
        return kIR_UnsupportedFormat;
    // Equal sizes fall back to a plain conversion.
    if (inSrcWidth == inDstWidth && inSrcHeight == inDstHeight)
        return IR_Convert(inSrc, inSrcRowBytes, inSrcFormat, outDst, inDstRowBytes, inDstFormat,
                          inDstWidth, inDstHeight, inQuality);
    std::int32_t status = kIR_NoError;
    // ScaleConvertBGRA handles the cases it supports itself and returns true with status set;
    // otherwise the separable filter below runs.
    if (IR::ScaleConvertBGRA(inSrc, inSrcRowBytes, inSrcFormat, inSrcWidth, inSrcHeight, outDst,
                             inDstRowBytes, inDstFormat, inDstWidth, inDstHeight, inQuality,
                             status))
        return status;
    // For each output column or row, first is the first source index and count is the number of
    // taps used; weights holds maxCount slots per output, of which count are read.
    const IR::Taps hTaps = IR::MakeTaps(inSrcWidth, inDstWidth, inQuality);
    const IR::Taps vTaps = IR::MakeTaps(inSrcHeight, inDstHeight, inQuality);
    // Ring of horizontally filtered source rows; vertical taps only move forward.
    const std::int32_t ringSize = vTaps.maxCount + 1;
    const std::size_t srcFloats = static_cast<std::size_t>(inSrcWidth) * 4;
    const std::size_t dstFloats = static_cast<std::size_t>(inDstWidth) * 4;
    // The scratch size in floats covers one source row, ringSize filtered rows and one output row,
    // times 4 bytes each.
    IR::ScratchBlock scratch((srcFloats + dstFloats * (ringSize + 1)) * 4);
    if (!scratch.Valid())
        return kIR_OutOfMemory;
    float* srcRow = scratch.Floats();
    float* ring = srcRow + srcFloats;
    float* out = ring + dstFloats * ringSize;
    std::vector<std::int32_t> ringTag(ringSize, -1);
    // Rows are read premultiplied, in linear light when the destination is linear, so the filter
    // weights colour by alpha; the writer converts the result to the destination's mode.
    const IR::RowReader reader(inSrc, inSrcRowBytes, inSrcFormat, inSrcWidth, inSrcHeight, d.linear,
                               true);
    const IR::RowWriter writer(outDst, inDstRowBytes, inDstFormat, inDstWidth, inDstHeight,
                               d.linear, true);
    auto filtered = [&](std::int32_t inRow) -> const float*
    {
        // Returns source row inRow filtered horizontally to the destination width, computing it
        // only when its slot holds another row.
        float* slot = ring + dstFloats * (inRow % ringSize);
        if (ringTag[inRow % ringSize] == inRow)
            return slot;
        reader.Read(inRow, srcRow);
        for (std::int32_t x = 0; x < inDstWidth; ++x)
        {
            const float* w = &hTaps.weights[static_cast<std::size_t>(x) * hTaps.maxCount];
            const float* s = srcRow + 4 * static_cast<std::size_t>(hTaps.first[x]);
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::int32_t t = 0; t < hTaps.count[x]; ++t)
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[t] * s[4 * t + c];
            std::memcpy(slot + 4 * x, acc, 16);
        }
        ringTag[inRow % ringSize] = inRow;
        return slot;
    };
    for (std::int32_t y = 0; y < inDstHeight; ++y)
    {
        // Each output row sums count weighted filtered rows into out before a single write.
        std::fill(out, out + dstFloats, 0.0f);
        const float* w = &vTaps.weights[static_cast<std::size_t>(y) * vTaps.maxCount];
        for (std::int32_t t = 0; t < vTaps.count[y]; ++t)
        {
            const float* row = filtered(vTaps.first[y] + t);
            for (std::size_t i = 0; i < dstFloats; ++i)
                out[i] += w[t] * row[i];
        }
        writer.Write(y, out);
    }
    return kIR_NoError;
}

// ---------------------------------------------------------------------------
// Fields

namespace
{

bool IsInterleaved(const FormatInfo& inInfo)
{
    // Every layout except planar 4:2:0 keeps all of a pixel's bytes in one row, so whole rows can
    // be copied or averaged.
    return inInfo.layout != Layout::kYUV420;
}

// dst = average of two rows of the format's components (8-bit rounded up at .5).
void AverageRows(const std::uint8_t* inA, const std::uint8_t* inB, std::uint8_t* outDst,
                 std::size_t inBytes, bool inFloat)
{
    // Float rows are averaged as inBytes / 4 floats, other rows byte by byte, which for YUYV
    // treats luma and chroma bytes alike.
    if (inFloat)
        IR::Simd::AverageRowsF(reinterpret_cast<const float*>(inA),
                               reinterpret_cast<const float*>(inB),
                               reinterpret_cast<float*>(outDst), inBytes / 4);
    else
        IR::Simd::AverageRows8(inA, inB, outDst, inBytes);
}

} // namespace

// Keeps one field and rebuilds the other in place: with inKeepSecond false the even rows stay and
// the odd rows are rewritten, and the reverse when it is true.
std::int32_t IR_Deinterlace(void* ioBase, std::int32_t inRowBytes, IR_PixelFormat inFormat,
                            std::int32_t inWidth, std::int32_t inHeight, bool inKeepSecond,
                            std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(ioBase, inRowBytes, inFormat, inWidth, inHeight);
    IR::RequireQuality(inQuality);
    if (!IsInterleaved(info))
        return kIR_UnsupportedFormat;
    const View view = IR::MakeView(ioBase, inRowBytes, info, inHeight);
    // Rows are copied or averaged over the minimum row bytes rather than the full stride, so row
    // padding is never touched.
    const std::size_t bytes = RowBytesOf(inFormat, inWidth);
    const std::int32_t kept = inKeepSecond ? 1 : 0;
    // Starting at 1 - kept visits the rows of the field being replaced; e.g. at height 4, keeping
    // the first field, row 1 becomes the average of rows 0 and 2, while row 3 has no row below and
    // copies row 2.
    for (std::int32_t y = 1 - kept; y < inHeight; y += 2)
    {
        const bool hasAbove = y - 1 >= 0;
        const bool hasBelow = y + 1 < inHeight;
        // A one-row image has no neighbour and is left untouched.
        if (!hasAbove && !hasBelow)
            continue;
        // Lower qualities, and edge rows at any quality, copy the nearest kept row, preferring the
        // one above.
        if (inQuality >= IR::kBilinearQuality && hasAbove && hasBelow)
            AverageRows(view.Row(y - 1), view.Row(y + 1), view.Row(y), bytes, info.isFloat);
        else
            std::memcpy(view.Row(y), view.Row(hasAbove ? y - 1 : y + 1), bytes);
    }
    return kIR_NoError;
}

// Writes one field into a half-height destination, or into a quarter-height one by taking every
// second row of that field.
std::int32_t IR_DeinterlaceCopy(const void* inSrc, std::int32_t inSrcRowBytes,
                                std::int32_t inSrcHeight, void* outDst, std::int32_t inDstRowBytes,
                                std::int32_t inDstHeight, IR_PixelFormat inFormat,
                                std::int32_t inWidth, bool inKeepSecond, std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(inSrc, inSrcRowBytes, inFormat, inWidth, inSrcHeight);
    IR::RequireBuffer(outDst, inDstRowBytes, inFormat, inWidth, inDstHeight);
    MVX_INPUT_CONTRACT(inSrcHeight == 2 * inDstHeight || inSrcHeight == 4 * inDstHeight);
    IR::RequireQuality(inQuality);
    MVX_INPUT_CONTRACT(inSrc != outDst);
    if (!IsInterleaved(info))
        return kIR_UnsupportedFormat;
    const View src = IR::MakeView(inSrc, inSrcRowBytes, info, inSrcHeight);
    const View dst = IR::MakeView(outDst, inDstRowBytes, info, inDstHeight);
    const std::size_t bytes = RowBytesOf(inFormat, inWidth);
    const std::int32_t field = inKeepSecond ? 1 : 0;
    const bool quarter = inSrcHeight == 4 * inDstHeight;
    for (std::int32_t y = 0; y < inDstHeight; ++y)
    {
        if (!quarter)
            std::memcpy(dst.Row(y), src.Row(2 * y + field), bytes);
        else if (inQuality >= IR::kBilinearQuality)
            AverageRows(src.Row(4 * y + field), src.Row(4 * y + 2 + field), dst.Row(y), bytes,
                        info.isFloat);
        else
            std::memcpy(dst.Row(y), src.Row(4 * y + field), bytes);
    }
    return kIR_NoError;
}

// ---------------------------------------------------------------------------
// Fill and matte

std::int32_t IR_FillWithColor(void* outBase, std::int32_t inRowBytes, IR_PixelFormat inFormat,
                              std::int32_t inWidth, std::int32_t inHeight, std::uint32_t inColor,
                              std::int32_t inQuality)
{
    const FormatInfo info = IR::RequireFormat(inFormat);
    IR::RequireBuffer(outBase, inRowBytes, inFormat, inWidth, inHeight);
    IR::RequireQuality(inQuality);
    if (!IsInterleaved(info))
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    IR::ScratchBlock row(static_cast<std::size_t>(inWidth) * 16);
    if (!row.Valid())
        return kIR_OutOfMemory;
    float* p = row.Floats();
    // The colour word packs blue in the low byte, then green and red, with alpha in the top byte;
    // e.g. 0x80FF0000 is red 1.0 with alpha 128 / 255.
    const float b = (inColor & 0xFF) / 255.0f;
    const float g = ((inColor >> 8) & 0xFF) / 255.0f;
    const float r = ((inColor >> 16) & 0xFF) / 255.0f;
    const float a = (inColor >> 24) / 255.0f;
    for (std::int32_t x = 0; x < inWidth; ++x)
    {
        p[4 * x] = b;
        p[4 * x + 1] = g;
        p[4 * x + 2] = r;
        p[4 * x + 3] = a;
    }
    // The row is given as encoded straight colour, and the writer converts it to the format's
    // transfer, alpha mode and layout.
    const IR::RowWriter writer(outBase, inRowBytes, inFormat, inWidth, inHeight, false, false);
    writer.Write(0, p);
    // Every row equals the first: copy it rather than convert again.
    const View view = IR::MakeView(outBase, inRowBytes, info, inHeight);
    const std::size_t bytes = RowBytesOf(inFormat, inWidth);
    for (std::int32_t y = 1; y < inHeight; ++y)
        std::memcpy(view.Row(y), view.Row(0), bytes);
    return kIR_NoError;
}

namespace
{

// The straight (or re-premultiplied) component of one 8-bit code at an
// 8-bit alpha against a matte component, with the float path's arithmetic
// and rounding.
std::uint8_t UnPremultiplied8(std::uint32_t inCode, std::uint32_t inAlpha, float inMatte,
                              bool inPremultipliedOut)
{
    // Solves composite = straight * a + (1 - a) * matte for straight, clamped to [0, 1], and gives
    // 0 at alpha 0; e.g. code 191 at alpha 128 against a white matte gives about 0.5.
    const float p = static_cast<float>(inCode) * (1.0f / 255.0f);
    const float a = static_cast<float>(inAlpha) * (1.0f / 255.0f);
    const float straight = a > 0.0f ? std::clamp((p - (1.0f - a) * inMatte) / a, 0.0f, 1.0f) : 0.0f;
    const float v = (inPremultipliedOut ? straight * a : straight) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(v <= 0.0f ? 0.0f : (v >= 255.0f ? 255.0f : v));
}

// 8-bit gamma-encoded BGRA: each (alpha, code) pair has one result, so one
// table per matte component (one for a grey matte) replaces the arithmetic.
std::int32_t UnPremultiplyAgainstMatte8(const View& inSrc, const View& inDst, std::int32_t inWidth,
                                        std::int32_t inHeight, const float inMatte[3],
                                        bool inPremultipliedOut)
{
    // A grey matte needs only one table, because all three channels then map the same way;
    // lookup[1] and lookup[2] then point at table 0.
    const bool grey = inMatte[0] == inMatte[1] && inMatte[1] == inMatte[2];
    const int tables = grey ? 1 : 3;
    // Each table has 256 * 256 bytes, indexed by alpha * 256 + code.
    IR::ScratchBlock block(static_cast<std::size_t>(tables) * 256 * 256);
    if (!block.Valid())
        return kIR_OutOfMemory;
    std::uint8_t* lookup[3];
    for (int c = 0; c < 3; ++c)
    {
        lookup[c] = block.Bytes() + static_cast<std::size_t>(grey ? 0 : c) * 256 * 256;
        if (c >= tables)
            continue;
        for (std::uint32_t a = 0; a < 256; ++a)
            for (std::uint32_t p = 0; p < 256; ++p)
                lookup[c][a * 256 + p] = UnPremultiplied8(p, a, inMatte[c], inPremultipliedOut);
    }
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        const std::uint8_t* src = inSrc.Row(y);
        std::uint8_t* dst = inDst.Row(y);
        for (std::int32_t x = 0; x < inWidth; ++x, src += 4, dst += 4)
        {
            // Alpha selects a 256-entry block and the channel code selects the entry within it;
            // alpha itself is copied unchanged.
            const std::size_t a = std::size_t{src[3]} * 256;
            dst[0] = lookup[0][a + src[0]];
            dst[1] = lookup[1][a + src[1]];
            dst[2] = lookup[2][a + src[2]];
            dst[3] = src[3];
        }
    }
    return kIR_NoError;
}

} // namespace

std::int32_t IR_UnPremultiplyAgainstMatteColor(const void* inSrc, std::int32_t inSrcRowBytes,
                                               void* outDst, std::int32_t inDstRowBytes,
                                               IR_PixelFormat inFormat, std::int32_t inWidth,
                                               std::int32_t inHeight, std::uint32_t inMatteColor,
                                               std::uint32_t inOutputAlpha, std::int32_t inQuality)
{
    // The output alpha must be exactly one of the two alpha bits.
    MVX_INPUT_CONTRACT(inOutputAlpha == kIR_FormatBit_StraightAlpha ||
                       inOutputAlpha == kIR_FormatBit_PremultipliedAlpha);
    const IR_PixelFormat alphaBits = kIR_FormatBit_StraightAlpha | kIR_FormatBit_PremultipliedAlpha;
    // The stored values are read as they are: the source word with the straight bit.
    const IR_PixelFormat rawFormat = (inFormat & ~alphaBits) | kIR_FormatBit_StraightAlpha;
    // outFormat is the source word with the requested alpha bit; it describes the destination
    // buffer and drives the writer.
    const IR_PixelFormat outFormat = (inFormat & ~alphaBits) | inOutputAlpha;
    const FormatInfo info = IR::RequireFormat(rawFormat);
    IR::RequireBuffer(inSrc, inSrcRowBytes, rawFormat, inWidth, inHeight);
    IR::RequireBuffer(outDst, inDstRowBytes, outFormat, inWidth, inHeight);
    IR::RequireQuality(inQuality);
    if (info.layout != Layout::kBGRA)
        return kIR_UnsupportedFormat;
    if (inWidth == 0 || inHeight == 0)
        return kIR_NoError;
    IR::ScratchBlock row(static_cast<std::size_t>(inWidth) * 16);
    if (!row.Valid())
        return kIR_OutOfMemory;
    // Matte components are taken in the pixels' B, G, R order from the low three bytes of the
    // word; the top byte is ignored.
    float matte[3] = {(inMatteColor & 0xFF) / 255.0f, ((inMatteColor >> 8) & 0xFF) / 255.0f,
                      ((inMatteColor >> 16) & 0xFF) / 255.0f};
    // For linear formats the matte is moved into linear light so that it matches the stored
    // values.
    if (info.linear)
        for (float& m : matte)
            m = IR::ToLinear(m);
    const bool premultipliedOut = inOutputAlpha == kIR_FormatBit_PremultipliedAlpha;
    // 8-bit encoded data takes the table path.
    if (!info.isFloat && !info.linear)
        return UnPremultiplyAgainstMatte8(IR::MakeView(inSrc, inSrcRowBytes, info, inHeight),
                                          IR::MakeView(outDst, inDstRowBytes, info, inHeight),
                                          inWidth, inHeight, matte, premultipliedOut);
    // The reader is asked for the format's own transfer with straight output, and rawFormat is
    // straight, so no conversion runs and p holds the stored values.
    const IR::RowReader reader(inSrc, inSrcRowBytes, rawFormat, inWidth, inHeight, info.linear,
                               false);
    // The writer is told that the rows are already in the source transfer and in the output alpha
    // mode, so it stores them without further conversion.
    const IR::RowWriter writer(outDst, inDstRowBytes, outFormat, inWidth, inHeight, info.linear,
                               premultipliedOut);
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        float* p = row.Floats();
        reader.Read(y, p);
        for (std::int32_t x = 0; x < inWidth; ++x, p += 4)
        {
            const float a = p[3];
            for (int c = 0; c < 3; ++c)
            {
                // Uses the same formula and clamping as UnPremultiplied8, so the table path and
                // the float path agree.
                const float straight =
                    a > 0.0f ? std::clamp((p[c] - (1.0f - a) * matte[c]) / a, 0.0f, 1.0f) : 0.0f;
                p[c] = premultipliedOut ? straight * a : straight;
            }
        }
        writer.Write(y, row.Floats());
    }
    return kIR_NoError;
}
