// Accelerated renderer modules over the real built plug-in libraries: load
// statuses, the one start-up and the one shut-down, the priority order of the
// list, the private data, the records' layout as the C plug-in compiles them,
// and loading and unloading through the plug-in support library.

#include "ML/AcceleratedRenderer.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/PluginGuard.h"
#include "PluginSupport/PluginModules.h"
#include "accelerated/AcceleratedRecords.h"
#include "accelerated/AcceleratedRendererModule.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace
{

using LibraryRef = QRT::InterfaceRef<ML::IPluginLibrary>;

// Loads the real plug-in libraries and checks the modules that the accelerated renderer module
// factory makes from them. It covers the load status each start-up answer gives, a shutdown that
// follows only a successful load, and the priority order of the module list. It also covers
// start-up's private data coming back in later calls, the record layout shared by host and
// plug-in, and the search path with the load and unload helpers. Load and Hook reach into a
// library for exports made for the tests, such as selector counters, the last private data and the
// record layout. The fixture's factory holds the modules, so resetting it empties the global list.
// Load fails the current test with the loader's error text but still returns the empty reference.
LibraryRef Load(const char* inPath)
{
    std::string error;
    LibraryRef library = ML::LoadPluginLibrary(inPath, error);
    EXPECT_TRUE(library) << error;
    return library;
}

// A function the plug-in exports for the tests.
template <class Function>
Function Hook(const LibraryRef& inLibrary, const char16_t* inName)
{
    // Null when the library has no such export; callers assert on that before calling through the
    // pointer.
    return reinterpret_cast<Function>(inLibrary->GetEntryPoint(inName));
}

class AcceleratedModuleTest : public ::testing::Test
{
protected:
    // Releasing the factory drops the modules added to it, which empties the global module list,
    // as the priority test checks at its end.
    void TearDown() override { mFactory.Reset(); }

    QRT::InterfaceRef<ML::IPluginModule> CreateModule(const LibraryRef& inLibrary,
                                                      std::uint32_t& outStatus)
    {
        // The 3 is passed as it stands. outStatus receives the load status even when the returned
        // module is empty.
        return mFactory->CreateModule(inLibrary, 3, outStatus);
    }

    // Each test starts with a fresh factory. The priority test replaces it on each pass, so
    // modules from the first pass do not stay listed.
    QRT::InterfaceRef<ML::IPluginModuleFactory> mFactory =
        ML::CreateAcceleratedRendererModuleFactory();
};

// One library and what loading it must yield: the status, how many Startup and Shutdown selector
// calls its counters record, and how many crash reports the load adds.
struct LoadCase
{
    const char* mPath;
    std::uint32_t mStatus;
    int mStartups, mShutdowns;
    std::uint32_t mCrashReports;
};

TEST_F(AcceleratedModuleTest, StartupAnswerGivesLoadStatusAndShutdownFollowsOnlyALoad)
{
    // A library without the entry point is refused before any start-up. A start-up that throws is
    // refused and adds one crash report. A refused load never gets a shutdown, even when its
    // start-up ran.
    const LoadCase cases[] = {
        {VR_HOSTILE_NOENTRY, ML::kPluginLoad_Refused, 0, 0, 0},
        {VR_HOSTILE_PRIORITY5, ML::kPluginLoad_Loaded, 1, 1, 0},
        {VR_HOSTILE_STARTUP0, ML::kPluginLoad_LoadedWithDefaults, 1, 1, 0},
        {VR_HOSTILE_STARTUP2, ML::kPluginLoad_Refused, 1, 0, 0},
        {VR_HOSTILE_THROWS, ML::kPluginLoad_Refused, 1, 0, 1},
    };
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.mPath);
        // The test's own reference keeps the library (and its counters)
        // mapped after the module is gone.
        const LibraryRef library = Load(c.mPath);
        const auto count = Hook<std::int32_t (*)(std::int32_t)>(library, u"Hostile_SelectorCount");
        ASSERT_NE(count, nullptr);
        const std::uint32_t reports = ML::GetPluginCrashReportCount();
        // 99 matches no status, so a CreateModule that left the value unwritten fails the check
        // below.
        std::uint32_t status = 99;
        auto module = CreateModule(library, status);
        EXPECT_EQ(status, c.mStatus);
        // A module comes back exactly when the status is not Refused, and that includes
        // LoadedWithDefaults.
        EXPECT_EQ(static_cast<bool>(module), c.mStatus != ML::kPluginLoad_Refused);
        EXPECT_EQ(count(ML::kAcceleratedSelector_Startup), c.mStartups);
        // No shutdown while the module is alive; it comes only when the last module reference is
        // released.
        EXPECT_EQ(count(ML::kAcceleratedSelector_Shutdown), 0);
        module.Reset();
        EXPECT_EQ(count(ML::kAcceleratedSelector_Shutdown), c.mShutdowns);
        // Compared as a difference because the crash report count is process-wide, so only the
        // reports added by this load are counted.
        EXPECT_EQ(ML::GetPluginCrashReportCount() - reports, c.mCrashReports);
    }
}

TEST_F(AcceleratedModuleTest, ModulesAreListedByPriorityWhateverTheOrderAdded)
{
    const std::vector<const char*> paths = {VR_HOSTILE_PRIORITY0, VR_HOSTILE_STARTUP0,
                                            VR_SOLID_PLUGIN, VR_HOSTILE_PRIORITY5};
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed);
        // A fresh factory for each pass; releasing the previous one removes the first pass's
        // modules from the list.
        mFactory = ML::CreateAcceleratedRendererModuleFactory();
        std::vector<const char*> order = paths;
        if (reversed)
            std::reverse(order.begin(), order.end());
        for (const char* path : order)
        {
            std::uint32_t status = 0;
            // The status is not checked. All four libraries load, as the four listed priorities
            // show.
            mFactory->AddModule(CreateModule(Load(path), status));
        }
        std::vector<std::int32_t> priorities;
        for (const auto& module : ML::IAcceleratedRendererModule::GetModules())
            priorities.push_back(module->GetPriority());
        // The order 10, 5, 1, 0 holds whether the paths are added forwards or backwards, so it
        // comes from each module's priority and not from the order they were added.
        EXPECT_EQ(priorities, (std::vector<std::int32_t>{10, 5, 1, 0}));
        const auto& solid = ML::IAcceleratedRendererModule::GetModules().front();
        EXPECT_EQ(solid->GetDisplayName(), u"Solid Colours");
        EXPECT_EQ(solid->GetRendererID(), QRT::Guid("6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69"));
    }
    mFactory.Reset();
    // With the factory gone, no module stays listed.
    EXPECT_TRUE(ML::IAcceleratedRendererModule::GetModules().empty());
}

TEST_F(AcceleratedModuleTest, PrivateDataOfStartupComesBackInEveryCall)
{
    const LibraryRef library = Load(VR_HOSTILE_PRIORITY5);
    const auto seen = Hook<std::uint64_t (*)()>(library, u"Hostile_LastPrivateData");
    std::uint32_t status = 0;
    auto module = QRT::QueryRef<ML::AcceleratedRendererModule>(CreateModule(library, status));
    ASSERT_TRUE(module);
    // Still zero after start-up: the value start-up hands back has not yet been passed into any
    // call.
    EXPECT_EQ(seen(), 0u);
    EXPECT_EQ(module->CallAcceleratedRendererModule(ML::kAcceleratedSelector_CloseSequence, 0, 0),
              0);
    // The value start-up returned now comes back to the plug-in in the CloseSequence call.
    EXPECT_EQ(seen(), 0x5EC0DE5EC0DE0001ull);
    module.Reset();
    // The value is unchanged once the module has been released and its shutdown has run.
    EXPECT_EQ(seen(), 0x5EC0DE5EC0DE0001ull);
}

TEST_F(AcceleratedModuleTest, RecordsHaveTheLayoutTheCPluginCompiles)
{
    using namespace ML;
    // Sizes and offsets as the host compiles the records, in the order the plug-in's layout export
    // writes its own.
    const std::vector<std::int32_t> host = {
        sizeof(AcceleratedStandardParams),
        offsetof(AcceleratedStandardParams, mPrivateData),
        offsetof(AcceleratedStandardParams, mGetPluginSuites),
        sizeof(AcceleratedStartupRecord),
        offsetof(AcceleratedStartupRecord, mPriority),
        offsetof(AcceleratedStartupRecord, mDisplayName),
        sizeof(AcceleratedSequenceRecord),
        offsetof(AcceleratedSequenceRecord, mTicksPerFrame),
        offsetof(AcceleratedSequenceRecord, mFieldType),
        offsetof(AcceleratedSequenceRecord, mPrivateData),
        offsetof(AcceleratedSequenceRecord, mName),
        sizeof(AcceleratedSegmentQuery),
        offsetof(AcceleratedSegmentQuery, mStatus),
        sizeof(AcceleratedFormatQuery),
        offsetof(AcceleratedFormatQuery, mIndex),
        offsetof(AcceleratedFormatQuery, mPixelFormat),
        sizeof(AcceleratedRenderRecord),
        offsetof(AcceleratedRenderRecord, mPixelFormat),
        offsetof(AcceleratedRenderRecord, mQuality),
        offsetof(AcceleratedRenderRecord, mPrefetchOnly),
        offsetof(AcceleratedRenderRecord, mCompositeOnBlack),
        offsetof(AcceleratedRenderRecord, mCompletion),
        offsetof(AcceleratedRenderRecord, mCompletionContext),
        offsetof(AcceleratedRenderRecord, mRequestID),
        offsetof(AcceleratedRenderRecord, mRenderBothFields),
    };
    const LibraryRef library = Load(VR_SOLID_PLUGIN);
    const auto layout = Hook<std::int32_t (*)(std::int32_t*, std::int32_t)>(
        library, u"AcceleratedSolid_GetRecordLayout");
    ASSERT_NE(layout, nullptr);
    // Four spare slots filled with -1. The export returns how many values it wrote, and resizing
    // to that count makes extra or missing entries fail the comparison.
    std::vector<std::int32_t> plugin(host.size() + 4, -1);
    plugin.resize(
        static_cast<std::size_t>(layout(plugin.data(), static_cast<std::int32_t>(plugin.size()))));
    EXPECT_EQ(plugin, host);
}

TEST_F(AcceleratedModuleTest, SearchPathAndLoadingTheSameLibraryTwice)
{
    // Three entries, with /b straight after /a, so the empty entry between them is not kept. The
    // third entry is not checked.
    ASSERT_EQ(setenv("VR_PLUGIN_PATH", "/a::/b:", 1), 0);
    const std::vector<std::string> path = ML::GetPluginSearchPath();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0], "/a");
    EXPECT_EQ(path[1], "/b");
    // Unset so that later code sees the default search path.
    unsetenv("VR_PLUGIN_PATH");

    ML::VideoRenderer::EnableAcceleratedRendering();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ML::LoadPluginModule(VR_SOLID_PLUGIN).mLoaded);
    const ML::PluginLoadResult refused = ML::LoadPluginModule(VR_HOSTILE_NOENTRY);
    EXPECT_FALSE(refused.mLoaded);
    EXPECT_FALSE(refused.mReason.empty());
    EXPECT_FALSE(ML::LoadPluginModule("/nonexistent/plugin.so").mLoaded);
    // Two listed modules from two loads of one library. The refused library and the missing file
    // add nothing.
    EXPECT_EQ(ML::IAcceleratedRendererModule::GetModules().size(), 2u);
    ML::UnloadPluginModules();
    // UnloadPluginModules leaves no module listed.
    EXPECT_TRUE(ML::IAcceleratedRendererModule::GetModules().empty());
}

} // namespace
