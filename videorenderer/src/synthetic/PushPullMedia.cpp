// Push-pull media (ML/PushPullMedia.h): the media object a client pushes
// into, the queues between the push and the pull side, and the source the
// back end pulls from.
//
// Ownership: the client and the back end hold the media (PushPullMedia); the
// media and every source made from it hold the queues (PushPullQueues, the
// media's private interface). When the last reference to the media goes,
// the stream ends, so that a source still pulling is answered rather than
// left waiting for pushes that can no longer come.

#include "ML/PushPullMedia.h"

#include "AR/AudioBuffer.h"
#include "AR/IAudioSource.h"
#include "BE/IVideoSource.h"
#include "BE/MediaStatus.h"
#include "QRT/Allocated.h"
#include "QRT/CriticalSection.h"
#include "QRT/Hash.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "mvxcore/debug/Contract.h"
#include "synthetic/SyntheticMedia.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The creation parameters, fixed for the life of the media.
struct PushPullParameters
{
    bool mHasVideo = false;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    mt::PixelFormat mPixelFormat;
    mt::FieldType mFieldType = mt::kFieldType_Progressive;
    mt::PixelAspectRatio mPixelAspectRatio;
    mt::AlphaChannel mAlpha = mt::kAlphaChannel_None;
    mt::FrameRate mVideoFrameRate;
    std::uint32_t mVideoQueueCapacity = 0;
    bool mHasAudio = false;
    mt::FrameRate mAudioRate;
    MF::AudioChannelType mAudioChannelType = MF::kAudioChannelType_Mono;
    MF::AudioSampleType mAudioSampleType = MF::kAudioSampleType_Int32;
    std::uint32_t mAudioCapacity = 0;
    std::u16string mName;
};

// Wakes the threads waiting for one kind of data (frames, samples or room).
// The available flag tells whether there is something to take; the
// generation count changes with every wake-up, so a waiter that read the
// count before it began to wait cannot miss a wake-up that came between.
class Availability
{
public:
    void Set()
    {
        std::uint8_t expected = 0;
        mAvailable.compare_exchange_strong(expected, 1);
        Wake();
    }

    void Clear()
    {
        std::uint8_t expected = 1;
        mAvailable.compare_exchange_strong(expected, 0);
    }

    void Wake()
    {
        boost::lock_guard<boost::mutex> lock(mMutex);
        ++mGeneration;
        if (mWaiters != 0)
            mCondition.notify_all();
    }

    std::uint64_t GetGeneration()
    {
        boost::lock_guard<boost::mutex> lock(mMutex);
        return mGeneration;
    }

    // Returns once the generation differs from inSeen.
    void WaitPast(std::uint64_t inSeen)
    {
        boost::unique_lock<boost::mutex> lock(mMutex);
        ++mWaiters;
        while (mGeneration == inSeen)
            mCondition.wait(lock);
        --mWaiters;
    }

private:
    std::atomic<std::uint8_t> mAvailable{0};
    // Guards mWaiters and mGeneration.
    boost::mutex mMutex;
    boost::condition_variable mCondition;
    std::uint32_t mWaiters = 0;
    std::uint64_t mGeneration = 0;
};

// The pull side of the media, which its sources call.
class IPushPullMediaPrivate : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{a9d3e5f1-7c28-4b06-8e4d-2f1b0c9a6e57}");

    // The oldest frame; the time is not looked at. Waits while the queue is
    // empty and the stream goes on; BE::kResult_FrameOutOfRange once it has
    // ended and nothing is left.
    virtual QRT::Result PullVideoFrame(mt::TickTime inTime, FrameRef& outFrame) = 0;
    // Up to ioBuffer's sample count of the oldest samples, as PullVideoFrame.
    virtual QRT::Result PullAudio(mt::TickTime inTime, AR::AudioBuffer& ioBuffer) = 0;
    virtual const PushPullParameters& GetParameters() const = 0;
    // Names what the next frame pull delivers (ISyntheticSource).
    virtual QRT::Guid GetContentKey(mt::TickTime inTime) const = 0;

protected:
    ~IPushPullMediaPrivate() = default;
};

// The bounded frame queue and sample buffer. One critical section guards
// both; waiting happens outside it, on the Availability objects.
class PushPullQueues : public QRT::Implements<IPushPullMediaPrivate>, public IEndableStream
{
public:
    explicit PushPullQueues(PushPullParameters inParameters)
        : mParameters(std::move(inParameters))
        , mAudio(MF::GetAudioChannelCount(mParameters.mAudioChannelType),
                 mParameters.mAudioCapacity)
        , mSerial(sNextSerial.fetch_add(1))
    {
        SyntheticMediaRegistry::Add(*this);
    }

    ~PushPullQueues() { SyntheticMediaRegistry::Remove(*this); }

    QRT::Result PushVideoFrame(const FrameRef& inVideoFrame)
    {
        MVX_INPUT_CONTRACT(mHasVideo);
        MVX_INPUT_CONTRACT(inVideoFrame != NULL);
        const QRT::ParamRect bounds = inVideoFrame->GetBounds();
        const std::int32_t mWidth = mParameters.mWidth;
        const std::int32_t mHeight = mParameters.mHeight;
        const mt::PixelFormat mPixelFormat = mParameters.mPixelFormat;
        const mt::PixelAspectRatio mPixelAspectRatio = mParameters.mPixelAspectRatio;
        MVX_INPUT_CONTRACT(bounds.Width() == mWidth);
        MVX_INPUT_CONTRACT(bounds.Height() == mHeight);
        MVX_INPUT_CONTRACT(inVideoFrame->GetPixelFormat() == mPixelFormat);
        MVX_INPUT_CONTRACT(inVideoFrame->GetPixelAspectRatio() == mPixelAspectRatio);
        {
            QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::PushVideoFrame");
            if (mEnded)
                return kPushPullResult_Dont;
            if (mFrames.size() >= mParameters.mVideoQueueCapacity)
                return kPushPullResult_Full;
            mFrames.push_front(inVideoFrame);
        }
        mFramesAvailable.Set();
        return QRT::kResult_Success;
    }

    QRT::Result PushAudio(const AR::AudioBuffer& inAudioBuffer)
    {
        MVX_INPUT_CONTRACT(mHasAudio);
        MVX_INPUT_CONTRACT(inAudioBuffer.GetChannelCount() == mAudio.GetChannelCount());
        const std::uint32_t count = inAudioBuffer.GetSampleCount();
        {
            QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::PushAudio");
            if (mEnded || count > mParameters.mAudioCapacity)
                return kPushPullResult_Dont;
            if (mSamplesBuffered + count > mParameters.mAudioCapacity)
                return kPushPullResult_Full;
            if (count == 0)
                return QRT::kResult_Success;
            const std::size_t channels = mAudio.GetChannelCount();
            std::memcpy(mAudio.GetSamples() + mSamplesBuffered * channels,
                        inAudioBuffer.GetSamples(), count * channels * sizeof(std::int32_t));
            mSamplesBuffered += count;
        }
        mSamplesAvailable.Set();
        return QRT::kResult_Success;
    }

    void EndOfStream() override
    {
        {
            QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::EndOfStream");
            mEnded = true;
        }
        mFramesAvailable.Wake();
        mSamplesAvailable.Wake();
        mRoom.Wake();
    }

    bool WaitForVideoRoom()
    {
        for (;;)
        {
            std::uint64_t seen = 0;
            {
                QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::WaitForVideoRoom");
                if (mEnded)
                    return false;
                if (mFrames.size() < mParameters.mVideoQueueCapacity)
                    return true;
                seen = mRoom.GetGeneration();
            }
            mRoom.WaitPast(seen);
        }
    }

    QRT::Result PullVideoFrame(mt::TickTime /*inTime*/, FrameRef& outFrame) override
    {
        outFrame.Reset();
        for (;;)
        {
            std::uint64_t seen = 0;
            {
                QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::PullVideoFrame");
                if (!mFrames.empty())
                {
                    outFrame = std::move(mFrames.back());
                    mFrames.pop_back();
                    if (mFrames.empty())
                        mFramesAvailable.Clear();
                    mFramesPulled.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
                if (mEnded)
                    return BE::kResult_FrameOutOfRange;
                // Read under the critical section: a push after it changes it.
                seen = mFramesAvailable.GetGeneration();
            }
            mFramesAvailable.WaitPast(seen);
        }
        mRoom.Wake();
        return QRT::kResult_Success;
    }

    QRT::Result PullAudio(mt::TickTime /*inTime*/, AR::AudioBuffer& ioBuffer) override
    {
        const std::uint32_t requested = ioBuffer.GetSampleCount();
        if (requested == 0)
            return QRT::kResult_Success;
        MVX_INPUT_CONTRACT(ioBuffer.GetChannelCount() == mAudio.GetChannelCount());
        for (;;)
        {
            std::uint64_t seen = 0;
            {
                QRT::CriticalSectionLock lock(mCriticalSection, "PushPullMedia::PullAudio");
                if (mSamplesBuffered != 0)
                {
                    const std::uint32_t taken = std::min(mSamplesBuffered, requested);
                    const std::size_t channels = mAudio.GetChannelCount();
                    std::int32_t* samples = mAudio.GetSamples();
                    std::memcpy(ioBuffer.GetSamples(), samples,
                                taken * channels * sizeof(std::int32_t));
                    ioBuffer.SetSampleCount(std::min(taken, ioBuffer.GetCapacity()));
                    std::memmove(samples, samples + taken * channels,
                                 (mSamplesBuffered - taken) * channels * sizeof(std::int32_t));
                    mSamplesBuffered -= taken;
                    if (mSamplesBuffered == 0)
                        mSamplesAvailable.Clear();
                    return QRT::kResult_Success;
                }
                if (mEnded)
                {
                    ioBuffer.SetSampleCount(0);
                    return BE::kResult_FrameOutOfRange;
                }
                seen = mSamplesAvailable.GetGeneration();
            }
            mSamplesAvailable.WaitPast(seen);
        }
    }

    const PushPullParameters& GetParameters() const override { return mParameters; }

    // The media's name and instance, the frames pulled so far and the time:
    // the next pull delivers the next frame, and renders of different
    // times are never merged into one pull.
    QRT::Guid GetContentKey(mt::TickTime inTime) const override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, "PushPullMedia");
        QRT::MixHash::MixInData(hash, mParameters.mName.data(),
                                mParameters.mName.size() * sizeof(char16_t));
        QRT::MixHash::MixInGuid(hash, GetProcessContentSalt());
        QRT::MixHash::MixInValue(hash, mSerial);
        QRT::MixHash::MixInValue(hash, mFramesPulled.load(std::memory_order_relaxed));
        QRT::MixHash::MixInValue(hash, inTime.GetTicks());
        return QRT::HashValueToGuid(hash);
    }

private:
    static inline std::atomic<std::uint64_t> sNextSerial{1};

    const PushPullParameters mParameters;
    const bool mHasVideo = mParameters.mHasVideo;
    const bool mHasAudio = mParameters.mHasAudio;
    // Guards mFrames, mAudio, mSamplesBuffered and mEnded.
    QRT::CriticalSection mCriticalSection;
    // Pushed frames are queued at the front and pulled from the back.
    std::deque<FrameRef> mFrames;
    AR::AudioBuffer mAudio;
    std::uint32_t mSamplesBuffered = 0;
    bool mEnded = false;
    Availability mFramesAvailable;
    Availability mSamplesAvailable;
    Availability mRoom;
    std::atomic<std::uint64_t> mFramesPulled{0};
    // Tells media of the same name apart in content keys.
    const std::uint64_t mSerial;
};

// The pull side as the back end sees it: a video source and an audio source
// that forward every read to the queues. Immutable; any thread.
class PushPullSource : public QRT::Implements<BE::Deprecated::IVideoSource, AR::IAudioSource,
                                              AR::ISequentialAudioSource, ISyntheticSource>
{
public:
    explicit PushPullSource(QRT::InterfaceRef<IPushPullMediaPrivate> inMedia)
        : mMedia(std::move(inMedia))
        , mParameters(mMedia->GetParameters())
    {
    }

    mt::FrameRate GetFrameRate() const noexcept override { return mParameters.mVideoFrameRate; }
    bool IsStill() const noexcept override { return false; }
    bool IsImage() const noexcept override { return false; }
    mt::FieldType GetFieldType() const noexcept override { return mParameters.mFieldType; }
    QRT::ParamRect GetBounds() const noexcept override
    {
        return QRT::ParamRect(0, 0, mParameters.mWidth, mParameters.mHeight);
    }
    mt::PixelAspectRatio GetPixelAspectRatio() const noexcept override
    {
        return mParameters.mPixelAspectRatio;
    }
    mt::AlphaChannel GetAlphaChannel() const noexcept override { return mParameters.mAlpha; }
    QRT::ParamColor GetMatteColor() const noexcept override { return QRT::ParamColor(); }
    BE::ColorProfile GetColorProfile() const override { return {}; }
    std::vector<mt::PixelFormat> GetPixelFormats() const override
    {
        return {mParameters.mPixelFormat};
    }

    // A frame that is not there yet cannot be had without waiting, and a
    // frame taken is gone: a request that must not block takes nothing.
    QRT::Result GetVideoFrame(mt::TickTime inTime, const BE::VideoFrameRequest& /*inRequest*/,
                              const MF::BinaryData& /*inBinaryData*/,
                              const BE::ColorProfile& /*inColorProfile*/, std::int32_t inFlags,
                              FrameRef& outFrame) override
    {
        outFrame.Reset();
        if (inFlags == BE::Deprecated::kFrameRequestFlag_NoBlock)
            return BE::kResult_FrameNotReady;
        return mMedia->PullVideoFrame(inTime, outFrame);
    }

    void PrefetchVideoFrame(mt::TickTime /*inTime*/, const BE::VideoFrameRequest& /*inRequest*/,
                            const MF::BinaryData& /*inBinaryData*/) override
    {
    }

    QRT::Result DrawVideoFrame(mt::TickTime inTime, const MF::BinaryData& /*inBinaryData*/,
                               mt::TickTime /*inFrameGridOrigin*/, mt::TickTime /*inSecondTime*/,
                               const FrameRef& ioDestination, mt::RenderQuality inQuality,
                               mt::FieldType inFieldType, bool /*inProgressive*/,
                               bool /*inIgnoreAlpha*/, bool /*inInvertAlpha*/, bool /*inThirdFlag*/,
                               double /*inValue*/) override
    {
        MVX_INPUT_CONTRACT(ioDestination != NULL);
        FrameRef frame;
        const QRT::Result pulled = mMedia->PullVideoFrame(inTime, frame);
        if (QRT::Failed(pulled))
            return pulled;
        if (frame->IsShared())
            frame = VF::MakeWriteableVideoFrame(frame, inQuality);
        frame->SetFieldType(inFieldType);
        return VF::VideoFrameManipulators::CopyFrame(frame, ioDestination, inQuality);
    }

    // Reading ahead would take frames out of the queue.
    bool IsPrefetchWanted(mt::TickTime /*inTime*/) const override { return false; }

    mvxcore::utility::Guid GetFrameKey(mt::TickTime inTime, const BE::VideoFrameRequest& inRequest,
                                       const MF::BinaryData& /*inBinaryData*/,
                                       const BE::ColorProfile& /*inColorProfile*/) const override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInGuid(hash, mMedia->GetContentKey(inTime));
        QRT::MixHash::MixInValue(hash, inRequest.mWidth);
        QRT::MixHash::MixInValue(hash, inRequest.mHeight);
        QRT::MixHash::MixInValue(hash, inRequest.mPixelFormat.GetValue());
        return QRT::HashValueToGuid(hash);
    }

    BE::Deprecated::PrefetchHold GetPrefetchHold() override { return std::make_shared<int>(0); }

    mt::FrameRate GetAudioRate() const noexcept override { return mParameters.mAudioRate; }
    MF::AudioChannelType GetAudioChannelType() const noexcept override
    {
        return mParameters.mAudioChannelType;
    }
    MF::AudioSampleType GetAudioSampleType() const noexcept override
    {
        return mParameters.mAudioSampleType;
    }
    QRT::Result ReadAudio(mt::TickTime inTime, AR::AudioBuffer& ioBuffer) override
    {
        return mMedia->PullAudio(inTime, ioBuffer);
    }
    QRT::Result ReadNextAudio(AR::AudioBuffer& ioBuffer) override
    {
        return mMedia->PullAudio(mt::kTime_Zero, ioBuffer);
    }

    QRT::Guid GetContentKey(mt::TickTime inTime) const override
    {
        return mMedia->GetContentKey(inTime);
    }

private:
    const QRT::InterfaceRef<IPushPullMediaPrivate> mMedia;
    const PushPullParameters& mParameters;
};

// The media object: its description for the back end and the push side for
// the client. Its destruction ends the stream (see the file comment).
class PushPullMedia : public QRT::Implements<BE::Deprecated::IMediaInfo, IPushPullMedia>
{
public:
    explicit PushPullMedia(const PushPullParameters& inParameters)
        : mQueues(QRT::Allocated<PushPullQueues>::CreateInstance(inParameters))
        , mHasVideo(inParameters.mHasVideo)
        , mHasAudio(inParameters.mHasAudio)
    {
    }

    ~PushPullMedia() { mQueues->EndOfStream(); }

    QRT::Result PushVideoFrame(const FrameRef& inVideoFrame) override
    {
        return mQueues->PushVideoFrame(inVideoFrame);
    }
    QRT::Result PushAudio(const AR::AudioBuffer& inAudioBuffer) override
    {
        return mQueues->PushAudio(inAudioBuffer);
    }
    void EndOfStream() override { mQueues->EndOfStream(); }
    bool WaitForVideoRoom() override { return mQueues->WaitForVideoRoom(); }

    std::int32_t GetKind() const noexcept override { return BE::Deprecated::kMediaInfoKind_Clip; }
    std::u16string GetName() const override { return mQueues->GetParameters().mName; }

    std::uint32_t GetStreamCount(std::int32_t inType) const override
    {
        MVX_INPUT_CONTRACT(inType == MF::kMediaType_Video || inType == MF::kMediaType_Audio);
        return (inType == MF::kMediaType_Video ? mHasVideo : mHasAudio) ? 1u : 0u;
    }

    // The audio source is the same object: query AR::IAudioSource on it.
    QRT::InterfaceRef<BE::Deprecated::IVideoSource> GetVideoSource(std::int32_t inType,
                                                                   std::int32_t inIndex) override
    {
        MVX_INPUT_CONTRACT(inType == MF::kMediaType_Video || inType == MF::kMediaType_Audio);
        MVX_INPUT_CONTRACT((inType == MF::kMediaType_Video && mHasVideo) ||
                           (inType == MF::kMediaType_Audio && mHasAudio));
        MVX_INPUT_CONTRACT(inIndex == 0);
        return QRT::Allocated<PushPullSource>::Create<BE::Deprecated::IVideoSource>(
            QRT::InterfaceRef<IPushPullMediaPrivate>(mQueues));
    }

    mt::TickTime GetDuration() const noexcept override { return mt::kTime_Max; }

    // The same parameters and name; the queues of the copy start empty.
    QRT::InterfaceRef<BE::Deprecated::IMediaInfo> Copy() const override
    {
        return QRT::Allocated<PushPullMedia>::Create<BE::Deprecated::IMediaInfo>(
            mQueues->GetParameters());
    }

private:
    const QRT::InterfaceRef<PushPullQueues> mQueues;
    const bool mHasVideo;
    const bool mHasAudio;
};

} // namespace

QRT::InterfaceRef<BE::Deprecated::IMediaInfo>
CreatePushPullMedia(bool inHasVideo, std::int32_t inWidth, std::int32_t inHeight,
                    mt::PixelFormat inPixelFormat, mt::FieldType inFieldType,
                    mt::PixelAspectRatio inPixelAspectRatio, mt::AlphaChannel inAlphaKind,
                    mt::FrameRate inVideoFrameRate, std::uint32_t inVideoQueueCapacity,
                    bool inHasAudio, mt::FrameRate inAudioRate,
                    MF::AudioChannelType inAudioChannelType, MF::AudioSampleType inAudioSampleType,
                    std::uint32_t inAudioCapacity, const std::u16string& inName)
{
    PushPullParameters parameters{inHasVideo,        inWidth,          inHeight,
                                  inPixelFormat,     inFieldType,      inPixelAspectRatio,
                                  inAlphaKind,       inVideoFrameRate, inVideoQueueCapacity,
                                  inHasAudio,        inAudioRate,      inAudioChannelType,
                                  inAudioSampleType, inAudioCapacity,  inName};
    return QRT::Allocated<PushPullMedia>::Create<BE::Deprecated::IMediaInfo>(parameters);
}

} // namespace ML
