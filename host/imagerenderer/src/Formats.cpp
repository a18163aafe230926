/*
 * Decodes pixel-format words into a FormatInfo and moves rows between any supported layout and one
 * working form: four floats per pixel in B, G, R, A order. DescribeFormat validates the bits and
 * fills in the layout, alpha mode, byte size and origin. MakeView and UsesBT601 derive the row
 * addressing and the YUV matrix from the same word. RowReader decodes a stored row and then brings
 * it into the requested transfer (encoded or linear) and alpha mode. RowWriter takes a float row
 * in a stated mode, converts it in place to the target format's mode and stores it. The sRGB
 * transfer curves are served from tables built once on first use, with exact evaluation outside
 * [0, 1] and near zero.
 */
#include "Formats.h"

#include "Kernels.h"
#include "YUV.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace IR
{

// Validates a pixel-format word and writes its decoded description to outInfo only on success; on
// any rejection outInfo is left untouched and false is returned.
bool DescribeFormat(IR_PixelFormat inFormat, FormatInfo& outInfo)
{
    // Any bit outside this set makes the word invalid, so a new flag must be added here before
    // DescribeFormat accepts it.
    constexpr IR_PixelFormat kKnownBits =
        kIR_FormatBit_Float | kIR_FormatBit_Linear | kIR_FormatBit_StraightAlpha |
        kIR_FormatBit_PremultipliedAlpha | kIR_FormatBit_BottomLeft | kIR_FormatMask_Layout |
        kIR_FormatBit_BT601 | kIR_FormatBit_BT709;
    if ((inFormat & ~kKnownBits) != 0)
        return false;
    const bool straight = (inFormat & kIR_FormatBit_StraightAlpha) != 0;
    const bool premultiplied = (inFormat & kIR_FormatBit_PremultipliedAlpha) != 0;
    // A word may name at most one alpha mode and at most one YUV matrix; with neither alpha bit
    // the format has no alpha.
    if (straight && premultiplied)
        return false;
    if ((inFormat & kIR_FormatBit_BT601) && (inFormat & kIR_FormatBit_BT709))
        return false;
    FormatInfo info;
    info.isFloat = (inFormat & kIR_FormatBit_Float) != 0;
    info.linear = (inFormat & kIR_FormatBit_Linear) != 0;
    info.bottomLeft = (inFormat & kIR_FormatBit_BottomLeft) != 0;
    info.alpha =
        straight ? Alpha::kStraight : (premultiplied ? Alpha::kPremultiplied : Alpha::kNone);
    const IR_PixelFormat layout = inFormat & kIR_FormatMask_Layout;
    const bool matrixBits = (inFormat & (kIR_FormatBit_BT601 | kIR_FormatBit_BT709)) != 0;
    // BGRA must carry an alpha mode and no matrix bits, and linear light is allowed only with
    // float components; 8-bit BGRA takes 4 bytes per pixel and float BGRA takes 16 (four 32-bit
    // floats).
    if (layout == kIR_FormatLayout_BGRA)
    {
        if (info.alpha == Alpha::kNone || matrixBits || (info.linear && !info.isFloat))
            return false;
        info.layout = Layout::kBGRA;
        info.bytesPerPixel = info.isFloat ? 16 : 4;
    }
    else
    {
        // The YUV layouts are 8-bit, encoded, top-left and never premultiplied; VUYA must have
        // straight alpha, while YUYV and planar 4:2:0 must have no alpha.
        if (info.isFloat || info.linear || info.bottomLeft || premultiplied)
            return false;
        if (layout == kIR_FormatLayout_VUYA)
        {
            if (!straight)
                return false;
            info.layout = Layout::kVUYA;
            info.bytesPerPixel = 4;
        }
        else if (layout == kIR_FormatLayout_YUYV || layout == kIR_FormatLayout_YUV420Planar)
        {
            if (straight)
                return false;
            info.layout = layout == kIR_FormatLayout_YUYV ? Layout::kYUYV : Layout::kYUV420;
            // YUYV counts 2 bytes per pixel (one luma byte plus half a shared chroma pair), and
            // planar 4:2:0 counts 1, which covers the luma plane only.
            info.bytesPerPixel = layout == kIR_FormatLayout_YUYV ? 2 : 1;
        }
        else
        {
            return false;
        }
    }
    outInfo = info;
    return true;
}

// An explicit matrix bit decides; otherwise heights under 720 pick BT.601, so 576 rows returns
// true and 720 or 1080 rows returns false.
bool UsesBT601(IR_PixelFormat inFormat, std::int32_t inHeight)
{
    if (inFormat & kIR_FormatBit_BT601)
        return true;
    if (inFormat & kIR_FormatBit_BT709)
        return false;
    return inHeight < 720;
}

// For bottom-left formats the view starts at the last stored row and steps by minus the row bytes,
// so stepping from row 0 walks the stored rows from last to first; e.g. height 3 with 100-byte
// rows gives base + 200 and step -100. The const is cast away so that one View type serves both
// readers and writers.
View MakeView(const void* inBase, std::int32_t inRowBytes, const FormatInfo& inInfo,
              std::int32_t inHeight)
{
    View view;
    view.base = static_cast<std::uint8_t*>(const_cast<void*>(inBase));
    view.step = inRowBytes;
    if (inInfo.bottomLeft && inHeight > 0)
    {
        view.base += static_cast<std::ptrdiff_t>(inHeight - 1) * inRowBytes;
        view.step = -static_cast<std::ptrdiff_t>(inRowBytes);
    }
    return view;
}

namespace
{

// Exact sRGB decode: a linear segment up to 0.04045 and the 2.4 power curve above it.
double ExactToLinear(double inC)
{
    return inC <= 0.04045 ? inC / 12.92 : std::pow((inC + 0.055) / 1.055, 2.4);
}

// Exact sRGB encode, the inverse of ExactToLinear, with its break at 0.0031308.
double ExactToEncoded(double inL)
{
    return inL <= 0.0031308 ? inL * 12.92 : 1.055 * std::pow(inL, 1.0 / 2.4) - 0.055;
}

// Number of table intervals; a value x in [0, 1] maps to table position x * 4096.
constexpr int kTableSize = 4096;

// Tables built once on first use (function-local statics are thread-safe).
struct TransferTables
{
    // Each float table holds kTableSize + 2 samples: index kTableSize is x = 1, and the extra
    // entry repeats it, so Lookup at x = 1 can read i + 1 = 4097 without leaving the array.
    float toLinear[kTableSize + 2];
    float toEncoded[kTableSize + 2];
    // linear8 maps each 8-bit code to linear light; encoded8 maps a linear value quantized to 16
    // bits (0..65535) to the nearest 8-bit code.
    float linear8[256];
    std::vector<std::uint8_t> encoded8;

    TransferTables()
        : encoded8(65536)
    {
        for (int i = 0; i <= kTableSize + 1; ++i)
        {
            const double x = std::min(1.0, static_cast<double>(i) / kTableSize);
            toLinear[i] = static_cast<float>(ExactToLinear(x));
            toEncoded[i] = static_cast<float>(ExactToEncoded(x));
        }
        for (int i = 0; i < 256; ++i)
            linear8[i] = static_cast<float>(ExactToLinear(i / 255.0));
        for (int i = 0; i < 65536; ++i)
        {
            const double e = ExactToEncoded(i / 65535.0) * 255.0;
            // Each entry rounds the exact encoded value times 255 to the nearest code and clamps
            // it to 0..255.
            encoded8[i] = static_cast<std::uint8_t>(std::clamp(std::lround(e), 0L, 255L));
        }
    }
};

const TransferTables& Tables()
{
    static const TransferTables sTables;
    return sTables;
}

// The exact encoder near zero is steep; interpolating between table entries there
// costs precision, so the first table cell uses the linear segment directly.
inline float Lookup(const float* inTable, float inX)
{
    // Interpolates linearly between neighbouring samples; e.g. x = 0.5 gives pos 2048, i = 2048
    // and f = 0, which returns that sample. Callers pass only x in [0, 1], which keeps i within
    // 0..4096.
    const float pos = inX * kTableSize;
    const int i = static_cast<int>(pos);
    const float f = pos - static_cast<float>(i);
    return inTable[i] + (inTable[i + 1] - inTable[i]) * f;
}

} // namespace

// Values outside [0, 1] are evaluated exactly, with negatives mirrored about zero; the negated
// range test also sends NaN to the exact path. Inside the range, the linear segment is computed
// directly and the rest is interpolated from the table.
float ToLinear(float inEncoded)
{
    if (!(inEncoded >= 0.0f && inEncoded <= 1.0f))
        return inEncoded < 0.0f ? -static_cast<float>(ExactToLinear(-inEncoded))
                                : static_cast<float>(ExactToLinear(inEncoded));
    if (inEncoded <= 0.04045f)
        return inEncoded / 12.92f;
    return Lookup(Tables().toLinear, inEncoded);
}

// Has the same shape as ToLinear, but linear values from the toe up to 0.05 are also evaluated
// exactly, because the encode curve is steepest there; only 0.05..1 uses the table.
float ToEncoded(float inLinear)
{
    if (!(inLinear >= 0.0f && inLinear <= 1.0f))
        return inLinear < 0.0f ? -static_cast<float>(ExactToEncoded(-inLinear))
                               : static_cast<float>(ExactToEncoded(inLinear));
    if (inLinear <= 0.0031308f)
        return inLinear * 12.92f;
    if (inLinear < 0.05f)
        return static_cast<float>(ExactToEncoded(inLinear));
    return Lookup(Tables().toEncoded, inLinear);
}

// Both accessors return pointers into the shared tables, which stay valid for the rest of the
// program; the encoded table has 65536 entries indexed by the linear value times 65535, rounded.
const float* ToLinearTable8()
{
    return Tables().linear8;
}

const std::uint8_t* ToEncoded8Table()
{
    return Tables().encoded8.data();
}

// A zero-byte request is raised to 64 bytes, so the allocator is never asked for an empty block.
ScratchBlock::ScratchBlock(std::size_t inBytes)
    : mBlock(IR_AllocateTransientMemoryBlock(inBytes == 0 ? 64 : inBytes))
{
}

// The block is freed in the destructor, which ties its lifetime to the enclosing scope.
ScratchBlock::~ScratchBlock()
{
    IR_FreeTransientMemoryBlock(mBlock);
}

// Rows are inCount pixels of four floats with alpha last; the colour channels are scaled by alpha
// and alpha itself is left unchanged.
void PremultiplyRow(float* ioPixels, std::int32_t inCount)
{
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        float* p = ioPixels + 4 * i;
        const float a = p[3];
        p[0] *= a;
        p[1] *= a;
        p[2] *= a;
    }
}

void UnpremultiplyRow(float* ioPixels, std::int32_t inCount)
{
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        float* p = ioPixels + 4 * i;
        const float a = p[3];
        // Zero or negative alpha gives zero colour instead of a division by zero; otherwise, e.g.,
        // colour 0.25 at alpha 0.5 becomes 0.5.
        const float r = a > 0.0f ? 1.0f / a : 0.0f;
        p[0] *= r;
        p[1] *= r;
        p[2] *= r;
    }
}

// Only the three colour channels go through the curve; alpha is skipped in both directions.
void LinearizeRow(float* ioPixels, std::int32_t inCount)
{
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        float* p = ioPixels + 4 * i;
        p[0] = ToLinear(p[0]);
        p[1] = ToLinear(p[1]);
        p[2] = ToLinear(p[2]);
    }
}

void EncodeRow(float* ioPixels, std::int32_t inCount)
{
    for (std::int32_t i = 0; i < inCount; ++i)
    {
        float* p = ioPixels + 4 * i;
        p[0] = ToEncoded(p[0]);
        p[1] = ToEncoded(p[1]);
        p[2] = ToEncoded(p[2]);
    }
}

// ---------------------------------------------------------------------------
// RowReader

RowReader::RowReader(const void* inBase, std::int32_t inRowBytes, IR_PixelFormat inFormat,
                     std::int32_t inWidth, std::int32_t inHeight, bool inWantLinear,
                     bool inWantPremultiplied)
    : mWidth(inWidth)
    , mHeight(inHeight)
    , mWantLinear(inWantLinear)
    , mWantPremultiplied(inWantPremultiplied)
{
    // The format is taken as valid here; the view, the matrix choice and, for planar 4:2:0, both
    // chroma plane addresses are derived once from it.
    DescribeFormat(inFormat, mInfo);
    mView = MakeView(inBase, inRowBytes, mInfo, inHeight);
    mMatrix601 = UsesBT601(inFormat, inHeight);
    if (mInfo.layout == Layout::kYUV420)
    {
        const auto* base = static_cast<const std::uint8_t*>(inBase);
        // The U plane follows the luma plane and the V plane follows U; chroma rows use half the
        // luma stride and there are (height + 1) / 2 of them. E.g. row bytes 8 and height 5 put U
        // at byte 40 and V at 40 + 4 * 3 = 52.
        mChromaStep = inRowBytes / 2;
        mPlaneU = base + static_cast<std::ptrdiff_t>(inRowBytes) * inHeight;
        mPlaneV = mPlaneU + mChromaStep * ((inHeight + 1) / 2);
    }
}

// Decodes row inY into outPixels as width pixels of B, G, R, A floats, then converts it to the
// requested transfer and alpha mode; straightColour and linear track what the decoded row holds at
// each step.
void RowReader::Read(std::int32_t inY, float* outPixels) const
{
    const std::uint8_t* row = mView.Row(inY);
    const std::int32_t n = mWidth;
    bool straightColour = mInfo.alpha != Alpha::kPremultiplied;
    bool linear = mInfo.linear;
    if (mInfo.layout == Layout::kBGRA)
    {
        if (mInfo.isFloat)
        {
            // Float BGRA is copied bit for bit and keeps its stored transfer and alpha mode for
            // the steps below.
            std::memcpy(outPixels, row, static_cast<std::size_t>(n) * 16);
        }
        else if (mWantLinear && straightColour)
        {
            // 8-bit straight colour goes to linear light through the exact code table.
            const float* table = ToLinearTable8();
            for (std::int32_t i = 0; i < 4 * n; i += 4)
            {
                outPixels[i] = table[row[i]];
                outPixels[i + 1] = table[row[i + 1]];
                outPixels[i + 2] = table[row[i + 2]];
                outPixels[i + 3] = row[i + 3] * (1.0f / 255.0f);
            }
            // This path already produced linear light, so the transfer step below is skipped.
            linear = true;
        }
        else
        {
            for (std::int32_t i = 0; i < 4 * n; ++i)
                outPixels[i] = row[i] * (1.0f / 255.0f);
        }
    }
    else
    {
        const YUVCoefficients& k = YUVCoefficientsFor(mMatrix601);
        auto put = [&](std::int32_t inX, int inY8, int inU8, int inV8, float inA)
        {
            float* p = outPixels + 4 * inX;
            // The colour outputs are passed as p[2], p[1], p[0], so the result lands in the B, G,
            // R order of the working row.
            YUVToRGB(k, inY8, inU8, inV8, p[2], p[1], p[0]);
            p[3] = inA;
        };
        if (mInfo.layout == Layout::kVUYA)
        {
            // VUYA bytes run V, U, Y, A, so Y is byte 2, U is byte 1, V is byte 0 and alpha is
            // byte 3.
            for (std::int32_t x = 0; x < n; ++x)
                put(x, row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3] / 255.0f);
        }
        else if (mInfo.layout == Layout::kYUYV)
        {
            for (std::int32_t x = 0; x < n; ++x)
            {
                // Each pair of pixels shares 4 bytes laid out as Y0 U Y1 V: pixel x takes its own
                // luma at byte 2 * x and the pair's U and V at offsets 1 and 3; e.g. x = 3 uses
                // luma byte 6 and chroma bytes 5 and 7.
                const std::uint8_t* pair = row + 4 * (x / 2);
                put(x, row[2 * x], pair[1], pair[3], 1.0f);
            }
        }
        else
        {
            for (std::int32_t x = 0; x < n; ++x)
                put(x, row[x], Kernels::FilteredChroma(mPlaneU, mChromaStep, n, mHeight, x, inY),
                    Kernels::FilteredChroma(mPlaneV, mChromaStep, n, mHeight, x, inY), 1.0f);
        }
        // Decoded YUV is always straight colour; its alpha is 1 except for VUYA.
        straightColour = true;
    }

    // When the transfer already matches, only the alpha mode may need changing; a format without
    // alpha is never premultiplied here.
    if (linear == mWantLinear)
    {
        if (mWantPremultiplied && straightColour && mInfo.alpha != Alpha::kNone)
            PremultiplyRow(outPixels, n);
        else if (!mWantPremultiplied && !straightColour)
            UnpremultiplyRow(outPixels, n);
        return;
    }
    // Transfer changes apply to straight colour.
    if (!straightColour)
        UnpremultiplyRow(outPixels, n);
    if (mWantLinear)
        LinearizeRow(outPixels, n);
    else
        EncodeRow(outPixels, n);
    if (mWantPremultiplied)
        PremultiplyRow(outPixels, n);
}

// ---------------------------------------------------------------------------
// RowWriter

RowWriter::RowWriter(void* inBase, std::int32_t inRowBytes, IR_PixelFormat inFormat,
                     std::int32_t inWidth, std::int32_t inHeight, bool inHaveLinear,
                     bool inHavePremultiplied)
    : mWidth(inWidth)
    , mHaveLinear(inHaveLinear)
    , mHavePremultiplied(inHavePremultiplied)
{
    DescribeFormat(inFormat, mInfo);
    mView = MakeView(inBase, inRowBytes, mInfo, inHeight);
    mMatrix601 = UsesBT601(inFormat, inHeight);
}

namespace
{

// Rounds to the nearest code and clamps it, e.g. 0.5 gives 128 and -0.1 gives 0.
inline std::uint8_t To8(float inV)
{
    const float v = inV * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(v <= 0.0f ? 0.0f : (v >= 255.0f ? 255.0f : v));
}

} // namespace

// Converts pixels inX0..inX1 of ioPixels in place, from the stated mode (mHaveLinear,
// mHavePremultiplied) to the format's mode, so the caller's buffer is modified; then stores them
// in row inY at the same columns. An empty or reversed span stores nothing.
void RowWriter::Write(std::int32_t inY, float* ioPixels, std::int32_t inX0, std::int32_t inX1) const
{
    if (inX1 <= inX0)
        return;
    float* px = ioPixels + 4 * inX0;
    const std::int32_t n = inX1 - inX0;
    const bool wantPremultiplied = mInfo.alpha == Alpha::kPremultiplied;
    const bool wantLinear = mInfo.linear;
    bool premultiplied = mHavePremultiplied;
    bool linear = mHaveLinear;
    // direct8 marks straight 8-bit BGRA, the only target for the table encode below.
    const bool direct8 = mInfo.layout == Layout::kBGRA && !mInfo.isFloat && !wantPremultiplied;
    if (linear != wantLinear || premultiplied != wantPremultiplied)
    {
        // Any change starts from straight colour, because transfer curves apply to unpremultiplied
        // values.
        if (premultiplied)
            UnpremultiplyRow(px, n);
        premultiplied = false;
        if (linear && !wantLinear && direct8)
        {
            // Straight 8-bit output from linear light: one table look-up per channel.
            const std::uint8_t* table = ToEncoded8Table();
            std::uint8_t* row = mView.Row(inY) + 4 * static_cast<std::ptrdiff_t>(inX0);
            for (std::int32_t i = 0; i < 4 * n; i += 4)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // Clamping keeps the index within 0..65535; e.g. 0.5 gives 0.5 * 65535 + 0.5 =
                    // 32768.
                    const float v = std::clamp(px[i + c], 0.0f, 1.0f) * 65535.0f + 0.5f;
                    row[i + c] = table[static_cast<int>(v)];
                }
                // Alpha is not transfer-coded, so it is only rounded to a code.
                row[i + 3] = To8(px[i + 3]);
            }
            return;
        }
        if (linear && !wantLinear)
            EncodeRow(px, n);
        else if (!linear && wantLinear)
            LinearizeRow(px, n);
        linear = wantLinear;
        if (wantPremultiplied)
            PremultiplyRow(px, n);
    }

    std::uint8_t* row = mView.Row(inY);
    if (mInfo.layout == Layout::kBGRA)
    {
        if (mInfo.isFloat)
        {
            std::memcpy(row + 16 * static_cast<std::ptrdiff_t>(inX0), px,
                        static_cast<std::size_t>(n) * 16);
        }
        else
        {
            std::uint8_t* out = row + 4 * static_cast<std::ptrdiff_t>(inX0);
            for (std::int32_t i = 0; i < 4 * n; ++i)
                out[i] = To8(px[i]);
        }
        return;
    }
    const YUVCoefficients& k = YUVCoefficientsFor(mMatrix601);
    if (mInfo.layout == Layout::kVUYA)
    {
        std::uint8_t* out = row + 4 * static_cast<std::ptrdiff_t>(inX0);
        for (std::int32_t i = 0; i < n; ++i)
        {
            const float* p = px + 4 * i;
            int y, u, v;
            // As in the reader, the reversed arguments feed B, G, R from the working row in the
            // matrix's R, G, B order.
            RGBToYUV(k, p[2], p[1], p[0], y, u, v);
            out[4 * i] = static_cast<std::uint8_t>(v);
            out[4 * i + 1] = static_cast<std::uint8_t>(u);
            out[4 * i + 2] = static_cast<std::uint8_t>(y);
            out[4 * i + 3] = To8(p[3]);
        }
        return;
    }
    // YUYV: luma per pixel, chroma from the average of the pair (pairs are whole
    // because callers write from an even start; an odd last pixel pairs with itself).
    for (std::int32_t x = inX0 & ~1; x < inX1; x += 2)
    {
        const float* p0 = ioPixels + 4 * x;
        // When x + 1 is past the image width, the pair reuses p0 for chroma and its second luma
        // byte is not written; e.g. with width 5, x = 4 averages pixel 4 with itself.
        const float* p1 = x + 1 < mWidth ? p0 + 4 : p0;
        int y0, u0, v0, y1, u1, v1;
        RGBToYUV(k, p0[2], p0[1], p0[0], y0, u0, v0);
        RGBToYUV(k, p1[2], p1[1], p1[0], y1, u1, v1);
        std::uint8_t* out = row + 2 * static_cast<std::ptrdiff_t>(x);
        out[0] = static_cast<std::uint8_t>(y0);
        // Chroma averages round half up, so 100 and 103 give 102.
        out[1] = static_cast<std::uint8_t>((u0 + u1 + 1) / 2);
        if (x + 1 < mWidth)
            out[2] = static_cast<std::uint8_t>(y1);
        out[3] = static_cast<std::uint8_t>((v0 + v1 + 1) / 2);
    }
}

} // namespace IR
