// Timeline files: a model written and loaded again is the same model, every
// key of the format is written, the loader's shorthands, and one error of
// each kind of check with its exact message naming file, line and place.

#include "BE/TimelineFile.h"

#include "BE/MediaGenerators.h"
#include "BackendTestSupport.h"
#include "SequenceTestSupport.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using namespace seqtest;
namespace mt = mvxmediatypes;

// The two tangents get mirrored signs. Key(0, 0, 0, kBezier, 30) has tangents (30,-30) and
// (-30,30); with the default slope both are zero.
BE::CurveKey Key(double inSeconds, double inX, double inY, BE::KeyframeInterpolation inKind,
                 double inSlope = 0.0)
{
    return {Seconds(inSeconds), {inX, inY}, inKind, {inSlope, -inSlope}, {-inSlope, inSlope}};
}

// Every setting away from its default at least once.
BE::SequenceRef FullModel(const std::string& inFolder)
{
    using K = BE::KeyframeInterpolation;
    // This inner sequence is played twice, directly on track 1 and as a multicam angle. The loader
    // is expected to list it once, before Main.
    BE::SequenceBuilder innerBuilder("Inner",
                                     {mt::kFrameRate_Video2997, 720, 480,
                                      mt::PixelAspectRatio(10, 11), mt::kFieldType_LowerFirst});
    innerBuilder.AddTrack();
    innerBuilder.AddItem(0, Item(0, 4), Pattern("pattern:moving?size=64x36"));
    const BE::SequenceRef inner = innerBuilder.Build();

    // Both file paths name files that are never created in the temp folder. The round trip
    // therefore expects them, in this order, in mMissingFiles.
    BE::MediaSettings file;
    file.mLocation = file.mResolvedPath = inFolder + "/missing.y4m";
    file.mDraft = true;
    file.mOpaqueData = MF::BinaryData::FromText("opaque bytes");
    file.mColorProfile.mName = "BT.709";
    file.mStream = BE::StreamSettings{
        mt::kFrameRate_Video2398,  640, 360, mt::PixelAspectRatio(4, 3), mt::kFieldType_UpperFirst,
        mt::kAlphaChannel_Straight};
    file.mDuration = Seconds(20);
    BE::MediaSettings still;
    still.mKind = BE::MediaKind::kStill;
    still.mLocation = still.mResolvedPath = inFolder + "/missing.png";
    still.mOffline = still.mPending = true;
    BE::MediaSettings solid;
    solid.mKind = BE::MediaKind::kSolid;
    solid.mColor = 0x80FF0000u;
    BE::MediaSettings nested;
    nested.mKind = BE::MediaKind::kSequence;
    nested.mLocation = "Inner";

    BE::MediaSettings multicam;
    multicam.mKind = BE::MediaKind::kMulticam;
    multicam.mMulticam = {1, true, true};

    // This item starts from Item(0, 2) and then changes every item-level setting, including curves
    // of all three interpolations.
    BE::TrackItemSettings full = Item(0, 2);
    full.mFlags = 5;
    full.mBlendMode = kIR_BlendMode_Multiply;
    full.mOpacity = BE::KeyframeCurve::Scalar(
        100, {Key(0, 0, 0, K::kBezier, 30), Key(1, 80, 0, K::kHold), Key(1.5, 40, 0, K::kLinear)});
    full.mMotion.mPosition =
        BE::KeyframeCurve::Point({}, {Key(0, -5, 7, K::kLinear), Key(2, 9, -3, K::kBezier, 4)});
    full.mMotion.mScale = BE::KeyframeCurve::Scalar(50);
    full.mMotion.mRotation =
        BE::KeyframeCurve::Scalar(0, {Key(0, 0, 0, K::kLinear), Key(1, 90, 0, K::kLinear)});
    full.mMotion.mAnchor = BE::KeyframeCurve::Point({3, 4});
    BE::ClipSettings& clip = full.mClip;
    clip.mInPoint = Seconds(1);
    // This tick count does not fit in 32 bits, so writing it and reading it back must keep the
    // whole integer.
    clip.mOutPoint = TickTime::TicksToTime(9'876'543'210);
    clip.mSpeed = -2.5;
    clip.mReverse = true;
    clip.mTimeRemapping =
        BE::KeyframeCurve::Scalar(0, {Key(0, 1, 0, K::kLinear), Key(2, 3, 0, K::kHold)});
    clip.mFrameHold = {Seconds(0.5), true, true};
    clip.mFieldProcessing = BE::FieldProcessing::kDeinterlaceAlways;
    clip.mReverseFieldDominance = clip.mFrameBlend = clip.mScaleToFrame = true;
    clip.mAlpha = {mt::kAlphaChannel_Premultiplied, true, true, 0xFF102030u};
    clip.mPulldown = {true, mt::kPulldownCadence_23_BC};
    // One effect carries string params and opaque data, the other animated and constant curves.
    // Between them, both kinds of effect content are written.
    full.mEffects = {
        {"vr.Blur", {{"radius", "4"}, {"axis", "x"}}, MF::BinaryData::FromText("fx"), {}, {}},
        {"vr.Tint",
         {},
         {},
         {{"amount",
           BE::KeyframeCurve::Scalar(0, {Key(0, 5, 0, K::kLinear), Key(1, 9, 0, K::kHold)})},
          {"centre", BE::KeyframeCurve::Point({1, -2})}},
         {}}};
    full.mTransitions = {
        {"vr.CrossDissolve", TickTime::TicksToTime(12345), Seconds(1), true, {{"border", "2"}}}};
    // The adjustment item fills 6-7 s on track 0, after the multicam at 4-6 s, so the track has no
    // overlap.
    BE::TrackItemSettings adjustment = Item(6, 7);
    adjustment.mFlags = BE::kTrackItemFlag_AdjustmentLayer;

    BE::SequenceBuilder builder("Main", {mt::kFrameRate_Video50, 1280, 720,
                                         mt::PixelAspectRatio(1, 1), mt::kFieldType_UpperFirst});
    // Track 0 holds 0-2, 3-4, 4-6 and 6-7 s, and track 1 holds 1-5, 5-6 and 6-7 s. No items
    // overlap, so the builder accepts them.
    builder.AddTrack({true, true});
    builder.AddTrack();
    builder.AddItem(0, full, Media(file));
    builder.AddItem(0, Item(3, 4), Media(still));
    builder.AddItem(0, Item(4, 6),
                    BE::CreateMulticamMedia(multicam, {Media(nested, inner), Media(solid)}));
    builder.AddItem(0, adjustment, Media(solid));
    builder.AddItem(1, Item(1, 5), Media(nested, inner));
    builder.AddItem(1, Item(5, 6), Pattern("pattern:gradient?size=32x32"));
    // A generated picture of the sequence's size, drawn here by a pattern.
    BE::RegisterMediaGenerator(
        "counter", [](const BE::StreamSettings&)
        { return Pattern("pattern:bars")->GetVideoStream(0)->GetVideoSource(); });
    BE::MediaSettings generated;
    generated.mKind = BE::MediaKind::kPattern;
    generated.mLocation = "generator:counter";
    // The generated media's stream is derived from the same settings as Main, with no alpha
    // channel.
    generated.mStream = BE::StreamOfSequence(
        {mt::kFrameRate_Video50, 1280, 720, mt::PixelAspectRatio(1, 1), mt::kFieldType_UpperFirst},
        mt::kAlphaChannel_None);
    builder.AddItem(1, Item(6, 7), Media(generated));
    // A roll with every title key, and a crawl.
    BE::MediaSettings roll;
    roll.mKind = BE::MediaKind::kTitle;
    // This chained assignment sets mLocation; the brace assignment on the next line then replaces
    // the whole of mTitle, font path included.
    roll.mLocation = roll.mTitle.mFontPath = BE::kDefaultTitleFont;
    roll.mTitle = {"Rolling\ncredits",
                   30,
                   BE::kDefaultTitleFont,
                   0xFFFFFF00u,
                   0x80000000u,
                   BE::TitleAlign::kLeft,
                   BE::TitleMotion::kRoll,
                   4};
    // The crawl leaves its other title fields at their defaults and borrows the generated media's
    // stream.
    BE::MediaSettings crawl;
    crawl.mKind = BE::MediaKind::kTitle;
    crawl.mTitle.mText = "News";
    crawl.mTitle.mMotion = BE::TitleMotion::kCrawl;
    crawl.mTitle.mSpeed = 6;
    crawl.mStream = generated.mStream;
    builder.AddTrack();
    // AddItem returns the builder, so two items can be added in one chained statement.
    builder.AddItem(2, Item(0, 1), Media(roll)).AddItem(2, Item(1, 2), Media(crawl));
    return builder.Build();
}

// In schema mode, keys are the names under every "properties" object at any depth. In document
// mode, keys are all object keys, and values under "params" are not descended into. The key
// "params" itself is still counted, but effect parameter names such as "radius" are not. Arrays
// are walked element by element; scalars add nothing.
void CollectKeys(const nlohmann::json& inValue, bool inSchema, std::set<std::string>& ioKeys)
{
    if (inValue.is_object())
        for (const auto& [key, value] : inValue.items())
        {
            if (inSchema && key == "properties")
                for (const auto& [name, unused] : value.items())
                    ioKeys.insert(name);
            if (!inSchema)
                ioKeys.insert(key);
            // Parameter names belong to the effect, not to the format.
            if (inSchema || key != "params")
                CollectKeys(value, inSchema, ioKeys);
        }
    if (inValue.is_array())
        for (const auto& element : inValue)
            CollectKeys(element, inSchema, ioKeys);
}

// mFolder is declared first, so it exists before mDir, which is the parent folder of a file path
// inside it.
class TimelineFileTest : public ::testing::Test
{
protected:
    betest::TempDirectory mFolder;
    std::string mDir = std::filesystem::path(mFolder.File("x")).parent_path().string();
};

TEST_F(TimelineFileTest, AWrittenModelLoadsAsTheSameModelAndWritesTheSameText)
{
    const BE::SequenceRef model = FullModel(mDir);
    const std::string text = BE::WriteTimeline(model);
    // The second argument names the text in messages; the third is the base for relative paths.
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(text, "full.json", mDir);
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    EXPECT_TRUE(BE::SameSequence(*loaded.mMain, *model));
    EXPECT_EQ(BE::WriteTimeline(loaded.mMain), text);
    // Sequences are listed with the inner sequence first, and mMain is the last entry, the same
    // object as mSequences[1].
    ASSERT_EQ(loaded.mSequences.size(), 2u);
    EXPECT_EQ(loaded.mSequences[0]->GetName(), "Inner");
    EXPECT_EQ(loaded.mMain, loaded.mSequences[1]);
    EXPECT_EQ(loaded.mMissingFiles,
              (std::vector<std::string>{mDir + "/missing.y4m", mDir + "/missing.png"}));

    // A changed setting is noticed by the comparison the round trip relies on.
    BE::TrackItemSettings moved =
        loaded.mMain->GetTrackGroup(0)->GetTrack(1)->GetItem(1)->GetSettings();
    moved.mMotion.mScale = BE::KeyframeCurve::Scalar(51);
    const auto media = loaded.mMain->GetTrackGroup(0)->GetTrack(1)->GetItem(1)->GetMedia();
    EXPECT_FALSE(BE::SameSequence(
        *BE::ReplaceTrackItem(loaded.mMain, 1, 1, BE::CreateTrackItem(moved, media)), *model));
}

TEST_F(TimelineFileTest, TheWriterUsesEveryKeyOfTheSchemaAndNoOther)
{
    // VR_TIMELINE_SCHEMA is a path; the assertion prints it when the file cannot be opened.
    std::ifstream schemaFile(VR_TIMELINE_SCHEMA);
    ASSERT_TRUE(schemaFile) << VR_TIMELINE_SCHEMA;
    std::set<std::string> schemaKeys;
    CollectKeys(nlohmann::json::parse(schemaFile), true, schemaKeys);
    std::set<std::string> writtenKeys;
    CollectKeys(nlohmann::json::parse(BE::WriteTimeline(FullModel(mDir))), false, writtenKeys);
    // Shorthands the loader accepts but the writer never needs.
    writtenKeys.insert("gap");
    // Set equality checks both directions: the writer uses no key outside the schema, and the
    // schema has no key FullModel leaves unwritten.
    EXPECT_EQ(writtenKeys, schemaKeys);
}

TEST_F(TimelineFileTest, ShorthandsPlaceItemsAfterGapsAndShareMedia)
{
    // At rate 25, "25f" ends the first item at 1 s, and the gap of 1 s starts the next at 2 s,
    // where a duration of 0.5 ends it at 2.5 s. The tick start is 3 s plus 150 ticks, and "100f"
    // ends the item at 4 s. "#336699" loads as an opaque 0xFF336699.
    const std::string text = R"({"sequences": [{"name": "S", "rate": 25, "tracks": [{"items": [
        {"duration": "25f", "media": {"file": "clips/a.y4m"}, "opacity": 40},
        {"gap": 1},
        {"duration": 0.5, "media": {"file": "clips/a.y4m"}, "motion": {"position": [3, 4]}},
        {"start": "2116800150t", "end": "100f", "media": {"color": "#336699"}, "clip": {"speed": 2}}
    ]}, {"items": [{"start": 1, "end": 2, "media": {"file": "clips/a.y4m", "draft": true}}]}]}]})";
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(text, "short.json", "/base");
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    // Three items name clips/a.y4m, resolved against /base, yet the file is listed only once.
    EXPECT_EQ(loaded.mMissingFiles, std::vector<std::string>{"/base/clips/a.y4m"});
    const auto track = loaded.mMain->GetTrackGroup(0)->GetTrack(0);
    ASSERT_EQ(track->GetItemCount(), 3u);
    const auto& first = track->GetItem(0)->GetSettings();
    const auto& second = track->GetItem(1)->GetSettings();
    EXPECT_EQ(first.mStart, Seconds(0));
    EXPECT_EQ(first.mEnd, Seconds(1));
    EXPECT_EQ(second.mStart, Seconds(2));
    EXPECT_EQ(second.mEnd, Seconds(2.5));
    EXPECT_EQ(track->GetItem(2)->GetSettings().mStart, Seconds(3) + TickTime::TicksToTime(150));
    EXPECT_EQ(track->GetItem(2)->GetSettings().mEnd, Seconds(4));
    // A plain number for opacity is a constant curve, so any time gives 40; the same holds for the
    // position at 9 s.
    EXPECT_EQ(first.mOpacity.ValueAt(Seconds(0.3)).mX, 40.0);
    EXPECT_EQ(second.mMotion.mPosition.ValueAt(Seconds(9)), (MF::KeyframePoint{3, 4}));
    EXPECT_EQ(track->GetItem(2)->GetMedia()->GetMediaSettings().mColor, 0xFF336699u);
    // Items with identical media entries share one media object. The draft flag on track 1 makes
    // its media a different object.
    EXPECT_EQ(track->GetItem(0)->GetMedia(), track->GetItem(1)->GetMedia());
    const auto other = loaded.mMain->GetTrackGroup(0)->GetTrack(1)->GetItem(0)->GetMedia();
    EXPECT_NE(other, track->GetItem(0)->GetMedia());
    EXPECT_TRUE(other->IsOffline() && other->IsDraft());
}

TEST_F(TimelineFileTest, TheExamplesLoadAndSurviveARoundTrip)
{
    int examples = 0;
    // Each example is reparsed with its own folder as the base, so relative paths resolve the same
    // way both times.
    for (const auto& entry : std::filesystem::directory_iterator(VR_TIMELINE_EXAMPLES))
    {
        SCOPED_TRACE(entry.path().string());
        const BE::TimelineLoadResult loaded = BE::LoadTimelineFile(entry.path().string());
        ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
        const BE::TimelineLoadResult again = BE::ParseTimeline(
            BE::WriteTimeline(loaded.mMain), "again.json", entry.path().parent_path().string());
        ASSERT_TRUE(again.Succeeded()) << again.mError;
        EXPECT_TRUE(BE::SameSequence(*again.mMain, *loaded.mMain));
        ++examples;
    }
    // The examples folder must hold exactly four files, so an added or lost example fails here.
    EXPECT_EQ(examples, 4);
    const std::string absent = mFolder.File("absent.json");
    // A file that cannot be read yields an error naming the path, in place of a parse error.
    EXPECT_EQ(BE::LoadTimelineFile(absent).mError, absent + ": cannot read the file");
}

// A document of one sequence "A" whose first track holds inItems, one per line
// from line 2.
std::string Doc(std::initializer_list<std::string> inItems)
{
    std::string text = R"({"sequences": [{"name": "A", "tracks": [{"items": [)";
    for (const std::string& item : inItems)
        text += (text.back() == '[' ? "\n" : ",\n") + item;
    return text + "\n]}]}]}";
}

// inDepth sequences, each but the last playing the next, one per line.
std::string DeepNesting(int inDepth)
{
    // Sequence i plays S(i+1) and the last plays bars. Every sequence after the first starts a new
    // line, so sequence i sits on line i + 1 of the text.
    std::string text = "{\"sequences\": [";
    for (int i = 0; i < inDepth; ++i)
    {
        const std::string media = i + 1 < inDepth
                                      ? "{\"sequence\": \"S" + std::to_string(i + 1) + "\"}"
                                      : "{\"pattern\": \"pattern:bars\"}";
        text += (i == 0 ? "{\"name\": \"S" : ",\n{\"name\": \"S") + std::to_string(i) +
                "\", \"tracks\": [{\"items\": [{\"end\": 1, \"media\": " + media + "}]}]}";
    }
    return text + "]}";
}

// Sixty-four levels of nesting is accepted; the NestedTooDeep case shows that going deeper is
// refused.
TEST(TimelineNesting, SixtyFourLevelsLoad)
{
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(DeepNesting(64), "t.json", "/");
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    EXPECT_EQ(loaded.mMain->GetName(), "S0");
}

const std::string kBars = R"("media": {"pattern": "pattern:bars"})";

using TimelineErrorTest = ::testing::TestWithParam<ErrorCase>;

// Each case must fail with exactly the expected message and produce no main sequence.
TEST_P(TimelineErrorTest, NamesFileLinePlaceAndProblem)
{
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(GetParam().mText, "t.json", "/base");
    EXPECT_EQ(loaded.mError, GetParam().mError);
    EXPECT_FALSE(loaded.mMain);
}

const std::string kItem0 = "t.json:2: /sequences/0/tracks/0/items/0";
const std::string kItem1 = "t.json:3: /sequences/0/tracks/0/items/1";

INSTANTIATE_TEST_SUITE_P(
    Classes, TimelineErrorTest,
    ::testing::Values(
        ErrorCase{"Malformed", "{\"sequences\": [\n  {\"name\": \"A\",]}",
                  "t.json:2:16: malformed JSON: syntax error while parsing object key - "
                  "unexpected ']'; expected string literal"},
        // Beyond a double: nlohmann's parser throws out_of_range, not parse_error.
        ErrorCase{"NumberOverflow", "{\"sequences\": [],\n \"version\": 1e999}",
                  "t.json:2:13: malformed JSON: number overflow parsing '1e999'"},
        ErrorCase{"UnknownKeyNearOne",
                  Doc({"{\"end\": 1, " + kBars + ", \"clip\": {\"speeed\": 2}}"}),
                  kItem0 + "/clip/speeed: unknown key \"speeed\" (did you mean \"speed\"?)"},
        ErrorCase{"WrongType",
                  Doc({"{\"end\": 1, " + kBars + ", \"clip\": {\"reverse\": \"yes\"}}"}),
                  kItem0 + "/clip/reverse: expected a boolean, got a string"},
        ErrorCase{"ZeroDuration", Doc({"{\"start\": 2, \"end\": 2, " + kBars + "}"}),
                  kItem0 + "/end: zero or negative duration (start 2.000 s, end 2.000 s)"},
        ErrorCase{
            "Overlap",
            Doc({"{\"end\": 2, " + kBars + "}", "{\"start\": 1.5, \"end\": 3, " + kBars + "}"}),
            kItem1 + "/start: the item overlaps the one before it on this track (this one "
                     "starts at 1.500 s, the one before ends at 2.000 s)"},
        ErrorCase{"NestsItselfThroughAnother",
                  "{\"sequences\": [{\"name\": \"A\", \"tracks\": [{\"items\": [{\"end\": 1, "
                  "\"media\": {\"sequence\": \"B\"}}]}]},\n{\"name\": \"B\", \"tracks\": "
                  "[{\"items\": [\n{\"end\": 1, \"media\": {\"sequence\": \"A\"}}]}]}]}",
                  "t.json:3: /sequences/1/tracks/0/items/0/media/sequence: sequence \"A\" "
                  "contains itself (\"A\" -> \"B\" -> \"A\")"},
        ErrorCase{"MalformedRate", "{\"sequences\": [{\"name\": \"A\",\n \"rate\": \"25/0\"}]}",
                  "t.json:2: /sequences/0/rate: expected a frame rate (\"25\" or "
                  "\"30000/1001\"), got \"25/0\""},
        ErrorCase{"TwoMediaKinds",
                  Doc({"{\"end\": 1, \"media\": {\"file\": \"a\", \"color\": \"#000000\"}}"}),
                  kItem0 + "/media: a media needs exactly one of \"file\", \"still\", "
                           "\"pattern\", \"color\", \"sequence\", \"multicam\", \"title\" "
                           "and \"generator\""},
        ErrorCase{"MissingMedia", Doc({"{\"end\": 1}"}), kItem0 + ": missing key \"media\""},
        ErrorCase{"BadPattern", Doc({"{\"end\": 1, \"media\": {\"pattern\": \"pattern:dots\"}}"}),
                  kItem0 + "/media/pattern: pattern 'pattern:dots': unknown pattern 'dots' "
                           "(expected bars, solid, gradient or moving)"},
        ErrorCase{
            "KeysOutOfOrder",
            Doc({"{\"end\": 1, " + kBars +
                 ", \"opacity\": [{\"time\": 1, \"value\": 5}, {\"time\": 1, \"value\": 6}]}"}),
            kItem0 + "/opacity/1/time: keyframe times must increase (1.000 s is not after "
                     "1.000 s)"},
        ErrorCase{"BadTime", Doc({"{\"end\": \"3s\", " + kBars + "}"}),
                  kItem0 + "/end: expected a time (seconds, \"<n>f\" or \"<n>t\"), got \"3s\""},
        ErrorCase{"NestedTooDeep", DeepNesting(70),
                  "t.json:64: /sequences/63/tracks/0/items/0/media/sequence: sequences nest "
                  "more than 64 deep"},
        ErrorCase{
            "TitleFont",
            Doc({R"({"end": 1, "media": {"title": {"text": "a", "font": "fonts/none.ttf"}}})"}),
            kItem0 + "/media/title: /base/fonts/none.ttf: cannot open the font (No such file or "
                     "directory)"}),
    ErrorCaseName);

} // namespace
