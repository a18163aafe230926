// The Segment Inspector plug-in, loaded from its built library, prints the
// same cutlist, segments, node hashes, flags and property keys for a
// timeline of every node kind as `vrender info` does, and gives back every
// block and ID it got; and the suite serves eight threads walking one
// cutlist at once.

#include "BrambleSupport/OvMemory.h"
#include "CutlistInfo.h"
#include "SamplePluginEntry.h"
#include "SegmentSuiteFixture.h"

#include <atomic>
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
    std::string RunInspector(std::int32_t inTimelineID)
    {
        void* library = dlopen(VR_SEGMENT_INSPECTOR, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        if (library == nullptr)
            return {};
        const auto run =
            reinterpret_cast<VRSamplePluginRunFunc>(dlsym(library, VR_SAMPLE_PLUGIN_ENTRY_NAME));
        EXPECT_NE(run, nullptr);
        const std::string path = testing::TempDir() + "segment-inspector.txt";
        EXPECT_EQ(run(BrambleSupport_GetBasicSuite(), inTimelineID, path.c_str()), 0);
        dlclose(library);
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::remove(path.c_str());
        return text.str();
    }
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

// Walks the tree of inNode as a plug-in would, releasing what it opens;
// counts the calls that did not succeed.
void Walk(const VRVideoSegmentSuite& inSuite, std::int32_t inNode, std::atomic<int>& ioFailures)
{
    auto check = [&](VRSuiteStatus inStatus) { ioFailures += inStatus == VR_SUITE_OK ? 0 : 1; };
    char type[VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE];
    VRPluginID hash;
    std::int32_t flags = 0, inputs = 0, operators = 0, params = 0;
    check(inSuite.GetNodeInfo(inNode, type, &hash, &flags));
    check(inSuite.IterateProperties(
        inNode, [](std::int32_t, const char*, const char*) { return 0; }, 0));
    check(inSuite.GetParamCount(inNode, &params));
    for (std::int32_t i = 0; i < params; ++i)
    {
        VRParam param;
        check(inSuite.GetParam(inNode, i, 0, &param));
    }
    check(inSuite.GetInputCount(inNode, &inputs));
    check(inSuite.GetOperatorCount(inNode, &operators));
    for (std::int32_t i = 0; i < inputs + operators; ++i)
    {
        std::int32_t child = 0;
        check(i < inputs ? inSuite.AcquireInputNodeID(inNode, i, nullptr, &child)
                         : inSuite.AcquireOperatorNodeID(inNode, i - inputs, &child));
        if (child == 0)
            continue;
        Walk(inSuite, child, ioFailures);
        check(inSuite.ReleaseNodeID(child));
    }
}

TEST_F(SegmentInspectorTest, EightThreadsWalkOneCutlistAtOnce)
{
    const std::int32_t timeline = AddTimeline(EveryKindCutlist());
    const std::size_t ids = Map().GetSize();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&]
            {
                for (int round = 0; round < 10; ++round)
                {
                    std::int32_t segments = 0, count = 0;
                    failures += S().AcquireMainSegmentsID(timeline, &segments) != VR_SUITE_OK;
                    failures += S().GetSegmentCount(segments, &count) != VR_SUITE_OK;
                    for (std::int32_t i = 0; i < count; ++i)
                    {
                        VRTicks start = 0, end = 0, offset = 0;
                        VRPluginID hash;
                        std::int32_t node = 0;
                        failures += S().GetSegmentInfo(segments, i, &start, &end, &offset, &hash) !=
                                    VR_SUITE_OK;
                        failures +=
                            S().AcquireNodeIDAtTime(segments, start, &node, &offset) != VR_SUITE_OK;
                        Walk(S(), node, failures);
                        failures += S().ReleaseNodeID(node) != VR_SUITE_OK;
                    }
                    failures += S().ReleaseSegmentsID(segments) != VR_SUITE_OK;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Map().GetSize(), ids);
}

} // namespace
} // namespace vrtest
