#pragma once

// Generated media: media whose pictures a generator registered by name
// draws (a timeline's {"generator": NAME}, held as the media location
// "generator:NAME"). The generators live with whoever can draw them (the
// renderer module registers its own at start-up); the back end only looks
// them up when it opens such media.
//
// All functions may be called from any thread; a generator is called
// outside the table's lock.

#include "BE/SequenceTypes.h"
#include "BE/VideoSources.h"

#include <functional>
#include <string>
#include <string_view>

namespace BE
{

// The location prefix of generated media.
inline constexpr std::string_view kGeneratorPrefix = "generator:";

// Makes the source of one generated media of the given stream; empty when
// it cannot.
using MediaGenerator = std::function<VideoSourceRef(const StreamSettings& inStream)>;

// Registers (or replaces) the generator of inName.
void RegisterMediaGenerator(const std::string& inName, MediaGenerator inGenerator);
void UnregisterMediaGenerator(const std::string& inName);

// The source of inLocation ("generator:NAME") for inStream; an empty source
// and a status naming the problem when no such generator is registered or
// it makes nothing.
OpenStatus OpenGeneratedSource(const std::string& inLocation, const StreamSettings& inStream,
                               VideoSourceRef& outSource);

} // namespace BE
