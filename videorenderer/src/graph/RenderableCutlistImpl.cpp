// MutableCutlist: the module's renderable cutlist (identified in hashes as
// "ML::RenderableCutlistImpl").

#include "ML/IMutableCutlist.h"
#include "ML/IRenderableNodeProducerProvider.h"
#include "ML/ISmartRenderInformation.h"
#include "ML/RenderFlags.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "QRT/Hash.h"
#include "mvxcore/debug/Contract.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;

// Mixed in first, so a cutlist hash cannot equal a hash built by other code from the same segment
// values after a different text.
constexpr std::string_view kCutlistHashText = "Hash value for ML::RenderableCutlistImpl";

// A cutlist built by the cutlist factory on one thread and read by any number
// of threads once sealed. Segments are half-open ranges [start, end) of
// sequence time; sequence time t inside a segment is node time
// t - start + offset. The cutlist owns one reference per distinct node tree.
// Lookups by time are binary searches over the sorted, non-overlapping
// segments that sealing leaves.
class MutableCutlist
    : public QRT::Implements<MF::IRenderableExtendedStillInfo, MF::ISmartRenderSegmentInfo,
                             ISmartRenderInformation, IMutableCutlist>
{
public:
    // The contract holds at construction since mMutable starts true; only the name is set, and
    // segments come later through AddSegment.
    explicit MutableCutlist(const QRT::ImmutableString& inName)
    {
        MVX_INPUT_CONTRACT(mMutable);
        mName = inName;
    }

    // --- MF::IRenderableCutlist -----------------------------------------------------------
    std::size_t GetSegmentCount() const override { return mSegments.size(); }

    // The hash is computed only in MakeImmutable, so reading it before sealing breaks the
    // contract.
    QRT::Guid GetCutlistHash() const override
    {
        MVX_INPUT_CONTRACT(!mMutable);
        return mCutlistHash;
    }

    // Has no sealing check: before MakeImmutable it returns segments in the order they were added,
    // afterwards the sorted and merged ones. An index past the end gives NotFound and leaves the
    // outputs unchanged.
    QRT::Result GetSegment(std::size_t inIndex, TickTime& outStart, TickTime& outEnd,
                           TickTime& outOffset, QRT::Guid& outNodeHash) const override
    {
        if (inIndex >= mSegments.size())
            return QRT::kResult_NotFound;
        const Segment& segment = mSegments[inIndex];
        outStart = segment.mStart;
        outEnd = segment.mEnd;
        outOffset = segment.mOffset;
        outNodeHash = segment.mNodeHash;
        return QRT::kResult_Success;
    }

    // A plain map lookup that works before and after sealing; an unknown hash gives NotFound.
    QRT::Result GetNodeByHash(const QRT::Guid& inNodeHash,
                              QRT::InterfaceRef<MF::IRenderableNode>& outNode) const override
    {
        const auto found = mNodes.find(inNodeHash);
        if (found == mNodes.end())
            return QRT::kResult_NotFound;
        outNode = found->second;
        return QRT::kResult_Success;
    }

    // A time in a gap between segments gives success with a null node and leaves outLocalTime as
    // it was. The segment is chosen by the request's time, and both fields are mapped through it;
    // e.g. segment [100, 200) with offset 30 maps 150 to node time 80.
    QRT::Result GetNodeAtTime(const MF::FrameTime& inRenderTime,
                              QRT::InterfaceRef<MF::IRenderableNode>& outNode,
                              MF::FrameTime& outLocalTime) const override
    {
        MVX_INPUT_CONTRACT(!mMutable);
        outNode.Reset();
        const Segment* segment = FindSegment(inRenderTime.GetTime());
        if (segment == nullptr)
            return QRT::kResult_Success;
        outLocalTime = MF::FrameTime(ToNodeTime(*segment, inRenderTime.GetFirstFieldTime()),
                                     ToNodeTime(*segment, inRenderTime.GetSecondFieldTime()));
        return GetNodeByHash(segment->mNodeHash, outNode);
    }

    // Unlike GetNodeAtTime, a gap gives NotFound. The index is the pointer's distance from the
    // start of mSegments, which holds since FindSegment returns an element of that vector.
    QRT::Result GetSegmentAtTime(TickTime inTime, std::size_t& outIndex, TickTime& outStart,
                                 TickTime& outEnd, TickTime& outOffset,
                                 QRT::Guid& outNodeHash) const override
    {
        MVX_INPUT_CONTRACT(!mMutable);
        const Segment* segment = FindSegment(inTime);
        if (segment == nullptr)
            return QRT::kResult_NotFound;
        outIndex = static_cast<std::size_t>(segment - mSegments.data());
        outStart = segment->mStart;
        outEnd = segment->mEnd;
        outOffset = segment->mOffset;
        outNodeHash = segment->mNodeHash;
        return QRT::kResult_Success;
    }

    QRT::ImmutableString GetName() const override { return mName; }

    // --- ML::IMutableCutlist ------------------------------------------------------------------
    void AddSegment(TickTime inStart, TickTime inEnd, TickTime inOffset,
                    const QRT::InterfaceRef<MF::IRenderableNode>& inNode) override
    {
        // Segments can only be added before sealing.
        MVX_INPUT_CONTRACT(mMutable);
        // An empty or reversed range is dropped before its node is looked at, so no node is kept
        // for it.
        if (!(inEnd > inStart))
            return;
        // The node's hash is read (and an empty node refused) before anything is stored.
        const QRT::Guid nodeHash = inNode->GetNodeHash();
        // A node whose hash is already present replaces the earlier reference, so the map keeps
        // one node per hash.
        mNodes.insert_or_assign(nodeHash, inNode);
        // Segments may arrive in any order and overlap; MakeImmutable sorts and trims them.
        mSegments.push_back(Segment{inStart, inEnd, inOffset, nodeHash});
    }

    // The order matters: TrimAndMerge needs segments sorted by start, and both the hash and the
    // still ranges are built from the trimmed segments. A second call breaks the contract.
    void MakeImmutable() override
    {
        MVX_INPUT_CONTRACT(mMutable);
        mMutable = false;
        // Stable, so that segments with equal starts keep the order they were added in.
        std::stable_sort(mSegments.begin(), mSegments.end(),
                         [](const Segment& inLeft, const Segment& inRight)
                         { return inLeft.mStart < inRight.mStart; });
        TrimAndMerge();
        ComputeCutlistHash();
        ComputeStillRanges();
    }

    // --- MF::IRenderableExtendedStillInfo -------------------------------------------------------
    QRT::Result GetStillRange(TickTime inTime, MF::TickTimeRange& outRange) const override
    {
        // A time that no still range covers gets the empty range [inTime, inTime).
        outRange = MF::TickTimeRange(inTime, inTime);
        // The last still range starting at or before inTime is the only candidate:
        // the ranges are sorted and do not overlap.
        auto after = std::upper_bound(mStillRanges.begin(), mStillRanges.end(), inTime,
                                      [](TickTime inValue, const MF::TickTimeRange& inRange)
                                      { return inValue < inRange.first; });
        // No range starts at or before inTime when the search stops at the first one.
        if (after != mStillRanges.begin())
        {
            const MF::TickTimeRange& candidate = *(after - 1);
            // Ranges are half-open, so a time equal to a range's end is not inside it.
            if (inTime < candidate.second)
                outRange = candidate;
        }
        return QRT::kResult_Success;
    }

    // Each still range is clipped to [inStart, inEnd) and appended; ioRanges is not cleared first,
    // and ranges that miss the window are skipped.
    QRT::Result GetStillRanges(TickTime inStart, TickTime inEnd,
                               MF::TickTimeRangeList& ioRanges) const override
    {
        for (const MF::TickTimeRange& range : mStillRanges)
        {
            const TickTime start = std::max(range.first, inStart);
            const TickTime end = std::min(range.second, inEnd);
            if (start < end)
                ioRanges.emplace_back(start, end);
        }
        return QRT::kResult_Success;
    }

    // --- MF::ISmartRenderSegmentInfo ------------------------------------------------------------
    QRT::Result GetSmartRenderTimes(const mvxmediatypes::FrameRate& inFrameRate, bool inFlag,
                                    std::set<TickTime>& ioTimes) const override
    {
        // Each segment's provider is asked in node time, from its offset over the segment's
        // length, and the answers are shifted back to sequence time: start 100 and offset 30 turn
        // node time 50 into 120. Segments whose node has no provider add nothing; ioTimes only
        // grows.
        for (const Segment& segment : mSegments)
        {
            const QRT::InterfaceRef<IRenderableNodeProducerProvider> provider = ProviderOf(segment);
            if (!provider)
                continue;
            std::set<TickTime> nodeTimes;
            provider->GetSmartRenderTimes(segment.mOffset,
                                          segment.mOffset + (segment.mEnd - segment.mStart),
                                          inFrameRate, inFlag, nodeTimes);
            for (TickTime time : nodeTimes)
                ioTimes.insert(time + (segment.mStart - segment.mOffset));
        }
        return QRT::kResult_Success;
    }

    // --- ISmartRenderInformation -----------------------------------------------------------
    void GetSmartRenderEntries(TickTime inStart, TickTime inEnd,
                               mvxmediatypes::PixelFormat inFormat,
                               std::vector<SmartRenderEntry>& ioEntries) const override
    {
        // The entries are collected from this cutlist's sealed segments, so sealing must come
        // first.
        MVX_INPUT_CONTRACT(!mMutable);
        CollectSmartRenderEntries(*this, inStart, inEnd, inFormat, ioEntries);
    }

protected:
    ~MutableCutlist() = default;

private:
    struct Segment
    {
        TickTime mStart;
        TickTime mEnd;
        // The node time at mStart.
        TickTime mOffset;
        QRT::Guid mNodeHash;
    };

    // E.g. segment start 100, offset 30: time 150 becomes (150 - 100) + 30 = 80.
    static TickTime ToNodeTime(const Segment& inSegment, TickTime inTime)
    {
        // Subtracting first keeps the intermediate inside the time range for
        // any time inside the segment.
        return (inTime - inSegment.mStart) + inSegment.mOffset;
    }

    // The segment that holds inTime, or null.
    const Segment* FindSegment(TickTime inTime) const
    {
        // Finds the first segment that starts after inTime; with sorted, non-overlapping segments
        // only the one before it can hold inTime. Before sealing segments are unsorted, which is
        // why the callers require sealing.
        auto after = std::upper_bound(mSegments.begin(), mSegments.end(), inTime,
                                      [](TickTime inValue, const Segment& inSegment)
                                      { return inValue < inSegment.mStart; });
        if (after == mSegments.begin())
            return nullptr;
        const Segment& segment = *(after - 1);
        // Ends are exclusive, so a time equal to the segment's end falls in the next segment or a
        // gap.
        if (!(inTime < segment.mEnd))
            return nullptr;
        return &segment;
    }

    // Null when the node is not in the map or does not implement the provider interface.
    QRT::InterfaceRef<IRenderableNodeProducerProvider> ProviderOf(const Segment& inSegment) const
    {
        QRT::InterfaceRef<MF::IRenderableNode> node;
        if (GetNodeByHash(inSegment.mNodeHash, node) != QRT::kResult_Success)
            return {};
        return QRT::QueryRef<IRenderableNodeProducerProvider>(node);
    }

    // Where segments overlap the earlier one wins: a later segment is cut at its front and its
    // offset moves by the cut, so the part that stays shows the same node time at the same
    // sequence time. E.g. previous [0, 100) and segment [80, 150) with offset 10 become [100, 150)
    // with offset 30. A segment fully covered is dropped, and each kept segment starts at or after
    // the end of the one before.
    void TrimAndMerge()
    {
        std::vector<Segment> rebuilt;
        rebuilt.reserve(mSegments.size());
        for (Segment segment : mSegments)
        {
            if (rebuilt.empty())
            {
                rebuilt.push_back(segment);
                continue;
            }
            Segment& previous = rebuilt.back();
            if (segment.mStart < previous.mEnd)
            {
                segment.mOffset += previous.mEnd - segment.mStart;
                segment.mStart = previous.mEnd;
            }
            if (!(segment.mStart < segment.mEnd))
                continue;
            // E.g. previous [0, 100) at offset 0 and a segment [100, 150) of the same node at
            // offset 100 play on without a jump, so they become one segment [0, 150).
            const bool continuous =
                segment.mNodeHash == previous.mNodeHash && segment.mStart == previous.mEnd &&
                segment.mOffset == previous.mOffset + (previous.mEnd - previous.mStart);
            if (continuous)
                previous.mEnd = segment.mEnd;
            else
                rebuilt.push_back(segment);
        }
        mSegments.swap(rebuilt);
    }

    // Built from the sealed segments only; the name is not mixed in, and nodes count only through
    // their hashes.
    void ComputeCutlistHash()
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, kCutlistHashText);
        for (const Segment& segment : mSegments)
        {
            QRT::MixHash::MixInValue(hash, segment.mStart.GetTicks());
            QRT::MixHash::MixInValue(hash, segment.mEnd.GetTicks());
            QRT::MixHash::MixInValue(hash, segment.mOffset.GetTicks());
            QRT::MixHash::MixInGuid(hash, segment.mNodeHash);
        }
        mCutlistHash = QRT::HashValueToGuid(hash);
    }

    // Gaps count as still: the time from zero to the first segment, between segments and after the
    // last up to kTime_Max. A node with both still flags makes its whole segment still; any other
    // node with a provider reports its own ranges, which are shifted into sequence time.
    void ComputeStillRanges()
    {
        // Both flags must be set; one alone does not make the segment still.
        constexpr std::uint32_t kStillFlags = kRenderFlag_4 | kRenderFlag_TimeInvariant;
        TickTime previousEnd = mvxmediatypes::kTime_Zero;
        for (const Segment& segment : mSegments)
        {
            // A gap before this segment.
            if (previousEnd < segment.mStart)
                mStillRanges.emplace_back(previousEnd, segment.mStart);
            previousEnd = segment.mEnd;

            QRT::InterfaceRef<MF::IRenderableNode> node;
            if (GetNodeByHash(segment.mNodeHash, node) != QRT::kResult_Success)
                continue;
            if ((node->GetRenderFlags() & kStillFlags) == kStillFlags)
            {
                mStillRanges.emplace_back(segment.mStart, segment.mEnd);
                continue;
            }
            const QRT::InterfaceRef<IRenderableNodeProducerProvider> provider =
                QRT::QueryRef<IRenderableNodeProducerProvider>(node);
            if (!provider)
                continue;
            MF::TickTimeRangeList nodeRanges;
            provider->GetStillRanges(segment.mOffset,
                                     segment.mOffset + (segment.mEnd - segment.mStart), nodeRanges);
            // Node time plus this shift gives sequence time, e.g. start 100 and offset 30 give a
            // shift of 70.
            const TickTime shift = segment.mStart - segment.mOffset;
            for (const MF::TickTimeRange& range : nodeRanges)
            {
                // A node's answer is clipped to its segment, so that a node that
                // reports beyond the range it was asked about cannot break the
                // order of the list.
                const TickTime start = std::max(range.first + shift, segment.mStart);
                const TickTime end = std::min(range.second + shift, segment.mEnd);
                if (start < end)
                    mStillRanges.emplace_back(start, end);
            }
        }
        // The open tail after the last segment, unless that segment already ends at kTime_Max.
        if (previousEnd < mvxmediatypes::kTime_Max)
            mStillRanges.emplace_back(previousEnd, mvxmediatypes::kTime_Max);
    }

    // True until MakeImmutable.
    bool mMutable = true;
    // Sorted by start and non-overlapping once sealed.
    std::vector<Segment> mSegments;
    // One node tree per distinct node hash.
    std::map<QRT::Guid, QRT::InterfaceRef<MF::IRenderableNode>> mNodes;
    // Valid only after MakeImmutable.
    QRT::Guid mCutlistHash;
    QRT::ImmutableString mName;
    // Sorted (start, end) ranges of unchanging picture, computed at sealing.
    MF::TickTimeRangeList mStillRanges;
};

} // namespace

// The cutlist starts open for AddSegment; MakeImmutable must be called before it is read.
QRT::InterfaceRef<IMutableCutlist> CreateMutableCutlist(const QRT::ImmutableString& inName)
{
    return QRT::Allocated<MutableCutlist>::Create<IMutableCutlist>(inName);
}

} // namespace ML
