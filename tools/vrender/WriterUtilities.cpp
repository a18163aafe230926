// The writers' path and rate helpers (FrameWriters.h), which vrender's core
// and its encoder library (EncoderLibrary.h) both build in.

#include "FrameWriters.h"

#include <filesystem>
#include <numeric>
#include <system_error>

namespace vrender
{

namespace mt = mvxmediatypes;

// Creates every missing folder above inPath so a writer can open it there. An empty result means
// success, also for a bare file name with no parent folder.
std::string MakeParentDirectory(const std::string& inPath)
{
    const std::filesystem::path parent = std::filesystem::path(inPath).parent_path();
    if (parent.empty())
        return {};
    std::error_code error;
    // The error_code form reports a failure through error instead of throwing; folders that
    // already exist are not an error.
    std::filesystem::create_directories(parent, error);
    if (error)
        return "cannot create directory '" + parent.string() + "': " + error.message();
    return {};
}

void GetFrameRateRatio(mt::FrameRate inRate, std::int64_t& outNumerator,
                       std::int64_t& outDenominator)
{
    const std::int64_t ticks = inRate.GetTicksPerFrame();
    // A rate without a positive tick count gives 0/1 instead of dividing by zero.
    if (ticks <= 0)
    {
        outNumerator = 0;
        outDenominator = 1;
        return;
    }
    // Dividing both numbers by their greatest common divisor gives the ratio in lowest terms.
    const std::int64_t divisor = std::gcd(mt::kTicksPerSecond, ticks);
    outNumerator = mt::kTicksPerSecond / divisor;
    outDenominator = ticks / divisor;
}

} // namespace vrender
