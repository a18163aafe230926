// `vrender plugin-run` as a user runs it: a plug-in that cannot be found or
// loaded is named in the message and ends with status 1 (OptionsTest has
// the malformed command lines). (The sample exporter's run itself is tested in
// tests/videorenderer/suites, where the suites it needs are in place.)

#include "VrenderTestSupport.h"

namespace
{

using PluginRunTest = vrendertest::ScratchDirectoryTest;

TEST_F(PluginRunTest, FailuresNameThePluginAndTheirStatus)
{
    const std::string timeline = std::string(VR_EXAMPLES) + "/timelines/two-clips.json";
    const std::string notALibrary = (mDirectory / "plain.so").string();
    std::ofstream(notALibrary) << "not a library";
    struct Case
    {
        std::vector<std::string> mArguments;
        int mExitCode;
        std::string mError;
    };
    const Case cases[] = {
        {{"plugin-run", "no-such-plugin", timeline},
         1,
         "vrender: no-such-plugin: no such plug-in in the plug-in search path"},
        {{"plugin-run", notALibrary, timeline},
         1,
         "vrender: " + notALibrary + ": the plug-in cannot be loaded: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mArguments.back());
        const vrendertest::RunResult result = Run(c.mArguments);
        EXPECT_EQ(result.mExitCode, c.mExitCode);
        EXPECT_EQ(result.mErr.find(c.mError), 0u) << result.mErr;
        EXPECT_TRUE(result.mOut.empty());
    }
}

} // namespace
