#pragma once

// BE::detail::FFmpegFrameReader: the decoded pictures of a file's video
// stream by frame number, over libavformat and libavcodec.
//
// Opening scans the stream's packets once (no decoding) and numbers the
// frames by their presentation timestamps in ascending order, so frame n is
// the n-th picture shown, whatever the start time, the frame rate or the
// reordering of B-frames. A read of frame n decodes forward when the decoder
// is already before n in the same or the next group of pictures; otherwise it
// seeks to the last keyframe shown at or before n and decodes forward from
// there, dropping the pictures that precede that keyframe (leading pictures
// of an open group, which need the previous group). Pictures decoded on the
// way are kept in a small cache, so stepping back by one or reading forward
// does not decode the group again.
//
// Each reader owns its demuxer and decoder; reads are serialised by a lock
// and may come from any thread.

#include "FFmpegHandles.h"
#include "QRT/Result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BE::detail
{

struct FFmpegStreamInfo
{
    int mWidth = 0;
    int mHeight = 0;
    AVPixelFormat mPixelFormat = AV_PIX_FMT_NONE;
    // Frames per second (num/den); 0/1 when the file states none.
    AVRational mFrameRate{0, 1};
    // The sample (pixel) aspect ratio; 0/1 when unknown.
    AVRational mSampleAspectRatio{0, 1};
    AVFieldOrder mFieldOrder = AV_FIELD_UNKNOWN;
    AVColorSpace mColorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange mColorRange = AVCOL_RANGE_UNSPECIFIED;
    std::int64_t mFrameCount = 0;
    // The first presentation timestamp, in the stream's time base.
    std::int64_t mFirstTimestamp = 0;
    AVRational mTimeBase{1, 1};
};

class FFmpegFrameReader
{
public:
    // The number of decoded pictures kept.
    static constexpr std::size_t kCacheCapacity = 24;

    // Opens inPath; on failure answers null with a status and a message
    // naming the file.
    static std::unique_ptr<FFmpegFrameReader> Open(const std::string& inPath,
                                                   QRT::Result& outStatus, std::string& outMessage);

    const FFmpegStreamInfo& GetInfo() const { return mInfo; }

    // Frame inIndex (0 <= inIndex < frame count), or null with a status and a
    // message naming the file and the frame.
    SharedFrame ReadFrame(std::int64_t inIndex, QRT::Result& outStatus, std::string& outMessage);

    // How many times reads sought in the file (sequential reads never seek).
    std::int64_t GetSeekCount() const;
    // True when frame inIndex is a keyframe reads seek to (nothing before it
    // is decoded on the way to it).
    bool IsSeekPoint(std::int64_t inIndex) const;

    ~FFmpegFrameReader();

private:
    struct Keyframe
    {
        std::int64_t mPts = 0;
        std::int64_t mSeekTimestamp = 0;
    };
    struct Decoded
    {
        SharedFrame mFrame;
        // Why the picture is unusable (the decoder flagged it); empty when sound.
        std::string mDamage;
    };

    FFmpegFrameReader() = default;
    bool OpenDecoder(QRT::Result& outStatus, std::string& outMessage);
    std::int64_t IndexOfPts(std::int64_t inPts) const;
    std::size_t KeyframeOrdinal(std::int64_t inIndex) const;
    void SeekTo(std::size_t inKeyframe);
    // Decodes until frame inIndex is cached or the stream ends; false at the end.
    bool DecodeUntil(std::int64_t inIndex);
    void Keep(FramePtr inFrame);
    void Trim(std::int64_t inTarget);
    std::int64_t GiveUpDistance() const;
    std::string FrameName(std::int64_t inIndex) const;

    std::string mPath;
    FFmpegStreamInfo mInfo;
    FormatContextPtr mFormat;
    CodecContextPtr mCodec;
    PacketPtr mPacket;
    int mStreamIndex = -1;
    // Presentation timestamps of the frames, ascending: frame n shows at mPts[n].
    std::vector<std::int64_t> mPts;
    // Keyframes in decode order (their timestamps ascend too).
    std::vector<Keyframe> mKeyframes;

    mutable std::mutex mMutex;
    std::map<std::int64_t, Decoded> mCache;
    // Frame numbers whose packet the decoder refused, with its reason.
    std::map<std::int64_t, std::string> mRefused;
    // The highest frame delivered by the decoder since the last seek; -1
    // when the decoder position is unknown (before the first read, at the end).
    std::int64_t mPosition = -1;
    // Pictures shown before this timestamp are dropped (leading pictures).
    std::int64_t mMinimumPts = INT64_MIN;
    // The timestamp of the first packet read since the last seek.
    std::int64_t mFirstPacketTimestamp = AV_NOPTS_VALUE;
    // The frame the decoder put out last, dropped or kept; -1 after a seek.
    std::int64_t mLastOutput = -1;
    bool mDraining = false;
    std::int64_t mSeekCount = 0;
};

} // namespace BE::detail
