// vrender and accelerated renderer plug-ins, run as a user runs them: the
// plug-ins listed from a search folder, a sequence whose segments are partly
// accelerated rendered with and without them, and the verification run.

#include "VrenderTestSupport.h"

#include <cstdlib>

namespace
{

namespace fs = std::filesystem;
using vrendertest::RunResult;

constexpr char kSolidID[] = "{6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69}";

class AcceleratedCommandTest : public vrendertest::ScratchDirectoryTest
{
protected:
    void SetUp() override
    {
        ScratchDirectoryTest::SetUp();
        mPlugins = mDirectory / "plugins";
        fs::create_directories(mPlugins);
        // The sample, and hostile libraries that are refused or rank below it.
        fs::create_symlink(VR_SOLID_PLUGIN, mPlugins / "accelerated-solid.so");
        for (const char* name :
             {"hostile-noentry", "hostile-startup2", "hostile-throws", "hostile-priority5"})
            fs::create_symlink(fs::path(VR_HOSTILE_PLUGIN_DIR) / (std::string(name) + ".so"),
                               mPlugins / (std::string(name) + ".so"));
        setenv("VR_PLUGIN_PATH", mPlugins.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VR_PLUGIN_PATH");
        ScratchDirectoryTest::TearDown();
    }

    fs::path mPlugins;
};

TEST_F(AcceleratedCommandTest, PluginsListsModulesByPriorityAndTheRefusedWithTheirReasons)
{
    const RunResult run = RunOk({"plugins"});
    const std::string p = mPlugins.string() + "/";
    const std::string expected = "Search path:\n  " + mPlugins.string() + "\n";
    ASSERT_EQ(run.mOut.rfind(expected, 0), 0u) << run.mOut;
    const std::string modules = "Accelerated renderers (2), highest priority first:\n  " +
                                std::string(kSolidID) +
                                "  priority 10  Solid Colours\n"
                                "  {11111111-0000-4000-8000-000000000005}  priority 5  Hostile\n"
                                "Refused libraries (3):\n  " +
                                p + "hostile-noentry.so: no entry point xRendererEntry\n  " + p +
                                "hostile-startup2.so: its start-up answered 2\n  " + p +
                                "hostile-throws.so: its start-up failed (the plug-in threw or "
                                "crashed)\n";
    EXPECT_NE(run.mOut.find(modules), std::string::npos) << run.mOut;
}

// The example cutlist is red, a disabled green and blue: the plug-in takes
// the two solids, the module renders the disabled segment.
TEST_F(AcceleratedCommandTest,
       PartlyAcceleratedSequenceRendersTheModulesFramesAndAnAbsentOneIsAnError)
{
    const fs::path own = mDirectory / "own.y4m";
    const fs::path accelerated = mDirectory / "accelerated.y4m";
    RunOk({"render", "example:cutlist", "--accelerated", "none", "-o", own});
    const RunResult plugin =
        RunOk({"render", "example:cutlist", "--accelerated", "auto", "-o", accelerated});
    EXPECT_NE(plugin.mErr.find("vrender: accelerated by Solid Colours (" + std::string(kSolidID) +
                               "): 2 of 3 segments\n"),
              std::string::npos)
        << plugin.mErr;
    const std::string frames = vrendertest::ReadText(own);
    EXPECT_GT(frames.size(), 150u * 320 * 180);
    EXPECT_TRUE(frames == vrendertest::ReadText(accelerated));

    const RunResult verified =
        RunOk({"render", "example:cutlist", "--accelerated", kSolidID, "--verify-accelerated"});
    EXPECT_NE(verified.mErr.find("identical to the module's own frames (100 in segments of the "
                                 "plug-in)"),
              std::string::npos)
        << verified.mErr;

    // A renderer that is not there is an error, before any frame.
    const std::string absent = "{11111111-0000-4000-8000-000000000003}";
    const RunResult missing = Run({"render", "example:cutlist", "--accelerated", absent, "-o",
                                   (mDirectory / "x.y4m").string()});
    EXPECT_EQ(missing.mExitCode, 1);
    EXPECT_NE(missing.mErr.find("vrender: --accelerated: no accelerated renderer " + absent +
                                " (see vrender plugins)\n"),
              std::string::npos)
        << missing.mErr;
    EXPECT_FALSE(fs::exists(mDirectory / "x.y4m"));
}

} // namespace
