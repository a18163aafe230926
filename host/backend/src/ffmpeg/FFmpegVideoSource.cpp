// Video files read through libavformat and libavcodec: every container and
// codec FFmpeg decodes. Opening indexes the stream's frames (see
// FFmpegFrameReader) and describes the stream: size, frame rate, pixel
// aspect ratio, field order, alpha, colour matrix. Frames are read by
// number; a picture the decoder flags as damaged, or one it refuses, fails
// that frame's read with kResult_MediaMalformed and a reason naming the file
// and the frame (GetLastReadFailure), and the other frames still read.

#include "BE/MediaStatus.h"
#include "BE/VideoSources.h"
#include "FFmpegFrameConvert.h"
#include "FFmpegFrameReader.h"
#include "FFmpegMediaEntry.h"
#include "FileUtilities.h"
#include "QRT/Allocated.h"
#include "VideoSourceBase.h"
#include "mvxcore/utility/Strings.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace BE
{

using detail::FrameRef;
using mvxmediatypes::PixelFormat;

namespace
{

// The existing comment covers the four ordered cases; every other value, unknown order included,
// is treated as progressive.
mvxmediatypes::FieldType ToFieldType(AVFieldOrder inOrder)
{
    switch (inOrder)
    {
    // Named by coded order, then display order: the field shown first counts.
    case AV_FIELD_TT:
    case AV_FIELD_BT:
        return mvxmediatypes::kFieldType_UpperFirst;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
        return mvxmediatypes::kFieldType_LowerFirst;
    default:
        return mvxmediatypes::kFieldType_Progressive;
    }
}

// A source over one FFmpegFrameReader, which it owns for its whole life. Every picture goes
// through Produce, which reads the frame, checks its size and converts it. Failures are recorded
// under a separate mutex, so GetLastReadFailure does not wait on the reader's decoding.
class FFmpegVideoSource : public detail::VideoSourceBase
{
public:
    FFmpegVideoSource(detail::SourceDescription inDescription,
                      std::unique_ptr<detail::FFmpegFrameReader> inReader)
        : VideoSourceBase(std::move(inDescription))
        , mReader(std::move(inReader))
    {
    }

    std::string GetLastReadFailure() const override
    {
        // Produce replaces mLastFailure after every read, successful ones included, so this text
        // only ever describes the latest read.
        std::lock_guard lock(mFailureMutex);
        return mLastFailure;
    }

    // Limited-range 8-bit 4:2:0 streams convert their planes with
    // IR_ConvertYUV420Planes (ConvertPicture).
    bool ConvertsFromYUV420Planes(bool& outMatrix601) const override
    {
        const detail::FFmpegStreamInfo& info = mReader->GetInfo();
        // The check is against 8-bit BGRA as the target; on false, outMatrix601 is left untouched.
        if (!detail::ConvertsWithImageRenderer(info.mPixelFormat, info.mColorRange,
                                               mvxmediatypes::kPixelFormat_BGRA_4444_8u))
            return false;
        outMatrix601 = detail::UsesBT601(info.mColorSpace, info.mHeight);
        return true;
    }

protected:
    QRT::Result ProduceFrame(std::int64_t inIndex, PixelFormat inFormat,
                             FrameRef& outFrame) override
    {
        // The lambda captures inFormat and outFrame by reference, and Produce calls it only when a
        // picture was decoded at the stream's size.
        return Produce(inIndex, outFrame,
                       [&](const AVFrame& inPicture, const detail::FFmpegStreamInfo& inInfo)
                       {
                           return detail::ConvertPicture(
                               inPicture, inFormat, inInfo.mColorSpace, inInfo.mColorRange,
                               GetDescription().mPixelAspectRatio, outFrame);
                       });
    }

    QRT::Result ProduceHalfFrame(std::int64_t inIndex, PixelFormat inFormat,
                                 FrameRef& outFrame) override
    {
        // For a format the image renderer cannot produce, this returns success with an empty frame
        // and decodes nothing.
        outFrame.Reset();
        if (!detail::ConvertsWithImageRenderer(mReader->GetInfo().mPixelFormat,
                                               mReader->GetInfo().mColorRange, inFormat))
            return QRT::kResult_Success;
        return Produce(inIndex, outFrame,
                       [&](const AVFrame& inPicture, const detail::FFmpegStreamInfo& inInfo)
                       {
                           return detail::ConvertPictureAtHalfSize(
                               inPicture, inInfo.mColorSpace, inInfo.mColorRange,
                               GetDescription().mPixelAspectRatio, outFrame);
                       });
    }

    QRT::InterfaceRef<Deprecated::IMediaInfo> Reopen() const override
    {
        // Reopening builds a new source with its own reader on the same path; any failure status
        // is dropped and an empty reference is returned.
        VideoSourceRef source;
        if (!detail::OpenFFmpegFile(GetDescription().mMediaPath, source).Succeeded())
            return {};
        return source;
    }

private:
    // Picture inIndex decoded and handed to inConvert; the failure is
    // remembered for GetLastReadFailure.
    template <class Convert>
    QRT::Result Produce(std::int64_t inIndex, FrameRef& outFrame, const Convert& inConvert)
    {
        // ReadFrame fills status and message only when it fails and returns null; in that case the
        // failure passes through as-is.
        QRT::Result status = QRT::kResult_Success;
        std::string message;
        const detail::SharedFrame picture = mReader->ReadFrame(inIndex, status, message);
        const detail::FFmpegStreamInfo& info = mReader->GetInfo();
        // A damaged stream can decode a picture of another size than the
        // stream states; every frame of a source has the source's size.
        if (picture && (picture->width != info.mWidth || picture->height != info.mHeight))
        {
            // For example, a 1920x1080 stream that decodes one picture at 1920x1088 fails only
            // that frame's read; the other frames still read.
            status = kResult_MediaMalformed;
            message = GetDescription().mMediaPath + ": frame " + std::to_string(inIndex) +
                      ": the picture is " + std::to_string(picture->width) + "x" +
                      std::to_string(picture->height) + ", not the stream's " +
                      std::to_string(info.mWidth) + "x" + std::to_string(info.mHeight);
        }
        else if (picture)
        {
            status = inConvert(*picture, info);
            if (QRT::Failed(status))
                message = GetDescription().mMediaPath + ": frame " + std::to_string(inIndex) +
                          ": cannot convert the picture";
        }
        // Clearing outFrame here means no partly written conversion escapes a failed read.
        if (QRT::Failed(status))
            outFrame.Reset();
        // The lock covers only the store, after the decode and the conversion.
        std::lock_guard lock(mFailureMutex);
        mLastFailure = std::move(message);
        return status;
    }

    const std::unique_ptr<detail::FFmpegFrameReader> mReader;
    mutable std::mutex mFailureMutex;
    std::string mLastFailure;
};

} // namespace

// The path is opened with the plain system call only to check that it is a regular file and to
// record its identity. O_NONBLOCK keeps a FIFO from blocking the open while it waits for a writer.
// The descriptor is closed before libav opens the file again by path.
OpenStatus detail::OpenFFmpegFile(const std::string& inPath, VideoSourceRef& outSource)
{
    // Clearing this first leaves outSource empty on every failure return.
    outSource.Reset();
    const int descriptor = open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return OpenStatus{kResult_MediaCannotOpen, inPath + ": " + detail::DescribeErrno(errno)};
    detail::FileIdentity identity;
    const bool regular = detail::GetFileIdentity(descriptor, inPath, identity);
    close(descriptor);
    if (!regular)
        return OpenStatus{kResult_MediaCannotOpen, inPath + ": not a regular file"};

    QRT::Result status = QRT::kResult_Success;
    std::string message;
    std::unique_ptr<detail::FFmpegFrameReader> reader =
        detail::FFmpegFrameReader::Open(inPath, status, message);
    if (!reader)
        return OpenStatus{status, message};
    const detail::FFmpegStreamInfo& info = reader->GetInfo();

    detail::SourceDescription description;
    description.mMediaPath = inPath;
    // The identity comes from the file itself, not its path, with a prefix that sets it apart from
    // other kinds of source.
    description.mIdentity = "ffmpeg|" + identity.ToText();
    description.mName = mvxcore::utility::UTF8to16(inPath);
    description.mWidth = static_cast<std::uint32_t>(info.mWidth);
    description.mHeight = static_cast<std::uint32_t>(info.mHeight);
    // A stated rate above kMaxRate is a container's guess (its time base),
    // not the stream's.
    constexpr int kMaxRate = 1000;
    // The rate check uses integer division. For example, 30000/1001 gives 29 and is kept; 90000/1
    // gives 90000, so 25 fps is used instead. When either part is not positive, 25 fps is also
    // used.
    description.mFrameRate =
        info.mFrameRate.num > 0 && info.mFrameRate.den > 0 &&
                info.mFrameRate.num / info.mFrameRate.den <= kMaxRate
            ? mvxmediatypes::FrameRate::Create(info.mFrameRate.num, info.mFrameRate.den)
            : mvxmediatypes::kFrameRate_Video25;
    description.mFieldType = ToFieldType(info.mFieldOrder);
    // The ratio is reduced with both terms kept at or below 65536; for example, 128/90 becomes
    // 64/45. An unknown or zero ratio leaves the description's default in place.
    if (info.mSampleAspectRatio.num > 0 && info.mSampleAspectRatio.den > 0)
    {
        AVRational reduced{};
        av_reduce(&reduced.num, &reduced.den, info.mSampleAspectRatio.num,
                  info.mSampleAspectRatio.den, 1 << 16);
        description.mPixelAspectRatio = mvxmediatypes::PixelAspectRatio(
            static_cast<std::uint32_t>(reduced.num), static_cast<std::uint32_t>(reduced.den));
    }
    description.mAlpha = detail::HasAlpha(info.mPixelFormat) ? mvxmediatypes::kAlphaChannel_Straight
                                                             : mvxmediatypes::kAlphaChannel_None;
    description.mPrefetchWanted = true;
    description.mKind = Deprecated::kMediaInfoKind_Clip;
    description.mFrameCount = info.mFrameCount;
    // The formats offered depend on both the decoded pixel format and the width.
    description.mPixelFormats = detail::GetOfferedFormats(info.mPixelFormat, info.mWidth);
    description.mColorProfile.mName =
        detail::UsesBT601(info.mColorSpace, info.mHeight) ? "BT.601" : "BT.709";

    // The source takes the reader, so the stream's index and decoder are built only once per open.
    outSource = QRT::Allocated<FFmpegVideoSource>::Create<Deprecated::IVideoSource>(
        std::move(description), std::move(reader));
    return {};
}

} // namespace BE

// C linkage lets the loader find this entry by the name kFFmpegOpenEntryName. Its pointer
// parameters match FFmpegOpenEntry.
void vr_ffmpegmedia_open(const std::string* inPath, BE::VideoSourceRef* outSource,
                         BE::OpenStatus* outStatus)
{
    *outStatus = BE::detail::OpenFFmpegFile(*inPath, *outSource);
}
