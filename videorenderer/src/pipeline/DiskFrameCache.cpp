/*
 * Counts where each delivered frame came from and switches the shared frame cache's disk tier on
 * and off. The three counters are relaxed atomics, so any thread may record or read them without a
 * lock. Enabling opens a disk store and hands it to the shared cache. Disabling detaches the tier
 * first and then waits for that store's writes. sSwitchMutex serialises the two switches.
 */
#include "ML/DiskFrameCache.h"

#include "VF/DiskFrameStore.h"
#include "VF/SharedVideoFrameCache.h"
#include "pipeline/FrameOrigins.h"

#include <atomic>
#include <mutex>

namespace ML
{
namespace
{

std::atomic<std::uint64_t> sRendered{0};
std::atomic<std::uint64_t> sFromMemory{0};
std::atomic<std::uint64_t> sFromDisk{0};
// Serialises switching the tier on and off.
std::mutex sSwitchMutex;

} // namespace

// A value outside the three cases adds to no counter.
void detail::RecordFrameOrigin(VF::FrameOrigin inOrigin)
{
    switch (inOrigin)
    {
    case VF::FrameOrigin::kNone:
        sRendered.fetch_add(1, std::memory_order_relaxed);
        break;
    case VF::FrameOrigin::kMemory:
        sFromMemory.fetch_add(1, std::memory_order_relaxed);
        break;
    case VF::FrameOrigin::kDisk:
        sFromDisk.fetch_add(1, std::memory_order_relaxed);
        break;
    }
}

bool EnableDiskFrameCache(const std::string& inFolder, std::uint64_t inByteBudget,
                          std::string& outError)
{
    std::lock_guard lock(sSwitchMutex);
    VF::DiskFrameStoreSettings settings;
    settings.mFolder = inFolder;
    settings.mByteBudget = inByteBudget;
    std::shared_ptr<VF::DiskFrameStore> store = VF::DiskFrameStore::Open(settings, outError);
    // A store that fails to open leaves the cache's current tier as it is; outError carries the
    // reason from Open.
    if (!store)
        return false;
    VF::SharedVideoFrameCache::GetInstance().SetDiskTier(std::move(store));
    return true;
}

void DisableDiskFrameCache()
{
    std::lock_guard lock(sSwitchMutex);
    VF::VideoFrameCache& cache = VF::SharedVideoFrameCache::GetInstance();
    // The reference taken here keeps the detached store alive for the wait below, and holding
    // sSwitchMutex through it keeps another switch from running until the writes end.
    const std::shared_ptr<VF::DiskFrameStore> store = cache.GetDiskTier();
    cache.SetDiskTier(nullptr);
    if (store)
        store->WaitForWrites();
}

FrameOriginCounts GetFrameOriginCounts()
{
    // Each counter is loaded on its own, so the three may come from slightly different moments.
    return {sRendered.load(std::memory_order_relaxed), sFromMemory.load(std::memory_order_relaxed),
            sFromDisk.load(std::memory_order_relaxed)};
}

} // namespace ML
