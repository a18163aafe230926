// Loading timeline files into sequences (BE/TimelineFile.h).

#include "BE/MediaGenerators.h"
#include "BE/OtioFile.h"
#include "BE/TimelineFile.h"
#include "TimelineValues.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace BE
{
namespace
{

namespace mt = mvxmediatypes;
using namespace timeline;
using Json = nlohmann::json;

// NestedSequence compares this with mChain.size(), so a reference made while 64 sequences are
// already being built is refused. A top-level sequence plus 63 levels of nesting still loads.
constexpr std::size_t kMaxNestingDepth = 64;

// Reads one parsed timeline root into sequences. Read indexes every sequence by name, then builds
// them. Build, ReadTrack, ReadItem and ReadMedia recurse into nested sequences through
// NestedSequence. ParseTimeline turns a caught Failure into the error text.
class TimelineReader
{
public:
    // Only references to the root and the checks are kept, so the reader must not outlive them.
    // ParseTimeline keeps both alive for the reader's whole life.
    TimelineReader(const Json& inRoot, std::string inBaseFolder, const EffectCheck& inCheck,
                   const TransitionCheck& inTransitionCheck)
        : mRoot(inRoot)
        , mBaseFolder(std::move(inBaseFolder))
        , mCheck(inCheck)
        , mTransitionCheck(inTransitionCheck)
    {
    }

    // The check's warnings, each with its place.
    std::vector<std::pair<std::string, std::string>> mWarnings;

    // Builds each listed sequence once, picks the main one, and hands over the missing-file list.
    // Call it only once per reader.
    TimelineLoadResult Read();

private:
    // Build progress of one sequence. kBuilding marks a sequence whose tracks are being read, and
    // NestedSequence uses it to detect a sequence that contains itself.
    enum class State
    {
        kNew,
        kBuilding,
        kDone,
    };

    // One per entry of mNodes, in file order. mBuilt holds a value only once mState is kDone.
    struct Entry
    {
        std::vector<Node>::size_type mIndex;
        std::string mName;
        State mState = State::kNew;
        SequenceRef mBuilt;
    };

    // Builds the sequence at this index of mEntries, or returns the one already built.
    SequenceRef Build(std::size_t inIndex);
    void ReadTrack(const Node& inNode, const SequenceSettings& inSequence,
                   SequenceBuilder& ioBuilder);
    TrackItemSettings ReadItem(const Node& inNode, mt::FrameRate inRate, mt::TickTime inStart);
    EffectSettings ReadEffect(const Node& inNode, mt::FrameRate inRate);
    MediaRef ReadMedia(const Node& inNode, const SequenceSettings& inSequence);
    void ReadTitle(const Node& inNode, MediaSettings& ioSettings);
    SequenceRef NestedSequence(const Node& inNode, const std::string& inName);
    std::vector<MediaRef> ReadMulticam(const Node& inNode, const SequenceSettings& inSequence,
                                       MulticamSettings& outSettings);

    const Json& mRoot;
    const std::string mBaseFolder;
    const EffectCheck& mCheck;
    const TransitionCheck& mTransitionCheck;
    // The "sequences" array elements, in file order. mEntries is parallel to it, and mByName maps
    // each name to the shared index.
    std::vector<Node> mNodes;
    std::vector<Entry> mEntries;
    std::unordered_map<std::string, std::size_t> mByName;
    // Names of the sequences being built, outermost first.
    std::vector<std::string> mChain;
    // Media already made, keyed as described in ReadMedia, so equal media JSON within one picture
    // yields one shared media object.
    std::unordered_map<std::string, MediaRef> mMedia;
    // Resolved paths already reported missing. It keeps mMissing free of duplicates while mMissing
    // keeps first-seen order.
    std::set<std::string> mMissingSeen;
    std::vector<std::string> mMissing;
};

TimelineLoadResult TimelineReader::Read()
{
    const Node root(mRoot, "");
    CheckKeys(mRoot, "", {"version", "main", "sequences"});
    // An absent version is accepted. The full integer range is passed so that any integer reaches
    // the comparison and gets the "not supported" message rather than a range error.
    if (root.Has("version") && root.Child("version").AsInteger(INT64_MIN, INT64_MAX) != 1)
        Fail("/version", "version " + root.Child("version").Value().dump() +
                             " is not supported (this reader knows version 1)");
    // Empty both when the key is absent and when the array is empty; the message below tells the
    // two apart.
    mNodes = root.Elements("sequences");
    if (mNodes.empty())
        Fail(root.Has("sequences") ? "/sequences" : "",
             root.Has("sequences") ? "a timeline needs at least one sequence"
                                   : "missing key \"sequences\"");
    // All names are indexed before anything is built, so a sequence may nest one that appears
    // later in the file.
    for (std::size_t i = 0; i < mNodes.size(); ++i)
    {
        const Node& node = mNodes[i];
        CheckKeys(node.Value(), node.Path(), {"name", "rate", "size", "par", "field", "tracks"});
        std::string name = node.String("name");
        if (name.empty())
            Fail(node.PathOf("name"), "a sequence needs a name");
        // emplace keeps the first index, so a second sequence with the same name fails here rather
        // than replacing it.
        if (!mByName.emplace(name, i).second)
            Fail(node.PathOf("name"), "a sequence named " + Quoted(name) + " already exists");
        mEntries.push_back({i, std::move(name), State::kNew, {}});
    }
    TimelineLoadResult result;
    // Building in file order makes result.mSequences parallel to mEntries. A sequence already
    // built as a nested one comes back from the cache, so each is built once.
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        result.mSequences.push_back(Build(i));
    result.mMain = result.mSequences.front();
    if (root.Has("main"))
    {
        const std::string main = root.String("main");
        const auto found = mByName.find(main);
        if (found == mByName.end())
            Fail("/main", "no sequence named " + Quoted(main));
        // found->second indexes result.mSequences because both follow file order; without "main"
        // the first sequence stays the main one.
        result.mMain = result.mSequences[found->second];
    }
    result.mMissingFiles = std::move(mMissing);
    return result;
}

SequenceRef TimelineReader::Build(std::size_t inIndex)
{
    Entry& entry = mEntries[inIndex];
    // Returning the stored reference lets several items that nest the same sequence share one
    // object.
    if (entry.mState == State::kDone)
        return entry.mBuilt;
    const Node& node = mNodes[entry.mIndex];
    // The state is set and the name pushed before any track is read, so a nested reference back to
    // this sequence is seen as a cycle.
    entry.mState = State::kBuilding;
    mChain.push_back(entry.mName);

    SequenceSettings settings;
    ReadPictureKeys(node, settings);

    SequenceBuilder builder(entry.mName, settings);
    for (const Node& track : node.Elements("tracks"))
        ReadTrack(track, settings, builder);

    mChain.pop_back();
    Entry& done = mEntries[inIndex];
    done.mBuilt = builder.Build();
    done.mState = State::kDone;
    return done.mBuilt;
}

// cursor is the end of the last item, moved on by any gaps. An item without "start" starts at the
// cursor. For example, an item ending at 2 s followed by {"gap": 1 s} lets the next item start at
// 3 s.
void TimelineReader::ReadTrack(const Node& inNode, const SequenceSettings& inSequence,
                               SequenceBuilder& ioBuilder)
{
    const mt::FrameRate rate = inSequence.mFrameRate;
    CheckKeys(inNode.Value(), inNode.Path(), {"muted", "locked", "items"});
    const std::size_t track =
        ioBuilder.AddTrack({inNode.Bool("muted", false), inNode.Bool("locked", false)});
    mt::TickTime cursor = mt::kTime_Zero;
    std::optional<mt::TickTime> previousStart;
    for (const Node& entry : inNode.Elements("items"))
    {
        // A gap is an object holding "gap" and nothing else; it only moves the cursor and adds no
        // item.
        if (entry.Value().is_object() && entry.Has("gap"))
        {
            CheckKeys(entry.Value(), entry.Path(), {"gap"});
            const mt::TickTime gap = entry.Child("gap").AsTime(rate);
            if (gap <= mt::kTime_Zero)
                Fail(entry.PathOf("gap"), "zero or negative gap (" + SecondsText(gap) + ")");
            cursor = cursor + gap;
            continue;
        }
        const TrackItemSettings settings = ReadItem(entry, rate, cursor);
        const std::string place = entry.Has("start") ? entry.PathOf("start") : entry.Path();
        // Items must be listed in start order. With a previous item at 0–2 s, a next item starting
        // at 1 s passes this test and fails the overlap test below.
        if (previousStart && settings.mStart < *previousStart)
            Fail(place, "the items of a track must be in time order (this one starts at " +
                            SecondsText(settings.mStart) + ", the one before at " +
                            SecondsText(*previousStart) + ")");
        if (previousStart && settings.mStart < cursor)
            Fail(place, "the item overlaps the one before it on this track (this one starts at " +
                            SecondsText(settings.mStart) + ", the one before ends at " +
                            SecondsText(cursor) + ")");
        // Media is read only after the item's timing passed its checks, so timing errors are
        // reported first.
        ioBuilder.AddItem(track, settings, ReadMedia(entry.Child("media"), inSequence));
        previousStart = settings.mStart;
        cursor = settings.mEnd;
    }
}

TrackItemSettings TimelineReader::ReadItem(const Node& inNode, mt::FrameRate inRate,
                                           mt::TickTime inStart)
{
    CheckKeys(inNode.Value(), inNode.Path(),
              {"start", "end", "duration", "flags", "adjustment", "media", "blend", "opacity",
               "motion", "clip", "effects", "transitions"});
    TrackItemSettings item;
    // The cursor from ReadTrack is the default start when the item has no "start".
    item.mStart = inNode.Time("start", inRate, inStart);
    if (item.mStart < mt::kTime_Zero)
        Fail(inNode.PathOf("start"), "the item starts before 0 (" + SecondsText(item.mStart) + ")");
    // Equal exactly when both keys or neither key is present, and both cases fail.
    if (inNode.Has("end") == inNode.Has("duration"))
        Fail(inNode.Path(), inNode.Has("end") ? "give \"end\" or \"duration\", not both"
                                              : "missing key \"end\" (or \"duration\")");
    const std::string endPath = inNode.PathOf(inNode.Has("end") ? "end" : "duration");
    // A duration counts from the start: start 1 s with duration 2 s gives end 3 s.
    item.mEnd = inNode.Has("end") ? inNode.Child("end").AsTime(inRate)
                                  : item.mStart + inNode.Child("duration").AsTime(inRate);
    if (item.mEnd <= item.mStart)
        Fail(endPath, "zero or negative duration (start " + SecondsText(item.mStart) + ", end " +
                          SecondsText(item.mEnd) + ")");
    if (inNode.Has("flags"))
        item.mFlags = static_cast<std::uint32_t>(inNode.Child("flags").AsInteger(0, UINT32_MAX));
    // The adjustment bit is ORed after "flags" is read, so "flags" cannot clear it.
    if (inNode.Bool("adjustment", false))
        item.mFlags |= kTrackItemFlag_AdjustmentLayer;
    item.mBlendMode = inNode.Name("blend", kBlendModes, item.mBlendMode);
    if (inNode.Has("opacity"))
        item.mOpacity = ReadCurve(inNode.Child("opacity"), item.mOpacity, inRate, 0.0, 100.0);
    if (inNode.Has("motion"))
        ReadMotion(inNode.Child("motion"), inRate, item.mMotion);
    if (inNode.Has("clip"))
        item.mClip = ReadClip(inNode.Child("clip"), inRate);
    for (const Node& effect : inNode.Elements("effects"))
        item.mEffects.push_back(ReadEffect(effect, inRate));
    for (const Node& transition : inNode.Elements("transitions"))
    {
        CheckKeys(transition.Value(), transition.Path(),
                  {"match", "start", "end", "reverse", "params"});
        TransitionSettings settings;
        settings.mMatchName = transition.String("match");
        settings.mStart = transition.Child("start").AsTime(inRate);
        settings.mEnd = transition.Child("end").AsTime(inRate);
        if (settings.mEnd <= settings.mStart)
            Fail(transition.PathOf("end"), "zero or negative duration (start " +
                                               SecondsText(settings.mStart) + ", end " +
                                               SecondsText(settings.mEnd) + ")");
        settings.mReverse = transition.Bool("reverse", false);
        settings.mParams = transition.StringMap("params");
        // An empty check function skips validation. An error is placed at the transition's
        // "match", and warnings are kept with the transition's path.
        if (mTransitionCheck)
        {
            const EffectCheckResult checked = mTransitionCheck(settings);
            if (!checked.mError.empty())
                Fail(transition.PathOf("match"), checked.mError);
            for (const std::string& warning : checked.mWarnings)
                mWarnings.emplace_back(transition.Path(), warning);
        }
        item.mTransitions.push_back(std::move(settings));
    }
    return item;
}

// Parameters: text stays text; a number, a point or a key list is a curve
// (a point when its value, or its first key's value, is a pair).
EffectSettings TimelineReader::ReadEffect(const Node& inNode, mt::FrameRate inRate)
{
    // Effect parameters have no range of their own, so this wide bound is passed to ReadCurve.
    constexpr double kFar = 1.0e9;
    CheckKeys(inNode.Value(), inNode.Path(), {"match", "params", "opaque"});
    EffectSettings settings;
    settings.mMatchName = inNode.String("match");
    if (inNode.Has("params"))
    {
        const Node params = inNode.Child("params");
        if (!params.Value().is_object())
            WrongType(params.Value(), params.Path(), "an object");
        for (const auto& [key, value] : params.Value().items())
        {
            if (value.is_string())
            {
                settings.mParams[key] = value.get<std::string>();
                continue;
            }
            // For a key list whose first element is an object, that key's "value" (null when
            // absent) decides the shape; otherwise the value itself does. [{"value":[1,2]}] and
            // [1,2] give a point, and 5 gives a scalar.
            const Json& sample = value.is_array() && !value.empty() && value[0].is_object()
                                     ? value[0].value("value", Json())
                                     : value;
            const KeyframeCurve shape =
                sample.is_array() ? KeyframeCurve::Point({0.0, 0.0}) : KeyframeCurve::Scalar(0.0);
            // params.Child(key) is read rather than the raw value so that errors carry the
            // parameter's path.
            settings.mKeyframedParams[key] =
                ReadCurve(params.Child(key), shape, inRate, -kFar, kFar);
        }
    }
    if (inNode.Has("opaque"))
        settings.mOpaqueData = MF::BinaryData::FromText(inNode.String("opaque"));
    // The base folder is set before the check runs, so the check sees it.
    settings.mBaseFolder = mBaseFolder;
    if (mCheck)
    {
        const EffectCheckResult checked = mCheck(settings);
        if (!checked.mError.empty())
            Fail(inNode.PathOf("match"), checked.mError);
        for (const std::string& warning : checked.mWarnings)
            mWarnings.emplace_back(inNode.Path(), warning);
    }
    return settings;
}

// Resolves a "sequence" media to its built sequence, refusing unknown names, excessive depth and
// cycles.
SequenceRef TimelineReader::NestedSequence(const Node& inNode, const std::string& inName)
{
    const auto found = mByName.find(inName);
    if (found == mByName.end())
        Fail(inNode.PathOf("sequence"), "no sequence named " + Quoted(inName));
    // Each level of nesting is a level of recursion here and in the renderer.
    if (mChain.size() >= kMaxNestingDepth)
        Fail(inNode.PathOf("sequence"),
             "sequences nest more than " + std::to_string(kMaxNestingDepth) + " deep");
    // The cycle text runs from the first occurrence of the name in the chain. With chain A, B, C
    // and C nesting B, it reads B -> C -> B.
    if (mEntries[found->second].mState == State::kBuilding)
    {
        std::string chain;
        const auto start = std::find(mChain.begin(), mChain.end(), inName);
        for (auto name = start; name != mChain.end(); ++name)
            chain += Quoted(*name) + " -> ";
        Fail(inNode.PathOf("sequence"),
             "sequence " + Quoted(inName) + " contains itself (" + chain + Quoted(inName) + ")");
    }
    // Either returns the finished sequence or builds it now, pushing it onto mChain during the
    // build.
    return Build(found->second);
}

std::vector<MediaRef> TimelineReader::ReadMulticam(const Node& inNode,
                                                   const SequenceSettings& inSequence,
                                                   MulticamSettings& outSettings)
{
    CheckKeys(inNode.Value(), inNode.Path(), {"angles", "selected", "showProgram", "recording"});
    std::vector<MediaRef> angles;
    // Angles are read as media of the same sequence, so they share the media cache and the
    // sequence's picture.
    for (const Node& angle : inNode.Elements("angles"))
        angles.push_back(ReadMedia(angle, inSequence));
    if (angles.empty())
        Fail(inNode.PathOf("angles"), "a multicam needs at least one angle");
    if (inNode.Has("selected"))
        outSettings.mSelected =
            static_cast<std::uint64_t>(inNode.Child("selected").AsInteger(0, INT64_MAX));
    // Also runs when "selected" is absent, testing the value outSettings already holds. With 2
    // angles, "selected": 2 fails.
    if (outSettings.mSelected >= angles.size())
        Fail(inNode.PathOf("selected"), "angle " + std::to_string(outSettings.mSelected) +
                                            " is selected but the multicam has " +
                                            std::to_string(angles.size()) +
                                            " angles (counted from 0)");
    outSettings.mShowProgram = inNode.Bool("showProgram", false);
    outSettings.mRecording = inNode.Bool("recording", false);
    return angles;
}

MediaRef TimelineReader::ReadMedia(const Node& inNode, const SequenceSettings& inSequence)
{
    const mt::FrameRate rate = inSequence.mFrameRate;
    static constexpr std::string_view kKinds[] = {"file",     "still",    "pattern", "color",
                                                  "sequence", "multicam", "title"};
    CheckKeys(inNode.Value(), inNode.Path(),
              {"file", "still", "pattern", "color", "sequence", "multicam", "title", "generator",
               "offline", "pending", "draft", "opaque", "colorProfile", "stream", "duration"});
    // Items naming the same material share one media object. A solid
    // without a stream takes the sequence's picture, so its key does too,
    // and so does a multicam's, whose angles may be such solids.
    std::string key = inNode.Value().dump();
    const bool generated = inNode.Has("generator");
    const bool sequencePicture =
        (inNode.Has("color") || inNode.Has("title") || generated) && !inNode.Has("stream");
    // For example, a 1920x1080 sequence with square pixels appends "1920x1080@<ticks per
    // frame>:1/1". The same color in sequences of different pictures therefore gets separate
    // media.
    if (sequencePicture || inNode.Has("multicam"))
        key += std::to_string(inSequence.mWidth) + "x" + std::to_string(inSequence.mHeight) + "@" +
               std::to_string(rate.GetTicksPerFrame()) + ":" +
               std::to_string(inSequence.mPixelAspectRatio.GetNumerator()) + "/" +
               std::to_string(inSequence.mPixelAspectRatio.GetDenominator());
    if (const auto cached = mMedia.find(key); cached != mMedia.end())
        return cached->second;

    MediaSettings settings;
    int kinds = 0;
    // mKind is cast from the index into kKinds, so this array must follow the MediaKind enumerator
    // order; the writer relies on the same order. The last key found wins, but more than one key
    // fails below.
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (inNode.Has(kKinds[i]))
        {
            ++kinds;
            settings.mKind = static_cast<MediaKind>(i);
        }
    // A generated picture is held as a pattern location of its own prefix.
    if (generated)
    {
        // "generator" counts as a kind too, so "file" together with "generator" gives 2 and fails.
        ++kinds;
        settings.mKind = MediaKind::kPattern;
    }
    if (kinds != 1)
        Fail(inNode.Path(), "a media needs exactly one of \"file\", \"still\", \"pattern\", "
                            "\"color\", \"sequence\", \"multicam\", \"title\" and "
                            "\"generator\"");
    SequenceRef nested;
    std::vector<MediaRef> angles;
    const std::string kindKey(generated ? "generator"
                                        : kKinds[static_cast<std::size_t>(settings.mKind)]);
    if (settings.mKind == MediaKind::kMulticam)
        angles = ReadMulticam(inNode.Child(kindKey), inSequence, settings.mMulticam);
    else if (settings.mKind == MediaKind::kSolid)
        settings.mColor = inNode.Color("color", settings.mColor);
    else if (settings.mKind == MediaKind::kTitle)
        ReadTitle(inNode.Child(kindKey), settings);
    else
        settings.mLocation =
            (generated ? std::string(kGeneratorPrefix) : std::string()) + inNode.String(kindKey);
    if (settings.mKind == MediaKind::kFile || settings.mKind == MediaKind::kStill)
    {
        if (settings.mLocation.empty())
            Fail(inNode.PathOf(kindKey), "the path is empty");
        const std::filesystem::path path(settings.mLocation);
        // A relative path is joined to the timeline's folder and normalized. Base "/proj" with
        // "clips/../a.mov" gives "/proj/a.mov".
        settings.mResolvedPath =
            path.is_absolute()
                ? settings.mLocation
                : (std::filesystem::path(mBaseFolder) / path).lexically_normal().string();
    }
    if (settings.mKind == MediaKind::kSequence)
        nested = NestedSequence(inNode, settings.mLocation);
    settings.mOffline = inNode.Bool("offline", false);
    settings.mPending = inNode.Bool("pending", false);
    settings.mDraft = inNode.Bool("draft", false);
    if (inNode.Has("opaque"))
        settings.mOpaqueData = MF::BinaryData::FromText(inNode.String("opaque"));
    if (inNode.Has("colorProfile"))
        settings.mColorProfile.mName = inNode.String("colorProfile");
    // An explicit stream wins. Otherwise a sequence-picture media takes the sequence's picture,
    // with straight alpha only for titles. The writer's "fits" test mirrors this so the stream can
    // be left out.
    if (inNode.Has("stream"))
        settings.mStream = ReadStream(inNode.Child("stream"));
    else if (sequencePicture)
        settings.mStream = StreamOfSequence(inSequence, settings.mKind == MediaKind::kTitle
                                                            ? mt::kAlphaChannel_Straight
                                                            : mt::kAlphaChannel_None);
    if (inNode.Has("duration"))
    {
        const mt::TickTime duration = inNode.Child("duration").AsTime(rate);
        if (duration <= mt::kTime_Zero)
            Fail(inNode.PathOf("duration"),
                 "zero or negative duration (" + SecondsText(duration) + ")");
        settings.mDuration = duration;
    }

    // A multicam is made from its angles and does not go through CreateMedia or the missing-file
    // list.
    if (settings.mKind == MediaKind::kMulticam)
    {
        MediaRef multicam = CreateMulticamMedia(settings, std::move(angles));
        mMedia.emplace(key, multicam);
        return multicam;
    }
    const MediaResult made = CreateMedia(settings, nested);
    if (!made.mMedia)
        Fail(inNode.PathOf(kindKey), made.mStatus.mMessage);
    // A missing file is listed once per resolved path, however many items use it.
    if (made.mMissing && mMissingSeen.insert(settings.mResolvedPath).second)
        mMissing.push_back(settings.mResolvedPath);
    mMedia.emplace(key, made.mMedia);
    return made.mMedia;
}

// The title's keys; its font, when given, is found as files are.
void TimelineReader::ReadTitle(const Node& inNode, MediaSettings& ioSettings)
{
    // Reads the title's keys into ioSettings.
    CheckKeys(inNode.Value(), inNode.Path(),
              {"text", "size", "font", "color", "background", "align", "roll", "crawl"});
    TitleSettings& title = ioSettings.mTitle;
    title.mText = inNode.String("text");
    if (title.mText.empty())
        Fail(inNode.PathOf("text"), "the text is empty");
    if (inNode.Has("size"))
    {
        // The full range is accepted here so that the message can name the real limits from the
        // check below.
        const std::int64_t size = inNode.Child("size").AsInteger(INT64_MIN, INT64_MAX);
        if (size < kMinTitleTextSize || size > kMaxTitleTextSize)
            Fail(inNode.PathOf("size"), "text size " + std::to_string(size) + " is outside " +
                                            std::to_string(kMinTitleTextSize) + ".." +
                                            std::to_string(kMaxTitleTextSize) + " pixels");
        title.mSize = static_cast<std::int32_t>(size);
    }
    title.mColor = inNode.Color("color", title.mColor);
    title.mBackground = inNode.Color("background", title.mBackground);
    title.mAlign = inNode.Name("align", kTitleAligns, title.mAlign);
    // Because the two are exclusive, the loop below sets mMotion and mSpeed at most once.
    if (inNode.Has("roll") && inNode.Has("crawl"))
        Fail(inNode.Path(), "give \"roll\" or \"crawl\", not both");
    for (const auto& [key, motion] :
         {std::pair{"roll", TitleMotion::kRoll}, std::pair{"crawl", TitleMotion::kCrawl}})
    {
        if (!inNode.Has(key))
            continue;
        const std::int64_t speed = inNode.Child(key).AsInteger(INT64_MIN, INT64_MAX);
        if (speed < kMinTitleSpeed || speed > kMaxTitleSpeed)
            Fail(inNode.PathOf(key), std::string("a ") + key + " of " + std::to_string(speed) +
                                         " pixels per frame is outside " +
                                         std::to_string(kMinTitleSpeed) + ".." +
                                         std::to_string(kMaxTitleSpeed));
        title.mMotion = motion;
        title.mSpeed = static_cast<std::int32_t>(speed);
    }
    if (inNode.Has("font"))
    {
        // The font goes into the media's location, which the writer writes back as "font". It is
        // resolved against the base folder like file paths.
        ioSettings.mLocation = inNode.String("font");
        if (ioSettings.mLocation.empty())
            Fail(inNode.PathOf("font"), "the path is empty");
        const std::filesystem::path path(ioSettings.mLocation);
        title.mFontPath =
            path.is_absolute()
                ? ioSettings.mLocation
                : (std::filesystem::path(mBaseFolder) / path).lexically_normal().string();
    }
}

// "FILE:LINE" when the line was found, else the bare file name.
std::string Located(const std::string& inFileName, std::optional<int> inLine)
{
    return inLine ? inFileName + ":" + std::to_string(*inLine) : inFileName;
}

} // namespace

TimelineLoadResult ParseTimeline(std::string_view inText, const std::string& inFileName,
                                 const std::string& inBaseFolder, const EffectCheck& inCheck,
                                 const TransitionCheck& inTransitionCheck)
{
    TimelineLoadResult result;
    // Malformed JSON returns at once with only mError set.
    std::optional<Json> parsed = ParseJsonText(inText, inFileName, result.mError);
    if (!parsed)
        return result;
    const Json root = std::move(*parsed);
    try
    {
        TimelineReader reader(root, inBaseFolder, inCheck, inTransitionCheck);
        result = reader.Read();
        // Warnings come out as "FILE:LINE: /json/pointer: text", with each line found by parsing
        // the text again.
        for (const auto& [place, warning] : reader.mWarnings)
            result.mWarnings.push_back(Located(inFileName, FindLineOfValue(inText, place)) + ": " +
                                       place + ": " + warning);
        return result;
    }
    catch (const Failure& failure)
    {
        // An empty pointer names the root and is shown as "/". The lookup still gets the empty
        // pointer. Warnings gathered before the failure are not reported.
        const std::string place = failure.mPath.empty() ? "/" : failure.mPath;
        result.mError = Located(inFileName, FindLineOfValue(inText, failure.mPath)) + ": " + place +
                        ": " + failure.mProblem;
    }
    return result;
}

TimelineLoadResult LoadTimelineFile(const std::string& inPath, const EffectCheck& inCheck,
                                    const TransitionCheck& inTransitionCheck)
{
    std::string extension = std::filesystem::path(inPath).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char inC) { return static_cast<char>(std::tolower(inC)); });
    // The lowercased extension sends ".otio" in any case to the OTIO loader, which receives the
    // transition check only.
    if (extension == ".otio")
        return LoadOtioFile(inPath, inTransitionCheck);
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    // The message covers both a file that cannot be opened and a failure while reading it.
    if (!file || file.bad())
    {
        TimelineLoadResult result;
        result.mError = inPath + ": cannot read the file";
        return result;
    }
    const std::filesystem::path folder = std::filesystem::path(inPath).parent_path();
    // A bare file name has an empty parent, so "." is used and relative media paths resolve
    // against the working folder.
    return ParseTimeline(text.str(), inPath, folder.empty() ? "." : folder.string(), inCheck,
                         inTransitionCheck);
}

} // namespace BE
