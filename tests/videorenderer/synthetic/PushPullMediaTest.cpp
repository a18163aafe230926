// Push-pull media: bounded queues, order, blocking pulls and the end of the
// stream, the contracts, and a producer and a consumer thread at full tilt.

#include "ML/PushPullMedia.h"

#include "AR/AudioBuffer.h"
#include "AR/IAudioSource.h"
#include "BE/MediaStatus.h"
#include "ContractExpect.h"
#include "ML/VideoRenderer.h"
#include "TestFrames.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;
using vrtest::FrameRef;
using MediaRef = QRT::InterfaceRef<BE::Deprecated::IMediaInfo>;
using SourceRef = QRT::InterfaceRef<BE::Deprecated::IVideoSource>;

// Bounds every wait for another thread, so a deadlock fails the test instead of hanging it.
constexpr auto kHangGuard = std::chrono::seconds(20);
// Matches the stereo layout that MakeMedia asks for.
constexpr std::uint32_t kChannels = 2;

// 2x2 BGRA progressive video at 25 fps, queuing inFrameCapacity frames, plus stereo int32 audio at
// rate 5292 holding up to inAudioCapacity samples. The second true turns audio on; the silent
// media in the contract test passes false there.
MediaRef MakeMedia(std::uint32_t inFrameCapacity, std::uint32_t inAudioCapacity = 100)
{
    return ML::CreatePushPullMedia(true, 2, 2, mt::kPixelFormat_BGRA_4444_8u,
                                   mt::kFieldType_Progressive, mt::kPixelAspectRatio_Square,
                                   mt::kAlphaChannel_None, mt::kFrameRate_Video25, inFrameCapacity,
                                   true, mt::FrameRate::Create(5292), MF::kAudioChannelType_Stereo,
                                   MF::kAudioSampleType_Int32, inAudioCapacity, u"pushed");
}

// A 2x2 frame whose pixels carry inTag in their blue and green bytes.
FrameRef TaggedFrame(std::uint32_t inTag)
{
    FrameRef frame = vrtest::MakeFrame(2, 2);
    // The low byte goes in blue and the high byte in green, so tags up to 65535 stay distinct; the
    // 10,000 frames of the threaded test fit.
    vrtest::Fill(*frame, {std::uint8_t(inTag), std::uint8_t(inTag >> 8), 0, 255});
    return frame;
}

std::uint32_t TagOf(const FrameRef& inFrame)
{
    // Reads only the first pixel, since every pixel carries the same tag.
    const auto* pixel = static_cast<const std::uint8_t*>(inFrame->GetBaseAddress());
    return pixel[0] | (std::uint32_t{pixel[1]} << 8);
}

// inCount samples of both channels, sample i holding inFirst + i.
AR::AudioBuffer Samples(std::uint32_t inCount, std::int32_t inFirst = 0)
{
    // The capacity is kept at least 1 so a zero-sample push can still build a buffer; its sample
    // count is still inCount.
    AR::AudioBuffer buffer(kChannels, std::max(inCount, 1u));
    buffer.SetSampleCount(inCount);
    for (std::uint32_t i = 0; i < inCount; ++i)
        for (std::uint32_t channel = 0; channel < kChannels; ++channel)
            buffer.At(i, channel) = inFirst + std::int32_t(i);
    return buffer;
}

// Bundles the media with its push interface, video source and audio interface. The members are
// initialized in declaration order, so mMedia exists before the others are taken from it, and
// mAudio is queried from mSource.
struct PushPull
{
    explicit PushPull(std::uint32_t inFrameCapacity, std::uint32_t inAudioCapacity = 100)
        : mMedia(MakeMedia(inFrameCapacity, inAudioCapacity))
        , mPush(mMedia)
        , mSource(mMedia->GetVideoSource(MF::kMediaType_Video, 0))
        , mAudio(mSource)
    {
    }

    // The queue ignores inTime, as the first test shows with a far-off time.
    QRT::Result Pull(FrameRef& outFrame, mt::TickTime inTime = mt::kTime_Zero)
    {
        return mSource->GetVideoFrame(inTime, {}, {}, {}, BE::Deprecated::kFrameRequestFlag_Read,
                                      outFrame);
    }

    QRT::Result PullAudio(AR::AudioBuffer& ioBuffer)
    {
        // The buffer's sample count is the number wanted on entry and the number got on return.
        return mAudio->ReadAudio(mt::kTime_Zero, ioBuffer);
    }

    MediaRef mMedia;
    QRT::InterfaceRef<ML::IPushPullMedia> mPush;
    SourceRef mSource;
    QRT::InterfaceRef<AR::IAudioSource> mAudio;
};

TEST(PushPullMediaTest, VideoQueueRefusesBeyondCapacityAndPullsInPushOrderWhateverTheTime)
{
    PushPull media(2);
    EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(1)), 0);
    EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(2)), 0);
    // The capacity is 2, so the third frame is refused and never queued; later pulls give 2 and
    // then 4.
    EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(3)), ML::kPushPullResult_Full);
    FrameRef frame;
    // Although the time is 1,000,000 ticks, the oldest frame comes out, so order follows the
    // pushes, not the time.
    ASSERT_EQ(media.Pull(frame, mt::TickTime::TicksToTime(1'000'000)), 0);
    EXPECT_EQ(TagOf(frame), 1u);
    // One slot is free after the pull, so this returns true at once.
    EXPECT_TRUE(media.mPush->WaitForVideoRoom());
    EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(4)), 0);
    for (const std::uint32_t expected : {2u, 4u})
    {
        ASSERT_EQ(media.Pull(frame, mt::kTime_Zero), 0);
        EXPECT_EQ(TagOf(frame), expected);
    }
    // A read that must not block takes nothing out of the queue.
    EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(5)), 0);
    // Frame 5 is queued, yet the no-block read answers not-ready and leaves it there for the pull
    // that follows.
    EXPECT_EQ(media.mSource->GetVideoFrame(mt::kTime_Zero, {}, {}, {},
                                           BE::Deprecated::kFrameRequestFlag_NoBlock, frame),
              BE::kResult_FrameNotReady);
    ASSERT_EQ(media.Pull(frame), 0);
    EXPECT_EQ(TagOf(frame), 5u);
}

TEST(PushPullMediaTest, AudioBufferAnswersDontFullAndPartialPulls)
{
    PushPull media(2, 100);
    struct Push
    {
        std::uint32_t mCount;
        QRT::Result mExpected;
    };
    // Trace with capacity 100: 150 can never fit (Dont); 0 is accepted; 60 fills 60; another 60
    // would make 120 (Full, not queued); 40 brings it to exactly 100; 1 more is Full.
    const Push pushes[] = {{150, ML::kPushPullResult_Dont}, {0, 0},  {60, 0},
                           {60, ML::kPushPullResult_Full},  {40, 0}, {1, ML::kPushPullResult_Full}};
    std::int32_t first = 0;
    for (const Push& push : pushes)
    {
        SCOPED_TRACE(push.mCount);
        const QRT::Result result = media.mPush->PushAudio(Samples(push.mCount, first));
        EXPECT_EQ(result, push.mExpected);
        // first advances only on accepted pushes, so the queued samples run 0 to 99 without a gap.
        if (result == 0)
            first += std::int32_t(push.mCount);
    }
    AR::AudioBuffer wanted(kChannels, 100);
    EXPECT_EQ(media.PullAudio(wanted), 0); // zero samples asked: at once
    EXPECT_EQ(wanted.GetSampleCount(), 0u);
    // Asking 70 twice gives 70 and then the 30 left: a pull returns what is queued rather than
    // waiting for the full count.
    for (const std::uint32_t expected : {70u, 30u})
    {
        wanted.SetSampleCount(70);
        ASSERT_EQ(media.PullAudio(wanted), 0);
        ASSERT_EQ(wanted.GetSampleCount(), expected);
    }
    // The queue is empty now, so the new 40 samples starting at 500 are all a 100-sample pull
    // gets: 500 to 539.
    ASSERT_EQ(media.mPush->PushAudio(Samples(40, 500)), 0);
    wanted.SetSampleCount(100);
    ASSERT_EQ(media.PullAudio(wanted), 0);
    ASSERT_EQ(wanted.GetSampleCount(), 40u);
    EXPECT_EQ(wanted.At(0, 1), 500);
    EXPECT_EQ(wanted.At(39, 0), 539);
}

TEST(PushPullMediaTest, ContractsNameTheBrokenCondition)
{
    PushPull media(2);
    // Each frame breaks one property of the media: width 3 instead of 2, another pixel format, and
    // a 2:1 pixel aspect.
    const FrameRef wide = vrtest::MakeFrame(3, 2);
    const FrameRef planar = vrtest::MakeFrame(2, 2, mt::kPixelFormat_VUYA_4444_8u);
    FrameRef stretched = vrtest::MakeFrame(2, 2);
    stretched->SetPixelAspectRatio(mt::PixelAspectRatio(2, 1));
    // Pairs each bad frame with the text of the condition its contract failure must name.
    const struct
    {
        FrameRef mFrame;
        const char* mExpression;
    } cases[] = {{FrameRef(), "inVideoFrame != NULL"},
                 {wide, "bounds.Width() == mWidth"},
                 {planar, "inVideoFrame->GetPixelFormat() == mPixelFormat"},
                 {stretched, "inVideoFrame->GetPixelAspectRatio() == mPixelAspectRatio"}};
    for (const auto& testCase : cases)
        vrtest::ExpectInputContract([&] { media.mPush->PushVideoFrame(testCase.mFrame); },
                                    testCase.mExpression);

    // No audio: audio off, zero rate and zero capacity.
    const MediaRef silent = ML::CreatePushPullMedia(
        true, 2, 2, mt::kPixelFormat_BGRA_4444_8u, mt::kFieldType_Progressive,
        mt::kPixelAspectRatio_Square, mt::kAlphaChannel_None, mt::kFrameRate_Video25, 2, false,
        mt::kFrameRate_Zero, MF::kAudioChannelType_Mono, MF::kAudioSampleType_Int32, 0, u"mute");
    // Audio is asked of a media without it, so the combined type condition fails.
    vrtest::ExpectInputContract([&] { silent->GetVideoSource(MF::kMediaType_Audio, 0); },
                                "(inType == MF::kMediaType_Video && mHasVideo) || "
                                "(inType == MF::kMediaType_Audio && mHasAudio)");
    vrtest::ExpectInputContract([&] { silent->GetVideoSource(MF::kMediaType_Video, 1); },
                                "inIndex == 0");
    // The raw type 3 is neither video nor audio, which trips the type contract.
    vrtest::ExpectInputContract([&] { silent->GetStreamCount(3); },
                                "inType == MF::kMediaType_Video || inType == MF::kMediaType_Audio");
    // Pushing audio fails through the push interface of the silent media.
    vrtest::ExpectInputContract(
        [&] { QRT::InterfaceRef<ML::IPushPullMedia>(silent)->PushAudio(Samples(1)); }, "mHasAudio");
    // Asking for the audio stream count is allowed and answers 0, unlike asking for the audio
    // source.
    EXPECT_EQ(silent->GetStreamCount(MF::kMediaType_Audio), 0u);
    EXPECT_EQ(silent->GetName(), u"mute");
}

TEST(PushPullMediaTest, PullWaitsForPushAndDrawUsesTheCallersFieldType)
{
    PushPull media(2);
    auto pulled = std::async(std::launch::async,
                             [&]
                             {
                                 FrameRef frame;
                                 const QRT::Result status = media.Pull(frame);
                                 return std::make_pair(status, frame);
                             });
    // A 50 ms timeout shows the pull is blocked on the empty queue.
    EXPECT_EQ(pulled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(media.mPush->PushVideoFrame(TaggedFrame(7)), 0);
    // The push wakes the blocked pull; the hang guard keeps a lost wake-up from stalling the run.
    ASSERT_EQ(pulled.wait_for(kHangGuard), std::future_status::ready);
    const auto [status, frame] = pulled.get();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TagOf(frame), 7u);

    // The draw takes this queued frame and sets its field type to the caller's LowerFirst, even
    // though the media was made progressive; the check reads it through the pushed reference.
    const FrameRef pushed = TaggedFrame(9);
    ASSERT_EQ(media.mPush->PushVideoFrame(pushed), 0);
    const FrameRef destination = vrtest::MakeFrame(2, 2);
    ASSERT_EQ(media.mSource->DrawVideoFrame(mt::kTime_Zero, {}, mt::kTime_Zero, mt::kTime_Zero,
                                            destination, mt::kRenderQuality_Max,
                                            mt::kFieldType_LowerFirst, false, false, false, false,
                                            0.0),
              0);
    EXPECT_EQ(pushed->GetFieldType(), mt::kFieldType_LowerFirst);
    EXPECT_TRUE(vrtest::IsFilledWith(destination, {9, 0, 0, 255}));
}

// The ways a stream ends while a pull waits or is still to come.
enum class Ending
{
    kEndOfStream,
    kLastMediaReferenceDropped,
    kModuleShutdown,
};

// Runs one test for each way a stream ends. SetUp initializes the module only for the shutdown
// case and records whether that worked, so TearDown shuts down only a module that is still up.
class PushPullEndingTest : public testing::TestWithParam<Ending>
{
protected:
    // The reference case drops the push interface and then the media; the source and audio
    // interfaces stay held by mSource and mAudio.
    void End(PushPull& ioMedia)
    {
        switch (GetParam())
        {
        case Ending::kEndOfStream:
            return ioMedia.mPush->EndOfStream();
        case Ending::kLastMediaReferenceDropped:
            ioMedia.mPush.Reset();
            return ioMedia.mMedia.Reset();
        case Ending::kModuleShutdown:
            ML::VideoRenderer::Shutdown();
            // Cleared so TearDown does not shut the module down a second time.
            mModuleUp = false;
        }
    }

    void SetUp() override
    {
        if (GetParam() == Ending::kModuleShutdown)
            mModuleUp = ML::VideoRenderer::Initialize() >= 0;
    }
    void TearDown() override
    {
        if (mModuleUp)
            ML::VideoRenderer::Shutdown();
    }

    bool mModuleUp = false;
};

TEST_P(PushPullEndingTest, BlockedPullsReturnAndQueuedDataComesFirst)
{
    // A capacity of 4 lets both frames queue before the end.
    PushPull media(4);
    // Pulls twice: the first may block until frame 3 arrives, and the second must still get frame
    // 4 after the end.
    auto video = std::async(std::launch::async,
                            [&]
                            {
                                FrameRef frame;
                                const QRT::Result first = media.Pull(frame);
                                // Tag 0 stands for no frame, so the check on 3 also catches an
                                // empty result.
                                const std::uint32_t tag = frame ? TagOf(frame) : 0;
                                return std::make_tuple(first, tag, media.Pull(frame));
                            });
    // No audio is ever pushed, so this pull waits until the end and must then answer out of range.
    auto audio = std::async(std::launch::async,
                            [&]
                            {
                                AR::AudioBuffer buffer(kChannels, 10);
                                buffer.SetSampleCount(10);
                                return media.PullAudio(buffer);
                            });
    ASSERT_EQ(media.mPush->PushVideoFrame(TaggedFrame(3)), 0);
    ASSERT_EQ(media.mPush->PushVideoFrame(TaggedFrame(4)), 0);
    // The stream ends with two frames queued; both are still delivered before the end is reported.
    End(media);

    ASSERT_EQ(video.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_EQ(audio.wait_for(kHangGuard), std::future_status::ready);
    const auto [first, tag, second] = video.get();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(second, 0); // the frame queued before the end
    EXPECT_EQ(audio.get(), BE::kResult_FrameOutOfRange);
    FrameRef frame;
    // Once the queue is drained, a pull answers out of range and leaves the frame empty.
    EXPECT_EQ(media.Pull(frame), BE::kResult_FrameOutOfRange);
    EXPECT_FALSE(frame);
    // mPush is reset only in the dropped-reference case. Otherwise a push after the end answers
    // Dont, and waiting for room answers false instead of blocking.
    if (media.mPush)
    {
        EXPECT_EQ(media.mPush->PushVideoFrame(TaggedFrame(5)), ML::kPushPullResult_Dont);
        EXPECT_FALSE(media.mPush->WaitForVideoRoom());
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, PushPullEndingTest,
                         testing::Values(Ending::kEndOfStream, Ending::kLastMediaReferenceDropped,
                                         Ending::kModuleShutdown));

TEST(PushPullMediaTest, ProducerAndConsumerThreadsLoseDuplicateAndReorderNothing)
{
    constexpr std::uint32_t kFrames = 10'000;
    constexpr std::int32_t kSamples = 20'000;
    // Small queues of 8 frames and 64 samples make both sides wait and wake often.
    PushPull media(8, 64);
    std::thread producer(
        [&]
        {
            std::int32_t sample = 0;
            for (std::uint32_t tag = 0; tag < kFrames; ++tag)
            {
                const FrameRef frame = TaggedFrame(tag);
                // A full queue is waited on and the same frame retried, so no tag is skipped.
                while (media.mPush->PushVideoFrame(frame) == ML::kPushPullResult_Full)
                    media.mPush->WaitForVideoRoom();
                // Blocks of 1 to 5 samples, while they fit.
                const auto count = std::min<std::int32_t>(1 + tag % 5, kSamples - sample);
                // A refused audio block is not retried here; sample advances only on success, so
                // the numbers stay continuous.
                if (count > 0 && media.mPush->PushAudio(Samples(count, sample)) == 0)
                    sample += count;
            }
            // The rest of the samples, as room comes.
            while (sample < kSamples)
                if (media.mPush->PushAudio(Samples(1, sample)) == 0)
                    ++sample;
                else
                    std::this_thread::yield();
            // Sent only after every frame and sample is queued, so each consumer loop stops
            // exactly after the last item.
            media.mPush->EndOfStream();
        });
    // Reads up to 7 samples at a time and checks each against the next expected number on both
    // channels. It returns the count reached at the end, or -1 at the first mismatch.
    auto samples =
        std::async(std::launch::async,
                   [&]
                   {
                       std::int32_t next = 0;
                       AR::AudioBuffer buffer(kChannels, 7);
                       for (;;)
                       {
                           buffer.SetSampleCount(7);
                           if (media.PullAudio(buffer) != 0)
                               return next;
                           for (std::uint32_t i = 0; i < buffer.GetSampleCount(); ++i)
                               if (buffer.At(i, 0) != next++ || buffer.At(i, 1) != next - 1)
                                   return -1;
                       }
                   });
    std::uint32_t expected = 0;
    FrameRef frame;
    // The main thread drains video until the end; tags must come back 0, 1, 2 and so on in order.
    while (media.Pull(frame) == 0)
        ASSERT_EQ(TagOf(frame), expected++);
    // Joined before the count is checked, so the producer has finished pushing.
    producer.join();
    EXPECT_EQ(expected, kFrames);
    ASSERT_EQ(samples.wait_for(kHangGuard), std::future_status::ready);
    // Exactly kSamples means no sample was lost or repeated.
    EXPECT_EQ(samples.get(), kSamples);
}

} // namespace
