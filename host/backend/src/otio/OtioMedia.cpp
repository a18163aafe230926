// The media of OpenTimelineIO clips (OtioMedia.h).

#include "OtioMedia.h"

#include "OtioNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace BE::otio
{

namespace mt = mvxmediatypes;
using namespace timeline;

// mWarnings refers to the caller's vector, which must outlive the reader. Warnings are appended in
// the order they are found.
MediaReader::MediaReader(std::string inBaseFolder, const SequenceSettings& inSequence,
                         std::vector<std::pair<std::string, std::string>>& ioWarnings)
    : mBaseFolder(std::move(inBaseFolder))
    , mSettings(inSequence)
    , mWarnings(ioWarnings)
{
}

void MediaReader::Warn(const Node& inNode, const std::string& inWhere, const std::string& inText)
{
    // Each warning pairs the node's path with the text, prefixed by inWhere and a colon.
    mWarnings.emplace_back(inNode.Path(), inWhere + ": " + inText);
}

std::string MediaReader::Resolved(const std::string& inLocation) const
{
    // The check is purely lexical and never touches the disk. For example, base "/proj/edit" with
    // "../media/a.mov" resolves to "/proj/media/a.mov"; absolute locations come back unchanged.
    const std::filesystem::path path(inLocation);
    return path.is_absolute()
               ? inLocation
               : (std::filesystem::path(mBaseFolder) / path).lexically_normal().string();
}

std::vector<std::string> MediaReader::TakeMissing()
{
    // Moving leaves mMissing empty, while mMissingSeen keeps every path, so a path already taken
    // is never reported again.
    return std::move(mMissing);
}

MediaRef MediaReader::ReadClipMedia(const Node& inClip, const std::string& inWhere,
                                    std::optional<Range>& outAvailable)
{
    const std::string name = NameOf(inClip);
    if (inClip.Has("media_references"))
    {
        // When IsNull reports the active key, the reference under the default key is used.
        const std::string key = IsNull(inClip, "active_media_reference_key")
                                    ? std::string(otio::kDefaultMediaKey)
                                    : inClip.String("active_media_reference_key");
        const Node references = inClip.Child("media_references");
        if (!references.Value().is_object())
            WrongType(references.Value(), references.Path(), "an object");
        // The failure points at the active key when the clip names one, and otherwise at the
        // references object.
        if (!references.Has(key))
            Fail(inClip.Has("active_media_reference_key")
                     ? inClip.PathOf("active_media_reference_key")
                     : references.Path(),
                 "no media reference named " + Quoted(key));
        return ReadReference(references.Child(key), name, inWhere, outAvailable);
    }
    // A clip with a null reference becomes offline media named after the clip, or "missing media"
    // when the clip has no name.
    if (IsNull(inClip, "media_reference"))
    {
        MediaSettings offline;
        offline.mOffline = true;
        offline.mLocation = name.empty() ? std::string("missing media") : name;
        offline.mResolvedPath = Resolved(offline.mLocation);
        return Make(offline, inClip);
    }
    return ReadReference(inClip.Child("media_reference"), name, inWhere, outAvailable);
}

MediaRef MediaReader::ReadReference(const Node& inReference, const std::string& inClipName,
                                    const std::string& inWhere, std::optional<Range>& outAvailable)
{
    MediaSettings settings;
    if (inReference.Value().is_null())
    {
        settings.mOffline = true;
        settings.mLocation = inClipName.empty() ? std::string("missing media") : inClipName;
        settings.mResolvedPath = Resolved(settings.mLocation);
        return Make(settings, inReference);
    }
    const Schema schema = SchemaOf(inReference);
    // The available range is read before the schema is checked, so every non-null reference
    // reports it through outAvailable. Only a positive duration is stored, converted to ticks.
    outAvailable = ReadRange(inReference, "available_range");
    if (outAvailable && Rational(0) < outAvailable->mDuration)
        settings.mDuration = Ticks(outAvailable->mDuration, inReference.PathOf("available_range"));
    const std::string name = NameOf(inReference);
    // Marks the media as an offline file; an empty location becomes "missing media" so that the
    // key in Make stays meaningful.
    const auto offline = [&](std::string inLocation)
    {
        settings.mKind = MediaKind::kFile;
        settings.mOffline = true;
        settings.mLocation =
            inLocation.empty() ? std::string("missing media") : std::move(inLocation);
        settings.mResolvedPath = Resolved(settings.mLocation);
    };
    if (schema.Is("ExternalReference"))
    {
        const std::string url = inReference.String("target_url");
        const Target target = ResolveTarget(url, inReference.PathOf("target_url"));
        // A target that is not a file keeps its URL as the location, so clips naming the same URL
        // share one offline object.
        if (!target.mFile)
        {
            Warn(inReference, inWhere,
                 "media " + Quoted(url) + " is not a file; it plays as offline");
            offline(url);
        }
        else
        {
            const bool still = OurMetadata(inReference.Value(), otio::kStillKey) == true;
            settings.mKind = still ? MediaKind::kStill : MediaKind::kFile;
            settings.mLocation = target.mPath;
            settings.mResolvedPath = Resolved(target.mPath);
        }
    }
    else if (schema.Is("MissingReference"))
        offline(name.empty() ? inClipName : name);
    else if (schema.Is("GeneratorReference"))
    {
        const std::string kind = IsNull(inReference, "generator_kind")
                                     ? std::string()
                                     : inReference.String("generator_kind");
        // Lower-casing allows matching on substrings. A pattern parameter wins over the kind, and
        // "solid" is tested before "bars", so "SolidBars" becomes a solid.
        std::string lower = kind;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char inC) { return static_cast<char>(std::tolower(inC)); });
        const Json noParameters = Json::object();
        // A null or missing parameters value is replaced with an empty object, so the Has checks
        // below return false.
        const Node parameters = IsNull(inReference, "parameters")
                                    ? Node(noParameters, inReference.PathOf("parameters"))
                                    : inReference.Child("parameters");
        if (parameters.Has(otio::kPatternParameter))
        {
            settings.mKind = MediaKind::kPattern;
            settings.mLocation = parameters.String(otio::kPatternParameter);
        }
        else if (lower.find("solid") != std::string::npos)
        {
            settings.mKind = MediaKind::kSolid;
            if (parameters.Has(otio::kColorParameter))
                settings.mColor = ReadColor(parameters.Child(otio::kColorParameter));
            settings.mStream = StreamOfSequence(mSettings, mt::kAlphaChannel_None);
        }
        else if (lower.find("bars") != std::string::npos)
        {
            settings.mKind = MediaKind::kPattern;
            // The bars pattern is sized and timed from the sequence settings, not from the
            // reference.
            settings.mLocation = "pattern:bars?size=" + std::to_string(mSettings.mWidth) + "x" +
                                 std::to_string(mSettings.mHeight) +
                                 "&rate=" + RateText(mSettings.mFrameRate);
        }
        else
        {
            Warn(inReference, inWhere,
                 "generator " + Quoted(kind) + " is not rendered; it plays as offline");
            offline("generator " + kind);
        }
    }
    else if (schema.Is("ImageSequenceReference"))
    {
        Warn(inReference, inWhere, "image sequences are not read; it plays as offline");
        const auto text = [&](const char* inKey)
        {
            const Json& value = inReference.Value();
            return value.contains(inKey) && value[inKey].is_string()
                       ? value[inKey].get<std::string>()
                       : std::string();
        };
        // Missing or non-string keys contribute empty text, so the location always contains "#".
        offline(text("target_url_base") + text("name_prefix") + "#" + text("name_suffix"));
    }
    else
    {
        Warn(inReference, inWhere,
             "unknown media reference " + Quoted(schema.Text()) + "; it plays as offline");
        offline(name.empty() ? inClipName : name);
    }
    return Make(settings, inReference);
}

// Items that describe the same media the same way share one media object.
MediaRef MediaReader::Make(const MediaSettings& inSettings, const Node& inPlace,
                           const SequenceRef& inNested)
{
    // The key is the kind, location, resolved path, colour, offline flag and, when set, the
    // duration in ticks, separated by newlines. Two items must match in all of these to share an
    // object.
    const std::string key =
        std::to_string(static_cast<int>(inSettings.mKind)) + "\n" + inSettings.mLocation + "\n" +
        inSettings.mResolvedPath + "\n" + ColorText(inSettings.mColor) +
        (inSettings.mOffline ? "\noff" : "\non") +
        (inSettings.mDuration ? "\n" + std::to_string(inSettings.mDuration->GetTicks()) : "");
    if (const auto cached = mMedia.find(key); cached != mMedia.end())
        return cached->second;
    // CreateMedia runs only on a cache miss, so each distinct key is created once.
    const MediaResult made = CreateMedia(inSettings, inNested);
    // Failing to create media is fatal and is reported at the item's path.
    if (!made.mMedia)
        Fail(inPlace.Path(), made.mStatus.mMessage);
    // Missing files are reported once per resolved path, even when their keys differ, for example
    // the same file read as a still and as a clip. Media that is already offline is never
    // reported.
    if (made.mMissing && !inSettings.mOffline &&
        mMissingSeen.insert(inSettings.mResolvedPath).second)
        mMissing.push_back(inSettings.mResolvedPath);
    mMedia.emplace(key, made.mMedia);
    return made.mMedia;
}

// A stack or track inside a track: a sequence of its own, shared by the
// items whose stacks hold the same children under the same name.

} // namespace BE::otio
