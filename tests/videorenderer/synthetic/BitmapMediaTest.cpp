// Bitmap media: the current frame at every time, the callback with its
// client value and time, replacement with its change count and message.

#include "ML/BitmapMedia.h"

#include "BE/MediaMessages.h"
#include "ContractExpect.h"
#include "QRT/StationRegistry.h"
#include "QRT/UIThread.h"
#include "TestFrames.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;
using vrtest::FrameRef;
using SourceRef = QRT::InterfaceRef<BE::Deprecated::IVideoSource>;

// A 2x2 frame of one colour. Some tests compare read frames by colour, others by object identity.
FrameRef Filled(const vrtest::Bgra& inColor)
{
    FrameRef frame = vrtest::MakeFrame(2, 2);
    vrtest::Fill(*frame, inColor);
    return frame;
}

SourceRef SourceOf(const QRT::InterfaceRef<BE::Deprecated::IMediaInfo>& inMedia)
{
    // Only video stream 0 exists; asking for audio trips the contract checked at the end of the
    // last test.
    return inMedia->GetVideoSource(MF::kMediaType_Video, 0);
}

QRT::Result Read(const SourceRef& inSource, mt::TickTime inTime, FrameRef& outFrame)
{
    // A blocking read; the empty braces leave the other request arguments at their defaults.
    return inSource->GetVideoFrame(inTime, {}, {}, {}, BE::Deprecated::kFrameRequestFlag_Read,
                                   outFrame);
}

// One call of DrawTime, kept so the test can check what the media passed in.
struct Call
{
    std::int64_t mClientValue;
    std::int64_t mTicks;
};
// Global because the callback is a plain function with no capture; it outlives each test, so the
// test that uses it clears it first.
std::vector<Call> sCalls;

// Answers a frame whose red byte is the time's tick count, or a failure for
// negative times.
std::int32_t DrawTime(std::int64_t inClientValue, const mt::TickTime& inTime, FrameRef& outFrame)
{
    // Recorded before the negative check, so a failing call is counted too (the -1 read gives the
    // third entry).
    sCalls.push_back({inClientValue, inTime.GetTicks()});
    if (inTime.GetTicks() < 0)
        return QRT::kResult_NotFound;
    // The tick count is cast to one byte, so only times below 256 ticks give distinct colours; the
    // tests use 5, 9 and 7.
    outFrame = Filled({0, 0, std::uint8_t(inTime.GetTicks()), 255});
    return 0;
}

// With no callback the media is still, and every time (zero, negative or far out) yields the one
// frame it was given.
TEST(BitmapMediaTest, WithoutCallbackEveryTimeReadsTheCurrentFrame)
{
    const FrameRef frame = Filled({1, 2, 3, 255});
    const SourceRef source = SourceOf(ML::CreateBitmapMedia(frame, nullptr, 0, u"still"));
    EXPECT_TRUE(source->IsStill());
    for (const std::int64_t ticks : {0, 17, -5, 1'000'000})
    {
        FrameRef read;
        ASSERT_EQ(Read(source, mt::TickTime::TicksToTime(ticks), read), 0);
        // Pointer comparison: the reader gets the stored frame object itself, not a copy.
        EXPECT_EQ(read.Get(), frame.Get());
    }
}

TEST(BitmapMediaTest, CallbackGetsClientValueAndTimeAndItsStatusReachesTheReader)
{
    sCalls.clear();
    const SourceRef source =
        SourceOf(ML::CreateBitmapMedia(Filled({0, 0, 0, 255}), DrawTime, 42, u"clock"));
    // Giving a callback makes the source non-still, so each read calls it again.
    EXPECT_FALSE(source->IsStill());
    for (const std::int64_t ticks : {5, 9})
    {
        FrameRef read;
        ASSERT_EQ(Read(source, mt::TickTime::TicksToTime(ticks), read), 0);
        EXPECT_TRUE(vrtest::IsFilledWith(read, {0, 0, std::uint8_t(ticks), 255}));
    }
    FrameRef read;
    // DrawTime fails at -1 ticks, and its status reaches the reader unchanged.
    EXPECT_EQ(Read(source, mt::TickTime::TicksToTime(-1), read), QRT::kResult_NotFound);
    // Three calls: ticks 5, 9 and -1, so entry 1 holds 9.
    ASSERT_EQ(sCalls.size(), 3u);
    for (const Call& call : sCalls)
        EXPECT_EQ(call.mClientValue, 42);
    EXPECT_EQ(sCalls[1].mTicks, 9);

    // A draw into the caller's frame copies the picture at the time asked.
    const FrameRef destination = vrtest::MakeFrame(2, 2);
    // The draw calls the callback again at 7 ticks, so the destination is filled with red 7.
    ASSERT_EQ(source->DrawVideoFrame(mt::TickTime::TicksToTime(7), {}, mt::kTime_Zero,
                                     mt::kTime_Zero, destination, mt::kRenderQuality_Max,
                                     mt::kFieldType_UpperFirst, false, false, false, false, 0.0),
              0);
    EXPECT_TRUE(vrtest::IsFilledWith(destination, {0, 0, 7, 255}));
}

TEST(BitmapMediaTest, EachReplacementCountsOnceAndPostsOneChangeMessage)
{
    const auto media = ML::CreateBitmapMedia(Filled({1, 1, 1, 255}), nullptr, 0, u"title");
    // The same media viewed through its bitmap interface, which holds the frame setter, change
    // count and station.
    const QRT::InterfaceRef<ML::IBitmapMedia> bitmap(media);
    const SourceRef source = SourceOf(media);
    std::vector<std::uint32_t> received;
    QRT::ReceiverID receiver = 0;
    ASSERT_EQ(QRT::StationRegistry::AddReceiver(
                  bitmap->GetStationID(),
                  [&](const QRT::Message& inMessage)
                  {
                      // Only change messages are counted; any other payload the station posts is
                      // ignored.
                      if (const auto* changed =
                              inMessage.GetPayloadIf<BE::Deprecated::MediaInfoChangedMessage>())
                          received.push_back(changed->mChangeCount);
                  },
                  receiver),
              0);
    // The change count starts at 0 and each SetFrame adds one, so after the k-th replacement it is
    // k.
    for (std::uint32_t change = 1; change <= 3; ++change)
    {
        const FrameRef frame = Filled({std::uint8_t(change), 0, 0, 255});
        bitmap->SetFrame(frame);
        EXPECT_EQ(bitmap->GetChangeCount(), change);
        // The message arrives only once the UI thread's queue is pumped, so the count is checked
        // after pumping.
        QRT::UIThread::PumpMessages();
        ASSERT_EQ(received.size(), change);
        FrameRef read;
        ASSERT_EQ(Read(source, mt::kTime_Zero, read), 0);
        // A read right after SetFrame already returns the new frame object.
        EXPECT_EQ(read.Get(), frame.Get());
    }
    EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 2, 3}));
    // A null frame is refused both when replacing and when creating.
    vrtest::ExpectInputContract([&] { bitmap->SetFrame(FrameRef()); }, "inVideoFrame != NULL");
    vrtest::ExpectInputContract([&] { ML::CreateBitmapMedia(FrameRef(), nullptr, 0, u""); },
                                "inVideoFrame != NULL");
    vrtest::ExpectInputContract([&] { media->GetVideoSource(MF::kMediaType_Audio, 0); },
                                "inType == MF::kMediaType_Video");
}

} // namespace
