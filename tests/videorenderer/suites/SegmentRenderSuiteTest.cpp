// The video segment render and smart rendering suites over a timeline of a
// solid, a pattern under an effect, a plain pattern and a Y4M file: renders
// and hashes of cutlists and node trees, defaults from the timeline, format
// limits, clip delivery and stream read-aheads, still ranges, the plain cuts
// listed for smart rendering, the packed records, and a bad-argument sweep
// over both tables.

#include "VRSuites/SegmentRenderSuite.h"

#include "BE/TimelineFile.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "PluginSupport/SDKConversions.h"
#include "SegmentSuiteFixture.h"
#include "SuiteSweep.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VRSuites/SmartRenderingSuite.h"
#include "Waiting.h"
#include "mvxmediatypes/Pulldown.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace vrtest
{
namespace
{

namespace fs = std::filesystem;
constexpr std::int64_t kTicksPerFrame = VR_TICKS_PER_SECOND / 25;
constexpr VROvPixelFormat kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;

// What completion functions were told, in order.
struct Delivery
{
    std::mutex mMutex;
    std::vector<std::pair<FrameRef, VRSuiteStatus>> mResults;

    // RenderNode's completion: the unnamed request ID is ignored and the context is the Delivery
    // passed with the call.
    static void OnRender(void* inContext, std::uint32_t, VROvPix inFrame, VRSuiteStatus inStatus)
    {
        static_cast<Delivery*>(inContext)->Add(inFrame, inStatus);
    }
    // PrefetchStreamFrame's completion takes its arguments in another order (frame, context,
    // status), so it needs its own trampoline into the same Add.
    static void OnRead(VROvPix inFrame, void* inContext, VRSuiteStatus inStatus)
    {
        static_cast<Delivery*>(inContext)->Add(inFrame, inStatus);
    }
    // The FrameRef is taken from the handle before the handle is disposed, so the frame outlives
    // its handle; a null frame is recorded too, and the tests check for it.
    void Add(VROvPix inFrame, VRSuiteStatus inStatus)
    {
        const auto handle = reinterpret_cast<VF::OvPix>(inFrame);
        FrameRef frame = VF::GetVideoFrameFromOvPix(handle);
        VF::DisposeOvPixFromVideoFrame(handle);
        // Completions may come on other threads, so appends and Count lock; test bodies read
        // mResults without the lock only after WaitUntil has seen the count they expect.
        std::lock_guard lock(mMutex);
        mResults.emplace_back(std::move(frame), inStatus);
    }
    std::size_t Count()
    {
        std::lock_guard lock(mMutex);
        return mResults.size();
    }
};

// The fixture's timeline has four 5-frame items: a solid at 0-5, a pattern under VR.Crop at 5-10,
// a plain pattern at 10-15 and the Y4M file at 15-20. Clip and Stream index those items in that
// order.
class SegmentRenderSuiteTest : public SegmentSuiteTest
{
protected:
    void SetUp() override
    {
        SegmentSuiteTest::SetUp();
        mRender = static_cast<const VRSegmentRenderSuite*>(BrambleSupport_AcquireSuite(
            VR_SEGMENT_RENDER_SUITE_NAME, VR_SEGMENT_RENDER_SUITE_VERSION));
        mSmart = static_cast<const VRSmartRenderingSuite*>(BrambleSupport_AcquireSuite(
            VR_SMART_RENDERING_SUITE_NAME, VR_SMART_RENDERING_SUITE_VERSION));
        ASSERT_TRUE(mRender && mSmart);
        // The process ID in the name keeps concurrent test processes out of each other's
        // directory.
        mDirectory = fs::temp_directory_path() / ("segrender_" + std::to_string(getpid()));
        fs::create_directories(mDirectory);
        std::ofstream file(mDirectory / "clip.y4m", std::ios::binary);
        // An 8x4, 25 fps, progressive, 4:4:4 file: each frame is 8*4*3 = 96 bytes, all equal to 16
        // + 20 * frame, so frame 0 is 16 and frame 9 is 196.
        file << "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 C444\n";
        for (int frame = 0; frame < 10; ++frame)
            file << "FRAME\n" << std::string(8 * 4 * 3, static_cast<char>(16 + 20 * frame));
        // Closed here so the whole file is on disk before the timeline that names it is parsed and
        // read.
        file.close();
        // The file's path is spliced into the JSON as it is, with no escaping.
        const std::string text =
            R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36], "tracks": [{"items": [)"
            R"({"start": "0f", "end": "5f", "media": {"color": "#FF3060C0"}},)"
            R"({"start": "5f", "end": "10f", "media": {"pattern": "pattern:moving?size=64x36"},)"
            R"( "effects": [{"match": "VR.Crop"}]},)"
            R"({"start": "10f", "end": "15f", "media": {"pattern": "pattern:moving?size=64x36"}},)"
            R"({"start": "15f", "end": "20f", "media": {"file": ")" +
            (mDirectory / "clip.y4m").string() + R"("}}]}]}]})";
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(text, "render.json", ".");
        ASSERT_EQ(loaded.mError, "");
        CutlistRef cutlist;
        ASSERT_EQ(MF::GetCutlistFactory()->CreateSequenceCutlist(
                      loaded.mMain, QRT::ImmutableString::CreateStatic("S"), cutlist),
                  QRT::kResult_Success);
        mTimeline = AddTimeline(cutlist);
        mSegments = Segments(mTimeline);
        // Built from the same parsed main sequence as the cutlist, so its clip and stream IDs
        // refer to the items of the rendered timeline.
        mClips = std::make_unique<ML::SequenceClips>(loaded.mMain);
        // Only the first mPixelFormatCount (1) entries of mFormats are offered. The 32x18 here is
        // the size every delivered render is checked against below.
        mParams = {mFormats.data(),        1, 32, 18, 1, 1, VR_RENDER_QUALITY_HIGH, 1, 0,
                   VR_RENDER_QUALITY_HIGH, 0};
    }
    void TearDown() override
    {
        // Every accepted request counted in mExpected must have delivered before the suites are
        // released and mDelivery is destroyed with the fixture.
        EXPECT_TRUE(WaitUntil([&] { return mDelivery.Count() == mExpected; }));
        // The clips go before the base TearDown shuts the renderer down.
        mClips.reset();
        BrambleSupport_ReleaseSuite(VR_SEGMENT_RENDER_SUITE_NAME, VR_SEGMENT_RENDER_SUITE_VERSION);
        BrambleSupport_ReleaseSuite(VR_SMART_RENDERING_SUITE_NAME,
                                    VR_SMART_RENDERING_SUITE_VERSION);
        SegmentSuiteTest::TearDown();
        fs::remove_all(mDirectory);
    }

    // Entry 0 at frame inFrame with the full frame given; counts a delivery
    // to wait for when it is taken.
    VRSuiteStatus Render(std::int32_t inTimeline, std::int32_t inID, std::int64_t inFrame,
                         std::int32_t inWidth = 64)
    {
        std::uint32_t requestID = 0;
        const VRSuiteStatus status = mRender->RenderNode(
            inTimeline, inID, 0, inFrame * kTicksPerFrame, kTicksPerFrame, inWidth, 36, 1, 1,
            &mParams, &Delivery::OnRender, &mDelivery, &requestID);
        // Only an accepted request calls back, so a refused one adds nothing for TearDown to wait
        // for.
        mExpected += status == VR_SUITE_OK ? 1 : 0;
        return status;
    }
    // Always asks with timeline 0 and width 64. The plugin ID is turned into a GUID string so
    // hashes compare with EXPECT_EQ and print readably.
    std::string Hash(std::int32_t inID, std::int64_t inFrame)
    {
        VRPluginID id{};
        EXPECT_EQ(mRender->GetNodeFrameHash(0, inID, 0, inFrame * kTicksPerFrame, kTicksPerFrame,
                                            64, 36, 1, 1, &mParams, &id),
                  VR_SUITE_OK);
        return ML::PluginIDToGuid(reinterpret_cast<const ML::SDKPluginID&>(id)).ToString();
    }
    std::int32_t Clip(std::size_t inIndex) const { return mClips->GetClips()[inIndex].mClipID; }
    std::int32_t Stream(std::size_t inIndex) const { return mClips->GetClips()[inIndex].mStreamID; }

    const VRSegmentRenderSuite* mRender = nullptr;
    const VRSmartRenderingSuite* mSmart = nullptr;
    fs::path mDirectory;
    std::int32_t mTimeline = 0;
    std::int32_t mSegments = 0;
    std::unique_ptr<ML::SequenceClips> mClips;
    // There are 80 entries so the 76-format request below still points at valid memory: the suite
    // accepts 75 formats and refuses 76.
    std::vector<VROvPixelFormat> mFormats = std::vector<VROvPixelFormat>(80, kBGRA);
    VRSequenceRenderParams mParams{};
    Delivery mDelivery;
    // How many deliveries TearDown waits for; each path that starts a request adds to it.
    std::size_t mExpected = 0;
};

// The sizes and the other offsets are asserted by the module as it compiles.
static_assert(offsetof(VRSegmentFrameDescription, mFullFrameLeft) == 16u &&
              offsetof(VRSegmentFrameDescription, mValidEnd) == 40u &&
              offsetof(VRFrameRequestRecord, mFieldType) == 20u);

TEST_F(SegmentRenderSuiteTest, RendersAndHashesOfCutlistsAndTrees)
{
    // The first segment starts at 0 with offset 0: its tree at a time is the
    // cutlist at that time.
    const std::int32_t tree = FirstTree(mSegments);
    // Frame 2 is in the solid.
    EXPECT_EQ(Hash(mSegments, 2), Hash(tree, 2));
    // Frame 12 is in the moving pattern, so its hash differs from the solid's. Frames 11 and 12
    // differ because the pattern moves.
    EXPECT_NE(Hash(mSegments, 2), Hash(mSegments, 12));
    EXPECT_NE(Hash(mSegments, 11), Hash(mSegments, 12));
    ASSERT_EQ(Render(0, tree, 2), VR_SUITE_OK);
    // A width of 0 is taken from the timeline. With timeline 0 there is none to take it from, so
    // the next line is refused.
    ASSERT_EQ(Render(mTimeline, mSegments, 2, 0), VR_SUITE_OK) << "the width from the timeline";
    EXPECT_EQ(Render(0, mSegments, 2, 0), VR_SUITE_ERROR_BAD_PARAMETER);
    ASSERT_TRUE(WaitUntil([&] { return mDelivery.Count() == 2; }));
    for (const auto& [frame, status] : mDelivery.mResults)
    {
        EXPECT_EQ(status, VR_SUITE_OK);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetBounds(), QRT::ParamRect(0, 0, 32, 18));
        // The color #FF3060C0 read as ARGB gives BGRA bytes C0 60 30 FF.
        EXPECT_TRUE(IsFilledWith(frame, {0xC0, 0x60, 0x30, 0xFF}));
    }
    mParams.mPixelFormatCount = 76;
    // 76 formats passes the 75-format limit; 75 is still accepted, and its delivery is left for
    // TearDown to await.
    EXPECT_EQ(Render(0, tree, 2), VR_SEGMENT_RENDER_ERROR_TOO_MANY_FORMATS);
    mParams.mPixelFormatCount = 75;
    EXPECT_EQ(Render(0, tree, 2), VR_SUITE_OK);
    std::uint32_t requestID = 0;
    VRSegmentFrameDescription described{64, 36, 1, 1, 0, 0, 0, 0, 0, kTicksPerFrame};
    EXPECT_EQ(mRender->RenderNodeDescribed(0, tree, 0, 0, kTicksPerFrame, &described, nullptr,
                                           &mParams, &Delivery::OnRender, &mDelivery, &requestID),
              VR_SUITE_OK);
    // Counted by hand because this request does not go through Render.
    mExpected += 1;
    EXPECT_NE(requestID, 0u);
}

TEST_F(SegmentRenderSuiteTest, CancelNeedsARunningModule)
{
    EXPECT_EQ(mRender->CancelRender(0), VR_SUITE_ERROR_BAD_PARAMETER);
    // An ID that names no request still succeeds while the module runs; only 0 is refused.
    EXPECT_EQ(mRender->CancelRender(12345), VR_SUITE_OK);
    ML::VideoRenderer::Shutdown();
    EXPECT_EQ(mRender->CancelRender(12345), VR_SEGMENT_RENDER_NOT_RUNNING);
    // Re-initialized so the base TearDown's Shutdown is balanced.
    ML::VideoRenderer::Initialize();
}

TEST_F(SegmentRenderSuiteTest, ClipsDeliverAndStreamsReadAhead)
{
    // The pattern at its own size, progressive, in the nearest format.
    const VRFrameRequestRecord asked{kBGRA, 0, 0, 0, 0, 1, VR_RENDER_QUALITY_HIGH};
    VRFrameRequestRecord delivered{};
    ASSERT_EQ(mRender->GetDeliveredFrame(Clip(2), 0, &asked, &delivered), VR_SUITE_OK);
    const VRFrameRequestRecord expected{kBGRA, 64, 36, 1, 1, 1, VR_RENDER_QUALITY_HIGH};
    EXPECT_EQ(std::memcmp(&delivered, &expected, sizeof(expected)), 0);
    // Patterns read at once: no read-ahead; the file's frames are keyed.
    VRPluginID key{}, again{}, later{};
    // Stream 2 is the pattern, which has no frame keys. Stream 3 is the file: the same time gives
    // the same key and one frame later a different one.
    EXPECT_EQ(mRender->GetStreamFrameKey(Stream(2), &asked, 0, &key), VR_SUITE_ERROR_BAD_PARAMETER);
    ASSERT_EQ(mRender->GetStreamFrameKey(Stream(3), &asked, 0, &key), VR_SUITE_OK);
    ASSERT_EQ(mRender->GetStreamFrameKey(Stream(3), &asked, 0, &again), VR_SUITE_OK);
    ASSERT_EQ(mRender->GetStreamFrameKey(Stream(3), &asked, kTicksPerFrame, &later), VR_SUITE_OK);
    EXPECT_EQ(std::memcmp(&key, &again, sizeof(key)), 0);
    EXPECT_NE(std::memcmp(&key, &later, sizeof(key)), 0);
    std::uint32_t requestID = 0;
    // Reads frame 2 of the file, delivered at the file's own 8x4.
    ASSERT_EQ(mRender->PrefetchStreamFrame(Stream(3), &asked, 2 * kTicksPerFrame, &Delivery::OnRead,
                                           &mDelivery, &requestID),
              VR_SUITE_OK);
    // Set rather than added: nothing earlier in this case was counted.
    mExpected = 1;
    ASSERT_TRUE(WaitUntil([&] { return mDelivery.Count() == 1; }));
    EXPECT_EQ(mDelivery.mResults[0].second, VR_SUITE_OK);
    ASSERT_TRUE(mDelivery.mResults[0].first);
    EXPECT_EQ(mDelivery.mResults[0].first->GetBounds(), QRT::ParamRect(0, 0, 8, 4));
}

// A clip that removes 2:3 pulldown reads ahead film frames: a film frame
// whole in one video frame is that frame; a split one is the video frame that
// holds it with its first-field rows from the frame before.
TEST_F(SegmentRenderSuiteTest, PulldownClipsReadAheadWholeFilmFrames)
{
    std::ofstream file(mDirectory / "telecine.y4m", std::ios::binary);
    // A 29.97 fps 8x4 file: each frame's 32-byte luma plane is 16 + 20 * frame and its two chroma
    // planes are neutral 0x80, so the frames differ only in luma.
    file << "YUV4MPEG2 W8 H4 F30000:1001 Ip A1:1 C444\n";
    for (int frame = 0; frame < 10; ++frame)
        file << "FRAME\n"
             << std::string(8 * 4, static_cast<char>(16 + 20 * frame))
             << std::string(8 * 4 * 2, '\x80');
    file.close();
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(
        R"({"sequences": [{"name": "P", "rate": "24000/1001", "size": [8, 4], "tracks": [{"items":
          [{"start": "0f", "end": "8f", "media": {"file": ")" +
            (mDirectory / "telecine.y4m").string() +
            R"("}, "clip": {"pulldown": {"remove": true, "cadence": "AA"}}}]}]}]})",
        "pulldown.json", ".");
    ASSERT_EQ(loaded.mError, "");
    const ML::SequenceClips clips(loaded.mMain);
    const std::int32_t stream = clips.GetClips()[0].mStreamID;
    const auto source = clips.GetClips()[0].mClip->GetVideoStream()->GetVideoSource();
    const mt::FrameRate video = source->GetFrameRate();
    // 29.97 * 4 / 5 is the film rate of 23.976 that the sequence runs at.
    const mt::FrameRate film = video * 4 / 5;
    const auto videoFrame = [&](mt::TickTime inTime)
    {
        BE::VideoFrameRequest request;
        request.mPixelFormat = mt::kPixelFormat_BGRA_4444_8u;
        FrameRef frame;
        EXPECT_EQ(source->GetVideoFrame(inTime, request, {}, {}, 0, frame), QRT::kResult_Success);
        return frame;
    };
    const VRFrameRequestRecord asked{kBGRA, 0, 0, 0, 0, 1, VR_RENDER_QUALITY_HIGH};
    std::set<bool> seen;
    for (std::int64_t n = 0; n < 5; ++n)
    {
        SCOPED_TRACE(n);
        bool split = false;
        // Gives the video frame that holds film frame n, and sets split when that film frame spans
        // two video frames.
        const mt::TickTime at = mt::MapPulldownFrameTo2997Frame(film.FrameToTime(n), video,
                                                                mt::kPulldownCadence_23_AA, split);
        seen.insert(split);
        std::uint32_t requestID = 0;
        ASSERT_EQ(mRender->PrefetchStreamFrame(stream, &asked, film.FrameToTime(n).GetTicks(),
                                               &Delivery::OnRead, &mDelivery, &requestID),
                  VR_SUITE_OK);
        ++mExpected;
        ASSERT_TRUE(WaitUntil([&] { return mDelivery.Count() == mExpected; }));
        const auto& [frame, status] = mDelivery.mResults.back();
        ASSERT_EQ(status, VR_SUITE_OK);
        ASSERT_TRUE(frame);
        // BGRA 8x4 is 128 bytes, or 32 bytes a row.
        const std::vector<std::uint8_t> got = Pixels(frame), current = Pixels(videoFrame(at));
        const std::vector<std::uint8_t> previous =
            split ? Pixels(videoFrame(at - video.GetFrameDuration())) : current;
        ASSERT_EQ(std::tuple(got.size(), current.size(), previous.size()),
                  std::tuple(128u, 128u, 128u));
        // Even rows are the first field: for a split film frame they must match the previous video
        // frame, and odd rows the current one. Unsplit, previous equals current, so all rows match
        // one frame.
        for (std::size_t row = 0; row < 4; ++row)
            EXPECT_TRUE(std::equal(got.begin() + row * 32, got.begin() + row * 32 + 32,
                                   (row % 2 == 0 ? previous : current).begin() + row * 32))
                << "row " << row;
    }
    // Five film frames of the AA cadence cover both whole and split cases.
    EXPECT_EQ(seen.size(), 2u); // both kinds of film frame were read
}

TEST_F(SegmentRenderSuiteTest, StillRangesAndPlainCuts)
{
    VRTicks start = -1, end = -1;
    ASSERT_EQ(mRender->GetStillRange(mSegments, 2 * kTicksPerFrame, &start, &end), VR_SUITE_OK);
    // Frame 2 is in the solid, which holds still across its whole item, frames 0 to 5.
    EXPECT_EQ(std::pair(start, end), std::pair(VRTicks{0}, 5 * kTicksPerFrame)) << "the solid";
    ASSERT_EQ(mRender->GetStillRange(mSegments, 12 * kTicksPerFrame, &start, &end), VR_SUITE_OK);
    // The moving pattern at frame 12 is still only at that instant: start equals end.
    EXPECT_EQ(std::pair(start, end), std::pair(12 * kTicksPerFrame, 12 * kTicksPerFrame));

    struct Case
    {
        std::int64_t mTicksPerFrame;
        VROvPixelFormat mFormat;
        // Each entry is key, start, end, media start, media end, item start, all in units of
        // mTicksPerFrame. The keys are item indexes, and item 1, the pattern under the effect, is
        // absent.
        std::vector<std::array<std::int64_t, 6>> mEntries;
    };
    // The solid, the plain pattern and the file are plain cuts; the pattern
    // under an effect is not. Longer units truncate toward zero: one tick
    // short of ten frames, frame 10 is unit 1 and frame 20 unit 2.
    const Case cases[] = {
        {kTicksPerFrame, kBGRA, {{0, 0, 5, 0, 5, 0}, {2, 10, 15, 0, 5, 10}, {3, 15, 20, 0, 5, 15}}},
        {2 * kTicksPerFrame, kBGRA, {{0, 0, 2, 0, 2, 0}, {2, 5, 7, 0, 2, 5}, {3, 7, 10, 0, 2, 7}}},
        {10 * kTicksPerFrame - 1,
         kBGRA,
         {{0, 0, 0, 0, 0, 0}, {2, 1, 1, 0, 0, 1}, {3, 1, 2, 0, 0, 1}}},
        {kTicksPerFrame, 0x12345678, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mTicksPerFrame);
        std::vector<std::array<std::int64_t, 6>> seen;
        // Captures nothing, so it converts to the plain callback pointer the suite takes. The
        // vector comes through the context.
        const auto collect = [](void* inContext, const VRSmartRenderEntry* inEntry)
        {
            static_cast<std::vector<std::array<std::int64_t, 6>>*>(inContext)->push_back(
                {inEntry->mKey, inEntry->mStart, inEntry->mEnd, inEntry->mMediaStart,
                 inEntry->mMediaEnd, inEntry->mItemStart});
        };
        ASSERT_EQ(
            mSmart->GetSmartRenderEntries(collect, &seen, mSegments, c.mTicksPerFrame, c.mFormat),
            VR_SUITE_OK);
        EXPECT_EQ(seen, c.mEntries);
    }
}

// Every entry of both tables with each of its arguments spoiled.
enum Kind
{
    kZero,
    kOne,
    kID,
    kTicks,
    kWidth,
    kHeight,
    kParams,
    kRenderCallback,
    kReadCallback,
    kSmartCallback,
    kContext,
    kOut,
    kRecord,
    kClip,
    kStream,
    kRequest,
    kFrame,
    kFormat,
};

TEST_F(SegmentRenderSuiteTest, EveryBadArgumentOfEveryEntryGivesItsStatus)
{
    const VRFrameRequestRecord record{kBGRA, 0, 0, 0, 0, 1, 3};
    const VRSegmentFrameDescription frame{64, 36, 1, 1, 0, 0, 0, 0, 0, 0};
    // One 64-byte buffer per argument slot, so GetStillRange's two outputs land apart. The longest
    // entry, RenderNodeTagged, has 16 arguments, indexes 0 to 15, which is what 16 rows cover.
    alignas(8) char scratch[16][64] = {};
    const VRSmartRenderCallback ignore = [](void*, const VRSmartRenderEntry*) {};
    // Clip 3 and stream 3 are the file, the one stream that accepts frame-key and read-ahead calls
    // above.
    const std::map<int, std::intptr_t> goods = {
        {kOne, 1},
        {kID, mSegments},
        {kTicks, kTicksPerFrame},
        {kWidth, 64},
        {kHeight, 36},
        {kParams, SweepValue(&mParams)},
        {kRenderCallback, reinterpret_cast<std::intptr_t>(&Delivery::OnRender)},
        {kReadCallback, reinterpret_cast<std::intptr_t>(&Delivery::OnRead)},
        {kSmartCallback, reinterpret_cast<std::intptr_t>(ignore)},
        {kContext, SweepValue(&mDelivery)},
        {kRecord, SweepValue(&record)},
        {kClip, Clip(3)},
        {kStream, Stream(3)},
        {kRequest, 1},
        {kFrame, SweepValue(&frame)},
        {kFormat, kBGRA},
    };
    const auto good = [&](int inKind, std::size_t inSlot) -> std::intptr_t
    {
        if (inKind == kOut)
            return SweepValue(scratch[inSlot]);
        return inKind == kZero ? 0 : goods.at(inKind);
    };
    VRSequenceRenderParams tooMany = mParams;
    tooMany.mPixelFormatCount = 76;
    VRSequenceRenderParams noFormats = mParams;
    noFormats.mPixelFormatCount = 0;
    const VRSuiteStatus kBad = VR_SUITE_ERROR_BAD_PARAMETER, kInvalid = VR_SUITE_ERROR_INVALID_ID;
    const SweepBadValues bad = {
        {kID, {{0, kBad}, {0x7FFF0000, kInvalid}, {mTimeline, kInvalid}}},
        {kParams,
         {{0, kBad},
          {SweepValue(&tooMany), VR_SEGMENT_RENDER_ERROR_TOO_MANY_FORMATS},
          {SweepValue(&noFormats), kBad}}},
        {kClip, {{0, kBad}, {Stream(3), kInvalid}}},
        {kStream, {{0, kBad}, {Clip(3), kInvalid}}},
        {kRenderCallback, {{0, kBad}}},
        {kReadCallback, {{0, kBad}}},
        {kSmartCallback, {{0, kBad}}},
        {kOut, {{0, kBad}}},
        {kRecord, {{0, kBad}}},
        {kRequest, {{0, kBad}}},
        {kFrame, {{0, kBad}}},
    };
    const VRSegmentRenderSuite& r = *mRender;
    // Short names keep the argument lists below in step with each function's parameter order.
    const int Z = kZero, ID = kID, W = kWidth, H = kHeight, P = kParams, Out = kOut;
#define VR_ENTRY(name, ...) VR_SWEEP_ENTRY(r, VRSegmentRenderSuite, name, __VA_ARGS__)
    const std::vector<SweepEntry> entries = {
        VR_ENTRY(RenderNode,
                 {Z, ID, Z, Z, kTicks, W, H, kOne, kOne, P, kRenderCallback, kContext, Out}),
        VR_ENTRY(GetNodeFrameHash, {Z, ID, Z, Z, Z, W, H, kOne, kOne, P, Out}),
        VR_ENTRY(RenderNodeTagged,
                 {Z, ID, Z, Z, Z, Z, Z, W, H, kOne, kOne, Z, P, kRenderCallback, kContext, Out}),
        VR_ENTRY(GetNodeFrameHashTagged, {Z, ID, Z, Z, Z, Z, Z, W, H, kOne, kOne, Z, P, Out}),
        VR_ENTRY(RenderNodeDescribed,
                 {Z, ID, Z, Z, Z, kFrame, Z, P, kRenderCallback, kContext, Out}),
        VR_ENTRY(GetNodeFrameHashDescribed, {Z, ID, Z, Z, Z, kFrame, Z, P, Out}),
        VR_ENTRY(GetDeliveredFrame, {kClip, Z, kRecord, Out}),
        VR_ENTRY(PrefetchStreamFrame, {kStream, kRecord, Z, kReadCallback, kContext, Out}),
        VR_ENTRY(GetStreamFrameKey, {kStream, kRecord, Z, Out}),
        VR_ENTRY(CancelRender, {kRequest}),
        VR_ENTRY(GetStillRange, {ID, Z, Out, Out}),
        VR_SWEEP_ENTRY(*mSmart, VRSmartRenderingSuite, GetSmartRenderEntries,
                       {kSmartCallback, Z, ID, kTicks, kFormat}),
    };
#undef VR_ENTRY
    // Counting the tables in pointers means a function added to either suite without an entry here
    // fails this assertion. Twelve entries cover both tables.
    ASSERT_EQ(entries.size() * sizeof(void*),
              sizeof(VRSegmentRenderSuite) + sizeof(VRSmartRenderingSuite));
    // More than 40 spoiled calls must have been checked, so a sweep that quietly skips entries
    // fails.
    EXPECT_GT(RunSuiteSweep(entries, good, bad), 40);
}

} // namespace
} // namespace vrtest
