#pragma once

// The factory suites' helpers: the cutlist of a timeline text, the root and
// inputs of its first segment, a node's keys, and rendering a cutlist.

#include "BE/TimelineFile.h"
#include "ML/CutlistRenderer.h"
#include "TestFrames.h"
#include "factory/CutlistFactory.h"

#include <string>

#include <gtest/gtest.h>

namespace factorytest
{

using CutlistRef = QRT::InterfaceRef<MF::IRenderableCutlist>;
using NodeRef = QRT::InterfaceRef<MF::IRenderableNode>;

// The main sequence's cutlist of the timeline text inJson (read as "t.json").
inline CutlistRef LoadCutlist(const std::string& inJson)
{
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(inJson, "t.json", ".");
    EXPECT_EQ(loaded.mError, "");
    CutlistRef cutlist;
    EXPECT_EQ(ML::CreateCutlistFactory()->CreateSequenceCutlist(loaded.mMain, {}, cutlist),
              QRT::kResult_Success);
    return cutlist;
}

inline NodeRef InputOf(const NodeRef& inNode, std::uint32_t inIndex)
{
    mvxmediatypes::TickTime offset;
    NodeRef input;
    EXPECT_EQ(inNode->GetInput(inIndex, offset, input), QRT::kResult_Success);
    return input;
}

// The node of the cutlist's first segment.
inline NodeRef Root(const CutlistRef& inCutlist)
{
    mvxmediatypes::TickTime start, end, offset;
    QRT::Guid hash;
    NodeRef root;
    EXPECT_EQ(inCutlist->GetSegment(0, start, end, offset, hash), QRT::kResult_Success);
    EXPECT_EQ(inCutlist->GetNodeByHash(hash, root), QRT::kResult_Success);
    return root;
}

inline std::string Property(const NodeRef& inNode, const char* inKey)
{
    MF::RenderablePropertyValue value;
    inNode->GetProperty(QRT::ImmutableString::CreateStatic(inKey), value);
    return std::string(value.begin(), value.end());
}

// Quality-4 parameters of an inWidth x inHeight render of frame inFrame at 25 fps.
inline ML::CutlistRenderParams AtFrame(std::uint32_t inWidth, std::uint32_t inHeight,
                                       std::int64_t inFrame)
{
    ML::CutlistRenderParams params =
        vrtest::MakeParams(inWidth, inHeight,
                           MF::FrameTime(mvxmediatypes::TickTime::FromFrame(
                               inFrame, mvxmediatypes::kFrameRate_Video25)));
    params.mQuality = params.mSecondaryQuality = 4;
    return params;
}

// The cutlist's frame for inParams in their format, not put in the cache.
inline vrtest::FrameRef RenderAt(const CutlistRef& inCutlist,
                                 const ML::CutlistRenderParams& inParams)
{
    QRT::InterfaceRef<ML::IRenderableNodeProducer> producer;
    MF::FrameTime local;
    EXPECT_EQ(ML::CutlistRenderer::GetProducerForCutlist(inCutlist, inParams, producer, local),
              QRT::kResult_Success);
    return ML::CutlistRenderer::RenderFrameFromCutlist(producer, inParams, local,
                                                       {inParams.mPixelFormat}, false);
}

} // namespace factorytest
