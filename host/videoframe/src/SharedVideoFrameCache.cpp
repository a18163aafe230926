/*
 * Keeps video frames in memory under content-hash keys, spread across mutex-guarded shards, with
 * an optional disk tier behind them. A lookup tries memory first and then the disk store; a disk
 * hit is inserted back into memory at low priority. An insert marks the frame shared, adds its
 * bytes to global atomic counters and evicts once a budget is passed. Eviction picks the
 * lowest-priority, least recently used unpinned entry across all shards, and repeats until both
 * the total budget and the low-class allowance hold. Dependency counts pin keys, even before their
 * frame arrives, and releasing the last pin can trigger eviction.
 */
#include "VF/SharedVideoFrameCache.h"

#include "mvxcore/debug/Contract.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace VF
{
namespace
{

using mvxcore::utility::Guid;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The cache starts disabled only when the variable is exactly "1"; any other value, or none,
// leaves it enabled.
bool DisabledByEnvironment()
{
    const char* value = std::getenv("VF_DISABLE_FRAME_CACHE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Priorities below kCachePriority_High form the low class, whose bytes also count against the
// separate low-priority allowance.
bool IsLowClass(int32_t inPriority)
{
    return inPriority < kCachePriority_High;
}

// Orders eviction candidates: lower priority first, then older use.
bool IsBetterVictim(int32_t inPriority, uint64_t inLastUse, int32_t inBestPriority,
                    uint64_t inBestLastUse)
{
    // For example, priority 0 last used at tick 90 beats priority 1 used at tick 5; between two
    // entries of priority 1, tick 5 beats tick 90.
    return inPriority < inBestPriority ||
           (inPriority == inBestPriority && inLastUse < inBestLastUse);
}

} // namespace

// A quarter of physical memory, capped at 4 GiB: 8 GiB installed gives a 2 GiB budget, and 32 GiB
// gives the 4 GiB cap.
size_t VideoFrameCache::GetDefaultByteBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A failed sysconf leaves physical at zero, which leads to the fallback below.
    const size_t physical = (pages > 0 && pageSize > 0) ? size_t(pages) * size_t(pageSize) : 0;
    const size_t quarter = physical / 4;
    // Without an answer from the system, a modest budget rather than none.
    if (quarter == 0)
        return size_t{512} << 20;
    return std::min(quarter, size_t{4} << 30);
}

// With a 2 GiB budget the eighth is 256 MiB, so the 32 MiB cap applies; a 128 MiB budget gives 16
// MiB.
size_t VideoFrameCache::GetDefaultLowPriorityByteBudget(size_t inByteBudget) noexcept
{
    // A handful of HD frames: what a frame blend or a field filter of an
    // export asks for again, not the export itself.
    return std::min(size_t{32} << 20, inByteBudget / 8);
}

// The low-class allowance is derived from the same default total that becomes the byte budget.
VideoFrameCache::VideoFrameCache()
    : VideoFrameCache(GetDefaultByteBudget(), !DisabledByEnvironment(),
                      GetDefaultLowPriorityByteBudget(GetDefaultByteBudget()))
{
}

VideoFrameCache::VideoFrameCache(size_t inByteBudget, bool inEnabled,
                                 size_t inLowPriorityByteBudget)
    : mEnabled(inEnabled)
    , mByteBudget(inByteBudget)
    , mLowPriorityByteBudget(inLowPriorityByteBudget)
{
}

// Either limit counts: total bytes over the byte budget, or low-class bytes over their own
// allowance. Relaxed loads make this a hint that EvictToBudget checks again in its loop.
bool VideoFrameCache::IsOverBudget() const noexcept
{
    return mBytes.load(std::memory_order_relaxed) > mByteBudget.load(std::memory_order_relaxed) ||
           mLowPriorityBytes.load(std::memory_order_relaxed) >
               mLowPriorityByteBudget.load(std::memory_order_relaxed);
}

VideoFrameCache::~VideoFrameCache() = default;

VideoFrameCache::Shard& VideoFrameCache::ShardFor(const Guid& inKey) const noexcept
{
    // Keys are content hashes; the multiply spreads their bits before the top
    // bits pick the shard.
    const uint64_t mixed = uint64_t(std::hash<Guid>{}(inKey)) * 0x9E3779B97F4A7C15ull;
    // The top four bits of the mixed 64-bit value give a shard index from 0 to 15.
    return mShards[mixed >> 60];
}

FrameRef VideoFrameCache::RetrieveFromCache(const Guid& inKey)
{
    FrameOrigin origin = FrameOrigin::kNone;
    return RetrieveFromCache(inKey, origin);
}

// A disk hit is reinserted as memory-only storage, so it is not written back to disk. With no disk
// tier set, a memory miss returns a null reference and outOrigin stays kNone.
FrameRef VideoFrameCache::RetrieveFromCache(const Guid& inKey, FrameOrigin& outOrigin)
{
    MVX_INPUT_CONTRACT(!inKey.IsNil());
    outOrigin = FrameOrigin::kNone;
    if (FrameRef frame = RetrieveFromMemory(inKey))
    {
        outOrigin = FrameOrigin::kMemory;
        return frame;
    }
    const std::shared_ptr<DiskFrameStore> disk = GetDiskTier();
    if (!disk)
        return FrameRef();
    FrameRef frame = disk->Read(inKey);
    if (frame)
    {
        outOrigin = FrameOrigin::kDisk;
        InsertIntoCache(frame, inKey, kCachePriority_Low, FrameStorage::kMemory);
    }
    return frame;
}

// A hit moves the key to the front of its priority's recency list and stamps a fresh use tick;
// eviction order and the check after the victim search both read these. Entries holding only
// dependency counts and no frame count as misses, and a disabled cache counts every lookup as a
// miss.
FrameRef VideoFrameCache::RetrieveFromMemory(const Guid& inKey)
{
    if (!mEnabled)
    {
        mMisses.fetch_add(1, std::memory_order_relaxed);
        return FrameRef();
    }
    Shard& shard = ShardFor(inKey);
    std::lock_guard lock(shard.mMutex);
    auto found = shard.mEntries.find(inKey);
    if (found == shard.mEntries.end() || !found->second.mFrame)
    {
        mMisses.fetch_add(1, std::memory_order_relaxed);
        return FrameRef();
    }
    Entry& entry = found->second;
    std::list<Guid>& recency = shard.mRecency[entry.mPriority];
    // splice relinks the existing node, so the iterator stored in entry.mRecency stays valid.
    recency.splice(recency.begin(), recency, entry.mRecency);
    // Adding one makes the stamp equal the clock's new value, so stamps start at 1.
    entry.mLastUse = mUseClock.fetch_add(1, std::memory_order_relaxed) + 1;
    mHits.fetch_add(1, std::memory_order_relaxed);
    return entry.mFrame;
}

void VideoFrameCache::InsertIntoCache(const FrameRef& inFrame, const Guid& inKey,
                                      int32_t inPriority, FrameStorage inStorage)
{
    // The memory insert comes first; the disk write follows only for kMemoryAndDisk, and only when
    // a disk tier is set at that moment.
    InsertIntoCache(inFrame, inKey, inPriority);
    if (inStorage == FrameStorage::kMemoryAndDisk)
        if (const std::shared_ptr<DiskFrameStore> disk = GetDiskTier())
            disk->Write(inFrame, inKey);
}

void VideoFrameCache::SetDiskTier(std::shared_ptr<DiskFrameStore> inStore)
{
    std::shared_ptr<DiskFrameStore> previous;
    {
        std::lock_guard lock(mDiskTierMutex);
        previous = std::exchange(mDiskTier, std::move(inStore));
    }
    // A store released here finishes its queued writes outside the lock.
}

// The shared pointer is returned by value, so a caller keeps the store alive even if SetDiskTier
// replaces it meanwhile.
std::shared_ptr<DiskFrameStore> VideoFrameCache::GetDiskTier() const
{
    std::lock_guard lock(mDiskTierMutex);
    return mDiskTier;
}

// The frame is marked shared before anything else, so even a refused insert leaves it read-only. A
// frame larger than the whole budget, or any frame while the cache is disabled, is refused and
// counted, but the notification still fires for the key.
void VideoFrameCache::InsertIntoCache(const FrameRef& inFrame, const Guid& inKey,
                                      int32_t inPriority)
{
    MVX_INPUT_CONTRACT(inFrame != nullptr);
    MVX_INPUT_CONTRACT(!inKey.IsNil());
    MVX_INPUT_CONTRACT(inPriority >= 0);
    inFrame->MarkShared(1);
    const size_t bytes = inFrame->GetDataSize();
    FrameRef replaced;
    if (!mEnabled || bytes > mByteBudget.load(std::memory_order_relaxed))
    {
        mRefused.fetch_add(1, std::memory_order_relaxed);
    }
    else
    {
        Shard& shard = ShardFor(inKey);
        {
            std::lock_guard lock(shard.mMutex);
            // operator[] reuses an entry that may exist only to hold dependency counts, and those
            // counts survive the insert.
            Entry& entry = shard.mEntries[inKey];
            // A frame already under this key is unlinked and its bytes are subtracted first, so
            // inserting a key again does not count it twice.
            if (entry.mFrame)
                RemoveFrameLocked(shard, entry, inKey, replaced);
            std::list<Guid>& recency = shard.mRecency[inPriority];
            // The stored iterator lets later hits and removals reach this list node in constant
            // time.
            recency.push_front(inKey);
            entry.mRecency = recency.begin();
            entry.mFrame = inFrame;
            entry.mBytes = bytes;
            entry.mPriority = inPriority;
            entry.mLastUse = mUseClock.fetch_add(1, std::memory_order_relaxed) + 1;
            mBytes.fetch_add(bytes, std::memory_order_relaxed);
            if (IsLowClass(inPriority))
                mLowPriorityBytes.fetch_add(bytes, std::memory_order_relaxed);
            mFrames.fetch_add(1, std::memory_order_relaxed);
        }
        mInsertions.fetch_add(1, std::memory_order_relaxed);
        // The replaced frame is released after the shard lock is dropped and before eviction runs.
        replaced.Reset();
        // Eviction runs outside the shard lock because EvictToBudget takes shard locks itself.
        if (IsOverBudget())
            EvictToBudget();
    }
    // The function is copied out under the lock and called without it, so a concurrent
    // SetNotificationFunction cannot destroy it in the middle of the call.
    std::shared_ptr<const FrameCacheNotification> notification;
    {
        std::lock_guard lock(mNotificationMutex);
        notification = mNotification;
    }
    if (notification && *notification)
        (*notification)(inKey);
}

// Runs with the shard mutex held. It unlinks the key from its priority list and drops the list
// once empty, so victim searches never walk empty priorities. It then subtracts the bytes and
// hands the frame out through outFrame, so the caller can release it after unlocking. The map
// entry stays; callers decide whether to erase it.
void VideoFrameCache::RemoveFrameLocked(Shard& inShard, Entry& ioEntry, const Guid& /*inKey*/,
                                        FrameRef& outFrame) noexcept
{
    auto lists = inShard.mRecency.find(ioEntry.mPriority);
    lists->second.erase(ioEntry.mRecency);
    if (lists->second.empty())
        inShard.mRecency.erase(lists);
    mBytes.fetch_sub(ioEntry.mBytes, std::memory_order_relaxed);
    if (IsLowClass(ioEntry.mPriority))
        mLowPriorityBytes.fetch_sub(ioEntry.mBytes, std::memory_order_relaxed);
    mFrames.fetch_sub(1, std::memory_order_relaxed);
    outFrame = std::move(ioEntry.mFrame);
    ioEntry.mFrame.Reset();
    ioEntry.mBytes = 0;
}

bool VideoFrameCache::FindVictimLocked(const Shard& inShard, Victim& ioVictim)
{
    // Priorities ascend through the map; within one, the back of the list is
    // the least recently used. Pinned entries are stepped over.
    for (const auto& [priority, keys] : inShard.mRecency)
    {
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        {
            // at() relies on every key in a recency list having an entry in mEntries.
            const Entry& entry = inShard.mEntries.at(*key);
            if (entry.mDependencies != 0)
                continue;
            ioVictim.mKey = *key;
            ioVictim.mPriority = priority;
            ioVictim.mLastUse = entry.mLastUse;
            return true;
        }
    }
    return false;
}

// mEvictionMutex keeps callers from evicting in parallel. Each round takes one shard lock at a
// time to find each shard's candidate, keeps the best overall, then relocks that shard to remove
// it. No two shard locks are held together, so an insert or hit can change the chosen entry
// between the two steps.
void VideoFrameCache::EvictToBudget()
{
    std::lock_guard evictionLock(mEvictionMutex);
    std::vector<FrameRef> evicted;
    while (IsOverBudget())
    {
        // Recorded before the search, this tells an over-budget total apart from a case where only
        // the low class is over.
        const bool overBudget =
            mBytes.load(std::memory_order_relaxed) > mByteBudget.load(std::memory_order_relaxed);
        bool found = false;
        Victim best;
        for (size_t index = 0; index < kShardCount; ++index)
        {
            Victim candidate;
            std::lock_guard lock(mShards[index].mMutex);
            if (!FindVictimLocked(mShards[index], candidate))
                continue;
            candidate.mShard = index;
            // Across shards, priority and then last-use tick decide; within a shard,
            // FindVictimLocked has already returned its lowest priority's oldest unpinned key.
            if (!found || IsBetterVictim(candidate.mPriority, candidate.mLastUse, best.mPriority,
                                         best.mLastUse))
            {
                best = candidate;
                found = true;
            }
        }
        if (!found)
            break; // only pinned frames are left
        // Only the low class is over its allowance, and every frame of it
        // left is pinned: the best victim is of the high class.
        if (!overBudget && !IsLowClass(best.mPriority))
            break;
        Shard& shard = mShards[best.mShard];
        std::lock_guard lock(shard.mMutex);
        auto entry = shard.mEntries.find(best.mKey);
        // Used, replaced or pinned since the search: search again.
        if (entry == shard.mEntries.end() || !entry->second.mFrame ||
            entry->second.mLastUse != best.mLastUse || entry->second.mDependencies != 0)
            continue;
        FrameRef frame;
        RemoveFrameLocked(shard, entry->second, best.mKey, frame);
        // A victim has no dependencies, so its entry is erased outright.
        shard.mEntries.erase(entry);
        evicted.push_back(std::move(frame));
        mEvictions.fetch_add(1, std::memory_order_relaxed);
    }
    // The evicted frames are released here, outside the shard locks; frames
    // held elsewhere live on.
}

// A pin may come before its frame: operator[] creates an empty entry that holds only the count,
// and a later InsertIntoCache keeps that count.
void VideoFrameCache::RegisterDependencyOnFrame(const Guid& inKey)
{
    MVX_INPUT_CONTRACT(!inKey.IsNil());
    Shard& shard = ShardFor(inKey);
    std::lock_guard lock(shard.mMutex);
    shard.mEntries[inKey].mDependencies++;
}

// Unregistering a key with no registered dependency breaks the input contract. When the count
// reaches zero and no frame ever arrived, the placeholder entry is erased.
void VideoFrameCache::UnregisterDependencyOnFrame(const Guid& inKey)
{
    MVX_INPUT_CONTRACT(!inKey.IsNil());
    bool unpinned = false;
    {
        Shard& shard = ShardFor(inKey);
        std::lock_guard lock(shard.mMutex);
        auto found = shard.mEntries.find(inKey);
        const bool registered = found != shard.mEntries.end() && found->second.mDependencies > 0;
        MVX_INPUT_CONTRACT(registered);
        Entry& entry = found->second;
        if (--entry.mDependencies == 0)
        {
            unpinned = true;
            if (!entry.mFrame)
                shard.mEntries.erase(found);
        }
    }
    // A pinned frame may have held the cache above its budget or the low
    // class above its allowance.
    if (unpinned && IsOverBudget())
        EvictToBudget();
}

// Returns zero for unknown keys, so the result cannot tell an unregistered key from one never
// seen.
uint32_t VideoFrameCache::GetDependencyCount(const Guid& inKey) const
{
    Shard& shard = ShardFor(inKey);
    std::lock_guard lock(shard.mMutex);
    auto found = shard.mEntries.find(inKey);
    return found == shard.mEntries.end() ? 0 : found->second.mDependencies;
}

// Only entries holding a frame report a priority; entries holding only dependency counts give
// nullopt.
std::optional<int32_t> VideoFrameCache::GetCachedPriority(const Guid& inKey) const
{
    Shard& shard = ShardFor(inKey);
    std::lock_guard lock(shard.mMutex);
    auto found = shard.mEntries.find(inKey);
    if (found == shard.mEntries.end() || !found->second.mFrame)
        return std::nullopt;
    return found->second.mPriority;
}

void VideoFrameCache::SetNotificationFunction(FrameCacheNotification inFunction)
{
    // An empty function is stored as a null pointer, which InsertIntoCache skips.
    auto function = inFunction
                        ? std::make_shared<const FrameCacheNotification>(std::move(inFunction))
                        : nullptr;
    std::shared_ptr<const FrameCacheNotification> previous;
    {
        std::lock_guard lock(mNotificationMutex);
        previous = std::exchange(mNotification, std::move(function));
    }
    // The previous function is destroyed here, outside the lock.
}

// Dropped frames are released when the function returns, after every shard lock is gone. Hit, miss
// and eviction counters are left as they are; byte and frame totals fall through
// RemoveFrameLocked.
void VideoFrameCache::Clear()
{
    std::vector<FrameRef> dropped;
    for (Shard& shard : mShards)
    {
        std::lock_guard lock(shard.mMutex);
        for (auto entry = shard.mEntries.begin(); entry != shard.mEntries.end();)
        {
            if (entry->second.mFrame)
            {
                FrameRef frame;
                RemoveFrameLocked(shard, entry->second, entry->first, frame);
                dropped.push_back(std::move(frame));
            }
            // Registered dependencies stay for the frames still to come.
            if (entry->second.mDependencies == 0)
                entry = shard.mEntries.erase(entry);
            else
                ++entry;
        }
    }
}

// Lowering the budget evicts at once; raising it only stores the new value, since the loop finds
// nothing over.
void VideoFrameCache::SetByteBudget(size_t inBytes)
{
    mByteBudget.store(inBytes, std::memory_order_relaxed);
    EvictToBudget();
}

size_t VideoFrameCache::GetByteBudget() const noexcept
{
    return mByteBudget.load(std::memory_order_relaxed);
}

void VideoFrameCache::SetLowPriorityByteBudget(size_t inBytes)
{
    mLowPriorityByteBudget.store(inBytes, std::memory_order_relaxed);
    EvictToBudget();
}

size_t VideoFrameCache::GetLowPriorityByteBudget() const noexcept
{
    return mLowPriorityByteBudget.load(std::memory_order_relaxed);
}

// Each counter is loaded separately, so under concurrent use the fields need not describe one
// single moment.
FrameCacheStatistics VideoFrameCache::GetStatistics() const noexcept
{
    FrameCacheStatistics statistics;
    statistics.mHits = mHits.load(std::memory_order_relaxed);
    statistics.mMisses = mMisses.load(std::memory_order_relaxed);
    statistics.mInsertions = mInsertions.load(std::memory_order_relaxed);
    statistics.mRefused = mRefused.load(std::memory_order_relaxed);
    statistics.mEvictions = mEvictions.load(std::memory_order_relaxed);
    statistics.mBytes = mBytes.load(std::memory_order_relaxed);
    statistics.mFrames = mFrames.load(std::memory_order_relaxed);
    statistics.mLowPriorityBytes = mLowPriorityBytes.load(std::memory_order_relaxed);
    return statistics;
}

VideoFrameCache& SharedVideoFrameCache::GetInstance()
{
    // Never destroyed: render threads may still use the cache while the
    // process exits.
    static VideoFrameCache* sInstance = new VideoFrameCache();
    return *sInstance;
}

} // namespace VF
