/*
 * Parses the two disk-cache options into RenderOptions and wraps one render in the disk tier of
 * the frame cache. The constructor takes a snapshot of the frame origin counts first, then
 * attaches the tier only when a folder was named. The destructor detaches it only if attaching
 * worked. DescribeFrameOrigins subtracts the snapshot from the current counts, so it reports only
 * the frames answered while this object lived.
 */
#include "DiskCacheOptions.h"

#include "Options.h"

namespace vrender
{

bool IsDiskCacheOption(std::string_view inName)
{
    return inName == "--disk-cache" || inName == "--disk-cache-size";
}

std::string ParseDiskCacheOption(std::string_view inName, std::string_view inValue,
                                 RenderOptions& ioOptions)
{
    if (inName == "--disk-cache")
    {
        if (inValue.empty())
            return "the folder name is empty";
        ioOptions.mDiskCacheFolder = std::string(inValue);
        return {};
    }
    const std::optional<std::uint64_t> bytes = ParseByteSize(inValue);
    // Zero is refused along with text that does not parse, so a zero size is an error, not a cache
    // that holds nothing.
    if (!bytes || *bytes == 0)
        return "'" + std::string(inValue) + "' is not a size, e.g. 512M or 4G";
    ioOptions.mDiskCacheBytes = *bytes;
    return {};
}

ScopedDiskFrameCache::ScopedDiskFrameCache(const RenderOptions& inOptions)
    : mBefore(ML::GetFrameOriginCounts())
{
    if (inOptions.mDiskCacheFolder.empty())
        return;
    mActive =
        ML::EnableDiskFrameCache(inOptions.mDiskCacheFolder, inOptions.mDiskCacheBytes, mError);
}

ScopedDiskFrameCache::~ScopedDiskFrameCache()
{
    if (mActive)
        ML::DisableDiskFrameCache();
}

std::string ScopedDiskFrameCache::DescribeFrameOrigins() const
{
    const ML::FrameOriginCounts now = ML::GetFrameOriginCounts();
    return "frames: " + std::to_string(now.mRendered - mBefore.mRendered) + " rendered, " +
           std::to_string(now.mFromMemory - mBefore.mFromMemory) + " from memory, " +
           std::to_string(now.mFromDisk - mBefore.mFromDisk) + " from disk";
}

} // namespace vrender
