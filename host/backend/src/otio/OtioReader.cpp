// Loading OpenTimelineIO files into sequences (BE/OtioFile.h).
//
// A timeline's stack becomes the main sequence, its video tracks our tracks
// (bottom first, as both count them). Items are placed one after the other
// along their track, gaps only moving the place. Stacks and tracks inside a
// track become items playing nested sequences. Times are kept as exact
// fractions until an item is placed (OtioTime.h).

#include "BE/OtioFile.h"
#include "OtioMedia.h"
#include "OtioNames.h"
#include "OtioValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace BE
{
namespace
{

namespace mt = mvxmediatypes;
using namespace timeline;
using namespace otio;

// Bounds how deep stacks and tracks may nest: passing it ends the load in ReadStack and
// ReadNested, while FindRate's search only stops looking below it.
constexpr std::size_t kMaxNestingDepth = 64;

// Reads one parsed timeline JSON into sequences; Read is meant to be called once, since mNames,
// mNested and mDepth keep state across the whole read. mMedia is declared after mBaseFolder,
// mSettings and mWarnings because members are built in declaration order and it takes references
// to them.
class OtioReader
{
public:
    // Keeps references to inRoot and inTransitionCheck, so both must outlive the reader; ParseOtio
    // keeps the parsed root alive for the reader's whole use.
    OtioReader(const Json& inRoot, std::string inDefaultName, std::string inBaseFolder,
               const TransitionCheck& inTransitionCheck)
        : mRoot(inRoot)
        , mDefaultName(std::move(inDefaultName))
        , mBaseFolder(std::move(inBaseFolder))
        , mTransitionCheck(inTransitionCheck)
    {
    }

    // Errors raised through Fail, JSON type errors and overflows are not caught here; ParseOtio
    // turns them into the result's error.
    TimelineLoadResult Read();

    // Each warning with its place (a JSON pointer).
    std::vector<std::pair<std::string, std::string>> mWarnings;

private:
    // An item ready for its track, held until the whole track is read so that a transition met
    // later can still be pushed onto it.
    struct Placed
    {
        TrackItemSettings mSettings;
        MediaRef mMedia;
    };

    // A transition waiting for the child after it.
    struct Pending
    {
        // The Transition node itself, read again by Attach when the item after it is known.
        Node mNode;
        // The cursor when the transition was met, that is where the child before it ended.
        Rational mCut;
        // Index in the track's placed items of the item ending at the cut; empty when the child
        // before was a gap, a dropped item or nothing.
        std::optional<std::size_t> mBefore;
        std::string mWhere;
    };

    // What a nested stack or track gives an item: the sequence to play and the length of the stack
    // or track.
    struct Nested
    {
        SequenceRef mSequence;
        // Includes trailing gaps, so it can exceed the sequence's end.
        Rational mDuration;
    };

    // The node's JSON pointer is the place; inWhere, the human-readable position, prefixes the
    // text when given.
    void Warn(const Node& inNode, const std::string& inWhere, const std::string& inText)
    {
        mWarnings.emplace_back(inNode.Path(), inWhere.empty() ? inText : inWhere + ": " + inText);
    }
    // inEffects is false for callers that read effects themselves, so those effects are not warned
    // about twice.
    void WarnNotRendered(const Node& inNode, const std::string& inWhere, bool inEffects);
    // inWarn is false when our own metadata carries a rate, so no warning about the found rate is
    // given then.
    mt::FrameRate FindRate(const Node& inTimeline, bool inWarn);
    Rational ReadStack(const Node& inStack, const std::string& inWhere, SequenceBuilder& ioBuilder);
    Rational ReadTrack(std::span<const Node> inChildren, const std::string& inWhere,
                       SequenceBuilder& ioBuilder, std::size_t inTrack);
    // outDuration is set even when the item is left out for lasting no time, so the caller's
    // cursor still moves.
    std::optional<Placed> ReadItem(const Node& inNode, const Schema& inSchema,
                                   const Rational& inStart, const std::string& inWhere,
                                   Rational& outDuration);
    void ReadEffects(const Node& inNode, const std::string& inWhere, ClipSettings& ioClip);
    void Attach(const Pending& inPending, std::optional<std::size_t> inAfter,
                std::vector<Placed>& ioPlaced);
    Nested ReadNested(const Node& inNode, const Schema& inSchema, const std::string& inWhere);
    SequenceRef Renamed(const SequenceRef& inSequence, const std::string& inName) const;
    std::string UniqueName(const std::string& inName);

    const Json& mRoot;
    const std::string mDefaultName;
    const std::string mBaseFolder;
    const TransitionCheck& mTransitionCheck;
    // Filled in by Read before any stack is read; every builder and mMedia use it.
    SequenceSettings mSettings;
    // Counts the stacks and tracks currently being read; ReadStack and the track branch of
    // ReadNested raise and lower it.
    std::size_t mDepth = 0;
    // Every sequence name taken so far: the main sequence's first, then each nested one;
    // UniqueName and ReadNested add to it.
    std::set<std::string> mNames;
    // Nested sequences by the JSON of their stacks, and by the names the
    // file gives them: each as built under that name and as used.
    std::map<std::string, Nested> mNested;
    // For each name the file gives, the nested sequences built under that name, each paired with
    // the sequence actually used (a renamed copy when the name was taken).
    std::map<std::string, std::vector<std::pair<SequenceRef, SequenceRef>>> mNestedByName;
    MediaReader mMedia{mBaseFolder, mSettings, mWarnings};
};

// Reads global settings first, since FindRate and the picture keys must fill mSettings before any
// builder or media copies it.
TimelineLoadResult OtioReader::Read()
{
    // The root's own path is empty; ParseOtio shows it as "/".
    const Node root(mRoot, "");
    const Schema schema = SchemaOf(root);
    if (!schema.Is("Timeline"))
        Fail("/OTIO_SCHEMA", "the file holds a " + Quoted(schema.Text()) + ", not a Timeline");
    TimelineLoadResult result;
    // A null or missing global_start_time leaves the result's start time as default.
    if (!IsNull(root, "global_start_time"))
        result.mStartTime =
            Ticks(ReadTime(root.Child("global_start_time")).mSeconds, "/global_start_time");
    // Our writer keeps the picture, which the format has no field for.
    const Json ours = OurMetadata(mRoot, "picture");
    mSettings.mFrameRate = FindRate(root, !ours.contains("rate"));
    if (ours.is_object())
        ReadPictureKeys(Node(ours, "/metadata/vrender/picture"), mSettings);
    // The timeline's name, else the file's stem passed as mDefaultName, else "Timeline".
    std::string name = NameOf(root);
    if (name.empty())
        name = mDefaultName.empty() ? std::string("Timeline") : mDefaultName;
    // Reserving the main name makes a nested sequence of the same name get a numbered name.
    mNames.insert(name);
    const Node stack = root.Child("tracks");
    if (!SchemaOf(stack).Is("Stack"))
        Fail(stack.PathOf("OTIO_SCHEMA"),
             "the timeline's tracks are a " + Quoted(SchemaOf(stack).Text()) + ", not a Stack");
    SequenceBuilder builder(name, mSettings);
    Rational duration;
    // A trimmed stack is played as a nested sequence, from where its
    // source_range starts, for as long as it lasts.
    if (!IsNull(stack, "source_range"))
        duration =
            ReadTrack(std::span<const Node>(&stack, 1), "track 0", builder, builder.AddTrack());
    else
    {
        // Only items read their effects, so an untrimmed stack's own effects and markers are
        // warned about here.
        WarnNotRendered(stack, "", true);
        duration = ReadStack(stack, "", builder);
    }
    // The timeline lasts as long as its longest track, trailing gaps included.
    result.mTimelineDuration = Ticks(duration, stack.Path());
    result.mMain = builder.Build();
    result.mSequences.push_back(result.mMain);
    // Called last, after every clip has been read, so it holds every missing file.
    result.mMissingFiles = mMedia.TakeMissing();
    return result;
}

// The rate of global_start_time, else of the first item's times in the first
// video track; 24 when the file has none our sequences can take.
mt::FrameRate OtioReader::FindRate(const Node& inTimeline, bool inWarn)
{
    // Stays empty until the first usable rate; the search stops adding once it is set.
    std::optional<double> found;
    // Takes a range's duration rate, or the value's own rate when it has no duration, e.g.
    // {"duration": {"rate": 25, "value": 48}} answers 25.
    const auto rateOf = [](const Json& inRange) -> std::optional<double>
    {
        if (!inRange.is_object())
            return std::nullopt;
        const Json& time = inRange.contains("duration") ? inRange["duration"] : inRange;
        if (time.is_object() && time.contains("rate") && time["rate"].is_number())
            return time["rate"].get<double>();
        return std::nullopt;
    };
    // Depth-first through children in order; a Clip or Gap ends its own branch whether or not it
    // gave a rate, and siblings after it are still searched while nothing is found.
    const auto search = [&](const auto& inSelf, const Json& inNode, std::size_t inDepth) -> void
    {
        if (found || !inNode.is_object() || inDepth > kMaxNestingDepth)
            return;
        // Audio tracks are skipped, so their rate never sets a video sequence's rate.
        if (inNode.contains("kind") && inNode["kind"] == "Audio")
            return;
        // A non-string OTIO_SCHEMA counts as no schema, so the checks below fail instead of
        // throwing.
        const std::string schema = inNode.value("OTIO_SCHEMA", Json("")).is_string()
                                       ? inNode.value("OTIO_SCHEMA", std::string())
                                       : std::string();
        // The prefix matches the versioned schema names the format writes, such as "Clip.2".
        if (schema.starts_with("Clip.") || schema.starts_with("Gap."))
        {
            // The clip's source_range is preferred; its media reference's available_range is the
            // fallback.
            found = rateOf(inNode.value("source_range", Json()));
            if (!found && inNode.contains("media_reference") &&
                inNode["media_reference"].is_object())
                found = rateOf(inNode["media_reference"].value("available_range", Json()));
            return;
        }
        if (inNode.contains("children") && inNode["children"].is_array())
            for (const Json& child : inNode["children"])
                inSelf(inSelf, child, inDepth + 1);
    };
    // global_start_time's rate wins over any item's.
    found = rateOf(inTimeline.Value().value("global_start_time", Json()));
    if (!found && inTimeline.Has("tracks"))
        search(search, inTimeline.Value()["tracks"], 0);
    const std::optional<Rational> rate = found ? otio::RateToRational(*found) : std::nullopt;
    // Only a rate from 1/100 up to kMaxFramesPerSecond, with numerator and denominator fitting
    // int64, is given to FrameRate::Create.
    if (rate && *rate <= Rational(static_cast<Rational::Int>(kMaxFramesPerSecond)) &&
        Rational(1, 100) <= *rate && rate->Numerator() <= INT64_MAX &&
        rate->Denominator() <= INT64_MAX)
        return mt::FrameRate::Create(static_cast<std::int64_t>(rate->Numerator()),
                                     static_cast<std::int64_t>(rate->Denominator()));
    // A file with no rate at all falls back to 24 silently; the warning is only for a found rate
    // that could not be used.
    if (found && inWarn)
        Warn(inTimeline, "",
             "no rate from 0.01 to 1000 frames per second found; the sequence is "
             "24 frames per second");
    return mt::FrameRate::Create(24, 1);
}

// Each marker is always warned about; effects only when inEffects, naming them by effect_name when
// it is a string, else by schema.
void OtioReader::WarnNotRendered(const Node& inNode, const std::string& inWhere, bool inEffects)
{
    if (inEffects)
        for (const Node& effect : ElementsOf(inNode, "effects"))
            Warn(effect, inWhere,
                 "effect " +
                     Quoted(effect.Has("effect_name") && effect.Value()["effect_name"].is_string()
                                ? effect.String("effect_name")
                                : SchemaOf(effect).Text()) +
                     " is not rendered");
    for (const Node& marker : ElementsOf(inNode, "markers"))
        Warn(marker, inWhere, "marker " + Quoted(NameOf(marker)) + " is not rendered");
}

// The children of a stack, bottom first: tracks become tracks of ioBuilder,
// any other item a track of its own. Answers the longest child's length.
Rational OtioReader::ReadStack(const Node& inStack, const std::string& inWhere,
                               SequenceBuilder& ioBuilder)
{
    // Raised before reading, so a stack at depth kMaxNestingDepth + 1 fails; the lowering at the
    // end pairs with it.
    if (++mDepth > kMaxNestingDepth)
        Fail(inStack.Path(),
             "stacks and tracks nest more than " + std::to_string(kMaxNestingDepth) + " deep");
    const std::string prefix = inWhere.empty() ? "" : inWhere + ", ";
    Rational duration;
    // Counts only the children that became tracks, so with [audio track, video track] the video
    // one is named "track 0" in warnings.
    std::size_t tracks = 0;
    for (const Node& child : ElementsOf(inStack, "children"))
    {
        const Schema schema = SchemaOf(child);
        const std::string where = prefix + "track " + std::to_string(tracks) +
                                  (NameOf(child).empty() ? "" : " (" + Quoted(NameOf(child)) + ")");
        Rational length;
        if (schema.Is("Track") || schema.Is("Sequence"))
        {
            // A missing or null kind is taken as Video.
            const std::string kind =
                IsNull(child, "kind") ? std::string("Video") : child.String("kind");
            if (kind == "Audio")
                continue;
            if (kind != "Video")
            {
                Warn(child, inWhere, "a track of kind " + Quoted(kind) + " is not rendered");
                continue;
            }
            // A disabled track is still added, with !enabled as the first field of its settings,
            // so track numbers stay in the file's order.
            const std::size_t track = ioBuilder.AddTrack({!child.Bool("enabled", true), false});
            // A trimmed track plays its children as a nested sequence, as a
            // trimmed stack does.
            if (!IsNull(child, "source_range"))
                length = ReadTrack(std::span<const Node>(&child, 1), where, ioBuilder, track);
            else
            {
                // The untrimmed track's own effects and markers are warned about; its children are
                // placed straight onto this track.
                WarnNotRendered(child, where, true);
                const std::vector<Node> items = ElementsOf(child, "children");
                length = ReadTrack(items, where, ioBuilder, track);
            }
        }
        else if (schema.Is("Clip") || schema.Is("Gap") || schema.Is("Stack"))
        {
            const std::size_t track = ioBuilder.AddTrack();
            length = ReadTrack(std::span<const Node>(&child, 1), where, ioBuilder, track);
        }
        else
        {
            Warn(child, inWhere, "unknown schema " + Quoted(schema.Text()) + " is not rendered");
            continue;
        }
        ++tracks;
        // The longest child wins; a stack with no rendered children answers Rational(), the zero
        // used elsewhere as a start.
        duration = std::max(duration, length,
                            [](const Rational& inA, const Rational& inB) { return inA < inB; });
    }
    --mDepth;
    return duration;
}

// Places the children one after the other from 0; answers where the last
// one ends.
Rational OtioReader::ReadTrack(std::span<const Node> inChildren, const std::string& inWhere,
                               SequenceBuilder& ioBuilder, std::size_t inTrack)
{
    // Items are collected first and added to the builder only after the loop, because a transition
    // can be attached to the item before it.
    std::vector<Placed> placed;
    Rational cursor;
    // The item that ends at the cursor, if the child before was one.
    std::optional<std::size_t> last;
    // At most one transition waits; it learns its after item once the next child is read.
    std::optional<Pending> pending;
    // Attaches any waiting transition with inAfter as the item after the cut, then clears it.
    const auto settle = [&](std::optional<std::size_t> inAfter)
    {
        if (pending)
            Attach(*pending, inAfter, placed);
        pending.reset();
    };
    for (std::size_t i = 0; i < inChildren.size(); ++i)
    {
        const Node& child = inChildren[i];
        const Schema schema = SchemaOf(child);
        const std::string where = inWhere + ", item " + std::to_string(i) +
                                  (NameOf(child).empty() ? "" : " (" + Quoted(NameOf(child)) + ")");
        try
        {
            // A transition right after another settles the earlier one with no after item.
            if (schema.Is("Transition"))
            {
                settle(std::nullopt);
                // The cut is the current cursor; last says which item, if any, ends there.
                pending.emplace(Pending{child, cursor, last, where});
                continue;
            }
            std::optional<Placed> item;
            Rational duration;
            // Gaps need a source_range and only move the cursor; leaving item empty clears last,
            // so a transition after a gap has no item before it.
            if (schema.Is("Gap") || schema.Is("Filler"))
            {
                const std::optional<Range> range = ReadRange(child, "source_range");
                if (!range)
                    Fail(child.Path(), "a gap needs a source_range");
                duration = range->mDuration;
                WarnNotRendered(child, where, true);
            }
            else if (schema.Is("Clip") || schema.Is("Stack") || schema.Is("Track") ||
                     schema.Is("Sequence"))
            {
                // A disabled item only takes its time; its media is not opened.
                const bool enabled = child.Bool("enabled", true);
                if (!enabled && !IsNull(child, "source_range"))
                    duration = ReadRange(child, "source_range")->mDuration;
                else
                    item = ReadItem(child, schema, cursor, where, duration);
                if (!enabled)
                    item.reset();
            }
            else
            {
                // Unknown items keep the timing of their source_range when they have one, else
                // take no time.
                Warn(child, where, "unknown schema " + Quoted(schema.Text()) + " is not rendered");
                if (const std::optional<Range> range = ReadRange(child, "source_range"))
                    duration = range->mDuration;
            }
            // The cursor moves even for gaps and dropped items, so later items keep their places.
            cursor = cursor + duration;
            if (item)
                placed.push_back(std::move(*item));
            last = item ? std::optional<std::size_t>(placed.size() - 1) : std::nullopt;
            // A waiting transition gets this child as its after item, or none when the child
            // placed nothing.
            settle(last);
        }
        catch (const std::overflow_error& inError)
        {
            Fail(child.Path(), inError.what());
        }
    }
    // A transition at the end of the track has no item after it.
    settle(std::nullopt);
    for (const Placed& item : placed)
        ioBuilder.AddItem(inTrack, item.mSettings, item.mMedia);
    // Where the last child ends, trailing gaps included.
    return cursor;
}

std::optional<OtioReader::Placed> OtioReader::ReadItem(const Node& inNode, const Schema& inSchema,
                                                       const Rational& inStart,
                                                       const std::string& inWhere,
                                                       Rational& outDuration)
{
    Placed placed;
    std::optional<Range> range = ReadRange(inNode, "source_range");
    // The available range's start, so that source times become in-points counted from the media's
    // start.
    Rational mediaStart;
    if (inSchema.Is("Clip"))
    {
        std::optional<Range> available;
        placed.mMedia = mMedia.ReadClipMedia(inNode, inWhere, available);
        // A clip without source_range plays its media's whole available range.
        if (!range)
            range = available;
        if (!range)
            Fail(inNode.Path(), "the clip has no source_range and its media no available_range");
        if (available)
            mediaStart = available->mStart;
    }
    else
    {
        const Nested nested = ReadNested(inNode, inSchema, inWhere);
        // An untrimmed nested item plays from its start for the stack's full length.
        if (!range)
            range = Range{Rational(), nested.mDuration};
        MediaSettings media;
        media.mKind = MediaKind::kSequence;
        // Nested media are located by the name of the sequence they play.
        media.mLocation = nested.mSequence->GetName();
        // Trailing gaps make the composition longer than its last item.
        const mt::TickTime length = Ticks(nested.mDuration, inNode.Path());
        // The media length is set only when trailing gaps make the stack longer than the
        // sequence's end.
        if (length > nested.mSequence->GetEnd())
            media.mDuration = length;
        // Make answers one media for equal settings, so items playing the same nested sequence can
        // share it.
        placed.mMedia = mMedia.Make(media, inNode, nested.mSequence);
    }
    // Set before the checks below so the caller's cursor advances even if the item is dropped.
    outDuration = range->mDuration;
    // Time errors point at source_range when the item has one, else at the item.
    const std::string place =
        IsNull(inNode, "source_range") ? inNode.Path() : inNode.PathOf("source_range");
    TrackItemSettings& settings = placed.mSettings;
    settings.mStart = Ticks(inStart, place);
    settings.mEnd = Ticks(inStart + range->mDuration, place);
    // Example: available range starting at 10 s and source_range at 12 s give an in-point of 2 s.
    settings.mClip.mInPoint = Ticks(range->mStart - mediaStart, place);
    // A source_range starting before the available range, e.g. 8 s against 10 s, gives -2 s and is
    // clamped to the media's start.
    if (settings.mClip.mInPoint < mt::kTime_Zero)
    {
        Warn(inNode, inWhere,
             "the item starts before its media's available range; it is played "
             "from the media's start");
        settings.mClip.mInPoint = mt::kTime_Zero;
    }
    // Must come after the in-point is final, since a hold is placed at it.
    ReadEffects(inNode, inWhere, settings.mClip);
    // Effects are left out here because ReadEffects has just handled them.
    WarnNotRendered(inNode, inWhere, false);
    // Caught after the time conversion, so a zero or negative duration, or one whose ends convert
    // to the same tick, drops the item.
    if (settings.mEnd <= settings.mStart)
    {
        Warn(inNode, inWhere, "the item lasts no time and is left out");
        return std::nullopt;
    }
    return placed;
}

// Time warps multiply into the item's speed; a warp of 0 or a freeze frame
// holds the item's first frame.
void OtioReader::ReadEffects(const Node& inNode, const std::string& inWhere, ClipSettings& ioClip)
{
    // Warps multiply: scalars 2 and -0.5 give a speed of -1.
    double speed = 1.0;
    bool hold = false;
    for (const Node& effect : ElementsOf(inNode, "effects"))
    {
        const Schema schema = SchemaOf(effect);
        if (schema.Is("LinearTimeWarp"))
        {
            // A null or missing time_scalar counts as 1.
            const double scalar =
                IsNull(effect, "time_scalar") ? 1.0 : effect.Child("time_scalar").AsNumber();
            // A scalar of 0 holds the frame and leaves the speed as it was.
            if (scalar == 0.0)
                hold = true;
            else
                speed *= scalar;
            // Checked after each multiply, so a product beyond kMaxClipSpeed either way, or one
            // that stops being finite, fails at that effect.
            if (!std::isfinite(speed) || std::fabs(speed) > kMaxClipSpeed)
                Fail(effect.PathOf("time_scalar"),
                     "the speed is above " + std::to_string(static_cast<int>(kMaxClipSpeed)) +
                         " either way");
        }
        else if (schema.Is("FreezeFrame"))
            hold = true;
        else
            Warn(effect, inWhere,
                 "effect " +
                     Quoted(effect.Has("effect_name") && effect.Value()["effect_name"].is_string()
                                ? effect.String("effect_name")
                                : schema.Text()) +
                     " is not rendered");
    }
    ioClip.mSpeed = speed;
    // Holds the first frame the item plays, its in-point.
    if (hold)
        ioClip.mFrameHold.mAt = ioClip.mInPoint;
}

void OtioReader::Attach(const Pending& inPending, std::optional<std::size_t> inAfter,
                        std::vector<Placed>& ioPlaced)
{
    const Node& node = inPending.mNode;
    // Both offsets are read and checked before the type, so a negative offset fails the load even
    // for a transition that is not rendered.
    const Rational in = ReadTime(node.Child("in_offset")).mSeconds;
    const Rational out = ReadTime(node.Child("out_offset")).mSeconds;
    for (const auto& [offset, key] : {std::pair(in, "in_offset"), std::pair(out, "out_offset")})
        if (offset < Rational(0))
            Fail(ChildPath(node.PathOf(key), "value"), "negative offset");
    const std::string type =
        IsNull(node, "transition_type") ? std::string() : node.String("transition_type");
    // Only the format's SMPTE dissolve is rendered; a missing type reads as empty and the items
    // cut.
    if (type != otio::kDissolveType)
    {
        Warn(node, inPending.mWhere,
             "transition type " + Quoted(type) + " is not rendered; the items cut");
        return;
    }
    if (!inPending.mBefore && !inAfter)
    {
        Warn(node, inPending.mWhere, "the transition is between no items and is left out");
        return;
    }
    // Only both offsets being zero leaves it out; one non-zero side is enough.
    if (in + out == Rational(0))
    {
        Warn(node, inPending.mWhere, "the transition lasts no time and is left out");
        return;
    }
    TransitionSettings settings;
    settings.mMatchName = otio::kCrossDissolveMatch;
    // Example: a cut at 10 s with in_offset 0.5 s and out_offset 1 s spans 9.5 s to 11 s.
    settings.mStart = Ticks(inPending.mCut - in, node.PathOf("in_offset"));
    settings.mEnd = Ticks(inPending.mCut + out, node.PathOf("out_offset"));
    // An empty check is skipped; an error from it ends the load, its warnings are passed on.
    if (mTransitionCheck)
    {
        const EffectCheckResult checked = mTransitionCheck(settings);
        if (!checked.mError.empty())
            Fail(node.Path(), checked.mError);
        for (const std::string& warning : checked.mWarnings)
            Warn(node, inPending.mWhere, warning);
    }
    const bool outgoing =
        OurMetadata(node.Value(), otio::kTransitionItemKey) == std::string(otio::kOutgoing);
    // The item before the cut takes it when marked outgoing or when no item follows; otherwise the
    // item after does, including an outgoing transition with no item before.
    const std::size_t item =
        inPending.mBefore && (outgoing || !inAfter) ? *inPending.mBefore : *inAfter;
    // The index stays valid because the placed items only grow while a track is read.
    ioPlaced[item].mSettings.mTransitions.push_back(std::move(settings));
}

// A stack or track inside a track: a sequence of its own. Items whose
// stacks hold the same sequence under the same name share one (their
// trailing gaps, which are the item's media length, may differ).
OtioReader::Nested OtioReader::ReadNested(const Node& inNode, const Schema& inSchema,
                                          const std::string& inWhere)
{
    // A missing children list counts as empty.
    const Json& children = inNode.Value().value("children", Json::array());
    // Items with the same schema, name and children JSON reuse one result; trailing gaps are part
    // of the children, so they change the key.
    const std::string key = inSchema.mName + "\n" + NameOf(inNode) + "\n" + children.dump();
    // A repeat answers the earlier sequence and length without reading the children again.
    if (const auto cached = mNested.find(key); cached != mNested.end())
        return cached->second;
    const std::string name = NameOf(inNode).empty() ? std::string("Nested") : NameOf(inNode);
    SequenceBuilder builder(name, mSettings);
    Rational duration;
    // ReadStack counts its own depth; the track branch counts it here.
    if (inSchema.Is("Stack"))
        duration = ReadStack(inNode, inWhere, builder);
    else
    {
        if (++mDepth > kMaxNestingDepth)
            Fail(inNode.Path(),
                 "stacks and tracks nest more than " + std::to_string(kMaxNestingDepth) + " deep");
        const std::size_t track = builder.AddTrack();
        const std::vector<Node> items = ElementsOf(inNode, "children");
        duration = ReadTrack(items, inWhere + ", track 0", builder, track);
        --mDepth;
    }
    // Built under the name the file gives, to compare with the others of that name.
    const SequenceRef canonical = builder.Build();
    std::vector<std::pair<SequenceRef, SequenceRef>>& named = mNestedByName[name];
    // Sequences under a name that differ in content each get their own entry, and so their own
    // used sequence.
    const auto same =
        std::find_if(named.begin(), named.end(),
                     [&](const auto& inEntry) { return SameSequence(*inEntry.first, *canonical); });
    Nested nested{same != named.end() ? same->second : canonical, duration};
    // A new sequence whose name is already taken, by the main sequence or another nested one, is
    // rebuilt under a numbered name; the insert otherwise reserves the name.
    if (same == named.end() && !mNames.insert(name).second)
        nested.mSequence = Renamed(canonical, UniqueName(name));
    if (same == named.end())
        named.emplace_back(canonical, nested.mSequence);
    // Cached under the exact JSON key, so the next identical item skips the comparison.
    mNested.emplace(key, nested);
    return nested;
}

// inSequence's tracks and items under another name.
SequenceRef OtioReader::Renamed(const SequenceRef& inSequence, const std::string& inName) const
{
    // Rebuilds the first track group's tracks and their items in order under inName.
    SequenceBuilder builder(inName, mSettings);
    const auto group = inSequence->GetTrackGroup(0);
    for (std::size_t t = 0; t < group->GetTrackCount(); ++t)
    {
        const auto track = group->GetTrack(t);
        builder.AddTrack(track->GetTrackSettings());
        for (std::size_t i = 0; i < track->GetItemCount(); ++i)
            builder.AddItem(t, track->GetItem(i));
    }
    return builder.Build();
}

std::string OtioReader::UniqueName(const std::string& inName)
{
    std::string name = inName;
    // The first free name is inserted and answered: with "Nested" taken, "Nested 2", then "Nested
    // 3".
    for (int n = 2; !mNames.insert(name).second; ++n)
        name = inName + " " + std::to_string(n);
    return name;
}

std::string Located(const std::string& inFileName, std::optional<int> inLine)
{
    // "file:line" when the line of the value was found, else the file name alone.
    return inLine ? inFileName + ":" + std::to_string(*inLine) : inFileName;
}

} // namespace

TimelineLoadResult ParseOtio(std::string_view inText, const std::string& inFileName,
                             const std::string& inBaseFolder,
                             const TransitionCheck& inTransitionCheck)
{
    TimelineLoadResult result;
    // On a parse error ParseJsonText fills in the result's error and the result is returned as is.
    std::optional<Json> parsed = ParseJsonText(inText, inFileName, result.mError);
    if (!parsed)
        return result;
    // Kept for the reader's whole life, since OtioReader holds a reference to it.
    const Json root = std::move(*parsed);
    try
    {
        // The file stem names an unnamed timeline, e.g. "Edit" for "/cuts/Edit.otio".
        OtioReader reader(root, std::filesystem::path(inFileName).stem().string(), inBaseFolder,
                          inTransitionCheck);
        result = reader.Read();
        // Each warning becomes "file:line: pointer: text", with "/" as the root's pointer.
        for (const auto& [place, warning] : reader.mWarnings)
            result.mWarnings.push_back(Located(inFileName, FindLineOfValue(inText, place)) + ": " +
                                       (place.empty() ? "/" : place) + ": " + warning);
    }
    catch (const std::overflow_error& inError)
    {
        // Any failure discards the partial result, so only the error is returned.
        result = {};
        result.mError = inFileName + ": " + inError.what();
    }
    catch (const Json::exception& inError)
    {
        result = {};
        result.mError = inFileName + ": unexpected value: " + inError.what();
    }
    catch (const Failure& failure)
    {
        result = {};
        const std::string place = failure.mPath.empty() ? "/" : failure.mPath;
        // The failure's JSON pointer is looked up in the text to give its line.
        result.mError = Located(inFileName, FindLineOfValue(inText, failure.mPath)) + ": " + place +
                        ": " + failure.mProblem;
    }
    return result;
}

TimelineLoadResult LoadOtioFile(const std::string& inPath, const TransitionCheck& inTransitionCheck)
{
    // Opened in binary so the text reaches the parser byte for byte.
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    // An unopenable file or a read error answers only this error.
    if (!file || file.bad())
    {
        TimelineLoadResult result;
        result.mError = inPath + ": cannot read the file";
        return result;
    }
    // Relative media paths are taken from the file's folder, or "." for a bare file name.
    const std::filesystem::path folder = std::filesystem::path(inPath).parent_path();
    return ParseOtio(text.str(), inPath, folder.empty() ? "." : folder.string(), inTransitionCheck);
}

} // namespace BE
