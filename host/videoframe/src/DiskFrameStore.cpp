/*
 * Keeps a least-recently-used cache of video frames on disk, limited by a byte budget, with one
 * file per key in a folder that other processes also use. Open scans the existing files into an
 * in-memory index and recency list ordered by file time, then starts a writer thread. Write only
 * queues a frame. RunWriter writes each frame to a uniquely named temporary file, renames it into
 * place, indexes it and evicts from the recency tail until the budget holds. Read checks the
 * index, decodes the file, moves the key to the front and restamps the file's times. mQueueMutex
 * guards the queue and writer state; mIndexMutex guards the index, recency list, byte total and
 * counters.
 */
#include "VF/DiskFrameStore.h"

#include "DiskFrameFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VF
{
namespace
{

namespace fs = std::filesystem;
using mvxcore::utility::Guid;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// A temporary file left by a writer that stopped is deleted at open once it
// is this old; a younger one may belong to a process writing right now.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);

// The times a file's recency is stamped with (its access and modification
// times): the wall clock in nanoseconds, but always after the last stamp this
// process gave, so that files touched within one tick of the file system's
// own clock keep their order for the next process's scan.
struct RecencyStamp
{
    // Access and modification times, in the order that utimensat and futimens take them.
    timespec mTimes[2];
};

RecencyStamp NextRecencyStamp()
{
    // Shared by every store in the process, so stamps rise strictly across all of them.
    static std::atomic<std::int64_t> sLast{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = sLast.load();
    std::int64_t stamp = 0;
    // If another thread stamped in between, the failed exchange reloads last and the stamp is
    // taken again; e.g. now=100 with last=100 gives 101.
    do
        stamp = std::max(now, last + 1);
    while (!sLast.compare_exchange_weak(last, stamp));
    const timespec time{static_cast<time_t>(stamp / 1'000'000'000),
                        static_cast<long>(stamp % 1'000'000'000)};
    return {{time, time}};
}

} // namespace

// Fails with a message when the folder can't be made, is not a folder, or lacks read, write and
// search permission.
std::shared_ptr<DiskFrameStore> DiskFrameStore::Open(const DiskFrameStoreSettings& inSettings,
                                                     std::string& outError)
{
    std::error_code error;
    fs::create_directories(inSettings.mFolder, error);
    if (error || !fs::is_directory(inSettings.mFolder, error))
    {
        outError = "cannot make the frame cache folder '" + inSettings.mFolder.string() +
                   "': " + (error ? error.message() : std::string("not a folder"));
        return nullptr;
    }
    if (::access(inSettings.mFolder.c_str(), R_OK | W_OK | X_OK) != 0)
    {
        outError = "cannot write the frame cache folder '" + inSettings.mFolder.string() + "'";
        return nullptr;
    }
    std::shared_ptr<DiskFrameStore> store(new DiskFrameStore(inSettings));
    // Runs before the writer starts, so the index is built without concurrent writes.
    store->Scan();
    // The thread holds a raw pointer; the destructor joins it before the store is destroyed.
    store->mWriter = std::thread([raw = store.get()] { raw->RunWriter(); });
    return store;
}

DiskFrameStore::DiskFrameStore(const DiskFrameStoreSettings& inSettings)
    : mSettings(inSettings)
{
}

DiskFrameStore::~DiskFrameStore()
{
    {
        std::lock_guard lock(mQueueMutex);
        // Set under the queue lock: the writer drains what is queued and then exits, and Write
        // refuses new frames from then on.
        mStopping = true;
    }
    mQueueChanged.notify_all();
    if (mWriter.joinable())
        mWriter.join();
}

void DiskFrameStore::Scan()
{
    struct Found
    {
        Guid mKey;
        std::uint64_t mBytes = 0;
        fs::file_time_type mModified;
    };
    std::vector<Found> found;
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& folder : fs::directory_iterator(mSettings.mFolder, error))
    {
        if (!folder.is_directory(error))
            continue;
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), error))
        {
            const std::string name = file.path().filename().string();
            const fs::file_time_type modified = file.last_write_time(error);
            if (error)
                continue;
            Found entry;
            // Names that aren't frame files of this sub-folder are skipped; of those, only
            // temporary files older than kStaleTemporaryAge are removed.
            if (!KeyFromDiskFrameNameChecked(name, folder.path().filename().string(), entry.mKey))
            {
                if (name.find(".tmp.") != std::string::npos && now - modified > kStaleTemporaryAge)
                    fs::remove(file.path(), error);
                continue;
            }
            entry.mBytes = file.file_size(error);
            if (error)
                continue;
            entry.mModified = modified;
            found.push_back(entry);
        }
    }
    // Oldest first, so that the newest ends at the front of the recency list.
    std::sort(found.begin(), found.end(),
              [](const Found& inA, const Found& inB) { return inA.mModified < inB.mModified; });
    std::lock_guard lock(mIndexMutex);
    for (const Found& entry : found)
    {
        // Each index entry keeps its list iterator, so moving or dropping a key never searches the
        // list.
        mRecency.push_front(entry.mKey);
        mIndex[entry.mKey] = IndexEntry{entry.mBytes, mRecency.begin()};
        mBytes += entry.mBytes;
    }
    // Files that exceed a smaller budget are evicted right away.
    EvictLocked();
}

bool DiskFrameStore::KeyFromDiskFrameNameChecked(const std::string& inName,
                                                 const std::string& inFolderName, Guid& outKey)
{
    // A file is the store's only in the sub-folder its name fans out to.
    return detail::KeyFromDiskFrameName(inName, outKey) && inName.compare(0, 2, inFolderName) == 0;
}

FrameRef DiskFrameStore::Read(const Guid& inKey)
{
    {
        std::lock_guard lock(mIndexMutex);
        // Only indexed keys are looked up on disk; a file another process added after the scan
        // counts as a miss.
        if (!mIndex.contains(inKey))
        {
            ++mCounters.mMisses;
            return {};
        }
    }
    const fs::path path = detail::DiskFramePath(mSettings.mFolder, inKey);
    FrameRef frame;
    int error = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        error = errno;
    }
    else
    {
        struct stat status
        {
        };
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
            frame = detail::ReadDiskFrame(descriptor, static_cast<std::uint64_t>(status.st_size),
                                          inKey);
        ::close(descriptor);
    }
    if (!frame)
    {
        // Gone (another process evicted it) or unsound: forget it, and
        // delete what is unsound so that nobody reads it again.
        const bool damaged = error != ENOENT;
        // error stays 0 when the file opened but failed to decode, so that case counts as damaged;
        // only a missing file is forgotten without unlinking.
        Forget(inKey, damaged);
        std::lock_guard lock(mIndexMutex);
        ++mCounters.mMisses;
        if (damaged)
            ++mCounters.mDamaged;
        return {};
    }
    frame->MarkShared(1);
    // The file's time carries the recency to the next process's scan.
    ::utimensat(AT_FDCWD, path.c_str(), NextRecencyStamp().mTimes, 0);
    std::lock_guard lock(mIndexMutex);
    ++mCounters.mHits;
    // The key may have been evicted while the file was read, so it is looked up again.
    if (auto entry = mIndex.find(inKey); entry != mIndex.end())
        mRecency.splice(mRecency.begin(), mRecency, entry->second.mRecency);
    return frame;
}

bool DiskFrameStore::Write(const FrameRef& inFrame, const Guid& inKey)
{
    if (!inFrame)
        return false;
    {
        std::lock_guard lock(mQueueMutex);
        const std::size_t bytes = inFrame->GetDataSize();
        // A frame is always accepted into an empty queue, even when it is larger than mQueueBytes;
        // otherwise a frame that would push the queue over is dropped.
        if (mStopping || (!mQueue.empty() && mQueuedBytes + bytes > mSettings.mQueueBytes))
        {
            // The index lock is taken inside the queue lock here.
            std::lock_guard counters(mIndexMutex);
            ++mCounters.mDropped;
            return false;
        }
        mQueue.push_back(QueuedFrame{inFrame, inKey});
        mQueuedBytes += bytes;
    }
    // The writer and WaitForWrites callers wait on the same condition: wake
    // all, so that the writer is never the one left asleep.
    mQueueChanged.notify_all();
    return true;
}

void DiskFrameStore::WaitForWrites()
{
    std::unique_lock lock(mQueueMutex);
    mQueueChanged.wait(lock, [this] { return mQueue.empty() && !mWriting; });
}

void DiskFrameStore::RunWriter()
{
    std::unique_lock lock(mQueueMutex);
    for (;;)
    {
        // Wakes for new work or for stopping; while frames remain queued, it keeps writing even
        // when stopping.
        mQueueChanged.wait(lock, [this] { return mStopping || !mQueue.empty(); });
        if (mQueue.empty())
            return; // stopping, and everything queued is written
        QueuedFrame queued = std::move(mQueue.front());
        mQueue.pop_front();
        // Bytes are released as the frame leaves the queue, so Write can queue more while this
        // frame is on disk.
        mQueuedBytes -= queued.mFrame->GetDataSize();
        // Keeps WaitForWrites waiting while the popped frame is still being written.
        mWriting = true;
        lock.unlock();
        WriteFile(queued);
        queued.mFrame.Reset();
        lock.lock();
        mWriting = false;
        mQueueChanged.notify_all();
    }
}

void DiskFrameStore::WriteFile(const QueuedFrame& inQueued)
{
    static std::atomic<std::uint64_t> sSerial{0};
    const fs::path path = detail::DiskFramePath(mSettings.mFolder, inQueued.mKey);
    fs::path temporary = path;
    // The process id plus a per-process serial keeps temporary names distinct across processes and
    // threads; O_EXCL refuses any clash.
    temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++sSerial);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    std::uint64_t bytes = 0;
    bool written = detail::WriteDiskFrame(descriptor, *inQueued.mFrame, inQueued.mKey,
                                          mSettings.mCompression, bytes);
    written = written && ::futimens(descriptor, NextRecencyStamp().mTimes) == 0;
    // close runs even after a failed write, so the descriptor is always released.
    written = ::close(descriptor) == 0 && written;
    // A frame larger than the whole budget would only evict everything else.
    if (!written || bytes > mSettings.mByteBudget || (fs::rename(temporary, path, error), error))
    {
        fs::remove(temporary, error);
        return;
    }
    // Indexed only after the rename has put the complete file under its final name.
    AddToIndex(inQueued.mKey, bytes);
}

void DiskFrameStore::AddToIndex(const Guid& inKey, std::uint64_t inBytes)
{
    std::lock_guard lock(mIndexMutex);
    // A rewritten key gives up its old size and recency position first.
    if (auto entry = mIndex.find(inKey); entry != mIndex.end())
    {
        mBytes -= entry->second.mBytes;
        mRecency.erase(entry->second.mRecency);
        mIndex.erase(entry);
    }
    mRecency.push_front(inKey);
    mIndex[inKey] = IndexEntry{inBytes, mRecency.begin()};
    mBytes += inBytes;
    ++mCounters.mWrites;
    EvictLocked();
}

void DiskFrameStore::Forget(const Guid& inKey, bool inDelete)
{
    std::lock_guard lock(mIndexMutex);
    if (auto entry = mIndex.find(inKey); entry != mIndex.end())
    {
        mBytes -= entry->second.mBytes;
        mRecency.erase(entry->second.mRecency);
        mIndex.erase(entry);
    }
    // Unlinks even when the key was not indexed.
    if (inDelete)
        ::unlink(detail::DiskFramePath(mSettings.mFolder, inKey).c_str());
}

void DiskFrameStore::EvictLocked()
{
    // Drops least-recent keys until the total fits; e.g. with a budget of 100 and files of 60, 30
    // and 40 from back to front, only the 60 goes, leaving 70.
    while (mBytes > mSettings.mByteBudget && !mRecency.empty())
    {
        const Guid victim = mRecency.back();
        mRecency.pop_back();
        const auto entry = mIndex.find(victim);
        mBytes -= entry->second.mBytes;
        mIndex.erase(entry);
        ::unlink(detail::DiskFramePath(mSettings.mFolder, victim).c_str());
        ++mCounters.mEvictions;
    }
}

DiskFrameStoreStatistics DiskFrameStore::GetStatistics() const
{
    std::lock_guard lock(mIndexMutex);
    // Counters are copied under the index lock, together with the byte total and file count.
    DiskFrameStoreStatistics statistics = mCounters;
    statistics.mBytes = mBytes;
    statistics.mFiles = mIndex.size();
    return statistics;
}

} // namespace VF
