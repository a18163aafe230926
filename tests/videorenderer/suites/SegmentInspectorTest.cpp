// The Segment Inspector plug-in, loaded from its built library, prints the
// same cutlist, segments, node hashes, flags and property keys for a
// timeline of every node kind as `vrender info` does, and gives back every
// block and ID it got; and the suite serves eight inspectors walking one
// cutlist at once.

#include "BrambleSupport/OvMemory.h"
#include "CutlistInfo.h"
#include "SamplePluginEntry.h"
#include "SegmentSuiteFixture.h"

#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace vrtest
{
namespace
{

struct NodeFacts
{
    std::string mType;
    std::string mFlags;
    std::set<std::string> mKeys;

    friend bool operator==(const NodeFacts&, const NodeFacts&) = default;
};

// What a listing says: the cutlist's hash, the segments' hashes in order and
// the facts of every node by hash.
struct Listing
{
    std::string mCutlist;
    std::vector<std::string> mSegments;
    std::map<std::string, NodeFacts> mNodes;
};

// The words of inText.
std::vector<std::string> Words(const std::string& inText)
{
    std::istringstream stream(inText);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Reads either printer's listing. Both print the cutlist's hash on its first
// line, a line per segment ending in its hash ("segment ..." or "[i] ..."),
// per node a line of its type and hash, its flags ("flags 0x...") on that
// line or the next, and its properties below it ("property KEY=VALUE" or
// "KEY = VALUE").
Listing Parse(const std::string& inText)
{
    Listing listing;
    std::istringstream lines(inText);
    NodeFacts* node = nullptr;
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        const std::string& first = words.front();
        const std::string last = words.back().substr(0, 38);
        const std::size_t equals = line.find(" = ");
        if (first == "cutlist" || first == "Cutlist")
            listing.mCutlist = first == "cutlist" ? words[1].substr(0, 38) : last;
        else if (first == "segment" || first.starts_with("["))
            listing.mSegments.push_back(last);
        else if (const std::size_t at = first == "node" ? 1 : 0;
                 (at == 1 || first.starts_with("Renderable")) && words.size() > at + 1 &&
                 words[at + 1].starts_with("{"))
        {
            node = &listing.mNodes[words[at + 1]];
            node->mType = words[at];
            node->mFlags = words.size() > at + 3 ? words[at + 3] : "";
        }
        else if (node && first == "flags")
            node->mFlags = words[1];
        else if (node && first == "property")
            node->mKeys.insert(words[1].substr(0, words[1].find('=')));
        else if (node && equals != std::string::npos && words[1] == "=")
            node->mKeys.insert(first);
    }
    return listing;
}

class SegmentInspectorTest : public SegmentSuiteTest
{
protected:
    void SetUp() override
    {
        SegmentSuiteTest::SetUp();
        mLibrary = dlopen(VR_SEGMENT_INSPECTOR, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mLibrary, nullptr) << dlerror();
        mRun =
            reinterpret_cast<VRSamplePluginRunFunc>(dlsym(mLibrary, VR_SAMPLE_PLUGIN_ENTRY_NAME));
        ASSERT_NE(mRun, nullptr);
    }
    void TearDown() override
    {
        if (mLibrary)
            dlclose(mLibrary);
        SegmentSuiteTest::TearDown();
    }

    // What the plug-in printed for inTimelineID; inRun names its file.
    std::string RunInspector(std::int32_t inTimelineID, int inRun = 0) const
    {
        const std::string path =
            testing::TempDir() + "segment-inspector-" + std::to_string(inRun) + ".txt";
        EXPECT_EQ(mRun(BrambleSupport_GetBasicSuite(), inTimelineID, path.c_str()), 0);
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::remove(path.c_str());
        return text.str();
    }

    void* mLibrary = nullptr;
    VRSamplePluginRunFunc mRun = nullptr;
};

TEST_F(SegmentInspectorTest, PrintsWhatVrenderInfoPrintsAndGivesBackEverything)
{
    const CutlistRef cutlist = EveryKindCutlist();
    ASSERT_TRUE(cutlist);
    const std::int32_t timeline = AddTimeline(cutlist);
    const std::int64_t blocks = OvGetLivePtrCount();
    const std::size_t ids = Map().GetSize();

    const std::string printed = RunInspector(timeline);
    const Listing inspector = Parse(printed);
    const Listing info = Parse(vrender::DescribeCutlist(*cutlist));
    EXPECT_EQ(inspector.mCutlist, cutlist->GetCutlistHash().ToString());
    EXPECT_EQ(inspector.mCutlist, info.mCutlist);
    EXPECT_EQ(inspector.mSegments.size(), cutlist->GetSegmentCount());
    EXPECT_EQ(inspector.mSegments, info.mSegments);
    EXPECT_EQ(inspector.mNodes, info.mNodes) << printed;
    std::set<std::string> types;
    for (const auto& [hash, facts] : inspector.mNodes)
        types.insert(facts.mType);
    for (const char* kind :
         {"RenderableNodeMediaImpl", "RenderableNodeClipImpl", "RenderableNodeEffectImpl",
          "RenderableNodeTransitionImpl", "RenderableNodeCompositorImpl"})
        EXPECT_EQ(types.count(kind), 1u) << kind;
    // The solid's opacity (its clip's first parameter), read at the start of
    // each of its three segments, rises from 0 at 0.1 s to 100 at 0.5 s of
    // clip time.
    std::vector<std::string> values;
    std::istringstream lines(printed);
    bool solid = false;
    const std::string value = "param 0: type 6 value ";
    for (std::string line; std::getline(lines, line);)
    {
        solid = solid || line.ends_with("property ClipNode::TrackID=1");
        if (const std::size_t at = line.find(value); solid && at != std::string::npos)
        {
            values.push_back(line.substr(at + value.size()));
            solid = false;
        }
    }
    EXPECT_EQ(values, std::vector<std::string>({"0", "35", "75"}));

    EXPECT_EQ(OvGetLivePtrCount(), blocks);
    EXPECT_EQ(Map().GetSize(), ids);
    for (const auto& [name, version] :
         {std::pair{VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION},
          std::pair{BRAMBLE_MEMORY_SUITE_NAME, BRAMBLE_MEMORY_SUITE_VERSION}})
        EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount(name, version),
                  name == std::string(VR_VIDEO_SEGMENT_SUITE_NAME) ? 1u : 0u);
}

// Runs on several threads do not meet: each prints what a run alone does.
TEST_F(SegmentInspectorTest, EightThreadsInspectOneCutlistAtOnce)
{
    const std::int32_t timeline = AddTimeline(EveryKindCutlist());
    const std::size_t ids = Map().GetSize();
    const std::string alone = RunInspector(timeline);
    std::vector<std::string> printed(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 5; ++round)
                    printed[static_cast<std::size_t>(t)] = RunInspector(timeline, t + 1);
            });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& text : printed)
        EXPECT_EQ(text, alone);
    EXPECT_EQ(Map().GetSize(), ids);
}

} // namespace
} // namespace vrtest
