#pragma once

// The media of OpenTimelineIO clips: each clip's active reference read into
// a media of our model, items that describe the same media the same way
// sharing one. Belongs to one OtioReader, on its thread.

#include "BE/Sequence.h"
#include "OtioValues.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace BE::otio
{

class MediaReader
{
public:
    // Relative paths are taken from inBaseFolder; solids and bars take
    // inSequence's picture (read when media is made, not now). Warnings go
    // to ioWarnings with their places.
    MediaReader(std::string inBaseFolder, const SequenceSettings& inSequence,
                std::vector<std::pair<std::string, std::string>>& ioWarnings);

    // The media of a Clip (its media_reference, or the active one of its
    // media_references) and the reference's available range, if any.
    MediaRef ReadClipMedia(const Node& inClip, const std::string& inWhere,
                           std::optional<Range>& outAvailable);
    // The media of inSettings, made once for equal settings; a failure to
    // make it fails at inPlace.
    MediaRef Make(const MediaSettings& inSettings, const Node& inPlace,
                  const SequenceRef& inNested = {});
    // Media files that do not exist, each once, in the order met.
    std::vector<std::string> TakeMissing();

private:
    MediaRef ReadReference(const Node& inReference, const std::string& inClipName,
                           const std::string& inWhere, std::optional<Range>& outAvailable);
    void Warn(const Node& inNode, const std::string& inWhere, const std::string& inText);
    std::string Resolved(const std::string& inLocation) const;

    const std::string mBaseFolder;
    const SequenceSettings& mSettings;
    std::vector<std::pair<std::string, std::string>>& mWarnings;
    std::map<std::string, MediaRef> mMedia;
    std::set<std::string> mMissingSeen;
    std::vector<std::string> mMissing;
};

} // namespace BE::otio
