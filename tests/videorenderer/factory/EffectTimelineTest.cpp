// Effects in timelines: which of an item's effects become its clip's
// operators, the loader's refusals and warnings naming the effect's place,
// and frame-parallel rendering of the blur (which renders several frames at
// once), which must give the frames a serial render gives.

#include "FX/EffectCatalogue.h"
#include "FactoryTestSupport.h"
#include "QRT/Exception.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ML
{
namespace
{

using namespace factorytest;

// One 64x36 item of 12 frames with the given effects (JSON list) and more keys.
std::string Timeline(const std::string& inEffects, const std::string& inMore = {})
{
    // inEffects becomes the value of the item's "effects" key, and inMore is spliced into the item
    // object after it, so it must start with a comma.
    return R"({"sequences": [{"name": "S", "size": [64, 36], "tracks": [{"items": [)"
           R"({"end": "12f", "media": {"pattern": "pattern:moving?size=64x36"}, "effects": )" +
           inEffects + inMore + "}]}]}]}";
}

CutlistRef Cutlist(const std::string& inEffects, const std::string& inMore = {})
{
    return LoadCutlist(Timeline(inEffects, inMore));
}

NodeRef Clip(const CutlistRef& inCutlist)
{
    // The clip node is input 0 of the segment's root, as in the cutlist factory tests.
    return InputOf(Root(inCutlist), 0);
}

TEST(EffectTimelineTest, OpacityAndMotionAreNotOperatorsTheOthersAreInOrder)
{
    // A list of only opacity and motion gives no operators at all.
    EXPECT_EQ(Clip(Cutlist(R"([{"match": "KX.VNTR Opacity"}, {"match": "KX.VNTR Motion"}])"))
                  ->GetOperatorCount(),
              0u);
    const NodeRef clip = Clip(Cutlist(R"([{"match": "KX.VNTR Opacity"}, {"match": "VR.Crop"},
        {"match": "KX.VNTR Motion"}, {"match": "KX.VNTR ProcAmp"}])"));
    // Opacity and motion drop out, and the other two keep the order they are listed in.
    ASSERT_EQ(clip->GetOperatorCount(), 2u);
    for (const auto& [index, match] : {std::pair{0u, "VR.Crop"}, {1u, "KX.VNTR ProcAmp"}})
    {
        NodeRef effect;
        ASSERT_EQ(clip->GetOperator(index, effect), QRT::kResult_Success);
        EXPECT_EQ(Property(effect, "EffectNode::FilterMatchName"), match);
    }
}

TEST(EffectTimelineTest, TheFactoryRefusesAnEffectItCannotMake)
{
    // Loaded without the effect check, the timeline reaches the factory.
    const BE::TimelineLoadResult unchecked =
        BE::ParseTimeline(Timeline(R"([{"match": "VR.Sparkle"}])"), "t.json", ".");
    CutlistRef cutlist;
    try
    {
        CreateCutlistFactory()->CreateSequenceCutlist(unchecked.mMain, {}, cutlist);
        ADD_FAILURE() << "an unknown effect was made";
    }
    catch (const QRT::Exception& error)
    {
        // find rather than a prefix check, so the effect's name may appear anywhere in the
        // message.
        EXPECT_NE(std::string(error.what()).find("unknown effect \"VR.Sparkle\""),
                  std::string::npos)
            << error.what();
    }
}

std::string RenderPixels(const CutlistRef& inCutlist, std::int64_t inFrame)
{
    const auto frame = RenderAt(inCutlist, AtFrame(64, 36, inFrame));
    if (!frame)
        return "none";
    const auto* base = static_cast<const char*>(frame->GetBaseAddress());
    // The frame's raw bytes, so two frames compare byte for byte. "none" stands for a render that
    // gave no frame.
    return std::string(base, base + frame->GetDataSize());
}

TEST(EffectTimelineTest, AFrameHoldWithFiltersHoldsTheEffectsToo)
{
    const std::string brightening = R"([{"match": "KX.VNTR ProcAmp", "params": {"brightness":
        [{"time": 0, "value": 0}, {"time": "11f", "value": 100}]}}])";
    for (const bool filters : {true, false})
    {
        SCOPED_TRACE(filters);
        const CutlistRef held = Cutlist(
            brightening, std::string(R"(, "clip": {"frameHold": {"at": "3f", "filters": )") +
                             (filters ? "true" : "false") + "}}");
        // Frames 2 and 9 are equal exactly when the hold includes the filters.
        EXPECT_EQ(RenderPixels(held, 2) == RenderPixels(held, 9), filters);
    }
}

TEST(EffectTimelineTest, FrameParallelRenderingOfTheBlurMatchesSerialRendering)
{
    const CutlistRef cutlist = Cutlist(R"([
        {"match": "VR.GaussianBlur", "params": {"blurriness": [{"time": 0, "value": 1},
                                                               {"time": "11f", "value": 5}]}},
        {"match": "KX.VNTR ProcAmp", "params": {"brightness": 10}}])");
    // The blur renders several frames at once, each with its own buffers.
    ASSERT_TRUE(FX::CreateEffect({"VR.GaussianBlur", {}, {}, {}, {}}).mEffect->IsReentrant());
    constexpr int kFrames = 12, kThreads = 4;
    std::vector<std::string> parallel(kFrames);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t]
                {
                    // Thread t renders frames t, t + 4 and t + 8. Each frame's slot is written by
                    // one thread only, so the vector needs no lock.
                    for (int frame = t; frame < kFrames; frame += kThreads)
                        parallel[static_cast<std::size_t>(frame)] = RenderPixels(cutlist, frame);
                });
    }
    for (int frame = 0; frame < kFrames; ++frame)
        EXPECT_EQ(parallel[static_cast<std::size_t>(frame)], RenderPixels(cutlist, frame))
            << "frame " << frame;
    // Blurriness goes from 1 to 5 across the item, so the first and last frames must differ; this
    // guards against every frame rendering the same.
    EXPECT_NE(parallel[0], parallel[kFrames - 1]);
}

} // namespace
} // namespace ML
