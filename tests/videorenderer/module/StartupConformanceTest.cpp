// Start-up as the host sees it: after Initialize the two classes, the suite
// families, the legacy video callbacks and the cutlist factory are there;
// after the last Shutdown they are gone, and the next Initialize brings them
// back.

#include "BrambleSupport/BrambleSupport.h"
#include "BrambleSupport/OvMemory.h"
#include "MF/RenderableCutlistFactory.h"
#include "ML/PluginVideoRenderer.h"
#include "ML/RenderFrame.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "QRT/ClassFactory.h"
#include "suites/LegacyVideoCallbacks.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using SuiteList = std::vector<std::pair<std::string, std::int32_t>>;

struct SuiteFamily
{
    const char* mName;
    std::vector<std::int32_t> mVersions;
};

// The suite families start-up registers, in registration order.
const SuiteFamily kSuiteFamilies[] = {
    {"Orvel Stock Image Suite", {1}},
    {"Orvel Clip Render Suite", {1, 2, 3}},
    {"Strata Sequence Render Suite", {2, 3, 4}},
    {"Orvel RollCrawl Suite", {1}},
    {"Strata Video Segment Suite", {2, 3, 4, 5}},
    {"Strata Video Segment Render Suite", {3}},
    {"Strata Accelerated Render Invocation Suite", {1, 2}},
    {"Strata Smart Rendering Suite", {1}},
};

// The registry while the module is up: the suite support library's own
// memory suite, then the families.
SuiteList ExpectedSuites()
{
    SuiteList suites{{BRAMBLE_MEMORY_SUITE_NAME, BRAMBLE_MEMORY_SUITE_VERSION}};
    for (const SuiteFamily& family : kSuiteFamilies)
        for (const std::int32_t version : family.mVersions)
            suites.emplace_back(family.mName, version);
    return suites;
}

// The four entries of the host's video-callbacks block.
std::vector<const void*> BlockEntries(const PluginVideoCallbacks& inBlock)
{
    return {reinterpret_cast<const void*>(inBlock.mRenderStreamFrameIntoImage),
            reinterpret_cast<const void*>(inBlock.mRenderSequenceFrameToNewImage),
            reinterpret_cast<const void*>(inBlock.mGetStreamBoundsAndAspect),
            reinterpret_cast<const void*>(inBlock.mRenderStreamFrameToNewImage)};
}

// Checks that everything start-up wires into the host is there (inUp) or
// gone.
void ExpectWired(bool inUp)
{
    EXPECT_EQ(!!QRT::CreateClassInstanceRef<ML::IRenderFrame>(ML::kRenderFrameClassID), inUp);
    EXPECT_EQ(
        !!QRT::CreateClassInstanceRef<ML::IPluginVideoRenderer>(ML::kPluginVideoRendererClassID),
        inUp);
    EXPECT_EQ(BrambleSupport::GetRegisteredSuites(), inUp ? ExpectedSuites() : SuiteList{});
    const PluginVideoCallbacks* block = ML::GetPluginSuitePtr()->mVideoCallbacks;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(BlockEntries(*block),
              BlockEntries(inUp ? ML::GetLegacyVideoCallbacks() : PluginVideoCallbacks{}));
    EXPECT_EQ(!!MF::GetCutlistFactory(), inUp);
}

TEST(StartupConformance, InitializeWiresTheHostAndTheLastShutdownUnwiresIt)
{
    for (int session = 0; session < 2; ++session)
    {
        SCOPED_TRACE(session);
        ExpectWired(false);
        ASSERT_EQ(ML::VideoRenderer::Initialize(), 0);
        ExpectWired(true);
        // A second user neither wires twice nor unwires on its Shutdown.
        ASSERT_EQ(ML::VideoRenderer::Initialize(), 0);
        ASSERT_EQ(ML::VideoRenderer::Shutdown(), 0);
        ExpectWired(true);
        ASSERT_EQ(ML::VideoRenderer::Shutdown(), 0);
        ExpectWired(false);
    }
}

} // namespace
