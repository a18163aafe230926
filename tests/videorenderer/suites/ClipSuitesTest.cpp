// The stock image, clip render and roll/crawl suites over the clips of a
// small timeline: stock pictures against the image factory, a clip's formats,
// sizes and frames against its own source, field types, the motion flags of
// roll and crawl titles, and a bad-argument sweep over every entry of the
// three tables.

#include "BE/TimelineFile.h"
#include "BrambleSupport/BrambleSupport.h"
#include "ML/StaticImageFactory.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "StreamDoubles.h"
#include "SuiteSweep.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/RollCrawlSuite.h"
#include "VRSuites/StockImageSuite.h"

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

namespace vrtest
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Pixel formats are passed to the suites in SDK numbering. kTicksPerFrame is one frame of the 25
// fps sequence in VR ticks, so frame n of the timeline starts at n * kTicksPerFrame.
constexpr VROvPixelFormat kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;
constexpr VROvPixelFormat kVUYA = VF::kOvPixelFormat_VUYA_4444_8u;
constexpr std::int64_t kTicksPerFrame = VR_TICKS_PER_SECOND / 25;

// Clips in this order: a progressive, an upper-first and a lower-first
// pattern, a roll, a crawl and a missing file.
const char* const kTimeline = R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36],
  "tracks": [{"items": [
    {"start": "0f", "end": "5f", "media": {"pattern": "pattern:moving?size=64x36"}},
    {"start": "5f", "end": "10f", "media": {"pattern": "pattern:moving?size=64x36&field=upper"}},
    {"start": "10f", "end": "15f", "media": {"pattern": "pattern:moving?size=64x36&field=lower"}},
    {"start": "15f", "end": "40f", "media": {"title": {"text": "Up", "size": 12, "roll": 3}}},
    {"start": "40f", "end": "60f", "media": {"title": {"text": "Left", "size": 12, "crawl": 5}}},
    {"start": "60f", "end": "65f", "media": {"file": "no-such-file.mov"}}]}]}]})";
// Indexes into mSequence->GetClips() in the order of the items in kTimeline. SetUp asserts there
// are six clips, so every enumerator is a valid index.
enum Clip : std::size_t
{
    kProgressive,
    kUpper,
    kLower,
    kRoll,
    kCrawl,
    kMissing
};

// The frame behind a handle the test now owns (disposed at once).
FrameRef Take(VROvPix inHandle)
{
    // The frame reference is taken before the OvPix is disposed, so the returned FrameRef still
    // holds the frame after its handle is gone. A failed dispose fails the test, but the frame is
    // still returned.
    const auto handle = reinterpret_cast<VF::OvPix>(inHandle);
    FrameRef frame = VF::GetVideoFrameFromOvPix(handle);
    EXPECT_TRUE(VF::DisposeOvPixFromVideoFrame(handle));
    return frame;
}

class ClipSuitesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The renderer is initialized before the suites are acquired, and TearDown undoes the two
        // steps in reverse order.
        ML::VideoRenderer::Initialize();
        mStock = static_cast<const VRStockImageSuite*>(
            BrambleSupport_AcquireSuite(VR_STOCK_IMAGE_SUITE_NAME, VR_STOCK_IMAGE_SUITE_VERSION));
        mClips = static_cast<const VRClipRenderSuite*>(
            BrambleSupport_AcquireSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION));
        mRoll = static_cast<const VRRollCrawlSuite*>(
            BrambleSupport_AcquireSuite(VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION));
        // A missing suite stops the test here. TearDown still runs and releases all three names.
        ASSERT_TRUE(mStock && mClips && mRoll);
        // The missing-file item must not make the load fail: the error has to be empty, and the
        // clip count below still includes it as the sixth clip.
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(kTimeline, "clips.json", ".");
        ASSERT_EQ(loaded.mError, "");
        mSequence = std::make_unique<ML::SequenceClips>(loaded.mMain);
        ASSERT_EQ(mSequence->GetClips().size(), 6u);
    }
    void TearDown() override
    {
        // The clips are dropped before the suites are released and the renderer is shut down, so
        // no clip outlives the renderer.
        mSequence.reset();
        BrambleSupport_ReleaseSuite(VR_STOCK_IMAGE_SUITE_NAME, VR_STOCK_IMAGE_SUITE_VERSION);
        BrambleSupport_ReleaseSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
        BrambleSupport_ReleaseSuite(VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION);
        ML::VideoRenderer::Shutdown();
    }

    // No bounds check is made here; the six-clip assertion in SetUp is what keeps every Clip index
    // in range.
    const ML::SequenceClip& C(Clip inClip) const { return mSequence->GetClips()[inClip]; }
    QRT::InterfaceRef<BE::Deprecated::IVideoSource> Source(Clip inClip) const
    {
        // The clip's own deprecated source is the reference that the clip render suite's answers
        // are compared against.
        return C(inClip).mClip->GetVideoStream()->GetVideoSource();
    }

    const VRStockImageSuite* mStock = nullptr;
    const VRClipRenderSuite* mClips = nullptr;
    const VRRollCrawlSuite* mRoll = nullptr;
    std::unique_ptr<ML::SequenceClips> mSequence;
};

TEST_F(ClipSuitesTest, StockImagesAreTheImageFactoryPicturesAndBadRequestsAreRefused)
{
    // Maps a stock kind (1 to 6) to the image factory's number; index 0 is unused. For example,
    // kind 1 gives 3, kind 5 gives 1 and kind 6 gives 2.
    const std::int32_t numbers[] = {0, 3, 4, 5, 6, 1, 2};
    for (std::int32_t kind = 1; kind <= 6; ++kind)
    {
        SCOPED_TRACE(kind);
        VROvPix handle = nullptr;
        // Every good request is 70x30 BGRA at a 1:1 ratio, and the factory image is loaded with
        // the same size, square pixels and high quality.
        ASSERT_EQ(mStock->GetStockImage(&handle, kind, 70, 30, kBGRA, 1, 1), VR_SUITE_OK);
        EXPECT_TRUE(
            SamePixels(Take(handle), ML::StaticImageFactory::LoadImageW(
                                         numbers[kind], 70, 30, mt::kPixelFormat_BGRA_4444_8u,
                                         mt::kPixelAspectRatio_Square, mt::kRenderQuality_High)));
    }
    // Bad requests leave the handle as it was (the sweep spoils the size and
    // the handle).
    const std::tuple<std::int32_t, std::int32_t, VROvPixelFormat> cases[] = {
        {0, 8, kBGRA}, {7, 8, kBGRA}, {1, -1, kBGRA}, {1, 8, 0x12345678}, {1, 8, 0}};
    // Taking the live OvPix count before the bad requests and comparing it after shows that a
    // refused request allocates no image.
    const std::size_t live = VF::GetLiveOvPixCount();
    for (const auto& [kind, height, format] : cases)
    {
        SCOPED_TRACE(testing::Message() << kind << " " << height << " " << format);
        // The handle points at a stack record, so any write to it shows up as a changed pointer.
        // The record is never disposed.
        VROvPixRecord sentinel{};
        VROvPix handle = &sentinel;
        EXPECT_EQ(mStock->GetStockImage(&handle, kind, 8, height, format, 1, 1),
                  VR_SUITE_ERROR_BAD_PARAMETER);
        EXPECT_EQ(handle, &sentinel);
    }
    EXPECT_EQ(VF::GetLiveOvPixCount(), live);
}

TEST_F(ClipSuitesTest, ClipFormatsAndSizesAreThoseOfItsStream)
{
    // Every call in this test uses the progressive clip's ID.
    const std::int32_t id = C(kProgressive).mClipID;
    const std::vector<mt::PixelFormat> read = Source(kProgressive)->GetPixelFormats();
    std::int32_t count = 0, width = 0, height = 0;
    VROvPixelFormat format = 0;
    ASSERT_EQ(mClips->GetReadFormatCount(id, &count), VR_SUITE_OK);
    // The suite's read formats must be the source's, in the same order and converted to SDK
    // numbering one by one.
    ASSERT_EQ(count, static_cast<std::int32_t>(read.size()));
    for (std::int32_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(mClips->GetReadFormat(id, i, &format), VR_SUITE_OK);
        EXPECT_EQ(format, VF::BEToSDKPixelFormat(read[static_cast<std::size_t>(i)]));
    }
    ASSERT_EQ(mClips->GetDrawFormatCount(id, &count), VR_SUITE_OK);
    // The draw formats are a list of ten whose last entry is YUYV 4:2:2 half-width fields.
    EXPECT_EQ(count, 10);
    ASSERT_EQ(mClips->GetDrawFormat(id, count - 1, &format), VR_SUITE_OK);
    EXPECT_EQ(format, VF::kOvPixelFormat_YUYV_422_8u_HalfWidthFields);
    // Its own format is stored at 64x36; any other is drawn at any size, and
    // its own size is the one answer.
    for (const VROvPixelFormat asked : {VF::BEToSDKPixelFormat(read.front()), kVUYA})
    {
        SCOPED_TRACE(asked);
        // The source's first read format and VUYA, which is drawn rather than read, must each
        // report exactly one size.
        ASSERT_EQ(mClips->GetFrameSizeCount(id, asked, &count), VR_SUITE_OK);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(mClips->GetFrameSize(id, asked, 0, &width, &height), VR_SUITE_OK);
        // Packing both values into one number makes a single comparison: 64 wide and 36 high give
        // 64 * 1000 + 36 = 64036.
        EXPECT_EQ(width * 1000 + height, 64036);
        // Index 1 lies past the only size, so it is refused.
        EXPECT_EQ(mClips->GetFrameSize(id, asked, 1, &width, &height),
                  VR_SUITE_ERROR_BAD_PARAMETER);
    }
    // Each output starts at 7, so an output the suite never wrote cannot pass as 0.
    std::int32_t async = 7, enabled = 7, preview = 7, prefetch = 7;
    const VRTicks time = 2 * kTicksPerFrame;
    ASSERT_EQ(mClips->GetAsyncReading(id, &async, &enabled), VR_SUITE_OK);
    ASSERT_EQ(mClips->IsPreviewFile(id, &time, &preview), VR_SUITE_OK);
    ASSERT_EQ(mClips->IsPrefetchWanted(id, &time, &prefetch), VR_SUITE_OK);
    // With each flag 0 or 1, this sum is 0 only when async reading, its enabled flag and the
    // preview flag are all 0.
    EXPECT_EQ(async * 100 + enabled * 10 + preview, 0);
    // The suite's answer must match the source's at the same moment, with the VR ticks converted
    // to a TickTime.
    EXPECT_EQ(prefetch, Source(kProgressive)->IsPrefetchWanted(mt::TickTime::TicksToTime(time)));
}

TEST_F(ClipSuitesTest, ClipFramesAreTheSourcesInTheAskedFormat)
{
    // The reference is frame 3 of the upper-first clip, read from its source in the source's own
    // format.
    const VRTicks time = 3 * kTicksPerFrame;
    FrameRef expected;
    ASSERT_EQ(Source(kUpper)->GetVideoFrame(mt::TickTime::TicksToTime(time), {}, {}, {},
                                            BE::Deprecated::kFrameRequestFlag_Read, expected),
              QRT::kResult_Success);
    for (const VROvPixelFormat format : {kBGRA, kVUYA})
    {
        SCOPED_TRACE(format);
        VROvPix handle = nullptr;
        std::int32_t fieldType = -1;
        // RenderFrame reports 2 for this clip, while GetStreamFieldType reports 1 for the same
        // clip in the next test: the two calls number field types differently.
        ASSERT_EQ(mClips->RenderFrame(C(kUpper).mClipID, &time, &fieldType, format, 0, &handle),
                  VR_SUITE_OK);
        const FrameRef frame = Take(handle);
        EXPECT_EQ(VF::BEToSDKPixelFormat(frame->GetPixelFormat()), format);
        EXPECT_EQ(frame->GetBounds(), expected->GetBounds());
        EXPECT_EQ(fieldType, 2); // upper field first
        // Pixels are compared only when the asked format is the source's own. For the other
        // format, only the format and the bounds are checked.
        if (format == VF::BEToSDKPixelFormat(expected->GetPixelFormat()))
        {
            EXPECT_TRUE(SamePixels(frame, expected));
        }
    }
    // The handle starts null, and both failing renders below must leave it null.
    VROvPix handle = nullptr;
    // A null field-type output is accepted. An unrecognised format gives CANNOT_DELIVER rather
    // than BAD_PARAMETER.
    EXPECT_EQ(mClips->RenderFrame(C(kUpper).mClipID, &time, nullptr, 0x12345678, 0, &handle),
              VR_CLIP_RENDER_ERROR_CANNOT_DELIVER);
    // The missing-file clip gives DOES_NOT_FIT.
    EXPECT_EQ(mClips->RenderFrame(C(kMissing).mClipID, &time, nullptr, kBGRA, 0, &handle),
              VR_SUITE_ERROR_DOES_NOT_FIT);
    EXPECT_EQ(handle, nullptr);
}

// How far a roll or crawl moves each frame is checked through the title
// reader sample (ClipSamplesTest), which draws its frames with this suite.
TEST_F(ClipSuitesTest, StreamFieldTypesInSDKNumberingAndRollCrawlFlags)
{
    // Each row holds a clip, its field type in SDK numbering (0 progressive, 1 upper first, 2
    // lower first), the roll/crawl status and the flags expected. A value of 7 means the flags
    // output was left unwritten for a clip that is not a title.
    const std::tuple<Clip, std::int32_t, VRSuiteStatus, std::uint32_t> cases[] = {
        {kProgressive, 0, VR_SUITE_ERROR_INVALID_ID, 7},
        {kUpper, 1, VR_SUITE_ERROR_INVALID_ID, 7},
        {kLower, 2, VR_SUITE_ERROR_INVALID_ID, 7},
        {kRoll, 0, VR_SUITE_OK, VR_ROLLCRAWL_ROLL},
        {kCrawl, 0, VR_SUITE_OK, VR_ROLLCRAWL_CRAWL}};
    for (const auto& [clip, fieldType, status, flags] : cases)
    {
        SCOPED_TRACE(clip);
        std::int32_t field = -1;
        std::uint32_t motion = 7;
        // Both calls take the stream ID, not the clip ID; the sweep below shows that a clip ID
        // given as a stream ID is INVALID_ID.
        ASSERT_EQ(mClips->GetStreamFieldType(C(clip).mStreamID, &field), VR_SUITE_OK);
        EXPECT_EQ(field, fieldType);
        EXPECT_EQ(mRoll->GetRollCrawlFlags(C(clip).mStreamID, &motion), status);
        EXPECT_EQ(motion, flags);
    }
}

// A stream whose fields are left to its source is reported with the field
// type of the sequence it plays in; the stream's own types win over it.
TEST_F(ClipSuitesTest, AStreamFieldTypeLeftToTheSourceIsTheSequences)
{
    // Each row holds the stream's field type, the sequence's field type and the SDK number
    // expected. AsSource inside an AsSource sequence gives 0 (progressive). Unknown is kept as 3
    // even in an upper-first sequence. An explicit lower-first stream gives 2 despite an
    // upper-first sequence.
    const std::tuple<mt::FieldType, mt::FieldType, std::int32_t> cases[] = {
        {mt::kFieldType_AsSource, mt::kFieldType_UpperFirst, 1},
        {mt::kFieldType_AsSource, mt::kFieldType_LowerFirst, 2},
        {mt::kFieldType_AsSource, mt::kFieldType_Progressive, 0},
        {mt::kFieldType_AsSource, mt::kFieldType_AsSource, 0},
        {mt::kFieldType_Unknown, mt::kFieldType_UpperFirst, 3},
        {mt::kFieldType_LowerFirst, mt::kFieldType_UpperFirst, 2}};
    for (const auto& [streamField, sequenceField, expected] : cases)
    {
        SCOPED_TRACE(testing::Message() << streamField << " in " << sequenceField);
        // The suite object wraps a stub stream with the row's field type and is reached only
        // through the fresh callback ID made for it.
        auto object = ML::CreateVideoStreamWithSequenceFieldTypeSuiteObject();
        object->SetStream(QRT::Allocated<vrtest::StreamClip>::Create<ML::IClipSuiteObject>(
                              QRT::Allocated<vrtest::ProviderStream>::Create<ML::ISuiteVideoStream>(
                                  nullptr, streamField)),
                          sequenceField);
        const std::int32_t id =
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(object));
        std::int32_t field = -1;
        EXPECT_EQ(mClips->GetStreamFieldType(id, &field), VR_SUITE_OK);
        EXPECT_EQ(field, expected);
        // The ID is removed on every pass, so the instance map does not grow across the rows.
        ML::RemoveIDFromInstanceIDMap(id);
    }
}

// Every entry of the three tables with each of its arguments spoiled.
enum Kind
{
    // Argument roles for the sweep. kZero, kOne, kFour, kEight, kFormatArg and kOptionalOutArg
    // have no rows in the bad table, so they are only ever given their good values.
    kZero,
    kClipArg,
    kStreamArg,
    kIndexArg,
    kOutArg,
    kOptionalOutArg,
    kTimeArg,
    kSizeArg,
    kRatioArg,
    kFormatArg,
    kOne,
    kFour,
    kEight,
};

TEST_F(ClipSuitesTest, EveryBadArgumentOfEveryEntryGivesItsStatus)
{
    const VRTicks goodTime = 0, badTime = -1;
    // Ten 16-byte, 8-aligned buffers act as targets for out arguments, one per argument slot. The
    // longest entry, DrawRollCrawlFrame, takes nine arguments, so each slot gets its own buffer.
    alignas(8) char scratch[10][16] = {};
    // The roll clip is used because its stream answers GetRollCrawlFlags and DrawRollCrawlFrame
    // with VR_SUITE_OK.
    const std::int32_t clipID = C(kRoll).mClipID, streamID = C(kRoll).mStreamID;
    // Good values are stored as intptr_t so that IDs, numbers and pointers fit one argument type.
    // The time is passed by pointer, as the suites take it.
    const std::map<int, std::intptr_t> goods = {{kZero, 0},
                                                {kClipArg, clipID},
                                                {kStreamArg, streamID},
                                                {kIndexArg, 0},
                                                {kSizeArg, 8},
                                                {kRatioArg, 1},
                                                {kFormatArg, kBGRA},
                                                {kOne, 1},
                                                {kFour, 4},
                                                {kEight, 8},
                                                {kTimeArg, SweepValue(&goodTime)}};
    // Out kinds are answered with the slot's scratch buffer before goods is consulted. goods.at
    // throws for any other kind that is missing from the map.
    const auto good = [&](int inKind, std::size_t inSlot)
    {
        const bool out = inKind == kOutArg || inKind == kOptionalOutArg;
        return out ? SweepValue(scratch[inSlot]) : goods.at(inKind);
    };
    const VRSuiteStatus kBad = VR_SUITE_ERROR_BAD_PARAMETER, kInvalid = VR_SUITE_ERROR_INVALID_ID;
    // Each spoiled value is paired with the status it must give. An ID of the other kind (a stream
    // ID where a clip is wanted) is INVALID_ID like an unknown ID, while zero is BAD_PARAMETER.
    // Time is spoiled as a null pointer or as a pointer to -1.
    const SweepBadValues bad = {
        {kClipArg, {{0, kBad}, {0x7FFF0000, kInvalid}, {streamID, kInvalid}}},
        {kStreamArg, {{0, kBad}, {0x7FFF0000, kInvalid}, {clipID, kInvalid}}},
        {kIndexArg, {{-1, kBad}, {1000, kBad}}},
        {kTimeArg, {{0, kBad}, {SweepValue(&badTime), kBad}}},
        {kOutArg, {{0, kBad}}},
        {kSizeArg, {{0, kBad}}},
        {kRatioArg, {{0, kBad}}},
    };
    // The short local names let the entry lists read like the signatures. Clip hides the Clip enum
    // type inside this test body.
    const int Clip = kClipArg, Stream = kStreamArg, Out = kOutArg, Opt = kOptionalOutArg,
              F = kFormatArg, S = kSizeArg, R = kRatioArg;
// Each VR_CLIP entry is bound to the clip render suite table.
#define VR_CLIP(name, ...) VR_SWEEP_ENTRY(*mClips, VRClipRenderSuite, name, __VA_ARGS__)
    const std::vector<SweepEntry> entries = {
        VR_CLIP(GetAsyncReading, {Clip, Out, Opt}),
        VR_CLIP(GetReadFormatCount, {Clip, Out}),
        VR_CLIP(GetReadFormat, {Clip, kIndexArg, Out}),
        VR_CLIP(GetFrameSizeCount, {Clip, F, Out}),
        VR_CLIP(GetFrameSize, {Clip, F, kIndexArg, Out, Opt}),
        VR_CLIP(IsPreviewFile, {Clip, kTimeArg, Out}),
        VR_CLIP(IsPrefetchWanted, {Clip, kTimeArg, Out}),
        VR_CLIP(RenderFrame, {Clip, kTimeArg, Opt, F, kZero, Out}),
        VR_CLIP(GetStreamFieldType, {Stream, Out}),
        VR_CLIP(GetDrawFormatCount, {Clip, Out}),
        VR_CLIP(GetDrawFormat, {Clip, kIndexArg, Out}),
        VR_SWEEP_ENTRY(*mRoll, VRRollCrawlSuite, GetRollCrawlFlags, {Stream, Out}),
        VR_SWEEP_ENTRY(*mRoll, VRRollCrawlSuite, DrawRollCrawlFrame,
                       {Stream, S, kEight, F, kTimeArg, kFour, R, R, Out}),
        VR_SWEEP_ENTRY(*mStock, VRStockImageSuite, GetStockImage,
                       {Out, kOne, S, kEight, F, kOne, kOne}),
    };
#undef VR_CLIP
    // The fourteen entries are counted against the three tables' byte sizes, which assumes each
    // table holds only function pointers. An entry added to any table fails this check until it
    // joins the sweep.
    ASSERT_EQ(entries.size() * sizeof(void*),
              sizeof(VRClipRenderSuite) + sizeof(VRRollCrawlSuite) + sizeof(VRStockImageSuite));
    const std::size_t live = VF::GetLiveOvPixCount();
    // More than 40 spoiled calls must run, and the live count check after them shows none of those
    // calls left an image behind.
    EXPECT_GT(RunSuiteSweep(entries, good, bad), 40);
    EXPECT_EQ(VF::GetLiveOvPixCount(), live);
}

} // namespace
} // namespace vrtest
