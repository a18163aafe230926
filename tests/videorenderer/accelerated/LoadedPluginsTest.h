#pragma once

// What the cases over the loaded plug-in libraries share: a running module
// with accelerated rendering, the sample plug-in and the one that never
// completes loaded, and a provider of a sequence at 25 frames a second
// whose main cutlist is five frames of each colour in turn: opaque red
// (which the sample renders), a translucent green (which it leaves to the
// module), opaque blue.

#include "BE/CutlistProvider.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/PluginModules.h"
#include "TestCutlists.h"
#include "VF/SharedVideoFrameCache.h"

#include <gtest/gtest.h>

namespace vrtest
{

inline constexpr char kSolidRendererID[] = "6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69";
inline constexpr char kNeverCompletesRendererID[] = "11111111-0000-4000-8000-000000000007";

class LoadedPluginsTest : public ::testing::Test
{
protected:
    static constexpr mvxmediatypes::FrameRate kRate = mvxmediatypes::kFrameRate_Video25;

    static mvxmediatypes::TickTime At(int inFrame)
    {
        return mvxmediatypes::TickTime::FromFrame(inFrame, kRate);
    }

    // Loads the plug-ins; the sequence is inWidth x inHeight.
    void SetUpPlugins(std::int32_t inWidth, std::int32_t inHeight)
    {
        ML::VideoRenderer::Initialize();
        VF::SharedVideoFrameCache::Clear();
        ML::VideoRenderer::EnableAcceleratedRendering();
        for (const char* path : {VR_SOLID_PLUGIN, VR_HOSTILE_NEVERCOMPLETES})
            ASSERT_TRUE(ML::LoadPluginModule(path).mLoaded) << path;
        mProvider = BE::CreateCutlistProvider(
            {.mRight = inWidth, .mBottom = inHeight, .mFrameRate = kRate});
        const std::int64_t five = At(5).GetTicks();
        mProvider->SetCutlists(
            {},
            {SolidCutlist({{five, 0xFFE01020u}, {2 * five, 0x8020C040u}, {3 * five, 0xFF1030F0u}}),
             {},
             {}});
    }
    void TearDown() override
    {
        ML::VideoRenderer::Shutdown();
        ML::UnloadPluginModules();
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
};

} // namespace vrtest
