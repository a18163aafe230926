#include "FFmpegFrameReader.h"

#include "BE/MediaStatus.h"

extern "C"
{
#include <cstring>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

namespace BE::detail
{

namespace
{

// The value of an enumeration field as stored, or inFallback when it is not
// below inEnd (reading it as the enumeration would be undefined).
template <class Enum>
int EnumValueBelow(const Enum* inField, int inEnd, int inFallback)
{
    int value = 0;
    static_assert(sizeof(Enum) == sizeof(int));
    std::memcpy(&value, inField, sizeof(value));
    return value >= 0 && value < inEnd ? value : inFallback;
}

std::string DescribeAVError(int inError)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(inError, text, sizeof(text));
    return text;
}

// The packet's presentation time, or its decode time when it states none.
std::int64_t PacketTimestamp(const AVPacket& inPacket)
{
    return inPacket.pts != AV_NOPTS_VALUE ? inPacket.pts : inPacket.dts;
}

std::string DescribeDamage(const AVFrame& inFrame)
{
    if (inFrame.decode_error_flags == 0 && (inFrame.flags & AV_FRAME_FLAG_CORRUPT) == 0)
        return {};
    std::string text = "the decoder reports a damaged picture";
    if (inFrame.decode_error_flags & FF_DECODE_ERROR_INVALID_BITSTREAM)
        text += " (invalid bitstream)";
    if (inFrame.decode_error_flags & FF_DECODE_ERROR_MISSING_REFERENCE)
        text += " (missing reference)";
    if (inFrame.decode_error_flags & FF_DECODE_ERROR_CONCEALMENT_ACTIVE)
        text += " (concealed errors)";
    return text;
}

// Packets without a presentation time (MPEG program streams time only some
// of theirs): their pictures take the free slots of the frame grid, which is
// where the decoder's best-effort timestamps put them. False when the stream
// is not on a grid of whole time-base units; ioPts is then unchanged.
bool FillFromGrid(std::vector<std::int64_t>& ioPts, const std::vector<std::int64_t>& inUntimed,
                  AVRational inRate, AVRational inTimeBase)
{
    if (inRate.num <= 0 || inRate.den <= 0)
        return false;
    // One frame in time-base units, exactly.
    const AVRational step = av_div_q(av_inv_q(inRate), inTimeBase);
    if (step.den != 1 || step.num <= 0)
        return false;
    std::int64_t start = *std::min_element(inUntimed.begin(), inUntimed.end());
    if (!ioPts.empty())
        start = std::min(start, ioPts.front());
    for (const std::int64_t pts : ioPts)
        if ((pts - start) % step.num != 0)
            return false;
    std::vector<std::int64_t> filled = ioPts;
    std::size_t missing = inUntimed.size();
    for (std::int64_t slot = start; missing > 0; slot += step.num)
        if (!std::binary_search(ioPts.begin(), ioPts.end(), slot))
        {
            filled.push_back(slot);
            --missing;
        }
    ioPts = std::move(filled);
    return true;
}

} // namespace

FFmpegFrameReader::~FFmpegFrameReader() = default;

std::unique_ptr<FFmpegFrameReader>
FFmpegFrameReader::Open(const std::string& inPath, QRT::Result& outStatus, std::string& outMessage)
{
    // The reasons travel in statuses and messages; libav's own log stays
    // quiet unless the host chose a level of its own.
    static std::once_flag sQuiet;
    std::call_once(sQuiet,
                   []
                   {
                       if (av_log_get_level() == AV_LOG_INFO)
                           av_log_set_level(AV_LOG_FATAL);
                   });
    std::unique_ptr<FFmpegFrameReader> reader(new FFmpegFrameReader());
    reader->mPath = inPath;
    auto fail = [&](QRT::Result inStatus, const std::string& inProblem)
    {
        outStatus = inStatus;
        outMessage = inPath + ": " + inProblem;
        return std::unique_ptr<FFmpegFrameReader>();
    };

    AVFormatContext* format = nullptr;
    const int opened = avformat_open_input(&format, inPath.c_str(), nullptr, nullptr);
    if (opened < 0)
        return fail(opened == AVERROR(ENOENT) || opened == AVERROR(EACCES)
                        ? kResult_MediaCannotOpen
                        : kResult_MediaUnsupported,
                    opened == AVERROR(ENOENT) || opened == AVERROR(EACCES)
                        ? DescribeAVError(opened)
                        : "not a media file FFmpeg reads (" + DescribeAVError(opened) + ")");
    reader->mFormat.reset(format);
    if (const int found = avformat_find_stream_info(format, nullptr); found < 0)
        return fail(kResult_MediaMalformed,
                    "cannot read the stream information (" + DescribeAVError(found) + ")");
    reader->mStreamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (reader->mStreamIndex < 0)
        return fail(kResult_MediaUnsupported, "no video stream");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != reader->mStreamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    if (!reader->OpenDecoder(outStatus, outMessage))
        return {};

    // Number the frames: every packet of the stream that the decoder shows.
    // Decode times of the packets that state no presentation time.
    std::vector<std::int64_t> untimed;
    reader->mPacket.reset(av_packet_alloc());
    AVPacket* packet = reader->mPacket.get();
    while (av_read_frame(format, packet) >= 0)
    {
        if (packet->stream_index == reader->mStreamIndex &&
            (packet->flags & AV_PKT_FLAG_DISCARD) == 0)
        {
            const std::int64_t timestamp = PacketTimestamp(*packet);
            if (timestamp == AV_NOPTS_VALUE)
            {
                av_packet_unref(packet);
                return fail(kResult_MediaUnsupported, "the video stream has no timestamps");
            }
            if (packet->pts != AV_NOPTS_VALUE)
                reader->mPts.push_back(timestamp);
            else
                untimed.push_back(timestamp);
            if (packet->flags & AV_PKT_FLAG_KEY)
                reader->mKeyframes.push_back({timestamp, packet->dts != AV_NOPTS_VALUE
                                                             ? std::min(packet->dts, timestamp)
                                                             : timestamp});
        }
        av_packet_unref(packet);
    }
    const AVStream* stream = format->streams[reader->mStreamIndex];
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                ? stream->avg_frame_rate
                                : stream->r_frame_rate;
    std::sort(reader->mPts.begin(), reader->mPts.end());
    reader->mPts.erase(std::unique(reader->mPts.begin(), reader->mPts.end()), reader->mPts.end());
    if (!untimed.empty() && !FillFromGrid(reader->mPts, untimed, rate, stream->time_base))
        reader->mPts.insert(reader->mPts.end(), untimed.begin(), untimed.end());
    std::sort(reader->mPts.begin(), reader->mPts.end());
    reader->mPts.erase(std::unique(reader->mPts.begin(), reader->mPts.end()), reader->mPts.end());
    if (reader->mPts.empty())
        return fail(kResult_MediaMalformed, "the video stream holds no frames");
    if (reader->mKeyframes.empty())
        return fail(kResult_MediaMalformed, "the video stream holds no keyframe");
    // Keyframes whose timestamps do not ascend in decode order cannot be
    // seek targets; keep the ascending ones.
    std::vector<Keyframe> ascending;
    for (const Keyframe& keyframe : reader->mKeyframes)
        if (ascending.empty() || keyframe.mPts > ascending.back().mPts)
            ascending.push_back(keyframe);
    reader->mKeyframes = std::move(ascending);

    const AVCodecParameters* parameters = stream->codecpar;
    FFmpegStreamInfo& info = reader->mInfo;
    info.mWidth = parameters->width;
    info.mHeight = parameters->height;
    info.mPixelFormat = reader->mCodec->pix_fmt;
    info.mFrameRate = rate;
    info.mSampleAspectRatio = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                                  : parameters->sample_aspect_ratio;
    // A damaged file can leave values outside the enumerations: read them as
    // numbers and keep only those the enumerations have.
    info.mFieldOrder = static_cast<AVFieldOrder>(
        EnumValueBelow(&parameters->field_order, AV_FIELD_BT + 1, AV_FIELD_UNKNOWN));
    info.mColorSpace = static_cast<AVColorSpace>(
        EnumValueBelow(&parameters->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED));
    info.mColorRange = static_cast<AVColorRange>(
        EnumValueBelow(&parameters->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED));
    info.mFrameCount = static_cast<std::int64_t>(reader->mPts.size());
    info.mFirstTimestamp = reader->mPts.front();
    info.mTimeBase = stream->time_base;
    if (info.mWidth <= 0 || info.mHeight <= 0 || info.mPixelFormat == AV_PIX_FMT_NONE)
        return fail(kResult_MediaMalformed, "the video stream states no picture size or format");
    return reader;
}

bool FFmpegFrameReader::OpenDecoder(QRT::Result& outStatus, std::string& outMessage)
{
    const AVCodecParameters* parameters = mFormat->streams[mStreamIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr)
    {
        outStatus = kResult_MediaUnsupported;
        outMessage = mPath + ": no decoder for the video codec (" +
                     avcodec_get_name(parameters->codec_id) + ")";
        return false;
    }
    mCodec.reset(avcodec_alloc_context3(decoder));
    int status = mCodec ? avcodec_parameters_to_context(mCodec.get(), parameters) : AVERROR(ENOMEM);
    if (status >= 0)
    {
        mCodec->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        mCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        mCodec->pkt_timebase = mFormat->streams[mStreamIndex]->time_base;
        // A picture that fails its checks is an error, not a concealed
        // picture: a read must not succeed with pixels the file does not hold.
        mCodec->err_recognition |= AV_EF_CRCCHECK;
        status = avcodec_open2(mCodec.get(), decoder, nullptr);
    }
    if (status < 0)
    {
        outStatus = kResult_MediaUnsupported;
        outMessage = mPath + ": cannot open the " + decoder->name + " decoder (" +
                     DescribeAVError(status) + ")";
        return false;
    }
    return true;
}

std::int64_t FFmpegFrameReader::GetSeekCount() const
{
    std::lock_guard lock(mMutex);
    return mSeekCount;
}

bool FFmpegFrameReader::IsSeekPoint(std::int64_t inIndex) const
{
    return mKeyframes[KeyframeOrdinal(inIndex)].mPts == mPts[static_cast<std::size_t>(inIndex)];
}

std::int64_t FFmpegFrameReader::IndexOfPts(std::int64_t inPts) const
{
    const auto it = std::lower_bound(mPts.begin(), mPts.end(), inPts);
    return it != mPts.end() && *it == inPts ? it - mPts.begin() : -1;
}

std::size_t FFmpegFrameReader::KeyframeOrdinal(std::int64_t inIndex) const
{
    const std::int64_t pts = mPts[static_cast<std::size_t>(inIndex)];
    const auto it = std::upper_bound(mKeyframes.begin(), mKeyframes.end(), pts,
                                     [](std::int64_t inValue, const Keyframe& inKeyframe)
                                     { return inValue < inKeyframe.mPts; });
    return it == mKeyframes.begin() ? 0 : static_cast<std::size_t>(it - mKeyframes.begin()) - 1;
}

std::string FFmpegFrameReader::FrameName(std::int64_t inIndex) const
{
    return mPath + ": frame " + std::to_string(inIndex);
}

void FFmpegFrameReader::SeekTo(std::size_t inKeyframe)
{
    ++mSeekCount;
    const Keyframe& keyframe = mKeyframes[inKeyframe];
    if (av_seek_frame(mFormat.get(), mStreamIndex, keyframe.mSeekTimestamp, AVSEEK_FLAG_BACKWARD) <
        0)
        avformat_seek_file(mFormat.get(), mStreamIndex, INT64_MIN, keyframe.mSeekTimestamp,
                           keyframe.mSeekTimestamp, 0);
    avcodec_flush_buffers(mCodec.get());
    mDraining = false;
    mPosition = -1;
    mLastOutput = -1;
    mFirstPacketTimestamp = AV_NOPTS_VALUE;
    // From the first keyframe everything decodes; later ones may be preceded
    // by leading pictures that need the group before.
    mMinimumPts = inKeyframe == 0 ? INT64_MIN : keyframe.mPts;
}

std::int64_t FFmpegFrameReader::GiveUpDistance() const
{
    return std::int64_t{mCodec->has_b_frames} + std::max(mCodec->thread_count, 1) + 8;
}

void FFmpegFrameReader::Trim(std::int64_t inTarget)
{
    while (mCache.size() > kCacheCapacity)
    {
        const std::int64_t first = mCache.begin()->first;
        const std::int64_t last = mCache.rbegin()->first;
        if (inTarget - first >= last - inTarget)
            mCache.erase(mCache.begin());
        else
            mCache.erase(std::prev(mCache.end()));
    }
}

void FFmpegFrameReader::Keep(FramePtr inFrame)
{
    const std::int64_t pts = inFrame->best_effort_timestamp != AV_NOPTS_VALUE
                                 ? inFrame->best_effort_timestamp
                                 : inFrame->pts;
    // Pictures come out in presentation order, so one without any timestamp
    // (the last of some MPEG streams) is the one after the previous.
    const std::int64_t index = pts != AV_NOPTS_VALUE ? IndexOfPts(pts)
                               : mLastOutput >= 0 && mLastOutput + 1 < mInfo.mFrameCount
                                   ? mLastOutput + 1
                                   : -1;
    if (index < 0)
        return;
    mLastOutput = index;
    if (mPts[static_cast<std::size_t>(index)] < mMinimumPts)
        return;
    mPosition = std::max(mPosition, index);
    std::string damage = DescribeDamage(*inFrame);
    mCache[index] = Decoded{SharedFrame(inFrame.release(), FrameDeleter()), std::move(damage)};
}

bool FFmpegFrameReader::DecodeUntil(std::int64_t inIndex)
{
    for (;;)
    {
        for (;;)
        {
            FramePtr frame(av_frame_alloc());
            const int received = avcodec_receive_frame(mCodec.get(), frame.get());
            if (received == AVERROR(EAGAIN))
                break;
            if (received == AVERROR_EOF)
            {
                mPosition = -1;
                return false;
            }
            // A picture that failed: while draining the rest still comes
            // (libav ends a drain that keeps failing), else read on.
            if (received < 0)
            {
                if (mDraining)
                    continue;
                break;
            }
            Keep(std::move(frame));
            Trim(inIndex);
            if (mCache.count(inIndex) != 0)
                return true;
            // Pictures come out at most the decoder's delay apart from their
            // order; a frame that far behind will not come any more.
            if (mPosition > inIndex + GiveUpDistance())
                return false;
        }
        if (mDraining)
            return false;
        if (av_read_frame(mFormat.get(), mPacket.get()) < 0)
        {
            avcodec_send_packet(mCodec.get(), nullptr);
            mDraining = true;
            continue;
        }
        if (mPacket->stream_index != mStreamIndex)
        {
            av_packet_unref(mPacket.get());
            continue;
        }
        const std::int64_t index = IndexOfPts(PacketTimestamp(*mPacket));
        if (mFirstPacketTimestamp == AV_NOPTS_VALUE)
            mFirstPacketTimestamp = PacketTimestamp(*mPacket);
        const int sent = avcodec_send_packet(mCodec.get(), mPacket.get());
        av_packet_unref(mPacket.get());
        // A frame-threaded decoder reports an error with a later packet, so
        // only a decoder without frame threads names the refused frame.
        if (sent < 0 && sent != AVERROR(EAGAIN) && index >= 0 &&
            (mCodec->active_thread_type & FF_THREAD_FRAME) == 0 &&
            mPts[static_cast<std::size_t>(index)] >= mMinimumPts)
        {
            mRefused[index] = "the decoder refused its data (" + DescribeAVError(sent) + ")";
            if (index == inIndex)
                return false;
        }
    }
}

SharedFrame FFmpegFrameReader::ReadFrame(std::int64_t inIndex, QRT::Result& outStatus,
                                         std::string& outMessage)
{
    std::lock_guard lock(mMutex);
    outStatus = QRT::kResult_Success;
    outMessage.clear();
    if (inIndex < 0 || inIndex >= mInfo.mFrameCount)
    {
        outStatus = kResult_FrameOutOfRange;
        outMessage = FrameName(inIndex) + ": out of range";
        return {};
    }
    auto found = mCache.find(inIndex);
    if (found == mCache.end() && mRefused.count(inIndex) == 0)
    {
        const std::size_t keyframe = KeyframeOrdinal(inIndex);
        const bool forward =
            mPosition >= 0 && inIndex > mPosition && keyframe <= KeyframeOrdinal(mPosition) + 1;
        bool decoded = forward && DecodeUntil(inIndex);
        if (!decoded && mRefused.count(inIndex) == 0)
        {
            SeekTo(keyframe);
            decoded = DecodeUntil(inIndex);
            // A seek in a file with an inexact index may land after the
            // frame: then the stream from its first keyframe.
            if (!decoded && keyframe != 0 && mFirstPacketTimestamp != AV_NOPTS_VALUE &&
                mFirstPacketTimestamp > mKeyframes[keyframe].mPts && mRefused.count(inIndex) == 0)
            {
                SeekTo(0);
                DecodeUntil(inIndex);
            }
        }
        found = mCache.find(inIndex);
    }
    if (found == mCache.end() || !found->second.mDamage.empty())
    {
        const auto refused = mRefused.find(inIndex);
        outStatus = kResult_MediaMalformed;
        outMessage = FrameName(inIndex) + ": " +
                     (found != mCache.end()       ? found->second.mDamage
                      : refused != mRefused.end() ? refused->second
                                                  : "the decoder delivered no picture");
        return {};
    }
    return found->second.mFrame;
}

} // namespace BE::detail
