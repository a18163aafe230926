// CreateAcceleratedRenderer with its one-entry cache, and the segment query.

#include "QRT/CriticalSection.h"
#include "QRT/Exception.h"
#include "QRT/Hash.h"
#include "accelerated/AcceleratedSequenceRenderer.h"

#include <string_view>

namespace ML
{
namespace
{

// A single process-wide entry holding the last renderer created and the key it was made for. A
// request with a different key replaces the entry rather than adding a second one.
struct RendererCache
{
    // Guards mKey and mRenderer; held only around the comparison and the
    // update, never during plug-in calls.
    QRT::CriticalSection mLock;
    // Hash-derived identity of the request that made mRenderer. It stays nil while the cache is
    // empty.
    QRT::Guid mKey;
    // Empty before the first cached creation and again after ReleaseAcceleratedRendererCache.
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> mRenderer;
};

RendererCache& GetCache()
{
    // A function-local static, so the cache is built on first use.
    static RendererCache sCache;
    return sCache;
}

// Mixes a fixed tag, the cutlist hash, the renderer ID, the four bounds, the pixel aspect
// numerator and denominator, the field type and the ticks per frame into one hash, then turns it
// into a Guid. A change to any of these, such as new bounds or a new frame rate, gives a new key,
// so the cached renderer is not reused for it.
QRT::Guid ComputeKey(const QRT::InterfaceRef<MF::IRenderableCutlist>& inCutlist,
                     const QRT::Guid& inRendererID,
                     const MF::IRenderableCutlistProviderProperties& inProperties)
{
    QRT::HashValue hash;
    QRT::MixHash::MixInString(hash, std::string_view("ML::CreateAcceleratedRenderer"));
    // Without a cutlist no cutlist hash is mixed in. Two such requests with equal properties and
    // the same renderer ID therefore get the same key.
    if (inCutlist)
        QRT::MixHash::MixInGuid(hash, inCutlist->GetCutlistHash());
    QRT::MixHash::MixInGuid(hash, inRendererID);
    std::int32_t bounds[4] = {};
    inProperties.GetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    QRT::MixHash::MixInValue(hash, bounds);
    const mvxmediatypes::PixelAspectRatio ratio = inProperties.GetPixelAspectRatio();
    const std::uint32_t ratioWords[2] = {ratio.GetNumerator(), ratio.GetDenominator()};
    QRT::MixHash::MixInValue(hash, ratioWords);
    QRT::MixHash::MixInValue(hash, static_cast<std::int32_t>(inProperties.GetFieldType()));
    QRT::MixHash::MixInValue(hash, inProperties.GetFrameRate().GetTicksPerFrame());
    return QRT::HashValueToGuid(hash);
}

} // namespace

// Answers the cached renderer when the key matches. Otherwise it creates one from the first listed
// module with this renderer ID and caches it. Answers empty when the provider has no properties,
// the ID is nil, no module matches, or the module creates nothing.
QRT::InterfaceRef<IAcceleratedSequenceRenderer>
CreateAcceleratedRenderer(QRT::Guid inRendererID,
                          const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                          bool inUseAlternateCutlist, const QRT::ImmutableString& inName)
{
    const auto properties = QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(inProvider);
    if (!properties || inRendererID.IsNil())
        return {};
    const QRT::InterfaceRef<MF::IRenderableCutlist> cutlist =
        inUseAlternateCutlist ? inProvider->GetAlternateCutlist(inName, true)
                              : inProvider->GetMainCutlist(inName, true);
    const QRT::Guid key = ComputeKey(cutlist, inRendererID, *properties);
    RendererCache& cache = GetCache();
    {
        // The lock is dropped before the module search and creation, so plug-in calls run
        // unlocked. Two threads that both miss may each create a renderer, and whichever stores
        // last stays cached.
        QRT::CriticalSectionLock lock(cache.mLock, "CreateAcceleratedRenderer");
        if (cache.mRenderer && cache.mKey == key)
            return cache.mRenderer;
    }
    QRT::InterfaceRef<IAcceleratedRendererModule> module;
    for (const auto& candidate : IAcceleratedRendererModule::GetModules())
    {
        if (candidate->GetRendererID() == inRendererID)
        {
            module = candidate;
            break;
        }
    }
    if (!module)
        return {};
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> renderer = module->CreateSequenceRenderer(
        inUseAlternateCutlist ? kAcceleratedMode_Alternate : kAcceleratedMode_Main, inProvider,
        inName);
    if (renderer && !key.IsNil())
    {
        // Declared before the lock, so it is destroyed after the lock. The old renderer's release,
        // which may close its sequence in the plug-in, therefore runs unlocked.
        QRT::InterfaceRef<IAcceleratedSequenceRenderer> replaced;
        QRT::CriticalSectionLock lock(cache.mLock, "CreateAcceleratedRenderer");
        replaced = std::exchange(cache.mRenderer, renderer);
        cache.mKey = key;
    }
    return renderer;
}

void ReleaseAcceleratedRendererCache()
{
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> released;
    RendererCache& cache = GetCache();
    QRT::CriticalSectionLock lock(cache.mLock, "ReleaseAcceleratedRendererCache");
    // Same order as above: the released renderer outlives the lock.
    released = std::exchange(cache.mRenderer, {});
    cache.mKey = QRT::Guid();
}

// Finds the segment holding inTime (start inclusive, end exclusive). Example: segments [100,200)
// and [300,400) with inTime 250: upper_bound lands on 300, the segment before it ends at 200 ≤
// 250, so status 0 and end 300. In that gap case outFormats is left untouched.
void QueryAcceleratedSequenceRendererSegmentProperties(
    const QRT::InterfaceRef<IAcceleratedSequenceRenderer>& inRenderer,
    mvxmediatypes::TickTime inTime, mvxmediatypes::TickTime& outSegmentEnd,
    AcceleratedRendererSegmentStatus& outStatus,
    std::vector<mvxmediatypes::PixelFormat>& outFormats)
{
    if (!inRenderer)
        throw QRT::NullInterfaceException();
    const AcceleratedRendererSegmentTable& segments = inRenderer->GetSegments();
    auto next = segments.upper_bound(inTime);
    if (next != segments.begin())
    {
        const AcceleratedRendererSegment& segment = std::prev(next)->second;
        if (segment.mEnd > inTime)
        {
            outSegmentEnd = segment.mEnd;
            outStatus = segment.mStatus;
            outFormats = segment.mPixelFormats;
            return;
        }
    }
    outStatus = 0;
    // With no later segment the gap runs to kTime_Max.
    outSegmentEnd = next == segments.end() ? mvxmediatypes::kTime_Max : next->first;
}

} // namespace ML
