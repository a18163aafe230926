// The sequence model: media kinds, item lookup, edits that share what they
// do not touch, and the builder's contracts.

#include "BE/Sequence.h"
#include "ContractExpect.h"
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace seqtest;
namespace mt = mvxmediatypes;

// The fixture holds two pattern media. Each call to Sample builds a new, independent sequence that
// shares these two media refs, so tests can compare separate builds.
class SequenceModelTest : public ::testing::Test
{
protected:
    // Two tracks: bars 0-2 s and moving 3-5 s below, bars 1-4 s above.
    BE::SequenceRef Sample()
    {
        // Items go in out of time order on track 0, yet the tests below find bars 0-2 s at index 0
        // and moving 3-5 s at index 1. The built track is therefore ordered by start time.
        BE::SequenceBuilder builder("Main", {});
        builder.AddTrack();
        // The second track starts locked: resetting its settings to the defaults below clears
        // mLocked.
        builder.AddTrack({true, true});
        builder.AddItem(0, Item(3, 5), mMoving);
        builder.AddItem(0, Item(0, 2), mBars);
        builder.AddItem(1, Item(1, 4), mBars);
        return builder.Build();
    }

    // Everything sits in track group 0; the indices are used as given, with no bounds check here.
    static BE::TrackItemRef ItemAt(const BE::SequenceRef& inSequence, std::size_t inTrack,
                                   std::size_t inItem)
    {
        return inSequence->GetTrackGroup(0)->GetTrack(inTrack)->GetItem(inItem);
    }

    // Both items that use bars share this one ref. Its width of 64 is what the media-kinds table
    // expects for the moving pattern as well.
    BE::MediaRef mBars = Pattern("pattern:bars?size=64x36");
    BE::MediaRef mMoving = Pattern("pattern:moving?size=64x36&rate=50");
};

TEST_F(SequenceModelTest, EditingAnItemMakesNewVersionsOnlyOfWhatContainsIt)
{
    const BE::SequenceRef before = Sample();
    // Index 1 is the moving item at 3-5 s, so its media is mMoving, which the replacement reuses.
    BE::TrackItemSettings changed = ItemAt(before, 0, 1)->GetSettings();
    changed.mClip.mSpeed = 2.0;
    // ReplaceTrackItem returns a new sequence and leaves `before` readable, so both versions can
    // be compared afterwards.
    const BE::SequenceRef after =
        BE::ReplaceTrackItem(before, 0, 1, BE::CreateTrackItem(changed, mMoving));

    // The sequence, its group and the edited track are new objects, while the other track is the
    // very same pointer.
    EXPECT_NE(after, before);
    EXPECT_NE(after->GetTrackGroup(0), before->GetTrackGroup(0));
    EXPECT_NE(after->GetTrackGroup(0)->GetTrack(0), before->GetTrackGroup(0)->GetTrack(0));
    EXPECT_EQ(after->GetTrackGroup(0)->GetTrack(1), before->GetTrackGroup(0)->GetTrack(1));
    // The sibling item on the edited track is shared, not copied; only the replaced item is new.
    EXPECT_EQ(ItemAt(after, 0, 0), ItemAt(before, 0, 0));
    EXPECT_NE(ItemAt(after, 0, 1), ItemAt(before, 0, 1));
    EXPECT_EQ(ItemAt(after, 0, 1)->GetMedia(), ItemAt(before, 0, 1)->GetMedia());
    EXPECT_EQ(ItemAt(after, 0, 1)->GetClip()->GetClipSettings().mSpeed, 2.0);
    // The old version is untouched.
    EXPECT_EQ(ItemAt(before, 0, 1)->GetClip()->GetClipSettings().mSpeed, 1.0);
    // SameSequence compares contents, not identity: a second Sample() build is equal even though
    // every object in it is distinct.
    EXPECT_FALSE(BE::SameSequence(*before, *after));
    EXPECT_TRUE(BE::SameSequence(*before, *Sample()));

    // Default track settings unlock track 1. Its item and the whole of track 0 stay shared with
    // `before`.
    const BE::SequenceRef unlocked = BE::ReplaceTrackSettings(before, 1, {});
    EXPECT_FALSE(unlocked->GetTrackGroup(0)->GetTrack(1)->GetTrackSettings().mLocked);
    EXPECT_EQ(unlocked->GetTrackGroup(0)->GetTrack(1)->GetItem(0), ItemAt(before, 1, 0));
    EXPECT_EQ(unlocked->GetTrackGroup(0)->GetTrack(0), before->GetTrackGroup(0)->GetTrack(0));
}

// A 0-3.5 s item at index 0 reaches past 3 s, where the next item starts, so the ordering check
// between neighbours fails.
TEST_F(SequenceModelTest, EditsAndBuildsRefuseOverlapsAndEmptyItems)
{
    const BE::SequenceRef sequence = Sample();
    vrtest::ExpectInputContract(
        [&] { BE::ReplaceTrackItem(sequence, 0, 0, BE::CreateTrackItem(Item(0, 3.5), mBars)); },
        "inItems[i - 1]->GetSettings().mEnd <= inItems[i]->GetSettings().mStart");
    // A zero-length item (start equals end) is refused, as is any item whose end is not after its
    // start.
    vrtest::ExpectInputContract([&] { BE::CreateTrackItem(Item(2, 2), mBars); },
                                "inSettings.mEnd > inSettings.mStart");
    // A speed of zero is refused. The same contract also rejects non-finite speeds and magnitudes
    // above kMaxClipSpeed.
    BE::TrackItemSettings stopped = Item(0, 1);
    stopped.mClip.mSpeed = 0.0;
    vrtest::ExpectInputContract(
        [&] { BE::CreateTrackItem(stopped, mBars); },
        "std::isfinite(speed) && speed != 0.0 && std::fabs(speed) <= kMaxClipSpeed");
}

TEST_F(SequenceModelTest, MediaKindsReportStreamsStillnessDurationAndStates)
{
    BE::MediaSettings solid;
    solid.mKind = BE::MediaKind::kSolid;
    solid.mColor = 0xFF336699u;
    solid.mStream = BE::StreamSettings{mt::kFrameRate_Video50, 32, 16};
    BE::MediaSettings missing;
    missing.mLocation = "/nonexistent/clip.y4m";
    missing.mDuration = Seconds(7);
    // The pending media starts as a copy of `missing`, then changes kind and location and drops
    // the duration. That is why its expected duration is kTime_Max.
    BE::MediaSettings pending = missing;
    pending.mLocation = "pattern:moving";
    pending.mKind = BE::MediaKind::kPattern;
    pending.mPending = true;
    pending.mDuration.reset();
    BE::SequenceSettings nestedSettings{mt::kFrameRate_Video2997, 720, 480,
                                        mt::PixelAspectRatio(10, 11), mt::kFieldType_LowerFirst};
    BE::SequenceBuilder nestedBuilder("Inner", nestedSettings);
    nestedBuilder.AddTrack();
    // An item ending at 6 s gives the nested media its expected 6 s duration, even though the item
    // starts at 1 s.
    nestedBuilder.AddItem(0, Item(1, 6), mBars);
    const BE::SequenceRef inner = nestedBuilder.Build();
    BE::MediaSettings nested;
    nested.mKind = BE::MediaKind::kSequence;
    nested.mLocation = "Inner";

    // A missing file still succeeds: the result is flagged missing, comes with an offline message,
    // and carries a usable media ref for the table below.
    const BE::MediaResult missingMade = BE::CreateMedia(missing);
    EXPECT_TRUE(missingMade.mMissing);
    EXPECT_TRUE(missingMade.mStatus.Succeeded());
    EXPECT_EQ(missingMade.mStatus.mMessage,
              "/nonexistent/clip.y4m: file not found; the media is offline");
    // The missing and pending rows expect a 1920-wide 25 fps stream, the stream they report when
    // none is known. Rows with no end expect kTime_Max.
    const struct
    {
        const char* mName;
        BE::MediaRef mMedia;
        bool mStill, mOffline, mPending, mHasSource;
        TickTime mDuration;
        std::int32_t mWidth;
        mt::FrameRate mRate;
    } cases[] = {
        {"moving", mMoving, false, false, false, true, mt::kTime_Max, 64, mt::kFrameRate_Video50},
        {"solid", Media(solid), true, false, false, true, mt::kTime_Max, 32,
         mt::kFrameRate_Video50},
        {"missing", missingMade.mMedia, false, true, false, false, Seconds(7), 1920,
         mt::kFrameRate_Video25},
        {"pending", Media(pending), false, false, true, false, mt::kTime_Max, 1920,
         mt::kFrameRate_Video25},
        {"nested", Media(nested, inner), false, false, false, false, Seconds(6), 720,
         mt::kFrameRate_Video2997},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const BE::MediaRef& media = c.mMedia;
        const auto stream = media->GetVideoStream(0);
        // Comparing one tuple reports every mismatching property of a case in a single failure.
        EXPECT_EQ(std::tuple(media->IsStill(), media->IsOffline(), media->IsPending(),
                             bool(stream->GetVideoSource()), stream->GetStreamSettings().mWidth,
                             stream->GetStreamSettings().mFrameRate,
                             QRT::InterfaceRef<BE::IMediaDuration>(media)->GetDuration()),
                  std::tuple(c.mStill, c.mOffline, c.mPending, c.mHasSource, c.mWidth, c.mRate,
                             c.mDuration));
        MF::TickTimeRangeList ranges;
        // The query starts at -1 s. A still reports one range from 0 s to the query's end; every
        // other kind reports none.
        QRT::InterfaceRef<BE::IStillRanges>(media)->GetStillRanges(Seconds(-1), Seconds(3), ranges);
        const MF::TickTimeRangeList still{{Seconds(0), Seconds(3)}};
        EXPECT_EQ(ranges, c.mStill ? still : MF::TickTimeRangeList());
    }
    // Index 4 is the "nested" row of the table.
    const BE::MediaRef nestedMedia = cases[4].mMedia;
    EXPECT_EQ(nestedMedia->GetNestedSequence(), inner);
    EXPECT_EQ(nestedMedia->GetVideoStream(0)->GetStreamSettings().mFieldType,
              mt::kFieldType_LowerFirst);
    // A sequence kind without a nested sequence breaks the rule that the two go together.
    vrtest::ExpectInputContract(
        [&] { BE::CreateMedia(nested); },
        "(inSettings.mKind == MediaKind::kSequence) == static_cast<bool>(inNested)");
}

// Each key is written as "ticks=value:interpolation". A Bezier key also lists its tangents' first
// components, so the key at 2 s prints as 2*kTicksPerSecond "=0.25:bezier(2,-1)".
TEST(ClipSettingsTest, TimeRemappingTextNamesEveryKeyAndIsEmptyWhenNotInUse)
{
    BE::ClipSettings clip;
    EXPECT_FALSE(clip.IsTimeRemapped());
    EXPECT_EQ(clip.GetTimeRemappingText(), "");
    clip.mTimeRemapping = BE::KeyframeCurve::Scalar(
        0, {{Seconds(0), {1.5, 0}, BE::KeyframeInterpolation::kHold, {}, {}},
            {Seconds(2), {0.25, 0}, BE::KeyframeInterpolation::kBezier, {2, 0}, {-1, 0}}});
    EXPECT_TRUE(clip.IsTimeRemapped());
    EXPECT_EQ(clip.GetTimeRemappingText(),
              "0=1.5:hold;" + std::to_string(2 * mt::kTicksPerSecond) + "=0.25:bezier(2,-1)");
}

} // namespace
