// The frame-cache settings a timeline render holds while it runs: the budget,
// the low-priority allowance the budget implies, and one-pass read-ahead, all
// given back when the render ends, so that a later render or playback in the
// same process starts from what it had.

#include "ML/ReadAheadPolicy.h"
#include "SequenceFrames.h"
#include "VF/SharedVideoFrameCache.h"

#include <gtest/gtest.h>

namespace vrender
{
namespace
{

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(FrameCacheScopesTest, RenderSettingsHoldWhileTheScopesLiveAndComeBackAfter)
{
    VF::VideoFrameCache& cache = VF::SharedVideoFrameCache::GetInstance();
    const std::size_t budgetBefore = cache.GetByteBudget();
    const std::size_t allowanceBefore = cache.GetLowPriorityByteBudget();
    ASSERT_FALSE(ML::IsOnePassReadAhead());
    // Budget, and the allowance it implies: an eighth, at most 32 MiB.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {8 * kMiB, kMiB}, {33 * kMiB, 33 * kMiB / 8}, {1024 * kMiB, 32 * kMiB}};
    for (const auto& [budget, allowance] : cases)
    {
        SCOPED_TRACE(budget);
        {
            const ScopedFrameCacheBudget scoped(budget);
            const ScopedOnePassReadAhead onePass;
            EXPECT_EQ(cache.GetByteBudget(), budget);
            EXPECT_EQ(cache.GetLowPriorityByteBudget(), allowance);
            EXPECT_TRUE(ML::IsOnePassReadAhead());
            {
                // Nested: the inner scope gives back the outer one's settings.
                const ScopedFrameCacheBudget inner(2 * budget);
                const ScopedOnePassReadAhead innerOnePass;
                EXPECT_EQ(cache.GetByteBudget(), 2 * budget);
            }
            EXPECT_EQ(cache.GetByteBudget(), budget);
            EXPECT_EQ(cache.GetLowPriorityByteBudget(), allowance);
            EXPECT_TRUE(ML::IsOnePassReadAhead());
        }
        EXPECT_EQ(cache.GetByteBudget(), budgetBefore);
        EXPECT_EQ(cache.GetLowPriorityByteBudget(), allowanceBefore);
        EXPECT_FALSE(ML::IsOnePassReadAhead());
    }
}

} // namespace
} // namespace vrender
