// Writing sequences as OpenTimelineIO files (BE::WriteOtio). The main
// sequence is the timeline's stack, each of our tracks a video track whose
// children are the items in time order with gaps between them, and nested
// sequences are stacks inside tracks. What the format has no field for is
// left out with a warning, except the few settings kept in our own metadata
// (OtioNames.h) so that they come back when the file is read again.

#include "../sequence/TimelineValues.h"
#include "BE/OtioFile.h"
#include "OtioNames.h"
#include "OtioTime.h"
#include "mvxcore/debug/Contract.h"

#include <cctype>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace BE
{
namespace
{

namespace mt = mvxmediatypes;
using Json = nlohmann::ordered_json;

// Every object starts with OTIO_SCHEMA, an empty metadata object and a name. ordered_json keeps
// keys in insertion order, so these come first in the output.
Json WithSchema(const char* inSchema, const std::string& inName)
{
    Json object;
    object["OTIO_SCHEMA"] = inSchema;
    object["metadata"] = Json::object();
    object["name"] = inName;
    return object;
}

// Wraps values under our metadata key, the shape that OurMetadata reads back.
Json Ours(Json inValues)
{
    Json metadata;
    metadata[std::string(otio::kMetadataKey)] = std::move(inValues);
    return metadata;
}

// file:// for absolute paths, percent-encoding all but unreserved
// characters and "/"; relative paths as they are.
std::string UrlOf(const std::string& inPath)
{
    // Relative paths are returned without a scheme or any encoding; ResolveTarget likewise leaves
    // scheme-less text undecoded.
    if (!std::filesystem::path(inPath).is_absolute())
        return inPath;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : inPath)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            url += c;
        else
            url += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return url;
}

// One pass from Timeline down through stacks, tracks, items and references builds the JSON. Each
// setting the format cannot hold adds a line to mWarnings, which WriteOtio takes after Timeline
// returns.
class OtioWriter
{
public:
    explicit OtioWriter(const SequenceSettings& inMain)
        : mMain(inMain)
        , mRate(otio::RateOf(inMain.mFrameRate))
        , mRateValue(mRate.ToDouble())
        // Frames are written at the sequence's rate when that rate reads back
        // exactly; times are ticks at the tick rate otherwise.
        , mFramesExact(otio::RateToRational(mRateValue) == mRate)
    {
    }

    Json Timeline(const SequenceRef& inMain, mt::TickTime inStart);

    // Appended in the order tracks and items are visited, each prefixed with where it arose.
    std::vector<std::string> mWarnings;

private:
    Json Time(mt::TickTime inTime) const;
    Json Range(mt::TickTime inStart, mt::TickTime inDuration) const;
    Json Stack(const SequenceRef& inSequence, std::optional<mt::TickTime> inLength);
    Json Track(const IVideoTrack& inTrack, const std::string& inWhere,
               std::optional<mt::TickTime> inLength);
    Json Item(const ITrackItem& inItem, const std::string& inWhere);
    Json Reference(const ISequenceMedia& inMedia, const std::string& inWhere);
    Json Transition(const TransitionSettings& inTransition, mt::TickTime inCut,
                    bool inOutgoing) const;
    void WarnUnwritten(const TrackItemSettings& inItem, const std::string& inWhere);

    // Every nested sequence's settings are compared with these, and Time uses their frame rate.
    const SequenceSettings mMain;
    const otio::Rational mRate;
    const double mRateValue;
    // Example: 24000/1001 fps is written as the double 23.976023976..., and RateToRational turns
    // that back into 24000/1001, so frames are used. A rate that does not come back equal makes
    // every time a tick count.
    const bool mFramesExact;
};

Json OtioWriter::Time(mt::TickTime inTime) const
{
    Json time;
    time["OTIO_SCHEMA"] = "RationalTime.1";
    const std::int64_t perFrame = mMain.mFrameRate.GetTicksPerFrame();
    // Frames are used only when the rate reads back exactly and the time is a whole number of
    // frames. A time of 3 x perFrame ticks is written as value 3 at the sequence rate. Any other
    // time is written in ticks at the whole tick rate, which NumberToRational reads back exactly.
    if (mFramesExact && inTime.GetTicks() % perFrame == 0)
    {
        time["rate"] = mRateValue;
        time["value"] = static_cast<double>(inTime.GetTicks() / perFrame);
    }
    else
    {
        time["rate"] = static_cast<double>(mt::kTicksPerSecond);
        time["value"] = static_cast<double>(inTime.GetTicks());
    }
    return time;
}

Json OtioWriter::Range(mt::TickTime inStart, mt::TickTime inDuration) const
{
    Json range;
    range["OTIO_SCHEMA"] = "TimeRange.1";
    range["duration"] = Time(inDuration);
    range["start_time"] = Time(inStart);
    return range;
}

Json OtioWriter::Timeline(const SequenceRef& inMain, mt::TickTime inStart)
{
    Json timeline = WithSchema("Timeline.1", inMain->GetName());
    Json picture;
    // The picture settings exist only in our metadata, where a later read can find them.
    picture["rate"] = timeline::RateText(mMain.mFrameRate);
    picture["size"] = Json::array({mMain.mWidth, mMain.mHeight});
    picture["par"] = Json::array(
        {mMain.mPixelAspectRatio.GetNumerator(), mMain.mPixelAspectRatio.GetDenominator()});
    picture["field"] = timeline::NameOf(timeline::kFieldTypes, mMain.mFieldType);
    timeline["metadata"] = Ours({{"picture", std::move(picture)}});
    timeline["global_start_time"] = Time(inStart);
    // The main stack gets no length, so its first track gets no trailing gap.
    timeline["tracks"] = Stack(inMain, std::nullopt);
    return timeline;
}

// inLength: how long the stack is to last when its media says so (a trailing
// gap on the first track makes it that long).
Json OtioWriter::Stack(const SequenceRef& inSequence, std::optional<mt::TickTime> inLength)
{
    const SequenceSettings& settings =
        QRT::InterfaceRef<ISequenceSettings>(inSequence)->GetSequenceSettings();
    // For the main sequence itself this is equal and adds no warning.
    if (!(settings == mMain))
        mWarnings.push_back(inSequence->GetName() +
                            ": the nested sequence's picture and rate are not written; it takes "
                            "the main sequence's");
    Json stack = WithSchema("Stack.1", inSequence->GetName());
    stack["source_range"] = nullptr;
    stack["effects"] = Json::array();
    stack["markers"] = Json::array();
    stack["enabled"] = true;
    Json children = Json::array();
    // Only track group 0 is written.
    const QRT::InterfaceRef<ITrackGroup> group = inSequence->GetTrackGroup(0);
    for (std::size_t t = 0; t < group->GetTrackCount(); ++t)
        children.push_back(Track(*group->GetTrack(t),
                                 inSequence->GetName() + ": track " + std::to_string(t),
                                 t == 0 ? inLength : std::nullopt));
    stack["children"] = std::move(children);
    return stack;
}

Json OtioWriter::Track(const IVideoTrack& inTrack, const std::string& inWhere,
                       std::optional<mt::TickTime> inLength)
{
    // Named from the 1-based track index, so index 0 becomes "V1".
    Json track = WithSchema("Track.1", "V" + std::to_string(inTrack.GetTrackIndex() + 1));
    track["source_range"] = nullptr;
    track["effects"] = Json::array();
    track["markers"] = Json::array();
    // A muted track is written as disabled.
    track["enabled"] = !inTrack.GetTrackSettings().mMuted;
    track["kind"] = "Video";
    if (inTrack.GetTrackSettings().mLocked)
        mWarnings.push_back(inWhere + ": the track's lock is not written");
    Json children = Json::array();
    mt::TickTime cursor = mt::kTime_Zero;
    // Adds a Gap lasting from cursor to inTime and advances cursor. When inTime is at or before
    // cursor, touching and overlapping items get no gap.
    const auto gapUntil = [&](mt::TickTime inTime)
    {
        if (inTime <= cursor)
            return;
        Json gap = WithSchema("Gap.1", "");
        gap["source_range"] = Range(mt::kTime_Zero, inTime - cursor);
        gap["effects"] = Json::array();
        gap["markers"] = Json::array();
        gap["enabled"] = true;
        children.push_back(std::move(gap));
        cursor = inTime;
    };
    for (std::size_t i = 0; i < inTrack.GetItemCount(); ++i)
    {
        const QRT::InterfaceRef<ITrackItem> item = inTrack.GetItem(i);
        const TrackItemSettings& settings = item->GetSettings();
        const std::string where = inWhere + ", item " + std::to_string(i);
        // Whether the previous or next item touches this one exactly; this decides where a
        // dissolve about both ends is placed.
        const bool before = i > 0 && inTrack.GetItem(i - 1)->GetSettings().mEnd == settings.mStart;
        const bool after = i + 1 < inTrack.GetItemCount() &&
                           inTrack.GetItem(i + 1)->GetSettings().mStart == settings.mEnd;
        std::vector<Json> atStart;
        std::vector<Json> atEnd;
        for (const TransitionSettings& transition : settings.mTransitions)
        {
            const mt::TickTime start = transition.mStart;
            const mt::TickTime end = transition.mEnd;
            // About the start: the transition spans the item's start and ends inside the item.
            // Example: for item 10..20, transition 8..12 is about the start, and 18..22 is about
            // the end.
            const bool aboutStart =
                start <= settings.mStart && settings.mStart < end && end <= settings.mEnd;
            const bool aboutEnd =
                settings.mStart <= start && start < settings.mEnd && settings.mEnd <= end;
            if (transition.mMatchName != otio::kCrossDissolveMatch || !(aboutStart || aboutEnd))
            {
                mWarnings.push_back(where + ": transition " +
                                    timeline::Quoted(transition.mMatchName) +
                                    (transition.mMatchName != otio::kCrossDissolveMatch
                                         ? " is not written; only cross dissolves are"
                                         : " covers neither end of its item and is not written"));
                continue;
            }
            if (transition.mReverse || !transition.mParams.empty())
                mWarnings.push_back(
                    where + ": the cross dissolve's reverse flag and parameters are not written");
            // As the renderer places it: about the start unless only the end meets an item.
            if (aboutStart && !(aboutEnd && after && !before))
                atStart.push_back(Transition(transition, settings.mStart, false));
            else
                atEnd.push_back(Transition(transition, settings.mEnd, after));
        }
        // The gap comes before the start transitions, so a transition always sits directly before
        // the item it leads into.
        gapUntil(settings.mStart);
        for (Json& transition : atStart)
            children.push_back(std::move(transition));
        children.push_back(Item(*item, where));
        // The cursor moves past the item before the end transitions are added, because transitions
        // take no time in the track.
        cursor = settings.mEnd;
        for (Json& transition : atEnd)
            children.push_back(std::move(transition));
    }
    if (inLength)
        gapUntil(*inLength);
    track["children"] = std::move(children);
    return track;
}

Json OtioWriter::Transition(const TransitionSettings& inTransition, mt::TickTime inCut,
                            bool inOutgoing) const
{
    Json transition = WithSchema("Transition.1", "Cross Dissolve");
    // Only transitions placed at an item's end with the next item touching carry the outgoing mark
    // in our metadata.
    if (inOutgoing)
        transition["metadata"] = Ours({{std::string(otio::kTransitionItemKey), otio::kOutgoing}});
    transition["transition_type"] = otio::kDissolveType;
    transition["parameters"] = Json::object();
    // The offsets are measured from the cut. Example: a cut at 10 with a transition from 8 to 12
    // gives in_offset 2 and out_offset 2.
    transition["in_offset"] = Time(inCut - inTransition.mStart);
    transition["out_offset"] = Time(inTransition.mEnd - inCut);
    return transition;
}

void OtioWriter::WarnUnwritten(const TrackItemSettings& inItem, const std::string& inWhere)
{
    // A default-constructed item is the baseline, so only settings that differ from their defaults
    // produce warnings.
    const TrackItemSettings fresh;
    const ClipSettings& clip = inItem.mClip;
    const std::pair<bool, const char*> checks[] = {
        {inItem.mFlags != fresh.mFlags, "the item's flags (an adjustment layer, say)"},
        {inItem.mBlendMode != fresh.mBlendMode, "the blend mode"},
        {!(inItem.mOpacity == fresh.mOpacity), "the opacity"},
        {!(inItem.mMotion == fresh.mMotion), "the motion"},
        {clip.mOutPoint != fresh.mClip.mOutPoint, "the out point"},
        {clip.IsTimeRemapped(), "the time remapping"},
        {clip.mFrameHold.mFilters || clip.mFrameHold.mDeinterlace, "the frame hold's options"},
        {clip.mFieldProcessing != fresh.mClip.mFieldProcessing || clip.mReverseFieldDominance,
         "the field processing"},
        {clip.mFrameBlend || clip.mScaleToFrame, "frame blending and scaling to the frame"},
        {!(clip.mAlpha == fresh.mClip.mAlpha) || !(clip.mPulldown == fresh.mClip.mPulldown),
         "the alpha and pulldown settings"},
    };
    for (const auto& [differs, what] : checks)
        if (differs)
            mWarnings.push_back(inWhere + ": " + what + " is not written");
    // Each effect warns under its match name, whatever its settings.
    for (const EffectSettings& effect : inItem.mEffects)
        mWarnings.push_back(inWhere + ": effect " + timeline::Quoted(effect.mMatchName) +
                            " is not written");
}

Json OtioWriter::Item(const ITrackItem& inItem, const std::string& inWhere)
{
    const TrackItemSettings& settings = inItem.GetSettings();
    const ClipSettings& clip = settings.mClip;
    WarnUnwritten(settings, inWhere);
    const MediaRef media = inItem.GetMedia();
    const SequenceRef nested = media->GetNestedSequence();
    Json item;
    // A nested sequence becomes a stack whose first track is padded to the media's duration.
    if (nested)
        item = Stack(nested, media->GetMediaSettings().mDuration);
    else
    {
        Json reference = Reference(*media, inWhere);
        // The clip takes its name from its reference, for example the file name of an
        // ExternalReference.
        item = WithSchema("Clip.1", reference["name"].get<std::string>());
        item["media_reference"] = std::move(reference);
    }
    mt::TickTime first = clip.mInPoint;
    if (clip.mFrameHold.IsSet() && clip.mFrameHold.mAt != clip.mInPoint)
    {
        mWarnings.push_back(inWhere + ": the held frame is written as the item's first frame");
        first = clip.mFrameHold.mAt;
    }
    // The start is the in point, or the held frame; the duration is the item's length on the
    // track.
    item["source_range"] = Range(first, settings.mEnd - settings.mStart);
    Json effects = Json::array();
    // Reverse is written as a negative time_scalar. Example: reverse at speed 2 gives -2.
    const double speed = clip.mReverse ? -clip.mSpeed : clip.mSpeed;
    if (speed != 1.0)
    {
        Json warp = WithSchema("LinearTimeWarp.1", "");
        warp["effect_name"] = "LinearTimeWarp";
        warp["time_scalar"] = speed;
        effects.push_back(std::move(warp));
    }
    // A frame hold adds a FreezeFrame alongside any time warp.
    if (clip.mFrameHold.IsSet())
    {
        Json freeze = WithSchema("FreezeFrame.1", "");
        freeze["effect_name"] = "FreezeFrame";
        freeze["time_scalar"] = 0.0;
        effects.push_back(std::move(freeze));
    }
    item["effects"] = std::move(effects);
    item["markers"] = Json::array();
    item["enabled"] = true;
    return item;
}

Json OtioWriter::Reference(const ISequenceMedia& inMedia, const std::string& inWhere)
{
    const MediaSettings& settings = inMedia.GetMediaSettings();
    // A multicam is replaced by its selected angle, whose own kind then decides the reference.
    if (settings.mKind == MediaKind::kMulticam)
    {
        mWarnings.push_back(inWhere + ": a multicam media is written as its selected angle");
        const auto angles = QRT::QueryRef<IMulticamMedia>(
            QRT::InterfaceRef<ISequenceMedia>(const_cast<ISequenceMedia*>(&inMedia)));
        return Reference(*angles->GetAngle(settings.mMulticam.mSelected), inWhere);
    }
    // A solid whose stream matches the main sequence's stream without alpha counts as having no
    // stream setting of its own.
    const bool solidFits = settings.mKind == MediaKind::kSolid &&
                           settings.mStream == StreamOfSequence(mMain, mt::kAlphaChannel_None);
    if (settings.mDraft || settings.mPending || !settings.mOpaqueData.IsEmpty() ||
        !settings.mColorProfile.mName.empty() || (settings.mStream && !solidFits))
        mWarnings.push_back(inWhere +
                            ": the media's draft, pending, opaque data, colour profile and "
                            "stream settings are not written");
    Json reference;
    switch (settings.mKind)
    {
    case MediaKind::kFile:
    case MediaKind::kStill:
        // Offline files become MissingReference objects named by their location.
        if (settings.mOffline)
        {
            reference = WithSchema("MissingReference.1", settings.mLocation);
            break;
        }
        reference = WithSchema("ExternalReference.1",
                               std::filesystem::path(settings.mLocation).filename().string());
        reference["target_url"] = UrlOf(settings.mLocation);
        if (settings.mKind == MediaKind::kStill)
            reference["metadata"] = Ours({{std::string(otio::kStillKey), true}});
        break;
    case MediaKind::kPattern:
    {
        const bool bars = settings.mLocation.starts_with("pattern:bars");
        reference = WithSchema("GeneratorReference.1", bars ? "bars" : "pattern");
        reference["generator_kind"] = bars ? otio::kBarsGenerator : otio::kPatternGenerator;
        // The full pattern location is kept as a parameter, whether or not it is bars.
        reference["parameters"] = {{std::string(otio::kPatternParameter), settings.mLocation}};
        break;
    }
    case MediaKind::kSolid:
    {
        reference = WithSchema("GeneratorReference.1", "solid");
        reference["generator_kind"] = otio::kSolidGenerator;
        const std::uint32_t color = settings.mColor;
        // Channels become 0..1 and alpha moves last. Example: 0x80FF0000 gives [1, 0, 0, 128/255].
        const auto channel = [&](int inShift) { return ((color >> inShift) & 0xFFu) / 255.0; };
        reference["parameters"] = {
            {std::string(otio::kColorParameter),
             Json::array({channel(16), channel(8), channel(0), channel(24)})}};
        break;
    }
    case MediaKind::kTitle:
        mWarnings.push_back(inWhere + ": a title is written as offline media");
        reference = WithSchema("MissingReference.1", settings.mTitle.mText);
        break;
    case MediaKind::kSequence:
    case MediaKind::kMulticam:
        // Only as a multicam's angle; items' nested sequences are stacks.
        mWarnings.push_back(inWhere + ": the multicam's angle " +
                            timeline::Quoted(settings.mLocation) + " is written as offline media");
        reference = WithSchema("MissingReference.1", settings.mLocation);
        break;
    }
    // The duration is null when the media has none.
    reference["available_range"] =
        settings.mDuration ? Range(mt::kTime_Zero, *settings.mDuration) : Json(nullptr);
    return reference;
}

} // namespace

OtioWriteResult WriteOtio(const SequenceRef& inMain, mt::TickTime inStartTime)
{
    MVX_INPUT_CONTRACT(inMain != nullptr);
    // The writer takes the main sequence's settings; nested sequences are compared against them.
    OtioWriter writer(QRT::InterfaceRef<ISequenceSettings>(inMain)->GetSequenceSettings());
    OtioWriteResult result;
    // Indented two spaces, with a final newline.
    result.mText = writer.Timeline(inMain, inStartTime).dump(2) + "\n";
    // Taken after Timeline has run, once every warning has been added.
    result.mWarnings = std::move(writer.mWarnings);
    return result;
}

} // namespace BE
