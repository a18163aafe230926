// OpenTimelineIO files: the sample files load with the lengths and item
// places their times give, times at any rate become exact ticks, a sequence
// written and read again is the same sequence, what is not rendered is
// warned of, and malformed files are refused naming file, line and place.

#include "BE/OtioFile.h"

#include "SequenceTestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

namespace
{

using namespace seqtest;
namespace mt = mvxmediatypes;

// The cases below imply kTicksPerSecond is 705,600,000, so one frame at 24 fps is 29,400,000
// ticks.
constexpr std::int64_t kTicksPerFrame24 = mt::kTicksPerSecond / 24;

TickTime Frames(double inFrames)
{
    // Rounds to the nearest tick, matching how the reader turns frame counts into ticks.
    return TickTime::TicksToTime(std::llround(inFrames * kTicksPerFrame24));
}

std::string Time(double inValue, double inRate = 24)
{
    char text[160];
    // %.17g prints enough digits that each double is read back as the same double.
    std::snprintf(text, sizeof(text),
                  R"({"OTIO_SCHEMA": "RationalTime.1", "value": %.17g, "rate": %.17g})", inValue,
                  inRate);
    return text;
}

std::string Range(double inStart, double inDuration, double inRate = 24)
{
    return R"({"OTIO_SCHEMA": "TimeRange.1", "start_time": )" + Time(inStart, inRate) +
           R"(, "duration": )" + Time(inDuration, inRate) + "}";
}

// Media for clips whose file does not matter; it resolves to the base directory joined with the
// clip name, "/base/c".
const std::string kMissing = R"("media_reference": {"OTIO_SCHEMA": "MissingReference.1"})";

// A clip named "c" of inDuration frames from inStart, its media given by
// inMedia (a "media_reference" or "media_references" key) and inExtra keys.
std::string Clip(double inStart, double inDuration, const std::string& inMedia = kMissing,
                 const std::string& inExtra = "", double inRate = 24)
{
    // inExtra is appended right after the media text, so it must begin with its own comma.
    return R"({"OTIO_SCHEMA": "Clip.1", "name": "c", "source_range": )" +
           Range(inStart, inDuration, inRate) + ", " + inMedia + inExtra + "}";
}

std::string TransitionJson(double inIn, double inOut, const std::string& inType = "SMPTE_Dissolve")
{
    return R"({"OTIO_SCHEMA": "Transition.1", "transition_type": ")" + inType +
           R"(", "in_offset": )" + Time(inIn) + R"(, "out_offset": )" + Time(inOut) + "}";
}

// A timeline of one video track holding inChildren, one per line from line 2.
std::string Timeline(std::initializer_list<std::string> inChildren)
{
    std::string text = R"({"OTIO_SCHEMA": "Timeline.1", "tracks": {"OTIO_SCHEMA": "Stack.1",)"
                       R"( "children": [{"OTIO_SCHEMA": "Track.1", "kind": "Video", "children": [)";
    for (const std::string& child : inChildren)
        text += (text.back() == '[' ? "\n" : ",\n") + child;
    return text + "\n]}]}}";
}

BE::TransitionSettings Transition(TickTime inStart, TickTime inEnd,
                                  const std::string& inMatch = "TX.CrossDissolve")
{
    // Builds the settings a cross dissolve read from a file should produce, for comparison with
    // EXPECT_EQ.
    return {inMatch, inStart, inEnd, false, {}};
}

BE::TimelineLoadResult Parse(const std::string& inText)
{
    // "t.otio" is the name that messages cite, and "/base" is the directory that relative media
    // paths are joined to.
    return BE::ParseOtio(inText, "t.otio", "/base");
}

BE::TimelineLoadResult LoadSample(const std::string& inName)
{
    // VR_OTIO_SAMPLES is the sample directory set at build time.
    const BE::TimelineLoadResult loaded =
        BE::LoadTimelineFile(std::string(VR_OTIO_SAMPLES) + "/" + inName);
    // EXPECT rather than ASSERT, so a failed load is reported and the result is still returned to
    // the caller.
    EXPECT_TRUE(loaded.Succeeded()) << loaded.mError;
    return loaded;
}

BE::TrackItemSettings ItemOf(const BE::SequenceRef& inSequence, std::size_t inTrack,
                             std::size_t inItem)
{
    // Reads the settings of one item from the first track group.
    return inSequence->GetTrackGroup(0)->GetTrack(inTrack)->GetItem(inItem)->GetSettings();
}

// Times are in 24 fps frames: the item's place on its track, its source in-point, and the expected
// transitions as start and end pairs.
struct PlaceCase
{
    const char* mFile;
    std::size_t mItem;
    double mStart, mEnd, mIn;
    double mSpeed = 1.0;
    bool mHeld = false;
    std::vector<std::pair<double, double>> mTransitions = {};
};

TEST(OtioSamples, ItemsSitWhereTheFilesTimesPutThem)
{
    const PlaceCase cases[] = {
        // No source_range: the whole available range, from its start (100).
        {"simple_cut.otio", 3, 13, 19, 0},
        // Media from frame 1: source frame 3 is media frame 2; the dissolve
        // spans 2 frames before the cut at 9 and 3 after it.
        {"transition.otio", 2, 9, 13, 2, 1.0, false, {{7, 12}}},
        // A dissolve into the gap after the clip.
        {"clip_example.otio", 0, 8, 11, 3, 1.0, false, {{9, 12}}},
        // A stack of 37 frames shown for 31.
        {"nested_example.otio", 1, 238, 269, 0},
        {"nested_example.otio", 3, 302, 331, 0, 0.8545454551724138},
        // A track of one frame held for four.
        {"nested_example.otio", 5, 394, 398, 0, 1.0, true},
    };
    for (const PlaceCase& place : cases)
    {
        SCOPED_TRACE(std::string(place.mFile) + " item " + std::to_string(place.mItem));
        // Each case reloads its file and reads the main sequence's first track.
        const BE::TrackItemSettings item = ItemOf(LoadSample(place.mFile).mMain, 0, place.mItem);
        EXPECT_EQ(std::tuple(item.mStart, item.mEnd, item.mClip.mInPoint, item.mClip.mSpeed,
                             item.mClip.mFrameHold.IsSet()),
                  std::tuple(Frames(place.mStart), Frames(place.mEnd), Frames(place.mIn),
                             place.mSpeed, place.mHeld));
        // ASSERT stops the case before the loop indexes past a short transition list.
        ASSERT_EQ(item.mTransitions.size(), place.mTransitions.size());
        for (std::size_t i = 0; i < place.mTransitions.size(); ++i)
            EXPECT_EQ(item.mTransitions[i], Transition(Frames(place.mTransitions[i].first),
                                                       Frames(place.mTransitions[i].second)));
    }
    const BE::SequenceRef nested = LoadSample("nested_example.otio").mMain;
    // Item 1 of nested_example is a stack, which becomes media holding a nested sequence named
    // after the stack.
    const auto stack = nested->GetTrackGroup(0)->GetTrack(0)->GetItem(1)->GetMedia();
    ASSERT_TRUE(stack->GetNestedSequence());
    EXPECT_EQ(stack->GetNestedSequence()->GetName(), "Nested Stack 1");
    EXPECT_EQ(ItemOf(stack->GetNestedSequence(), 0, 0).mClip.mInPoint, Frames(373));
    // A generator reference for bars becomes a pattern location carrying the size and rate.
    const auto bars = LoadSample("generator_reference_test.otio").mMain;
    EXPECT_EQ(
        bars->GetTrackGroup(0)->GetTrack(0)->GetItem(0)->GetMedia()->GetMediaSettings().mLocation,
        "pattern:bars?size=1920x1080&rate=24");
}

TEST(OtioTimes, ValuesAtAnyRateBecomeTicksRoundedOnce)
{
    // Rates 29.97 and 23.976 are taken as 30000/1001 and 24000/1001: 705,600,000 × 1001 / 30000 =
    // 23,543,520 and ×1001/24000 = 29,429,400.
    const std::tuple<double, double, std::int64_t> cases[] = {
        {3, 24, 3 * kTicksPerFrame24},
        {2.5, 25, 70'560'000},
        // The decimal, not the double nearest to it: 8639999/100 frames.
        {86399.99, 24, 8'639'999LL * 294'000},
        {1, 29.97, 23'543'520},
        {1, 23.976, 29'429'400},
        // 705.6 ticks, and half a tick, both away from zero.
        {1, 1.0e6, 706},
        {1, 1'411'200'000, 1},
    };
    for (const auto& [value, rate, ticks] : cases)
    {
        SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(rate));
        // Each clip starts at 0 and lasts value frames at rate, so its end is the duration in
        // ticks.
        const BE::TimelineLoadResult loaded = Parse(Timeline({Clip(0, value, kMissing, "", rate)}));
        ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
        EXPECT_EQ(ItemOf(loaded.mMain, 0, 0).mEnd, TickTime::TicksToTime(ticks));
    }
    // Places are sums of exact durations: 235.2 ticks each, rounded once.
    const std::string clip = Clip(0, 1, kMissing, "", 3.0e6);
    const BE::TimelineLoadResult loaded = Parse(Timeline({clip, clip, clip, clip}));
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    const std::int64_t ends[] = {235, 470, 706, 941};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ItemOf(loaded.mMain, 0, i).mEnd, TickTime::TicksToTime(ends[i])) << i;
}

TEST(OtioMedia, ReferencesResolveToPathsPatternsAndSolids)
{
    const auto external = [](const std::string& inUrl)
    {
        return R"("media_reference": {"OTIO_SCHEMA": "ExternalReference.1", "target_url": ")" +
               inUrl + "\"}";
    };
    // A file URL is percent-decoded, a relative path is joined to the base, and with several
    // references the one named by active_media_reference_key is used.
    const std::pair<std::string, std::string> paths[] = {
        {external("file:///media/a%20b%23.mov"), "/media/a b#.mov"},
        {external("media/x.mov"), "/base/media/x.mov"},
        {R"("media_references": {"DEFAULT_MEDIA": {"OTIO_SCHEMA": "MissingReference.1"},
            "HIGH": {"OTIO_SCHEMA": "ExternalReference.1", "target_url": "hi.mov"}},
            "active_media_reference_key": "HIGH")",
         "/base/hi.mov"},
        {kMissing, "/base/c"},
    };
    for (const auto& [media, resolved] : paths)
    {
        SCOPED_TRACE(media);
        const BE::TimelineLoadResult loaded = Parse(Timeline({Clip(0, 1, media)}));
        ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
        const auto item = loaded.mMain->GetTrackGroup(0)->GetTrack(0)->GetItem(0);
        EXPECT_EQ(item->GetMedia()->GetMediaSettings().mResolvedPath, resolved);
        // None of these files is present, so each item is offline.
        EXPECT_TRUE(item->GetMedia()->IsOffline());
    }
    const BE::TimelineLoadResult solid = Parse(Timeline(
        {Clip(0, 1,
              R"("media_reference": {"OTIO_SCHEMA": "GeneratorReference.1", "generator_kind":)"
              R"( "SolidColor", "parameters": {"color": [1, 0.2, 0, 0.5]}})")}));
    // The colour [1, 0.2, 0, 0.5] becomes 0x80FF3300: alpha 0.5 rounds to 0x80, red to 0xFF, green
    // 0.2 to 0x33 and blue to 0.
    ASSERT_TRUE(solid.Succeeded()) << solid.mError;
    const auto media = solid.mMain->GetTrackGroup(0)->GetTrack(0)->GetItem(0)->GetMedia();
    EXPECT_EQ(media->GetMediaSettings().mKind, BE::MediaKind::kSolid);
    EXPECT_EQ(media->GetMediaSettings().mColor, 0x80FF3300u);
}

TEST(OtioReader, DisabledItemsAndGapsOnlyMoveTheNextItem)
{
    const std::string gone =
        R"("media_reference": {"OTIO_SCHEMA": "ExternalReference.1", "target_url": "gone.mov"})";
    // The disabled clip still takes frames 0–4 and the gap frames 4–6, so the only item kept sits
    // at 6–9 with in-point 5.
    const BE::TimelineLoadResult loaded = Parse(Timeline(
        {Clip(0, 4, gone, R"(, "enabled": false)"),
         R"({"OTIO_SCHEMA": "Gap.1", "source_range": )" + Range(0, 2) + "}", Clip(5, 3, gone)}));
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    // Both clips name gone.mov, yet the missing list holds one entry.
    EXPECT_EQ(loaded.mMissingFiles, std::vector<std::string>{"/base/gone.mov"});
    ASSERT_EQ(loaded.mMain->GetTrackGroup(0)->GetTrack(0)->GetItemCount(), 1u);
    const BE::TrackItemSettings item = ItemOf(loaded.mMain, 0, 0);
    EXPECT_EQ(std::tuple(item.mStart, item.mEnd, item.mClip.mInPoint),
              std::tuple(Frames(6), Frames(9), Frames(5)));
}

TEST(OtioReader, TrimmedTracksPlayTheirChildrenAsNestedSequences)
{
    // The track's source_range of 3 frames from 2 trims its 8 frames of children.
    const BE::TimelineLoadResult loaded = Parse(
        R"({"OTIO_SCHEMA": "Timeline.1", "tracks": {"OTIO_SCHEMA": "Stack.1", "children": [
        {"OTIO_SCHEMA": "Track.1", "name": "V", "source_range": )" +
        Range(2, 3) + R"(, "children": [)" + Clip(0, 4) + "," + Clip(10, 4) + "]}]}}");
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    EXPECT_EQ(loaded.mTimelineDuration, Frames(3));
    const BE::TrackItemSettings item = ItemOf(loaded.mMain, 0, 0);
    // The trimmed track becomes one item of 3 frames starting 2 frames into a nested sequence
    // named after the track.
    EXPECT_EQ(std::tuple(item.mStart, item.mEnd, item.mClip.mInPoint),
              std::tuple(Frames(0), Frames(3), Frames(2)));
    const BE::SequenceRef nested =
        loaded.mMain->GetTrackGroup(0)->GetTrack(0)->GetItem(0)->GetMedia()->GetNestedSequence();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->GetName(), "V");
    // Inside the nested sequence the second clip follows the first, at 4 frames.
    EXPECT_EQ(ItemOf(nested, 0, 1).mStart, Frames(4));
}

// Every kind of item, media, transition and time the writer keeps.
BE::SequenceRef WritableModel()
{
    // A 29.97 fps, 1280×720 sequence with 10:11 pixels and upper field first, so the round trip
    // must keep each of these.
    const BE::SequenceSettings settings{mt::kFrameRate_Video2997, 1280, 720,
                                        mt::PixelAspectRatio(10, 11), mt::kFieldType_UpperFirst};
    BE::SequenceBuilder innerBuilder("Inner", settings);
    innerBuilder.AddTrack();
    innerBuilder.AddItem(0, Item(0, 2), Pattern("pattern:moving?size=64x36"));
    const BE::SequenceRef inner = innerBuilder.Build();

    BE::MediaSettings file;
    file.mLocation = "media/a.y4m";
    file.mResolvedPath = "/base/media/a.y4m";
    file.mDuration = Seconds(9);
    BE::MediaSettings still = file;
    still.mKind = BE::MediaKind::kStill;
    still.mLocation = "/pics/b c.png";
    still.mResolvedPath = still.mLocation;
    // A still has no duration.
    still.mDuration.reset();
    BE::MediaSettings offline = file;
    offline.mOffline = true;
    BE::MediaSettings solid;
    solid.mKind = BE::MediaKind::kSolid;
    solid.mColor = 0xFF336699u;
    solid.mStream = BE::StreamOfSequence(settings, mt::kAlphaChannel_None);
    BE::MediaSettings nested;
    nested.mKind = BE::MediaKind::kSequence;
    nested.mLocation = "Inner";
    BE::MediaSettings nestedLonger = nested;
    // The same nested sequence used again, this time with a set duration, so both forms must
    // survive writing.
    nestedLonger.mDuration = Seconds(3);

    BE::TrackItemSettings fast = Item(0, 2);
    fast.mClip.mInPoint = Seconds(0.5);
    fast.mClip.mSpeed = 2;
    BE::TrackItemSettings dissolvedIn = Item(2, 4);
    dissolvedIn.mTransitions = {Transition(Seconds(1.8), Seconds(2.2))};
    BE::TrackItemSettings held = Item(5, 6);
    // The in-point and the held frame are both set to 1 s.
    held.mClip.mInPoint = held.mClip.mFrameHold.mAt = Seconds(1);
    held.mTransitions = {Transition(Seconds(5.5), Seconds(6.2))};
    // Its times are off the 29.97 frame grid, so the writer must keep them exactly.
    BE::TrackItemSettings offGrid = Item(0.01, 1.01);
    offGrid.mClip.mInPoint = Seconds(0.5);
    BE::TrackItemSettings backwards = Item(4, 5);
    backwards.mClip.mSpeed = -1.5;
    backwards.mTransitions = {Transition(Seconds(4.8), Seconds(5.2))};

    BE::SequenceBuilder builder("Main", settings);
    builder.AddTrack({true, false});
    builder.AddTrack();
    builder.AddItem(0, fast, Media(file));
    builder.AddItem(0, dissolvedIn, Media(still));
    builder.AddItem(0, held, Media(solid));
    builder.AddItem(1, offGrid, Media(nested, inner));
    builder.AddItem(1, Item(3, 4), Media(nestedLonger, inner));
    builder.AddItem(1, backwards, Media(offline));
    builder.AddItem(1, Item(5, 7), Pattern("pattern:bars?size=64x36"));
    return builder.Build();
}

TEST(OtioWriter, ASequenceWrittenAndReadIsTheSameSequence)
{
    const BE::SequenceRef model = WritableModel();
    // The start time given to the writer must come back as the read timeline's start.
    const BE::OtioWriteResult written = BE::WriteOtio(model, Seconds(3600));
    EXPECT_TRUE(written.mWarnings.empty()) << written.mWarnings.front();
    const BE::TimelineLoadResult loaded = Parse(written.mText);
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    EXPECT_TRUE(loaded.mWarnings.empty()) << loaded.mWarnings.front();
    EXPECT_TRUE(BE::SameSequence(*loaded.mMain, *model)) << written.mText;
    EXPECT_EQ(loaded.mStartTime, Seconds(3600));
    // The timeline lasts until the latest item end, 7 s from the bars on track 1.
    EXPECT_EQ(loaded.mTimelineDuration, Seconds(7));
}

TEST(OtioWriter, WarnsOfWhatTheFormatCannotHold)
{
    BE::TrackItemSettings faded = Item(0, 1);
    // A constant opacity of 50 is still warned of, since the format cannot hold opacity.
    faded.mOpacity = BE::KeyframeCurve::Scalar(50);
    faded.mEffects = {{"VR.Crop", {}, {}, {}, {}}};
    BE::TrackItemSettings wiped = Item(1, 2);
    wiped.mTransitions = {Transition(Seconds(0.5), Seconds(1.5), "TX.Wipe")};
    BE::SequenceBuilder builder("S", {});
    // This track set-up draws the lock warning that the round-trip model does not.
    builder.AddTrack({false, true});
    builder.AddItem(0, faded, Pattern("pattern:bars"));
    builder.AddItem(0, wiped, Pattern("pattern:bars"));
    EXPECT_EQ(BE::WriteOtio(builder.Build()).mWarnings,
              (std::vector<std::string>{
                  "S: track 0: the track's lock is not written",
                  "S: track 0, item 0: the opacity is not written",
                  "S: track 0, item 0: effect \"VR.Crop\" is not written",
                  "S: track 0, item 1: transition \"TX.Wipe\" is not written; only cross "
                  "dissolves are"}));
}

// Warnings and errors name the file, the line, and a path through the JSON to the first child of
// the first track.
const std::string kChild0 = "t.otio:2: /tracks/children/0/children/0";

TEST(OtioReader, WarnsOnceOfEachThingItDoesNotRender)
{
    const std::string where = ": track 0, item 0 (\"c\"): ";
    // Each case must give exactly one warning, placed at the key that causes it and naming the
    // track, the item and the clip name.
    const std::pair<std::string, std::string> cases[] = {
        {Clip(0, 1, kMissing,
              R"(, "effects": [{"OTIO_SCHEMA": "Effect.1", "effect_name": "Blur"}])"),
         kChild0 + "/effects/0" + where + "effect \"Blur\" is not rendered"},
        {R"({"OTIO_SCHEMA": "Widget.1", "name": "c"})",
         kChild0 + where + "unknown schema \"Widget.1\" is not rendered"},
        {Clip(
             0, 1,
             R"("media_reference": {"OTIO_SCHEMA": "ExternalReference.1", "target_url": "http://h/a.mov"})"),
         kChild0 + "/media_reference" + where +
             "media \"http://h/a.mov\" is not a file; it plays as offline"},
        {Clip(
             0, 1,
             R"("media_reference": {"OTIO_SCHEMA": "GeneratorReference.1", "generator_kind": "Noise"})"),
         kChild0 + "/media_reference" + where +
             "generator \"Noise\" is not rendered; it plays as offline"},
    };
    for (const auto& [child, warning] : cases)
    {
        SCOPED_TRACE(child);
        const BE::TimelineLoadResult loaded = Parse(Timeline({child}));
        ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
        EXPECT_EQ(loaded.mWarnings, std::vector<std::string>{warning});
    }
    const BE::TimelineLoadResult wipe =
        Parse(Timeline({Clip(0, 4), TransitionJson(1, 1, "SMPTE_Wipe"), Clip(0, 4)}));
    EXPECT_EQ(wipe.mWarnings,
              std::vector<std::string>{"t.otio:3: /tracks/children/0/children/1: track 0, "
                                       "item 1: transition type \"SMPTE_Wipe\" is not "
                                       "rendered; the items cut"});
    EXPECT_TRUE(ItemOf(wipe.mMain, 0, 1).mTransitions.empty());
    // Audio tracks are not rendered and not warned of.
    const BE::TimelineLoadResult audio = Parse(
        R"({"OTIO_SCHEMA": "Timeline.1", "tracks": {"OTIO_SCHEMA": "Stack.1", "children": [
        {"OTIO_SCHEMA": "Track.1", "kind": "Audio", "children": [)" +
        Clip(0, 4) + "]}]}}");
    ASSERT_TRUE(audio.Succeeded()) << audio.mError;
    EXPECT_TRUE(audio.mWarnings.empty());
    EXPECT_EQ(audio.mMain->GetTrackGroup(0)->GetTrackCount(), 0u);
}

using OtioErrorTest = ::testing::TestWithParam<ErrorCase>;

// The error text must match exactly, and a failed parse gives no main sequence.
TEST_P(OtioErrorTest, NamesFileLinePlaceAndProblem)
{
    const BE::TimelineLoadResult loaded = Parse(GetParam().mText);
    EXPECT_EQ(loaded.mError, GetParam().mError);
    EXPECT_FALSE(loaded.mMain);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, OtioErrorTest,
    ::testing::Values(
        ErrorCase{"Malformed", "{\"OTIO_SCHEMA\": \"Timeline.1\",\n \"tracks\": ]}",
                  "t.otio:2:12: malformed JSON: syntax error while parsing value - unexpected ']'; "
                  "expected '[', '{', or a literal"},
        ErrorCase{"MissingSchema", Timeline({R"({"name": "c"})"}),
                  kChild0 + ": missing key \"OTIO_SCHEMA\""},
        ErrorCase{"NegativeDuration", Timeline({Clip(0, -3)}),
                  kChild0 + "/source_range/duration/value: negative duration (-3)"},
        ErrorCase{
            "UnknownActiveReference",
            Timeline({Clip(0, 1, R"("media_references": {}, "active_media_reference_key": "X")")}),
            kChild0 + "/active_media_reference_key: no media reference named \"X\""},
        ErrorCase{
            "BadPercentEscape",
            Timeline({Clip(
                0, 1,
                R"("media_reference": {"OTIO_SCHEMA": "ExternalReference.1", "target_url": "file:///a%zz"})")}),
            kChild0 + "/media_reference/target_url: malformed percent escape in \"file:///a%zz\""}),
    ErrorCaseName);

} // namespace
