#pragma once

// vrender's disk frame cache: the --disk-cache DIR and --disk-cache-size
// BYTES options of vrender render, the cache's life around one render, and
// the line that says where the render's frames came from.

#include "ML/DiskFrameCache.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrender
{

struct RenderOptions;

// Default budget of --disk-cache: 2 GiB.
inline constexpr std::uint64_t kDefaultDiskCacheBytes = std::uint64_t{2} << 30;

// True for the names this file parses.
bool IsDiskCacheOption(std::string_view inName);
// Stores one option's value in ioOptions; answers the problem with it, or "".
std::string ParseDiskCacheOption(std::string_view inName, std::string_view inValue,
                                 RenderOptions& ioOptions);

// Attaches the disk tier of the shared frame cache while it lives, when the
// options name a folder; detaches it (its queued frames written) at the end.
// One at a time, on the caller's thread.
class ScopedDiskFrameCache
{
public:
    explicit ScopedDiskFrameCache(const RenderOptions& inOptions);
    ~ScopedDiskFrameCache();
    ScopedDiskFrameCache(const ScopedDiskFrameCache&) = delete;
    ScopedDiskFrameCache& operator=(const ScopedDiskFrameCache&) = delete;

    bool IsActive() const noexcept { return mActive; }
    // Why the folder cannot be used; empty when it can (or none was named).
    const std::string& GetError() const noexcept { return mError; }
    // "frames: 250 rendered, 0 from memory, 0 from disk", counting the
    // frames answered since construction.
    std::string DescribeFrameOrigins() const;

private:
    const ML::FrameOriginCounts mBefore;
    bool mActive = false;
    std::string mError;
};

} // namespace vrender
