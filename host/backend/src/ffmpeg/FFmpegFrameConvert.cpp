/*
 * Turns decoded libav pictures into this library's video frames. GetOfferedFormats lists the
 * target formats for a decoder format, and ConvertPicture creates a frame and fills it along one
 * of five paths: a plane copy, YUYV repacking, swscale to 4:4:4 with alpha and then interleaving,
 * the image renderer's 4:2:0 kernel, or swscale straight into the frame. ConvertPictureAtHalfSize
 * hands suitable pictures to MakeHalfSizeBGRA and sends the rest to ConvertPicture. Every path
 * takes its colour matrix from UsesBT601, and the swscale paths take their range from IsFullRange.
 * Each thread keeps its own cached swscale context.
 */
#include "FFmpegFrameConvert.h"

#include "BE/MediaStatus.h"
#include "IR/ImageRenderer.h"
#include "VF/VideoFrame.h"
#include "VideoSourceBase.h"

extern "C"
{
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <memory>

namespace BE::detail
{

using mvxmediatypes::PixelFormat;

namespace
{

// Pictures of 720 rows and more without a stated matrix use BT.709.
constexpr int kBT709MinimumHeight = 720;

// Depth of the first component, or 8 when libav has no descriptor for the format. For example,
// yuv420p10le gives 10, so GetOfferedFormats puts 16-bit BGRA first.
int BitDepth(AVPixelFormat inFormat)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
    return descriptor != nullptr ? descriptor->comp[0].depth : 8;
}

// YUVJ formats are full range whatever the stream states. Otherwise only AVCOL_RANGE_JPEG is full
// range, so an unspecified range counts as limited.
bool IsFullRange(AVPixelFormat inFormat, AVColorRange inRange)
{
    return inRange == AVCOL_RANGE_JPEG || inFormat == AV_PIX_FMT_YUVJ420P ||
           inFormat == AV_PIX_FMT_YUVJ422P || inFormat == AV_PIX_FMT_YUVJ444P;
}

// Formats flagged RGB, or with fewer than three components (gray, gray with alpha), do not count
// as Y'CbCr here.
bool IsYUV(AVPixelFormat inFormat)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
           descriptor->nb_components >= 3;
}

// Converts inPicture into inTarget's planes (inData, inStrides) with swscale
// at the same size.
QRT::Result Scale(const AVFrame& inPicture, AVPixelFormat inTarget, std::uint8_t* const inData[],
                  const int inStrides[], AVColorSpace inColorSpace, AVColorRange inRange)
{
    const auto source = static_cast<AVPixelFormat>(inPicture.format);
    // One context per thread, made again only when the picture or the target
    // changes: making one builds its filters and tables, which costs about as
    // much as converting a small picture.
    thread_local ScaleContextPtr context;
    // Source and target have the same size, so swscale only converts the format. release hands the
    // old context to sws_getCachedContext, which returns it when the parameters match or else
    // frees it and builds a new one. reset takes ownership of whatever comes back, including null
    // on failure.
    context.reset(
        sws_getCachedContext(context.release(), inPicture.width, inPicture.height, source,
                             inPicture.width, inPicture.height, inTarget,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT,
                             nullptr, nullptr, nullptr));
    if (!context)
        return kResult_MediaUnsupported;
    // Both sides use the same coefficients, so only the sample format and the range change.
    const int matrix = UsesBT601(inColorSpace, inPicture.height) ? SWS_CS_ITU601 : SWS_CS_ITU709;
    const int* coefficients = sws_getCoefficients(matrix);
    const bool toYUV = IsYUV(inTarget);
    const int sourceFull = IsFullRange(source, inRange) ? 1 : 0;
    // Y'CbCr targets keep the stream's range; RGB is full range.
    sws_setColorspaceDetails(context.get(), coefficients, sourceFull, coefficients,
                             toYUV ? sourceFull : 1, 0, 1 << 16, 1 << 16);
    const int rows = sws_scale(context.get(), inPicture.data, inPicture.linesize, 0,
                               inPicture.height, inData, inStrides);
    // sws_scale returns the number of output rows written. Anything short of the full height is
    // reported as unsupported.
    return rows == inPicture.height ? QRT::kResult_Success : kResult_MediaUnsupported;
}

// Copies only inBytes from each row. Strides may differ, and padding in the target is left as it
// was.
void CopyRows(std::uint8_t* inTarget, std::size_t inTargetStride, const std::uint8_t* inSource,
              std::size_t inSourceStride, std::size_t inBytes, int inRows)
{
    for (int y = 0; y < inRows; ++y)
        std::memcpy(inTarget + y * inTargetStride, inSource + y * inSourceStride, inBytes);
}

} // namespace

// A stated matrix decides. BT.2020, unspecified and any other value fall back on the height: 576
// rows gives BT.601, and 1080 rows gives BT.709.
bool UsesBT601(AVColorSpace inColorSpace, int inHeight)
{
    switch (inColorSpace)
    {
    case AVCOL_SPC_BT709:
        return false;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return true;
    default:
        return inHeight < kBT709MinimumHeight;
    }
}

bool HasAlpha(AVPixelFormat inFormat)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Both BGRA depths are always offered, the stream's own depth first, followed by VUYA. Planar
// 4:2:0 is offered only for YUV420P or YUVJ420P. YUYV is offered only for 4:2:2 at even width,
// since each YUYV group covers two pixels. Example: yuv422p at 1920 wide gives BGRA 8u, BGRA 16u,
// VUYA and YUYV, while at 1921 wide YUYV is dropped.
std::vector<PixelFormat> GetOfferedFormats(AVPixelFormat inFormat, int inWidth)
{
    std::vector<PixelFormat> formats = {BitDepth(inFormat) > 8
                                            ? mvxmediatypes::kPixelFormat_BGRA_4444_16u
                                            : mvxmediatypes::kPixelFormat_BGRA_4444_8u};
    formats.push_back(formats.front() == mvxmediatypes::kPixelFormat_BGRA_4444_8u
                          ? mvxmediatypes::kPixelFormat_BGRA_4444_16u
                          : mvxmediatypes::kPixelFormat_BGRA_4444_8u);
    formats.push_back(mvxmediatypes::kPixelFormat_VUYA_4444_8u);
    if (inFormat == AV_PIX_FMT_YUV420P || inFormat == AV_PIX_FMT_YUVJ420P)
        formats.push_back(mvxmediatypes::kPixelFormat_YUV_420_8u_Planar);
    if ((inFormat == AV_PIX_FMT_YUV422P || inFormat == AV_PIX_FMT_YUVJ422P) && inWidth % 2 == 0)
        formats.push_back(mvxmediatypes::kPixelFormat_YUYV_422_8u);
    return formats;
}

QRT::Result ConvertPicture(const AVFrame& inPicture, PixelFormat inFormat,
                           AVColorSpace inColorSpace, AVColorRange inRange,
                           mvxmediatypes::PixelAspectRatio inAspectRatio,
                           QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    const auto width = static_cast<std::uint32_t>(inPicture.width);
    const auto height = static_cast<std::uint32_t>(inPicture.height);
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    const QRT::Result created =
        VF::CreateVideoFrame(inFormat, width, height, inAspectRatio, false, false, frame);
    if (QRT::Failed(created))
        return created;
    QRT::Result status = QRT::kResult_Success;
    if (inFormat == mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
    {
        // Chroma planes are half the size, rounded up, and at 8 bits a sample the widths are byte
        // counts. For example, 1921x1081 gives chroma planes of 961x541.
        const std::size_t widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
        const int heights[3] = {inPicture.height, (inPicture.height + 1) / 2,
                                (inPicture.height + 1) / 2};
        for (std::uint32_t plane = 0; plane < 3; ++plane)
            CopyRows(static_cast<std::uint8_t*>(frame->GetWritablePlaneBaseAddress(plane)),
                     static_cast<std::size_t>(frame->GetPlaneRowBytes(plane)),
                     inPicture.data[plane], static_cast<std::size_t>(inPicture.linesize[plane]),
                     widths[plane], heights[plane]);
    }
    else if (inFormat == mvxmediatypes::kPixelFormat_YUYV_422_8u)
    {
        auto* base = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
        // 4:2:2 chroma planes have full height, so row y of each plane pairs with luma row y. The
        // even width from GetOfferedFormats leaves no pixel unpaired.
        for (std::uint32_t y = 0; y < height; ++y)
        {
            std::uint8_t* out = base + std::size_t{y} * frame->GetRowBytes();
            const std::uint8_t* luma = inPicture.data[0] + y * inPicture.linesize[0];
            const std::uint8_t* cb = inPicture.data[1] + y * inPicture.linesize[1];
            const std::uint8_t* cr = inPicture.data[2] + y * inPicture.linesize[2];
            // Each pair of pixels becomes 4 bytes, Y0 Cb Y1 Cr. For example, 1920 pixels give 960
            // pairs and 3840 bytes.
            for (std::uint32_t pair = 0; pair < width / 2; ++pair)
            {
                out[pair * 4 + 0] = luma[pair * 2];
                out[pair * 4 + 1] = cb[pair];
                out[pair * 4 + 2] = luma[pair * 2 + 1];
                out[pair * 4 + 3] = cr[pair];
            }
        }
    }
    else if (inFormat == mvxmediatypes::kPixelFormat_VUYA_4444_8u)
    {
        // 8-bit 4:4:4 planes with alpha in the stream's range, interleaved.
        const std::size_t planeBytes = std::size_t{width} * height;
        // Staging is left uninitialised because Scale overwrites all four planes. With a stride
        // equal to the width, sample (x, y) sits at index y * width + x in every plane.
        const auto staging = std::make_unique_for_overwrite<std::uint8_t[]>(planeBytes * 4);
        std::uint8_t* planes[4] = {staging.get(), staging.get() + planeBytes,
                                   staging.get() + 2 * planeBytes, staging.get() + 3 * planeBytes};
        const int strides[4] = {inPicture.width, inPicture.width, inPicture.width, inPicture.width};
        status = Scale(inPicture, AV_PIX_FMT_YUVA444P, planes, strides, inColorSpace, inRange);
        const bool alpha = HasAlpha(static_cast<AVPixelFormat>(inPicture.format));
        auto* base = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
        // Testing status in the loop condition skips the interleave when Scale failed.
        for (std::size_t y = 0; QRT::Succeeded(status) && y < height; ++y)
        {
            std::uint8_t* out = base + y * static_cast<std::size_t>(frame->GetRowBytes());
            for (std::size_t x = 0, i = y * width; x < width; ++x, ++i)
            {
                // Output byte order is V (Cr plane), U (Cb plane), Y, then A. A source without
                // alpha gets 255.
                out[x * 4 + 0] = planes[2][i];
                out[x * 4 + 1] = planes[1][i];
                out[x * 4 + 2] = planes[0][i];
                out[x * 4 + 3] = alpha ? planes[3][i] : 255;
            }
        }
    }
    else if (inFormat == mvxmediatypes::kPixelFormat_BGRA_4444_8u &&
             ConvertsWithImageRenderer(static_cast<AVPixelFormat>(inPicture.format), inRange,
                                       inFormat))
    {
        // Limited-range 4:2:0 with the image renderer's kernel, as at half size
        // and as Y4M files: a tenth of swscale's time for the same matrix.
        const std::int32_t converted = IR_ConvertYUV420Planes(
            inPicture.data[0], inPicture.linesize[0], inPicture.data[1], inPicture.linesize[1],
            inPicture.data[2], inPicture.linesize[2], UsesBT601(inColorSpace, inPicture.height),
            frame->GetWritableBaseAddress(), frame->GetRowBytes(), kIR_PixelFormat_BGRA_8u,
            inPicture.width, inPicture.height);
        if (converted != kIR_NoError)
            status = kResult_MediaUnsupported;
    }
    else
    {
        // A packed target has a single plane, so entries 1 to 3 stay null and zero.
        std::uint8_t* data[4] = {static_cast<std::uint8_t*>(frame->GetWritableBaseAddress())};
        const int strides[4] = {frame->GetRowBytes()};
        // 16-bit BGRA maps to little-endian BGRA64, and every other target reaching here maps to
        // 8-bit BGRA.
        status = Scale(inPicture,
                       inFormat == mvxmediatypes::kPixelFormat_BGRA_4444_16u ? AV_PIX_FMT_BGRA64LE
                                                                             : AV_PIX_FMT_BGRA,
                       data, strides, inColorSpace, inRange);
    }
    if (QRT::Failed(status))
        return status;
    // A picture without alpha converts to opaque pixels in every format.
    if (!HasAlpha(static_cast<AVPixelFormat>(inPicture.format)))
        frame->MarkAlphaOpaque();
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

// For example, yuvj420p fails the range test, and so does yuv420p tagged AVCOL_RANGE_JPEG.
bool ConvertsWithImageRenderer(AVPixelFormat inFormat, AVColorRange inRange, PixelFormat inTarget)
{
    return inTarget == mvxmediatypes::kPixelFormat_BGRA_4444_8u && inFormat == AV_PIX_FMT_YUV420P &&
           !IsFullRange(inFormat, inRange);
}

QRT::Result ConvertPictureAtHalfSize(const AVFrame& inPicture, AVColorSpace inColorSpace,
                                     AVColorRange inRange,
                                     mvxmediatypes::PixelAspectRatio inAspectRatio,
                                     QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    const auto format = static_cast<AVPixelFormat>(inPicture.format);
    // Odd sizes also fall back. A 1921x1080 picture is therefore returned at its full size, not
    // halved.
    if (!ConvertsWithImageRenderer(format, inRange, mvxmediatypes::kPixelFormat_BGRA_4444_8u) ||
        inPicture.width % 2 != 0 || inPicture.height % 2 != 0)
        return ConvertPicture(inPicture, mvxmediatypes::kPixelFormat_BGRA_4444_8u, inColorSpace,
                              inRange, inAspectRatio, outFrame);
    const std::uint8_t* const planes[3] = {inPicture.data[0], inPicture.data[1], inPicture.data[2]};
    const std::int32_t rowBytes[3] = {inPicture.linesize[0], inPicture.linesize[1],
                                      inPicture.linesize[2]};
    // For example, 1920x1080 becomes 960x540. The matrix is chosen from the full height, as at
    // full size.
    return MakeHalfSizeBGRA(planes, rowBytes, static_cast<std::uint32_t>(inPicture.width / 2),
                            static_cast<std::uint32_t>(inPicture.height / 2),
                            UsesBT601(inColorSpace, inPicture.height), inAspectRatio, outFrame);
}

} // namespace BE::detail
