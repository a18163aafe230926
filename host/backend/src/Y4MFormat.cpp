// The Y4M header and frame decoding shared by files and streams.

#include "Y4MFormat.h"

#include "BE/MediaStatus.h"
#include "IR/ImageRenderer.h"
#include "VF/VideoFrame.h"
#include "VideoSourceBase.h"

#include <charconv>
#include <cstring>
#include <memory>

namespace BE::detail
{
namespace
{

using mvxmediatypes::PixelFormat;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Succeeds only when the whole text is a number, so "720" gives 720 but "72x" fails because the
// parse stops at 'x'. Empty text, a leading '+' or space, and values beyond int64 are all refused.
bool ParseInt(std::string_view inText, std::int64_t& outValue)
{
    if (inText.empty())
        return false;
    const char* end = inText.data() + inText.size();
    const auto [ptr, error] = std::from_chars(inText.data(), end, outValue);
    return error == std::errc() && ptr == end;
}

// Splits at the first colon, so "30000:1001" gives 30000 and 1001. Text without a colon fails, and
// so does a second colon, because the right part must then parse whole.
bool ParseRatio(std::string_view inText, std::int64_t& outFirst, std::int64_t& outSecond)
{
    const std::size_t colon = inText.find(':');
    return colon != std::string_view::npos && ParseInt(inText.substr(0, colon), outFirst) &&
           ParseInt(inText.substr(colon + 1), outSecond);
}

// Copies the planes into a planar 4:2:0 frame.
QRT::Result CopyPlanes(const Y4MHeader& inHeader, const std::uint8_t* inSamples, FrameRef& outFrame)
{
    // The source planes are tightly packed, but the frame's rows may be padded to
    // GetPlaneRowBytes, so each row is copied on its own rather than with one copy per plane.
    FrameRef frame;
    const QRT::Result created =
        VF::CreateVideoFrame(mvxmediatypes::kPixelFormat_YUV_420_8u_Planar, inHeader.mWidth,
                             inHeader.mHeight, inHeader.mPixelAspectRatio, false, false, frame);
    if (QRT::Failed(created))
        return created;
    // Chroma planes are rounded up, so an odd width of 721 gives chroma rows of 361 samples.
    const std::uint32_t widths[3] = {inHeader.mWidth, inHeader.ChromaWidth(),
                                     inHeader.ChromaWidth()};
    const std::uint32_t heights[3] = {inHeader.mHeight, inHeader.ChromaHeight(),
                                      inHeader.ChromaHeight()};
    const std::uint8_t* samples = inSamples;
    for (std::uint32_t plane = 0; plane < 3; ++plane)
    {
        auto* base = static_cast<std::uint8_t*>(frame->GetWritablePlaneBaseAddress(plane));
        const auto rowBytes = static_cast<std::size_t>(frame->GetPlaneRowBytes(plane));
        for (std::size_t y = 0; y < heights[plane]; ++y)
            std::memcpy(base + y * rowBytes, samples + y * widths[plane], widths[plane]);
        // Steps over one packed plane. For 1920x1080 4:2:0 that is 2073600 bytes of luma, then
        // 518400 bytes for each chroma plane.
        samples += std::size_t{widths[plane]} * heights[plane];
    }
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

} // namespace

std::string ParseY4MHeader(std::string_view inLine, Y4MHeader& outHeader, QRT::Result& outStatus)
{
    // Every early return reports malformed; only the colour-space case below changes the status to
    // unsupported.
    outStatus = kResult_MediaMalformed;
    // The signature must end the line or be followed by a space, so "YUV4MPEG2X" is refused. A
    // line shorter than the signature fails the comparison.
    if (inLine.substr(0, kMagic.size()) != kMagic ||
        (inLine.size() > kMagic.size() && inLine[kMagic.size()] != ' '))
        return "not a Y4M file (no YUV4MPEG2 signature)";
    bool haveWidth = false;
    bool haveHeight = false;
    bool haveRate = false;
    // Starts at the space after the signature, so the first token is empty and is skipped like the
    // empty tokens that runs of spaces produce.
    std::string_view rest = inLine.substr(kMagic.size());
    while (!rest.empty())
    {
        const std::size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (token.empty())
            continue;
        // The first letter tags the field and the rest is its value. A repeated tag overwrites the
        // earlier one.
        const std::string_view value = token.substr(1);
        const std::string tokenText(token);
        std::int64_t first = 0;
        std::int64_t second = 0;
        switch (token[0])
        {
        case 'W':
        case 'H':
            if (!ParseInt(value, first) || first <= 0 || first > VF::kMaxFrameDimension)
                return "bad picture size '" + tokenText + "' (1..32768)";
            (token[0] == 'W' ? outHeader.mWidth : outHeader.mHeight) =
                static_cast<std::uint32_t>(first);
            (token[0] == 'W' ? haveWidth : haveHeight) = true;
            break;
        // Both terms must lie in 1..1e9 and the rate must lie between 1/1000 and 1000. So
        // F30000:1001 passes but F1:2000 fails, because 1*1000 < 2000. The products stay within
        // int64.
        case 'F':
            if (!ParseRatio(value, first, second) || first <= 0 || second <= 0 ||
                first > 1'000'000'000 || second > 1'000'000'000 || first > second * 1000 ||
                first * 1000 < second)
                return "bad frame rate '" + tokenText + "'";
            outHeader.mRateNumerator = first;
            outHeader.mRateDenominator = second;
            haveRate = true;
            break;
        // The values p, m and ? are all read as progressive.
        case 'I':
            if (value == "p" || value == "m" || value == "?")
                outHeader.mFieldType = mvxmediatypes::kFieldType_Progressive;
            else if (value == "t")
                outHeader.mFieldType = mvxmediatypes::kFieldType_UpperFirst;
            else if (value == "b")
                outHeader.mFieldType = mvxmediatypes::kFieldType_LowerFirst;
            else
                return "bad interlacing '" + tokenText + "'";
            break;
        case 'A':
            // Both terms must be zero or both nonzero, and each must fit the uint32 casts below.
            if (!ParseRatio(value, first, second) || first < 0 || second < 0 ||
                first > UINT32_MAX || second > UINT32_MAX || ((first == 0) != (second == 0)))
                return "bad pixel aspect ratio '" + tokenText + "'";
            // 0:0 means unknown, which is read as square.
            if (first != 0)
                outHeader.mPixelAspectRatio = mvxmediatypes::PixelAspectRatio(
                    static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second));
            break;
        case 'C':
            // The 4:2:0 siting variants are not told apart; all become k420.
            if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" || value == "420")
                outHeader.mChroma = Chroma::k420;
            else if (value == "422")
                outHeader.mChroma = Chroma::k422;
            else if (value == "444")
                outHeader.mChroma = Chroma::k444;
            else
            {
                outStatus = kResult_MediaUnsupported;
                return "unsupported colour space '" + tokenText +
                       "' (8-bit 420, 422 and 444 are read)";
            }
            break;
        // Extension tokens are accepted and ignored.
        case 'X':
            break;
        default:
            return "unknown header field '" + tokenText + "'";
        }
    }
    // W, H and F are required. Fields the line does not mention (I, A, C) keep whatever outHeader
    // already held.
    if (!haveWidth || !haveHeight)
        return "the header gives no picture size (W and H)";
    if (!haveRate)
        return "the header gives no frame rate (F)";
    outStatus = QRT::kResult_Success;
    return {};
}

std::vector<PixelFormat> GetY4MPixelFormats(const Y4MHeader& inHeader)
{
    // BGRA comes first as the source's own format, and VUYA is offered for every chroma layout.
    std::vector<PixelFormat> formats = {mvxmediatypes::kPixelFormat_BGRA_4444_8u,
                                        mvxmediatypes::kPixelFormat_VUYA_4444_8u};
    // 4:2:0 planes are handed over unconverted to whoever asks for them.
    if (inHeader.mChroma == Chroma::k420)
        formats.push_back(mvxmediatypes::kPixelFormat_YUV_420_8u_Planar);
    // YUYV packs two luma samples around one Cb/Cr pair, which needs an even width.
    if (inHeader.mChroma == Chroma::k422 && inHeader.mWidth % 2 == 0)
        formats.push_back(mvxmediatypes::kPixelFormat_YUYV_422_8u);
    return formats;
}

std::string GetY4MColorProfileName(const Y4MHeader& inHeader)
{
    // Uses the same rule as matrix601 in DecodeY4MFrame: 720 rows give BT.709 and 576 give BT.601.
    return inHeader.mHeight < kBT709MinimumHeight ? "BT.601" : "BT.709";
}

std::uint8_t* ThreadScratch(std::size_t inSlot, std::size_t inBytes)
{
    // Slots are indexed 0 or 1 only. Y4MSource reads file samples into slot 0 and DecodeY4MFrame
    // stages in slot 1, so a decode never overwrites its own input.
    thread_local std::unique_ptr<std::uint8_t[]> sBlocks[2];
    thread_local std::size_t sSizes[2] = {};
    // A block only grows: a smaller request reuses the larger block. A larger one replaces it and
    // drops its content, so a pointer from an earlier call can dangle.
    if (sSizes[inSlot] < inBytes)
    {
        // The bytes are left uninitialised, since every use overwrites them.
        sBlocks[inSlot] = std::make_unique_for_overwrite<std::uint8_t[]>(inBytes);
        sSizes[inSlot] = inBytes;
    }
    return sBlocks[inSlot].get();
}

QRT::Result DecodeY4MFrame(const Y4MHeader& inHeader, const std::uint8_t* inSamples,
                           PixelFormat inFormat, FrameRef& outFrame)
{
    if (inFormat == mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
        return CopyPlanes(inHeader, inSamples, outFrame);
    FrameRef frame;
    const QRT::Result created =
        VF::CreateVideoFrame(inFormat, inHeader.mWidth, inHeader.mHeight,
                             inHeader.mPixelAspectRatio, false, false, frame);
    if (QRT::Failed(created))
        return created;

    const std::uint32_t width = inHeader.mWidth;
    const std::uint32_t height = inHeader.mHeight;
    const std::uint32_t chromaWidth = inHeader.ChromaWidth();
    const std::uint8_t* lumaPlane = inSamples;
    // For 1920x1080 4:2:0, Cb starts at byte 2073600 and Cr at 2073600 + 960*540 = 2592000.
    const std::uint8_t* cbPlane = lumaPlane + std::size_t{width} * height;
    const std::uint8_t* crPlane = cbPlane + std::size_t{chromaWidth} * inHeader.ChromaHeight();
    auto* base = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
    const std::int32_t rowBytes = frame->GetRowBytes();
    const bool matrix601 = height < kBT709MinimumHeight;

    // 4:2:0 to BGRA converts straight from the three planes without staging; 4:2:2 and 4:4:4 BGRA
    // take the VUYA route below.
    if (inFormat == mvxmediatypes::kPixelFormat_BGRA_4444_8u && inHeader.mChroma == Chroma::k420)
    {
        const auto chromaStride = static_cast<std::int32_t>(chromaWidth);
        const std::int32_t status = IR_ConvertYUV420Planes(
            lumaPlane, static_cast<std::int32_t>(width), cbPlane, chromaStride, crPlane,
            chromaStride, matrix601, base, rowBytes, kIR_PixelFormat_BGRA_8u,
            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        // Any converter error is reported as unsupported media.
        if (status != kIR_NoError)
            return kResult_MediaUnsupported;
    }
    else if (inFormat == mvxmediatypes::kPixelFormat_YUYV_422_8u)
    {
        // Offered for 4:2:2 files of even width only: the samples map one to one.
        for (std::uint32_t y = 0; y < height; ++y)
        {
            // For 4:2:2, ChromaHeight equals height, so chroma row y pairs with luma row y.
            std::uint8_t* out = base + std::size_t{y} * rowBytes;
            const std::uint8_t* luma = lumaPlane + std::size_t{y} * width;
            const std::uint8_t* cb = cbPlane + std::size_t{y} * chromaWidth;
            const std::uint8_t* cr = crPlane + std::size_t{y} * chromaWidth;
            for (std::uint32_t pair = 0; pair < width / 2; ++pair)
            {
                // Emits bytes in the order Y0 Cb Y1 Cr for each pair of pixels.
                out[pair * 4 + 0] = luma[pair * 2];
                out[pair * 4 + 1] = cb[pair];
                out[pair * 4 + 2] = luma[pair * 2 + 1];
                out[pair * 4 + 3] = cr[pair];
            }
        }
    }
    else
    {
        // VUYA 4:4:4, either delivered as such or staged for the
        // conversion to BGRA; subsampled chroma is repeated.
        const bool staged = inFormat != mvxmediatypes::kPixelFormat_VUYA_4444_8u;
        // Staging rows are packed at four bytes per pixel with no padding, unlike the frame's own
        // rows.
        const std::int32_t stagingRowBytes = static_cast<std::int32_t>(width) * 4;
        std::uint8_t* staging =
            staged ? ThreadScratch(1, std::size_t{width} * 4 * height) : nullptr;
        std::uint8_t* vuyaBase = staged ? staging : base;
        const std::int32_t vuyaRowBytes = staged ? stagingRowBytes : rowBytes;
        for (std::uint32_t y = 0; y < height; ++y)
        {
            // 4:2:0 shares each chroma row between two luma rows, so luma row 5 reads chroma row
            // 2.
            const std::uint32_t chromaRow = inHeader.mChroma == Chroma::k420 ? y / 2 : y;
            std::uint8_t* out = vuyaBase + std::size_t{y} * vuyaRowBytes;
            const std::uint8_t* luma = lumaPlane + std::size_t{y} * width;
            const std::uint8_t* cb = cbPlane + std::size_t{chromaRow} * chromaWidth;
            const std::uint8_t* cr = crPlane + std::size_t{chromaRow} * chromaWidth;
            // With subsampled chroma, pixel x reads chroma sample x/2, so pixels 6 and 7 both use
            // sample 3.
            const std::uint32_t shift = inHeader.mChroma == Chroma::k444 ? 0 : 1;
            for (std::uint32_t x = 0; x < width; ++x)
            {
                // Each pixel is written as V, U, Y, then an opaque alpha of 255.
                out[x * 4 + 0] = cr[x >> shift];
                out[x * 4 + 1] = cb[x >> shift];
                out[x * 4 + 2] = luma[x];
                out[x * 4 + 3] = 255;
            }
        }
        if (staged)
        {
            // Tags the staged VUYA with the matrix picked by height, so the conversion to BGRA
            // uses BT.601 or BT.709 to match GetY4MColorProfileName.
            const IR_PixelFormat source = kIR_PixelFormat_VUYA_4444_8u |
                                          (matrix601 ? kIR_FormatBit_BT601 : kIR_FormatBit_BT709);
            const std::int32_t status =
                IR_Convert(staging, stagingRowBytes, source, base, rowBytes,
                           kIR_PixelFormat_BGRA_8u, static_cast<std::int32_t>(width),
                           static_cast<std::int32_t>(height), mvxmediatypes::kRenderQuality_Max);
            if (status != kIR_NoError)
                return kResult_MediaUnsupported;
        }
    }
    // Y4M carries no alpha: every route above writes opaque pixels.
    frame->MarkAlphaOpaque();
    // outFrame is set only on success and is left untouched by every failure above.
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

QRT::Result DecodeY4MHalfFrame(const Y4MHeader& inHeader, const std::uint8_t* inSamples,
                               FrameRef& outFrame)
{
    // The halving needs 4:2:0 chroma and even dimensions, so that each chroma sample lines up with
    // one output pixel.
    if (inHeader.mChroma != Chroma::k420 || inHeader.mWidth % 2 != 0 || inHeader.mHeight % 2 != 0)
        return kResult_MediaUnsupported;
    const std::uint32_t width = inHeader.mWidth / 2;
    const std::uint32_t height = inHeader.mHeight / 2;
    // Cr follows Cb. With even dimensions, Cb's size of width/2 by height/2 equals ChromaWidth()
    // by ChromaHeight().
    const std::uint8_t* cbPlane = inSamples + std::size_t{inHeader.mWidth} * inHeader.mHeight;
    const std::uint8_t* const planes[3] = {inSamples, cbPlane,
                                           cbPlane + std::size_t{width} * height};
    // The luma stride stays the full source width while the output width is halved. The chroma
    // planes are already at the output size.
    const std::int32_t rowBytes[3] = {static_cast<std::int32_t>(inHeader.mWidth),
                                      static_cast<std::int32_t>(width),
                                      static_cast<std::int32_t>(width)};
    // The last argument before the aspect ratio picks BT.601 by the same 720-row rule, and the
    // source aspect ratio is passed on unchanged.
    return MakeHalfSizeBGRA(planes, rowBytes, width, height, inHeader.mHeight < kBT709MinimumHeight,
                            inHeader.mPixelAspectRatio, outFrame);
}

} // namespace BE::detail
