// The fused quality-5 path of motion for 8-bit BGRA sources under a matrix without
// rotation or shear (identity, whole-pixel moves, scaling, mirroring).
//
// It gives what the general float path gives (bilinear sampling in linear light,
// 2 x 2 supersampling where the transform shrinks, blending in premultiplied float)
// without a float copy of the whole source: the sampling is separable, so only the
// source rows and columns the destination needs are read, filtered horizontally with
// precomputed taps into planar rows kept in a small ring (each source row decoded once
// to linear float, straight sources premultiplied as they are decoded), and every destination
// row mixes its rows of the ring, blends them into the destination span read in linear
// light through the code table, and encodes that span back; a float linear destination
// is blended in place, with nothing to decode or encode. All in single precision with
// vectorised kernels.

#include "Blend.h"
#include "Checks.h"
#include "MotionShared.h"
#include "SimdLinear8.h"
#include "SimdScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace IR::motion
{
namespace
{

// Most taps a position uses along one axis: two bilinear samples of two taps each.
constexpr int kMaxAxisTaps = 4;

struct AxisTaps
{
    std::int32_t count = 0;
    std::int32_t index[kMaxAxisTaps];
    float weight[kMaxAxisTaps];
};

// The taps along one axis of destination position inI, whose centre maps to source
// position inScale * (inI + 0.5) + inOffset: one bilinear sample there, or with
// inSupersample the mean of two at its quarter points. Taps outside [0, inSize) read
// transparent and are left out.
AxisTaps TapsAt(double inScale, double inOffset, std::int32_t inSize, std::int32_t inI,
                bool inSupersample)
{
    AxisTaps taps;
    const auto add = [&](double inIndex, float inWeight)
    {
        if (inWeight == 0.0f || !(inIndex >= 0.0 && inIndex < inSize))
            return;
        const auto index = static_cast<std::int32_t>(inIndex);
        for (std::int32_t k = 0; k < taps.count; ++k)
            if (taps.index[k] == index)
            {
                taps.weight[k] += inWeight;
                return;
            }
        taps.index[taps.count] = index;
        taps.weight[taps.count++] = inWeight;
    };
    const auto sample = [&](double inAt, float inShare)
    {
        const double u = inScale * inAt + inOffset - 0.5;
        const double f = std::floor(u);
        const auto w = static_cast<float>(u - f);
        add(f, inShare * (1.0f - w));
        add(f + 1.0, inShare * w);
    };
    if (inSupersample)
    {
        sample(inI + 0.25, 0.5f);
        sample(inI + 0.75, 0.5f);
    }
    else
    {
        sample(inI + 0.5, 1.0f);
    }
    // In increasing source order.
    for (std::int32_t k = 1; k < taps.count; ++k)
        for (std::int32_t j = k; j > 0 && taps.index[j - 1] > taps.index[j]; --j)
        {
            std::swap(taps.index[j - 1], taps.index[j]);
            std::swap(taps.weight[j - 1], taps.weight[j]);
        }
    return taps;
}

// inCount 8-bit pixels to straight linear float B, G, R, A, as the float path reads
// them: straight colour through the exact code table (vectorised), premultiplied colour
// divided by its alpha first and then linearised.
void DecodeSpan(const std::uint8_t* inRow, std::int32_t inCount, bool inPremultiplied,
                float* outPixels)
{
    if (!inPremultiplied)
        return Simd::DecodeLinear8(inRow, inCount, ToLinearTable8(), false, outPixels);
    for (std::int32_t i = 0; i < 4 * inCount; i += 4)
    {
        const float a = inRow[i + 3] * (1.0f / 255.0f);
        const float r = a > 0.0f ? 1.0f / a : 0.0f;
        for (int c = 0; c < 3; ++c)
            outPixels[i + c] = ToLinear(inRow[i + c] * (1.0f / 255.0f) * r);
        outPixels[i + 3] = a;
    }
}

// The first run [begin, end) of inCount float pixels whose alpha is exactly 1 (a layer's
// row: a few partly covered pixels at each end, opaque between them).
std::pair<std::int32_t, std::int32_t> OpaqueRun(const float* inPixels, std::int32_t inCount)
{
    std::int32_t begin = 0;
    while (begin < inCount && inPixels[4 * begin + 3] != 1.0f)
        ++begin;
    return {begin, begin + Simd::OpaquePrefixF(inPixels + 4 * begin, inCount - begin)};
}

std::size_t Whole(std::size_t inBytes)
{
    return (inBytes + 63) / 64 * 64;
}

} // namespace

std::int32_t MotionLinear8(const MotionCall& inCall, const FormatInfo& inInfo,
                           const FormatInfo& inDstInfo, const Inverse& inInv)
{
    const bool premultiplied = inInfo.alpha == Alpha::kPremultiplied;
    const bool supersample = std::max(std::fabs(inInv.a), std::fabs(inInv.d)) > 1.0 + 1e-9;
    // The destination columns the source reaches and the source columns they read.
    std::int32_t x0 = inCall.dstW;
    std::int32_t x1 = 0;
    std::int32_t c0 = inCall.srcW;
    std::int32_t c1 = 0;
    std::int32_t hTaps = 1;
    for (std::int32_t x = 0; x < inCall.dstW; ++x)
    {
        const AxisTaps t = TapsAt(inInv.a, inInv.tx, inCall.srcW, x, supersample);
        if (t.count == 0)
            continue;
        x0 = std::min(x0, x);
        x1 = x + 1;
        hTaps = std::max(hTaps, t.count);
        for (std::int32_t k = 0; k < t.count; ++k)
        {
            c0 = std::min(c0, t.index[k]);
            c1 = std::max(c1, t.index[k] + 1);
        }
    }
    const bool floatDestination = inDstInfo.isFloat;
    const View dstView = MakeView(inCall.dst, inCall.dstRowBytes, inDstInfo, inCall.dstH);
    const std::size_t rowBytes =
        (floatDestination ? 16 : 4) * static_cast<std::size_t>(inCall.dstW);
    const bool drawn = x1 > x0;
    const std::int32_t spanW = drawn ? x1 - x0 : 0;
    const std::int32_t sourceW = drawn ? c1 - c0 : 0;
    const std::size_t pad = (static_cast<std::size_t>(spanW) + Simd::kScaleLanePad - 1) /
                            Simd::kScaleLanePad * Simd::kScaleLanePad;
    const std::size_t cells = static_cast<std::size_t>(hTaps) * pad;

    // One scratch block: horizontal taps, the decoded source span, the ring of filtered
    // rows and two full destination rows (samples and backdrop).
    const std::size_t columnsAt = 0;
    const std::size_t weightsAt = columnsAt + Whole(cells * 4);
    const std::size_t decodedAt = weightsAt + Whole(cells * 4);
    const std::size_t ringAt = decodedAt + Whole(static_cast<std::size_t>(sourceW) * 16);
    const std::size_t floatRowBytes = 16 * static_cast<std::size_t>(inCall.dstW);
    const std::size_t samplesAt = ringAt + Whole(kMaxAxisTaps * 4 * pad * 4);
    const std::size_t backdropAt = samplesAt + Whole(floatRowBytes);
    ScratchBlock scratch(backdropAt + Whole(floatRowBytes));
    if (!scratch.Valid())
        return kIR_OutOfMemory;
    auto* columns = reinterpret_cast<std::int32_t*>(scratch.Bytes() + columnsAt);
    auto* weights = reinterpret_cast<float*>(scratch.Bytes() + weightsAt);
    auto* decoded = reinterpret_cast<float*>(scratch.Bytes() + decodedAt);
    auto* ring = reinterpret_cast<float*>(scratch.Bytes() + ringAt);
    auto* samples = reinterpret_cast<float*>(scratch.Bytes() + samplesAt);
    auto* backdrop = reinterpret_cast<float*>(scratch.Bytes() + backdropAt);

    // Columns relative to the span; missing taps repeat the last real column with weight 0,
    // and padding positions the last real position's columns, so that for a source not
    // mirrored the columns never decrease along the row.
    AxisTaps t;
    for (std::size_t i = 0; i < pad; ++i)
    {
        const bool inSpan = i < static_cast<std::size_t>(spanW);
        if (inSpan)
            t = TapsAt(inInv.a, inInv.tx, inCall.srcW, x0 + static_cast<std::int32_t>(i),
                       supersample);
        for (std::int32_t k = 0; k < hTaps; ++k)
        {
            const bool real = inSpan && k < t.count;
            columns[k * pad + i] = t.count == 0 ? 0 : t.index[std::min(k, t.count - 1)] - c0;
            weights[k * pad + i] = real ? t.weight[k] : 0.0f;
        }
    }
    Simd::RowTaps rowTaps{columns, weights, hTaps, static_cast<std::int32_t>(pad), sourceW};
    Simd::FindUniformSpan(rowTaps);
    const View srcView = MakeView(inCall.src, inCall.srcRowBytes, inInfo, inCall.srcH);
    std::int32_t ringTag[kMaxAxisTaps] = {-1, -1, -1, -1};
    const float* rows[kMaxAxisTaps];
    // The filtered planes of source row inRow, kept unless a row the current
    // destination row needs (inNeeded) is in the slot.
    const auto filtered = [&](std::int32_t inRow, const AxisTaps& inNeeded) -> const float*
    {
        std::int32_t slot = -1;
        for (std::int32_t s = 0; s < kMaxAxisTaps && slot < 0; ++s)
            if (ringTag[s] == inRow)
                slot = s;
        if (slot >= 0)
            return ring + slot * 4 * pad;
        for (std::int32_t s = 0; s < kMaxAxisTaps && slot < 0; ++s)
            if (std::find(inNeeded.index, inNeeded.index + inNeeded.count, ringTag[s]) ==
                inNeeded.index + inNeeded.count)
                slot = s;
        float* planes = ring + slot * 4 * pad;
        const std::uint8_t* row = srcView.Row(inRow) + 4 * static_cast<std::ptrdiff_t>(c0);
        // Straight codes become premultiplied linear light in one pass; premultiplied
        // sources are decoded straight and weighed by alpha tap by tap.
        if (!premultiplied)
        {
            Simd::DecodePremultipliedLinear8(row, sourceW, decoded);
            Simd::ScaleRowHorizontal32f(decoded, rowTaps, false, planes);
        }
        else
        {
            DecodeSpan(row, sourceW, true, decoded);
            Simd::ScaleRowHorizontal32f(decoded, rowTaps, true, planes);
        }
        ringTag[slot] = inRow;
        return planes;
    };

    Simd::ColumnTaps columnTaps;
    columnTaps.rows = rows;
    columnTaps.stride = pad;
    columnTaps.scale = inCall.opacity;
    const RowWriter writer(inCall.dst, inCall.dstRowBytes, inCall.dstFormat, inCall.dstW,
                           inCall.dstH, true, true);
    for (std::int32_t y = FirstRow(inCall.field); y < inCall.dstH; y += RowStride(inCall.field))
    {
        if (!inCall.hasLower)
            std::memset(dstView.Row(y), 0, rowBytes);
        const AxisTaps v =
            drawn ? TapsAt(inInv.d, inInv.ty, inCall.srcH, y, supersample) : AxisTaps{};
        if (v.count == 0)
            continue;
        for (std::int32_t t = 0; t < v.count; ++t)
            rows[t] = filtered(v.index[t], v);
        columnTaps.weights = v.weight;
        columnTaps.taps = v.count;
        Simd::ScaleRowVertical32f(columnTaps, samples + 4 * x0, spanW);
        if (floatDestination)
        {
            float* out =
                reinterpret_cast<float*>(dstView.Row(y)) + 4 * static_cast<std::ptrdiff_t>(x0);
            if (inCall.hasLower)
                BlendRowF(inCall.mode, samples + 4 * x0, out, spanW);
            else
                std::memcpy(out, samples + 4 * x0, 16 * static_cast<std::size_t>(spanW));
            continue;
        }
        std::uint8_t* out = dstView.Row(y) + 4 * static_cast<std::ptrdiff_t>(x0);
        float* under = backdrop + 4 * x0;
        const float* drawnSpan = samples + 4 * x0;
        if (!inCall.hasLower)
        {
            if (premultiplied)
                writer.Write(y, samples, x0, x1);
            else
                Simd::EncodeLinear8(drawnSpan, spanW, out);
            continue;
        }
        // Opaque samples drawn normally are what they cover becomes (s + d (1 - 1)):
        // their run is taken as it is, without reading what lies under it.
        const auto [runBegin, runEnd] = inCall.mode == kIR_BlendMode_Normal
                                            ? OpaqueRun(drawnSpan, spanW)
                                            : std::pair<std::int32_t, std::int32_t>{0, 0};
        // Pixels [inFrom, inTo) of the span blended onto what they cover, and encoded.
        const auto blendOnto = [&](std::int32_t inFrom, std::int32_t inTo)
        {
            const std::int32_t count = inTo - inFrom;
            if (count <= 0)
                return;
            float* lower = under + 4 * inFrom;
            if (premultiplied)
            {
                DecodeSpan(out + 4 * inFrom, count, true, lower);
                PremultiplyRow(lower, count);
            }
            else
            {
                Simd::DecodeLinear8(out + 4 * inFrom, count, ToLinearTable8(), true, lower);
            }
            BlendRowF(inCall.mode, drawnSpan + 4 * inFrom, lower, count);
            if (!premultiplied)
                Simd::EncodeLinear8(lower, count, out + 4 * inFrom);
        };
        blendOnto(0, runBegin);
        blendOnto(runEnd, spanW);
        if (!premultiplied)
            Simd::EncodeLinear8(drawnSpan + 4 * runBegin, runEnd - runBegin, out + 4 * runBegin);
        else
        {
            std::memcpy(under + 4 * runBegin, drawnSpan + 4 * runBegin,
                        16 * static_cast<std::size_t>(runEnd - runBegin));
            writer.Write(y, backdrop, x0, x1);
        }
    }
    return kIR_NoError;
}

std::int32_t TranslateIntoLinear(const MotionCall& inCall, const FormatInfo& inInfo,
                                 const FormatInfo& inDstInfo)
{
    const View srcView = MakeView(inCall.src, inCall.srcRowBytes, inInfo, inCall.srcH);
    const View dstView = MakeView(inCall.dst, inCall.dstRowBytes, inDstInfo, inCall.dstH);
    const bool premultiplied = inInfo.alpha == Alpha::kPremultiplied;
    const auto tx = static_cast<std::int64_t>(inCall.matrix->tx);
    const auto ty = static_cast<std::int64_t>(inCall.matrix->ty);
    const auto x0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(tx, 0, inCall.dstW));
    const auto x1 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(tx + inCall.srcW, 0, inCall.dstW));
    const std::int32_t n = x1 - x0;
    ScratchBlock scratch(16 * static_cast<std::size_t>(std::max(n, 1)));
    if (!scratch.Valid())
        return kIR_OutOfMemory;
    float* samples = scratch.Floats();
    const std::size_t rowBytes = 16 * static_cast<std::size_t>(inCall.dstW);
    for (std::int32_t y = FirstRow(inCall.field); y < inCall.dstH; y += RowStride(inCall.field))
    {
        auto* dstRow = reinterpret_cast<float*>(dstView.Row(y));
        if (!inCall.hasLower)
            std::memset(dstRow, 0, rowBytes);
        const std::int64_t sy = y - ty;
        if (sy < 0 || sy >= inCall.srcH || n <= 0)
            continue;
        const std::uint8_t* srcRow =
            srcView.Row(static_cast<std::int32_t>(sy)) + 4 * static_cast<std::int64_t>(x0 - tx);
        if (premultiplied)
        {
            DecodeSpan(srcRow, n, true, samples);
            PremultiplyRow(samples, n);
        }
        else
        {
            Simd::DecodeLinear8(srcRow, n, ToLinearTable8(), true, samples);
        }
        if (inCall.opacity != 1.0f)
            for (std::int32_t i = 0; i < 4 * n; ++i)
                samples[i] *= inCall.opacity;
        if (inCall.hasLower)
            BlendRowF(inCall.mode, samples, dstRow + 4 * x0, n);
        else
            std::memcpy(dstRow + 4 * x0, samples, 16 * static_cast<std::size_t>(n));
    }
    return kIR_NoError;
}

} // namespace IR::motion
