// The back end's sequence objects and their building and editing
// (BE/Sequence.h): sequences, the video track group, tracks, track items,
// media and media streams. Every object is immutable after construction.

#include "BE/MediaGenerators.h"
#include "BE/RollCrawl.h"
#include "BE/Sequence.h"
#include "BE/TitleSource.h"
#include "QRT/Allocated.h"
#include "mvxcore/debug/Contract.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace BE
{
namespace
{

namespace mt = mvxmediatypes;

using TrackRef = QRT::InterfaceRef<IVideoTrack>;
using GroupRef = QRT::InterfaceRef<ITrackGroup>;

// One video stream; owned by its media.
class MediaStream : public QRT::Implements<IMediaStream>
{
public:
    // Takes the settings by copy; inSource is null when CreateMedia opened no source or cleared it
    // (offline, pending, missing-file and nested-sequence media), and GetVideoSource then returns
    // null.
    MediaStream(const StreamSettings& inSettings, VideoSourceRef inSource)
        : mSettings(inSettings)
        , mSource(std::move(inSource))
    {
    }

    const StreamSettings& GetStreamSettings() const noexcept override { return mSettings; }
    VideoSourceRef GetVideoSource() const override { return mSource; }

private:
    const StreamSettings mSettings;
    const VideoSourceRef mSource;
};

// A media with one video stream, shared by every item that plays it. A
// title that rolls or crawls answers its source's IRollCrawl too (also when
// the media is offline and so has no source of its stream).
class Media : public QRT::Implements<ISequenceMedia, IMediaDuration, IStillRanges>,
              public IRollCrawl
{
public:
    // The one stream is built here from inStream and inSource. inRollCrawl was queried from the
    // source before CreateMedia may have cleared the source, so an offline title still answers
    // IRollCrawl. inMissing records that the file was not found when the media was created.
    Media(const MediaSettings& inSettings, const StreamSettings& inStream, VideoSourceRef inSource,
          SequenceRef inNested, bool inStill, bool inMissing, mt::TickTime inDuration,
          QRT::InterfaceRef<IRollCrawl> inRollCrawl)
        : mSettings(inSettings)
        , mStream(QRT::Allocated<MediaStream>::Create<IMediaStream>(inStream, std::move(inSource)))
        , mNested(std::move(inNested))
        , mStill(inStill)
        , mMissing(inMissing)
        , mDuration(inDuration)
        , mRollCrawl(std::move(inRollCrawl))
    {
    }

    // Both bases are QRT interfaces: one destruction and one query serve both.
    void Destroy() noexcept override = 0;
    QRT::Result QueryInterface(const QRT::Guid& inIID, void** outInterface) noexcept override
    {
        return Implements::QueryInterface(inIID, outInterface);
    }
    const RollCrawlDescription& GetRollCrawlDescription() const noexcept override
    {
        // A query hands out IRollCrawl only when mRollCrawl is set (see QueryAdditionalInterface),
        // so on that path the reference is not null.
        return mRollCrawl->GetRollCrawlDescription();
    }
    QRT::Result DrawRollCrawlFrame(mt::TickTime inTime,
                                   const QRT::InterfaceRef<MF::IVideoFrame>& ioDestination,
                                   mt::RenderQuality inQuality) override
    {
        return mRollCrawl->DrawRollCrawlFrame(inTime, ioDestination, inQuality);
    }

    const MediaSettings& GetMediaSettings() const noexcept override { return mSettings; }
    std::size_t GetVideoStreamCount() const noexcept override { return 1; }
    QRT::InterfaceRef<IMediaStream> GetVideoStream(std::size_t inIndex) const override
    {
        // GetVideoStreamCount reports one stream, so zero is the only valid index.
        MVX_INPUT_CONTRACT(inIndex == 0);
        return mStream;
    }
    // Offline for two reasons: the settings ask for it, or the file was not found when CreateMedia
    // ran. The stored settings keep mOffline exactly as given.
    bool IsOffline() const noexcept override { return mSettings.mOffline || mMissing; }
    bool IsPending() const noexcept override { return mSettings.mPending; }
    bool IsDraft() const noexcept override { return mSettings.mDraft; }
    bool IsStill() const noexcept override { return mStill; }
    const MF::BinaryData& GetOpaqueData() const noexcept override { return mSettings.mOpaqueData; }
    const ColorProfile& GetColorProfile() const noexcept override
    {
        return mSettings.mColorProfile;
    }
    SequenceRef GetNestedSequence() const override { return mNested; }

    mt::TickTime GetDuration() const noexcept override { return mDuration; }

    // Appends to ioRanges without clearing it. For still media it adds one range with the start
    // clamped to zero; for example, -5 to 100 adds 0 to 100. Moving media, or a start after the
    // end, adds nothing.
    void GetStillRanges(mt::TickTime inStart, mt::TickTime inEnd,
                        MF::TickTimeRangeList& ioRanges) const override
    {
        if (mStill && inStart <= inEnd)
            ioRanges.emplace_back(std::max(inStart, mt::kTime_Zero), inEnd);
    }

private:
    const MediaSettings mSettings;
    const QRT::InterfaceRef<IMediaStream> mStream;
    const SequenceRef mNested;
    const bool mStill;
    const bool mMissing;
    const mt::TickTime mDuration;
    const QRT::InterfaceRef<IRollCrawl> mRollCrawl;

    // Gives out IRollCrawl only when the source had one. Otherwise it returns nullptr, and the
    // query reports the interface as absent even though the class derives from IRollCrawl.
    void* QueryAdditionalInterface(const QRT::Guid& inIID) noexcept override
    {
        if (inIID == IRollCrawl::kIID && mRollCrawl)
            return static_cast<IRollCrawl*>(this);
        return nullptr;
    }
};

// Places one media on a track over a time range, and is also its own IClipSettings for the mClip
// part of its settings.
class TrackItem : public QRT::Implements<ITrackItem, IClipSettings>
{
public:
    TrackItem(const TrackItemSettings& inSettings, MediaRef inMedia)
        : mSettings(inSettings)
        , mMedia(std::move(inMedia))
    {
    }

    const TrackItemSettings& GetSettings() const noexcept override { return mSettings; }
    MediaRef GetMedia() const override { return mMedia; }
    QRT::InterfaceRef<IClipSettings> GetClip() override
    {
        // The clip is this item itself, seen through IClipSettings; no separate object is made.
        return QRT::InterfaceRef<IClipSettings>(static_cast<IClipSettings*>(this));
    }
    const ClipSettings& GetClipSettings() const noexcept override { return mSettings.mClip; }

private:
    const TrackItemSettings mSettings;
    const MediaRef mMedia;
};

// Checks only neighbouring pairs. This is enough because CreateTrackItem requires end > start, so
// a list passing this check is in time order. Touching items pass: [0,10) then [10,20) passes, but
// [0,12) then [10,20) breaks the contract.
void CheckNoOverlap(const std::vector<TrackItemRef>& inItems)
{
    for (std::size_t i = 1; i < inItems.size(); ++i)
        MVX_INPUT_CONTRACT(inItems[i - 1]->GetSettings().mEnd <= inItems[i]->GetSettings().mStart);
}

class VideoTrack : public QRT::Implements<IVideoTrack>
{
public:
    VideoTrack(std::uint32_t inIndex, const TrackSettings& inSettings,
               std::vector<TrackItemRef> inItems)
        : mIndex(inIndex)
        , mSettings(inSettings)
        , mItems(std::move(inItems))
    {
        // The items must already be sorted by start. Build and ReplaceTrackItem sort them before
        // calling MakeTrack.
        CheckNoOverlap(mItems);
    }

    std::uint32_t GetTrackIndex() const noexcept override { return mIndex; }
    const TrackSettings& GetTrackSettings() const noexcept override { return mSettings; }
    std::size_t GetItemCount() const noexcept override { return mItems.size(); }
    TrackItemRef GetItem(std::size_t inIndex) const override
    {
        MVX_INPUT_CONTRACT(inIndex < mItems.size());
        return mItems[inIndex];
    }
    TrackItemRef FindItemAt(mt::TickTime inTime) const override
    {
        // The first item ending after inTime is the only one that can hold it.
        const auto found = std::upper_bound(mItems.begin(), mItems.end(), inTime,
                                            [](mt::TickTime inT, const TrackItemRef& inItem)
                                            { return inT < inItem->GetSettings().mEnd; });
        // The check on the start handles gaps. With items [0,10) and [15,20), time 12 finds the
        // second item, whose start 15 is after 12, so nothing is returned. Time 10 finds [10,20)
        // when it follows [0,10), because ends are exclusive.
        if (found == mItems.end() || (*found)->GetSettings().mStart > inTime)
            return {};
        return *found;
    }

    // This is not part of IVideoTrack. The edit functions below cast a track to VideoTrack to read
    // it, so they expect tracks made by MakeTrack.
    const std::vector<TrackItemRef>& Items() const { return mItems; }

private:
    const std::uint32_t mIndex;
    const TrackSettings mSettings;
    const std::vector<TrackItemRef> mItems;
};

class TrackGroup : public QRT::Implements<ITrackGroup>
{
public:
    // Keeps the tracks in the order given. Build numbers them by position, and the replace edits
    // keep each track's old index.
    explicit TrackGroup(std::vector<TrackRef> inTracks)
        : mTracks(std::move(inTracks))
    {
    }

    std::size_t GetTrackCount() const noexcept override { return mTracks.size(); }
    TrackRef GetTrack(std::size_t inIndex) const override
    {
        MVX_INPUT_CONTRACT(inIndex < mTracks.size());
        return mTracks[inIndex];
    }

    const std::vector<TrackRef>& Tracks() const { return mTracks; }

private:
    const std::vector<TrackRef> mTracks;
};

class Sequence : public QRT::Implements<ISequence, ISequenceSettings>
{
public:
    // Members are set in declaration order, and mVideo is declared before mEnd, so ComputeEnd
    // reads a group that is already set. The end is computed once because every part is immutable.
    Sequence(std::string inName, const SequenceSettings& inSettings, GroupRef inVideo)
        : mName(std::move(inName))
        , mSettings(inSettings)
        , mVideo(std::move(inVideo))
        , mEnd(ComputeEnd(*mVideo))
    {
    }

    const std::string& GetName() const noexcept override { return mName; }
    std::size_t GetTrackGroupCount() const noexcept override { return 1; }
    GroupRef GetTrackGroup(std::size_t inIndex) const override
    {
        MVX_INPUT_CONTRACT(inIndex == 0);
        return mVideo;
    }
    mt::TickTime GetEnd() const noexcept override { return mEnd; }
    const SequenceSettings& GetSequenceSettings() const noexcept override { return mSettings; }

private:
    // Items are sorted and do not overlap, so a track's last item ends it. The result is the
    // latest of those ends; for example, tracks ending at 100 and 250 give 250. With no tracks, or
    // only empty ones, the result is zero.
    static mt::TickTime ComputeEnd(const ITrackGroup& inGroup)
    {
        mt::TickTime end = mt::kTime_Zero;
        for (std::size_t i = 0; i < inGroup.GetTrackCount(); ++i)
        {
            const TrackRef track = inGroup.GetTrack(i);
            if (track->GetItemCount() > 0)
                end = std::max(end, track->GetItem(track->GetItemCount() - 1)->GetSettings().mEnd);
        }
        return end;
    }

    const std::string mName;
    const SequenceSettings mSettings;
    const GroupRef mVideo;
    const mt::TickTime mEnd;
};

SequenceRef MakeSequence(const std::string& inName, const SequenceSettings& inSettings,
                         std::vector<TrackRef> inTracks)
{
    return QRT::Allocated<Sequence>::Create<ISequence>(
        inName, inSettings, QRT::Allocated<TrackGroup>::Create<ITrackGroup>(std::move(inTracks)));
}

TrackRef MakeTrack(std::uint32_t inIndex, const TrackSettings& inSettings,
                   std::vector<TrackItemRef> inItems)
{
    return QRT::Allocated<VideoTrack>::Create<IVideoTrack>(inIndex, inSettings, std::move(inItems));
}

// The sequence's tracks as they are, for an edit to copy all but one.
std::vector<TrackRef> TracksOf(const ISequence& inSequence)
{
    // Group 0 is the only one: Sequence reports a count of one.
    const GroupRef group = inSequence.GetTrackGroup(0);
    std::vector<TrackRef> tracks;
    for (std::size_t i = 0; i < group->GetTrackCount(); ++i)
        tracks.push_back(group->GetTrack(i));
    return tracks;
}

StreamSettings StreamOfSource(const Deprecated::IVideoSource& inSource)
{
    // Width and height come from the source's bounds rectangle. The rate, pixel aspect, field type
    // and alpha come straight from the source.
    const QRT::ParamRect bounds = inSource.GetBounds();
    StreamSettings stream;
    stream.mFrameRate = inSource.GetFrameRate();
    stream.mWidth = bounds.Width();
    stream.mHeight = bounds.Height();
    stream.mPixelAspectRatio = inSource.GetPixelAspectRatio();
    stream.mFieldType = inSource.GetFieldType();
    stream.mAlpha = inSource.GetAlphaChannel();
    return stream;
}

mt::TickTime DurationOfSource(const VideoSourceRef& inSource)
{
    const auto info = QRT::QueryRef<Deprecated::IMediaInfo>(inSource);
    // A source that does not answer IMediaInfo gets kTime_Max, the same unbounded duration that
    // stills get.
    return info ? info->GetDuration() : mt::kTime_Max;
}

} // namespace

MediaResult CreateMedia(const MediaSettings& inSettings, const SequenceRef& inNested)
{
    // A nested sequence must be given exactly when the kind is kSequence, and for no other kind.
    MVX_INPUT_CONTRACT((inSettings.mKind == MediaKind::kSequence) == static_cast<bool>(inNested));
    // Multicam media are made from their angles (CreateMulticamMedia).
    MVX_INPUT_CONTRACT(inSettings.mKind != MediaKind::kMulticam);
    // On failure the result carries a status and no media. A missing file is not a failure: media
    // is still made, flagged as missing.
    MediaResult result;
    VideoSourceRef source;
    // The stream starts from the given settings, or from defaults. The kind's branch and the
    // overrides after the switch may replace it.
    StreamSettings stream = inSettings.mStream.value_or(StreamSettings());
    // A still stays still. File and title kinds may become still, or not, depending on what their
    // source reports.
    bool still = inSettings.mKind == MediaKind::kStill || inSettings.mKind == MediaKind::kSolid;
    mt::TickTime duration = mt::kTime_Max;
    // Generated media draw the stream they are given.
    const bool generated = inSettings.mKind == MediaKind::kPattern &&
                           inSettings.mLocation.starts_with(kGeneratorPrefix);
    switch (inSettings.mKind)
    {
    case MediaKind::kFile:
    case MediaKind::kStill:
    {
        // The resolved path wins when it is set; otherwise the location is used as the path.
        const std::string& path =
            inSettings.mResolvedPath.empty() ? inSettings.mLocation : inSettings.mResolvedPath;
        std::error_code error;
        // With the error_code overload, a failed check reports the file as not existing instead of
        // throwing, so it is treated as missing.
        if (!std::filesystem::exists(path, error))
        {
            // The branch ends with no source, so duration stays kTime_Max unless the settings give
            // one. Media is still made, and IsOffline reports true.
            result.mMissing = true;
            result.mStatus.mMessage = path + ": file not found; the media is offline";
            break;
        }
        // A file marked offline is found but not opened, so the source stays null.
        if (inSettings.mOffline)
            break;
        result.mStatus = OpenVideoSource(path, source);
        if (!result.mStatus.Succeeded())
            return result;
        // kStill stays still whatever the source reports, while kFile takes the source's answer.
        still = still || source->IsStill();
        break;
    }
    case MediaKind::kPattern:
    {
        if (generated)
        {
            // A generated source draws the stream it is given, so the stream is never re-read from
            // it below.
            result.mStatus = OpenGeneratedSource(inSettings.mLocation, stream, source);
            if (!result.mStatus.Succeeded())
                return result;
            break;
        }
        const PatternParseResult pattern = ParsePatternSettings(inSettings.mLocation);
        if (!pattern.Succeeded())
        {
            result.mStatus = {pattern.mResult, pattern.mMessage};
            return result;
        }
        source = CreatePatternSource(pattern.mSettings);
        // A pattern is still only when it does not change over time.
        still = pattern.mSettings.IsTimeInvariant();
        break;
    }
    case MediaKind::kSolid:
    {
        PatternSettings solid;
        solid.mKind = PatternKind::kSolid;
        solid.mWidth = static_cast<std::uint32_t>(stream.mWidth);
        solid.mHeight = static_cast<std::uint32_t>(stream.mHeight);
        solid.mFrameRate = stream.mFrameRate;
        // The mask keeps the low 24 bits and drops the top byte; for example, 0x80FF8000 becomes
        // 0x00FF8000.
        solid.mColor = inSettings.mColor & 0xFFFFFFu;
        source = CreatePatternSource(solid);
        break;
    }
    case MediaKind::kSequence:
    {
        const SequenceSettings& nested =
            QRT::InterfaceRef<ISequenceSettings>(inNested)->GetSequenceSettings();
        // The stream is taken from the nested sequence's settings, with straight alpha. No source
        // is opened, so the stream is not replaced below unless the settings give one.
        stream = {nested.mFrameRate,        nested.mWidth,     nested.mHeight,
                  nested.mPixelAspectRatio, nested.mFieldType, mt::kAlphaChannel_Straight};
        duration = inNested->GetEnd();
        break;
    }
    case MediaKind::kTitle:
        // A title's picture has alpha wherever the text is not.
        stream.mAlpha = mt::kAlphaChannel_Straight;
        result.mStatus = OpenTitleSource(inSettings.mTitle, stream, source);
        if (!result.mStatus.Succeeded())
            return result;
        still = source->IsStill();
        break;
    // The contract above already rejects multicam; this case only makes the switch cover every
    // kind.
    case MediaKind::kMulticam:
        break;
    }
    // This runs before the source may be cleared for offline or pending media, so those media keep
    // their roll or crawl.
    const auto rollCrawl = QRT::QueryRef<IRollCrawl>(source);
    if (source)
    {
        // The stream is read from the source only when none was given, and never for solids,
        // titles or generated media, whose stream defines their picture.
        if (!inSettings.mStream && inSettings.mKind != MediaKind::kSolid &&
            inSettings.mKind != MediaKind::kTitle && !generated)
            stream = StreamOfSource(*source);
        // Still media get an unbounded duration whatever the source reports.
        duration = still ? mt::kTime_Max : DurationOfSource(source);
    }
    // A given stream wins, except for titles: a title keeps the straight alpha set above and the
    // stream it was opened with.
    if (inSettings.mStream && inSettings.mKind != MediaKind::kTitle)
        stream = *inSettings.mStream;
    // A given duration overrides every duration worked out above.
    if (inSettings.mDuration)
        duration = *inSettings.mDuration;
    // The stream and duration have already been read from the source, so dropping it here keeps
    // them. A pending file is opened and then released.
    if (inSettings.mOffline || inSettings.mPending)
        source = {};
    // A solid's or title's picture is made from its stream, so the stream is
    // part of what it is.
    MediaSettings settings = inSettings;
    // The stored settings of a solid or title get the final stream, including any alpha forced
    // above.
    if (settings.mKind == MediaKind::kSolid || settings.mKind == MediaKind::kTitle)
        settings.mStream = stream;
    result.mMedia = QRT::Allocated<Media>::Create<ISequenceMedia>(
        settings, stream, std::move(source), inNested, still, result.mMissing, duration, rollCrawl);
    return result;
}

TrackItemRef CreateTrackItem(const TrackItemSettings& inSettings, const MediaRef& inMedia)
{
    // The media must be given, and the item must last longer than zero. The speed must be finite,
    // non-zero and at most kMaxClipSpeed in size; a negative speed such as -2 is allowed.
    MVX_INPUT_CONTRACT(inMedia != nullptr);
    MVX_INPUT_CONTRACT(inSettings.mEnd > inSettings.mStart);
    const double speed = inSettings.mClip.mSpeed;
    MVX_INPUT_CONTRACT(std::isfinite(speed) && speed != 0.0 && std::fabs(speed) <= kMaxClipSpeed);
    return QRT::Allocated<TrackItem>::Create<ITrackItem>(inSettings, inMedia);
}

SequenceBuilder::SequenceBuilder(std::string inName, const SequenceSettings& inSettings)
    : mName(std::move(inName))
    , mSettings(inSettings)
{
}

std::size_t SequenceBuilder::AddTrack(const TrackSettings& inSettings)
{
    // The track starts empty. The returned index is what AddItem expects.
    mTracks.push_back({inSettings, {}});
    return mTracks.size() - 1;
}

SequenceBuilder& SequenceBuilder::AddItem(std::size_t inTrack, const TrackItemRef& inItem)
{
    MVX_INPUT_CONTRACT(inTrack < mTracks.size());
    MVX_INPUT_CONTRACT(inItem != nullptr);
    // Items may be added in any order, because Build sorts each track.
    mTracks[inTrack].mItems.push_back(inItem);
    return *this;
}

SequenceBuilder& SequenceBuilder::AddItem(std::size_t inTrack, const TrackItemSettings& inSettings,
                                          const MediaRef& inMedia)
{
    return AddItem(inTrack, CreateTrackItem(inSettings, inMedia));
}

// Each track is sorted by start with a stable sort, so items with equal starts keep the order they
// were added in. Such items overlap, though, because every item has a positive length, so the
// VideoTrack contract rejects them. Tracks are numbered by their position.
SequenceRef SequenceBuilder::Build()
{
    std::vector<TrackRef> tracks;
    tracks.reserve(mTracks.size());
    for (Track& track : mTracks)
    {
        std::stable_sort(track.mItems.begin(), track.mItems.end(),
                         [](const TrackItemRef& inLeft, const TrackItemRef& inRight)
                         { return inLeft->GetSettings().mStart < inRight->GetSettings().mStart; });
        tracks.push_back(MakeTrack(static_cast<std::uint32_t>(tracks.size()), track.mSettings,
                                   std::move(track.mItems)));
    }
    // The builder is left empty, so a second Build makes a sequence with no tracks.
    mTracks.clear();
    return MakeSequence(mName, mSettings, std::move(tracks));
}

// Makes a new sequence. Untouched tracks and items are shared with the old sequence, and the old
// sequence is left as it was.
SequenceRef ReplaceTrackItem(const SequenceRef& inSequence, std::size_t inTrack, std::size_t inItem,
                             const TrackItemRef& inReplacement)
{
    MVX_INPUT_CONTRACT(inSequence != nullptr && inReplacement != nullptr);
    std::vector<TrackRef> tracks = TracksOf(*inSequence);
    MVX_INPUT_CONTRACT(inTrack < tracks.size());
    const auto& old = static_cast<const VideoTrack&>(*tracks[inTrack]);
    MVX_INPUT_CONTRACT(inItem < old.Items().size());
    std::vector<TrackItemRef> items = old.Items();
    // The sort below moves the replacement back into time order. A replacement that overlaps a
    // neighbour still breaks the VideoTrack contract.
    items[inItem] = inReplacement;
    // A replacement that moves keeps the track in time order.
    std::stable_sort(items.begin(), items.end(),
                     [](const TrackItemRef& inLeft, const TrackItemRef& inRight)
                     { return inLeft->GetSettings().mStart < inRight->GetSettings().mStart; });
    // The track keeps its index and settings. The new Sequence computes its end again, so a moved
    // last item changes that end.
    tracks[inTrack] = MakeTrack(old.GetTrackIndex(), old.GetTrackSettings(), std::move(items));
    return MakeSequence(inSequence->GetName(),
                        QRT::InterfaceRef<ISequenceSettings>(inSequence)->GetSequenceSettings(),
                        std::move(tracks));
}

SequenceRef ReplaceTrackSettings(const SequenceRef& inSequence, std::size_t inTrack,
                                 const TrackSettings& inSettings)
{
    MVX_INPUT_CONTRACT(inSequence != nullptr);
    std::vector<TrackRef> tracks = TracksOf(*inSequence);
    MVX_INPUT_CONTRACT(inTrack < tracks.size());
    const auto& old = static_cast<const VideoTrack&>(*tracks[inTrack]);
    // The items are copied as references and keep their order; only the settings change.
    tracks[inTrack] = MakeTrack(old.GetTrackIndex(), inSettings, old.Items());
    return MakeSequence(inSequence->GetName(),
                        QRT::InterfaceRef<ISequenceSettings>(inSequence)->GetSequenceSettings(),
                        std::move(tracks));
}

} // namespace BE
