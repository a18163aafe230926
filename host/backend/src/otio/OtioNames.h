#pragma once

// Names the OpenTimelineIO reader and writer share: the file format's own
// words and the keys under which our writer keeps, in an object's metadata,
// what the format has no field for.

#include <string_view>

namespace BE::otio
{

inline constexpr std::string_view kDissolveType = "SMPTE_Dissolve";
inline constexpr std::string_view kCrossDissolveMatch = "TX.CrossDissolve";
inline constexpr std::string_view kDefaultMediaKey = "DEFAULT_MEDIA";
inline constexpr std::string_view kSolidGenerator = "SolidColor";
inline constexpr std::string_view kBarsGenerator = "SMPTEBars";
inline constexpr std::string_view kPatternGenerator = "VideoRendererPattern";

// metadata["vrender"]: our own keys. On the Timeline, "picture": the main
// sequence's "rate", "size", "par" and "field" as our timeline files write
// them.
inline constexpr std::string_view kMetadataKey = "vrender";
// On an ExternalReference: true when the file is a still picture.
inline constexpr std::string_view kStillKey = "still";
// On a Transition between two items: "outgoing" when it belongs to the item
// before the cut (it is read onto the item after the cut otherwise).
inline constexpr std::string_view kTransitionItemKey = "item";
inline constexpr std::string_view kOutgoing = "outgoing";
// On a GeneratorReference's parameters: the "pattern:" text.
inline constexpr std::string_view kPatternParameter = "pattern";
// On a SolidColor GeneratorReference's parameters: [r, g, b, a], 0 to 1.
inline constexpr std::string_view kColorParameter = "color";

} // namespace BE::otio
