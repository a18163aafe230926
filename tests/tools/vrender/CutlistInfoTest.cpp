// `vrender info`: times, flags and the printed form of a cutlist.

#include "CutlistInfo.h"

#include "ML/IMutableCutlist.h"
#include "ML/RenderableNodes.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

// The printed tree of a solid-colour node, inIndent spaces in.
std::string SolidTree(std::size_t inIndent, const QRT::Guid& inHash, const std::string& inColor)
{
    // Each line of the tree starts with inIndent spaces, and the node's own lines sit two spaces
    // deeper. With inIndent 2, the header is "  RenderableNodeSolidColorImpl <hash>" and the flags
    // line is "    flags 0x00000000". Flags, inputs and operators are fixed, so only the hash and
    // colour differ between solid nodes.
    const std::string pad(inIndent, ' ');
    return pad + "RenderableNodeSolidColorImpl " + inHash.ToString() + "\n" + pad +
           "  flags 0x00000000\n" + pad + "  properties:\n" + pad +
           "    SolidColorNode::Color = " + inColor + "\n" + pad + "  inputs: none\n" + pad +
           "  operators: none\n";
}

using CutlistInfoTest = ::testing::Test;

// The expected text is built from hashes read back from the cutlist, so the test checks only the
// layout and not particular hash values.
TEST_F(CutlistInfoTest, ExampleCutlistIsPrintedSegmentsThenTrees)
{
    const auto cutlist = vrender::CreateExampleCutlist();
    ASSERT_EQ(cutlist->GetSegmentCount(), 3u);
    // Only each segment's node hash is kept; the start, end and offset outputs are thrown away
    // because the times are written out literally below.
    QRT::Guid hashes[3];
    for (std::size_t i = 0; i < 3; ++i)
    {
        mt::TickTime start, end, offset;
        ASSERT_EQ(cutlist->GetSegment(i, start, end, offset, hashes[i]), QRT::kResult_Success);
    }
    QRT::InterfaceRef<MF::IRenderableNode> disabled;
    // Segment 1's node is the disabled node. Its input 0 is a solid whose hash is named by no
    // segment, so it is fetched through GetInput.
    ASSERT_EQ(cutlist->GetNodeByHash(hashes[1], disabled), QRT::kResult_Success);
    mt::TickTime inputOffset;
    QRT::InterfaceRef<MF::IRenderableNode> green;
    ASSERT_EQ(disabled->GetInput(0, inputOffset, green), QRT::kResult_Success);

    // The tree of the disabled node's input is nested at six spaces, under its "input 0 at 1.000
    // s" line.
    EXPECT_EQ(vrender::DescribeCutlist(*cutlist),
              "Cutlist \"Example\" " + cutlist->GetCutlistHash().ToString() +
                  "\n3 segments:\n  [0] 0.000 s to 2.000 s, offset 0.000 s, node " +
                  hashes[0].ToString() + "\n  [1] 2.000 s to 4.000 s, offset 0.000 s, node " +
                  hashes[1].ToString() + "\n  [2] 4.000 s to 6.000 s, offset 1.000 s, node " +
                  hashes[2].ToString() + "\nNode trees:\n" + SolidTree(2, hashes[0], "0xFFFF0000") +
                  "  RenderableNodeDisabledImpl " + hashes[1].ToString() +
                  "\n    flags 0x00000000\n    properties: none\n    input 0 at 1.000 s:\n" +
                  SolidTree(6, green->GetNodeHash(), "0xFF00FF00") + "    operators: none\n" +
                  SolidTree(2, hashes[2], "0xFF0000FF"));
}

} // namespace
