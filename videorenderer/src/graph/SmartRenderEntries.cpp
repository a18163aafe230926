/*
 * Walks a cutlist's segments and, for each one whose node tree is a plain cut, appends an entry
 * pairing the segment's overlap with [inStart, inEnd] with the media range it plays. A plain cut
 * is a compositor over one clip over one media, at speed 1 forwards, with no offline, pending,
 * draft, muted, pulldown, blend, deinterlace, flicker or interlace flag set. The helpers read node
 * properties as text and parse tick counts. Any failed lookup, missing key or unreadable value
 * skips that segment rather than failing the call.
 */
#include "MF/RenderableNode.h"
#include "ML/ISmartRenderInformation.h"
#include "QRT/ImmutableString.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;
using NodeRef = QRT::InterfaceRef<MF::IRenderableNode>;

// Matches the node type name exactly; a zero compare result means equal.
bool HasType(const MF::IRenderableNode& inNode, const char* inType)
{
    return inNode.GetNodeType().Compare(QRT::ImmutableString::CreateStatic(inType)) == 0;
}

// Empty when the node has no such key or the read fails, so callers cannot tell these apart.
std::optional<std::string> Property(const MF::IRenderableNode& inNode, const char* inKey)
{
    std::string value;
    if (QRT::Failed(inNode.GetProperty(QRT::ImmutableString::CreateStatic(inKey), value)))
        return std::nullopt;
    return value;
}

bool PropertyIs(const MF::IRenderableNode& inNode, const char* inKey, const char* inValue)
{
    const std::optional<std::string> value = Property(inNode, inKey);
    return value && *value == inValue;
}

// Empty for a missing key or text that does not start with an integer that fits in 64 bits.
std::optional<std::int64_t> Ticks(const MF::IRenderableNode& inNode, const char* inKey)
{
    const std::optional<std::string> value = Property(inNode, inKey);
    std::int64_t ticks = 0;
    if (!value ||
        std::from_chars(value->data(), value->data() + value->size(), ticks).ec != std::errc())
        return std::nullopt;
    return ticks;
}

// The only input of inNode when it has exactly one and no operator.
NodeRef SoleInput(const MF::IRenderableNode& inNode)
{
    TickTime offset;
    NodeRef input;
    // A nonzero input offset also rejects the node, so the child's time equals the parent's.
    if (inNode.GetInputCount() != 1 || inNode.GetOperatorCount() != 0 ||
        QRT::Failed(inNode.GetInput(0, offset, input)) || offset != mvxmediatypes::kTime_Zero)
        return {};
    return input;
}

// The clip and media nodes of a plain cut, or false.
bool IsPlainCut(const NodeRef& inTree, NodeRef& outClip, NodeRef& outMedia)
{
    if (!inTree || !HasType(*inTree, "RenderableNodeCompositorImpl"))
        return false;
    outClip = SoleInput(*inTree);
    if (!outClip || !HasType(*outClip, "RenderableNodeClipImpl") ||
        !PropertyIs(*outClip, "ClipNode::ClipSpeed", "1") ||
        !PropertyIs(*outClip, "ClipNode::ClipBackwards", "0"))
        return false;
    outMedia = SoleInput(*outClip);
    if (!outMedia || !HasType(*outMedia, "RenderableNodeMediaImpl") ||
        outMedia->GetInputCount() != 0 || outMedia->GetOperatorCount() != 0)
        return false;
    // An absent flag fails the test as well, since each must read exactly "0".
    for (const char* key :
         {"MediaNode::MediaIsOffline", "MediaNode::MediaIsPending", "MediaNode::MediaIsDraft",
          "MediaNode::TrackItemIsMuted", "MediaNode::StreamRemovePulldown",
          "MediaNode::StreamFrameBlend", "MediaNode::DeinterlaceAlways", "MediaNode::RemoveFlicker",
          "MediaNode::InterlaceConsecutiveFrames", "MediaNode::ClipBackwards"})
        if (!PropertyIs(*outMedia, key, "0"))
            return false;
    return PropertyIs(*outMedia, "MediaNode::ClipSpeed", "1");
}

} // namespace

void CollectSmartRenderEntries(const MF::IRenderableCutlist& inCutlist, TickTime inStart,
                               TickTime inEnd, mvxmediatypes::PixelFormat inFormat,
                               std::vector<SmartRenderEntry>& ioEntries)
{
    // Entries are only appended, never cleared; an invalid format appends none.
    if (!inFormat.IsValid())
        return;
    for (std::size_t index = 0; index < inCutlist.GetSegmentCount(); ++index)
    {
        TickTime start, end, offset;
        QRT::Guid hash;
        NodeRef tree, clip, media;
        if (QRT::Failed(inCutlist.GetSegment(index, start, end, offset, hash)) ||
            QRT::Failed(inCutlist.GetNodeByHash(hash, tree)) || !IsPlainCut(tree, clip, media))
            continue;
        const std::optional<std::int64_t> itemStart =
            Ticks(*clip, "ClipNode::EffectiveTrackItemStartAsTicks");
        const std::optional<std::int64_t> inPoint =
            Ticks(*media, "MediaNode::InPointMediaTimeAsTicks");
        // Overlap of the segment and the requested window; an empty overlap skips the segment.
        const TickTime from = std::max(start, inStart), to = std::min(end, inEnd);
        if (!itemStart || !inPoint || from >= to)
            continue;
        // Speed 1 forwards: the media advances with the sequence from the
        // in point at the item's start.
        const TickTime item = TickTime::TicksToTime(*itemStart);
        // For example, an item start of 100 ticks and an in point of 40 give media0 = -60, so
        // sequence time 150 maps to media time 90.
        const TickTime media0 = TickTime::TicksToTime(*inPoint) - item;
        // Fields are the segment index, the sequence range, the matching media range and the item
        // start.
        ioEntries.push_back(
            {static_cast<std::uint32_t>(index), from, to, media0 + from, media0 + to, item});
    }
}

} // namespace ML
