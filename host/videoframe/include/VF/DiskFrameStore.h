#pragma once

// VF::DiskFrameStore: the disk tier of the shared frame cache. Finished
// frames are kept in a folder, one file per frame named after its content
// key (the hex digits of the key, fanned out into 256 sub-folders by the first
// two), so that a later process asks for the same key and reads the frame
// instead of rendering it again. The file format is described in
// DiskFrameFile.h.
//
// Owned by whoever opens it (the shared cache holds it once attached, see
// VF::VideoFrameCache::SetDiskTier); every function may be called from any
// thread at once.
//
// Guarantees:
// - The files of the store hold at most its byte budget: after each write the
//   least recently used files are deleted until the budget holds. A frame
//   larger than the whole budget is not written. Opening scans the folder,
//   rebuilds the index from the files' sizes and modification times (oldest
//   least recently used) and deletes down to the budget; a read that finds a
//   frame sets its file's modification time to now, so the order carries
//   over to the next process.
// - Writes are crash-safe: each file is written as a temporary file in its
//   own sub-folder and renamed over its final name, so a reader sees either
//   no file or a whole one. A file that is still torn or damaged (a machine
//   that stopped before the data reached the disk, an outside change) fails
//   its length or checksum test when read: it is deleted, counted as
//   damaged, and the read misses, so the frame is rendered again.
// - Write never blocks: it queues the frame for the store's one writer
//   thread, and when the queue already holds its byte allowance of frames
//   the frame is dropped (counted), never waited for. Read runs on the caller's thread.
// - Several processes may share one folder: renames are atomic and every
//   reader verifies what it reads, so each sees whole frames or none. Each
//   process's index knows the files it found at open and those it wrote; a
//   file another process deleted is a miss. Each process holds the files it
//   knows to the budget, so two writers at once may together exceed it until
//   the next open trims the folder.
// - Destruction writes the frames still queued, then stops the writer.

#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "mvxcore/utility/Guid.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace VF
{

enum class DiskFrameCompression : std::uint32_t
{
    kNone = 0,
    kLZ4 = 1,
};

struct DiskFrameStoreSettings
{
    std::filesystem::path mFolder;
    std::uint64_t mByteBudget = std::uint64_t{2} << 30;
    // Bytes of the frames waiting for the writer: a frame that would take
    // the queue beyond it is dropped (one frame is always taken).
    std::size_t mQueueBytes = std::size_t{128} << 20;
    // Measured on rendered frames: reading raw frames back is faster than
    // decompressing them (docs/performance.md, "Disk frame cache").
    DiskFrameCompression mCompression = DiskFrameCompression::kNone;
};

struct DiskFrameStoreStatistics
{
    std::uint64_t mHits = 0;
    std::uint64_t mMisses = 0;
    std::uint64_t mWrites = 0;  // files written
    std::uint64_t mDropped = 0; // frames not queued: the queue was full
    std::uint64_t mDamaged = 0; // files found torn or altered, and deleted
    std::uint64_t mEvictions = 0;
    std::uint64_t mBytes = 0; // bytes of the files in the index
    std::uint64_t mFiles = 0; // files in the index
};

class DiskFrameStore
{
public:
    // Creates the folder when needed, scans it and starts the writer.
    // Answers nothing, with the reason in outError, when the folder cannot
    // be made or read.
    static std::shared_ptr<DiskFrameStore> Open(const DiskFrameStoreSettings& inSettings,
                                                std::string& outError);
    ~DiskFrameStore();
    DiskFrameStore(const DiskFrameStore&) = delete;
    DiskFrameStore& operator=(const DiskFrameStore&) = delete;

    // The frame stored under inKey, or empty.
    QRT::InterfaceRef<MF::IVideoFrame> Read(const mvxcore::utility::Guid& inKey);
    // Queues inFrame (shared, never written again) to be stored under inKey.
    // False when it was dropped because the queue is full.
    bool Write(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
               const mvxcore::utility::Guid& inKey);
    // Returns once every frame queued before the call has been written.
    void WaitForWrites();

    DiskFrameStoreStatistics GetStatistics() const;
    const DiskFrameStoreSettings& GetSettings() const noexcept { return mSettings; }

private:
    explicit DiskFrameStore(const DiskFrameStoreSettings& inSettings);

    struct IndexEntry
    {
        std::uint64_t mBytes = 0;
        std::list<mvxcore::utility::Guid>::iterator mRecency;
    };
    struct QueuedFrame
    {
        QRT::InterfaceRef<MF::IVideoFrame> mFrame;
        mvxcore::utility::Guid mKey;
    };

    void Scan();
    // The key of a file found in a sub-folder, when it is one of the store's.
    static bool KeyFromDiskFrameNameChecked(const std::string& inName,
                                            const std::string& inFolderName,
                                            mvxcore::utility::Guid& outKey);
    void RunWriter();
    void WriteFile(const QueuedFrame& inQueued);
    // Records a file in the index as most recently used (replacing an entry
    // of the same key) and deletes least recently used files to the budget.
    void AddToIndex(const mvxcore::utility::Guid& inKey, std::uint64_t inBytes);
    // Drops inKey from the index; with inDelete, deletes its file too.
    void Forget(const mvxcore::utility::Guid& inKey, bool inDelete);
    void EvictLocked();

    const DiskFrameStoreSettings mSettings;

    // Guards mIndex, mRecency, mBytes and the counters below.
    mutable std::mutex mIndexMutex;
    std::unordered_map<mvxcore::utility::Guid, IndexEntry> mIndex;
    // Keys with a file, most recently used at the front.
    std::list<mvxcore::utility::Guid> mRecency;
    std::uint64_t mBytes = 0;
    DiskFrameStoreStatistics mCounters;

    // Guards mQueue, mQueuedBytes, mWriting and mStopping.
    std::mutex mQueueMutex;
    std::condition_variable mQueueChanged;
    std::deque<QueuedFrame> mQueue;
    std::size_t mQueuedBytes = 0;
    bool mWriting = false;
    bool mStopping = false;
    // Started last in Open, joined first in the destructor.
    std::thread mWriter;
};

} // namespace VF
