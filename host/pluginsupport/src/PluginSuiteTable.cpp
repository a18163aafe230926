// The host's suite table (piSuites) and the plain functions of its blocks.
// Every function catches everything: a plug-in never sees an exception.

#include "BrambleSupport/BrambleSupport.h"
#include "MF/RenderableCutlist.h"
#include "MF/RenderableNode.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "VF/OvPix.h"
#include "VF/VideoFrame.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ML
{
namespace
{

// Plug-in frame handles are cast to and from the host's OvPix record, so the two layouts must
// match field for field.
static_assert(sizeof(PluginFrameRecord) == sizeof(VF::OvPixRecord));
static_assert(offsetof(PluginFrameRecord, mPixelFormat) == offsetof(VF::OvPixRecord, mPixelFormat));
static_assert(offsetof(PluginFrameRecord, mPixels) == offsetof(VF::OvPixRecord, mPixels));
static_assert(offsetof(PluginFrameRecord, mReadOnly) == offsetof(VF::OvPixRecord, mReadOnly));
// Plug-ins read these tables by fixed offsets, so any change in member order or size stops the
// build here.
static_assert(offsetof(PluginSuites, mVideoCallbacks) == 36);
static_assert(offsetof(PluginVideoCallbacks, mRenderStreamFrameIntoImage) == 16);
static_assert(offsetof(PluginVideoCallbacks, mRenderSequenceFrameToNewImage) == 112);
static_assert(offsetof(PluginVideoCallbacks, mGetStreamBoundsAndAspect) == 120);
static_assert(offsetof(PluginVideoCallbacks, mRenderStreamFrameToNewImage) == 128);

// Returns a new frame handle for the plug-in to pass to DisposeFrame later, or null on bad input
// or any failure.
PluginFrame NewFrame(int32_t inWidth, int32_t inHeight, uint32_t inFormat)
{
    try
    {
        const mvxmediatypes::PixelFormat format = VF::SDKToBEPixelFormat(inFormat);
        // Checked before the unsigned casts below, so a negative size cannot wrap into a huge one.
        if (inWidth <= 0 || inHeight <= 0 || format == mvxmediatypes::kPixelFormat_Invalid)
            return nullptr;
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        if (VF::CreateVideoFrame(format, static_cast<uint32_t>(inWidth),
                                 static_cast<uint32_t>(inHeight),
                                 mvxmediatypes::kPixelAspectRatio_Square, true, false,
                                 frame) != QRT::kResult_Success)
            return nullptr;
        // The handle is the OvPix made from the new video frame, reinterpreted as the plug-in's
        // frame type.
        return reinterpret_cast<PluginFrame>(VF::NewOvPixFromVideoFrame(frame));
    }
    catch (...)
    {
        return nullptr;
    }
}

int32_t DisposeFrame(PluginFrame inFrame)
{
    try
    {
        // Answers not-found whenever the host dispose call reports false for the handle.
        return VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame))
                   ? PLUGIN_SUITE_OK
                   : PLUGIN_SUITE_NOT_FOUND;
    }
    catch (...)
    {
        return PLUGIN_SUITE_NOT_FOUND;
    }
}

// The cutlist behind a timeline ID.
QRT::InterfaceRef<MF::IRenderableCutlist> FindCutlist(int32_t inTimelineID, int32_t inAlternate)
{
    // The timeline ID is looked up as a callback instance ID; a reference that does not answer
    // ITimelineSuiteObject gives no cutlist.
    const auto timeline =
        QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inTimelineID));
    if (!timeline)
        return {};
    const QRT::InterfaceRef<MF::IRenderableCutlistProvider> provider =
        timeline->GetCutlistProvider();
    if (!provider)
        return {};
    // An alternate value of 1 picks the alternate cutlist; any other value picks the main one.
    return inAlternate == 1 ? provider->GetAlternateCutlist(timeline->GetCutlistName(), true)
                            : provider->GetMainCutlist(timeline->GetCutlistName(), true);
}

// The node at inPath of the segment holding inTicks; outOffset is the input
// offset of the path's last step (0 for the root).
QRT::InterfaceRef<MF::IRenderableNode> FindNode(int32_t inTimelineID, int32_t inAlternate,
                                                int64_t inTicks, const uint32_t* inPath,
                                                uint32_t inPathLength, int64_t& outOffset)
{
    const QRT::InterfaceRef<MF::IRenderableCutlist> cutlist =
        FindCutlist(inTimelineID, inAlternate);
    // A non-zero path length needs a path array; a length of 0 returns the segment's root node.
    if (!cutlist || (inPathLength > 0 && inPath == nullptr))
        return {};
    std::size_t index = 0;
    mvxmediatypes::TickTime start, end, offset;
    QRT::Guid hash;
    // Finds the segment that holds the time, and the hash that names its root node.
    if (cutlist->GetSegmentAtTime(mvxmediatypes::TickTime::TicksToTime(inTicks), index, start, end,
                                  offset, hash) != QRT::kResult_Success)
        return {};
    QRT::InterfaceRef<MF::IRenderableNode> node;
    if (cutlist->GetNodeByHash(hash, node) != QRT::kResult_Success || !node)
        return {};
    outOffset = 0;
    // Each step follows input inPath[step] of the current node. For example, path {0, 2} goes to
    // input 2 of input 0 of the root, and outOffset is the offset of that last step.
    for (uint32_t step = 0; step < inPathLength; ++step)
    {
        QRT::InterfaceRef<MF::IRenderableNode> input;
        mvxmediatypes::TickTime inputOffset;
        if (node->GetInput(inPath[step], inputOffset, input) != QRT::kResult_Success || !input)
            return {};
        node = input;
        outOffset = inputOffset.GetTicks();
    }
    return node;
}

// Needs room for the terminator: a 5-character text needs inSize of at least 6. A null or short
// buffer returns false and leaves it unwritten.
bool CopyText(std::string_view inText, char* outBuffer, uint32_t inSize)
{
    if (outBuffer == nullptr || inText.size() >= inSize)
        return false;
    std::memcpy(outBuffer, inText.data(), inText.size());
    outBuffer[inText.size()] = '\0';
    return true;
}

int32_t GetSegmentFrom(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                       int64_t* outStart, int64_t* outEnd)
{
    try
    {
        const QRT::InterfaceRef<MF::IRenderableCutlist> cutlist =
            FindCutlist(inTimelineID, inAlternate);
        if (!cutlist || outStart == nullptr || outEnd == nullptr)
            return PLUGIN_SUITE_NOT_FOUND;
        const mvxmediatypes::TickTime time = mvxmediatypes::TickTime::TicksToTime(inTicks);
        // Segments are in time order: the first that ends after the time.
        for (std::size_t index = 0; index < cutlist->GetSegmentCount(); ++index)
        {
            mvxmediatypes::TickTime start, end, offset;
            QRT::Guid hash;
            // A segment that cannot be read is skipped, not treated as an error.
            if (cutlist->GetSegment(index, start, end, offset, hash) != QRT::kResult_Success ||
                end <= time)
                continue;
            *outStart = start.GetTicks();
            *outEnd = end.GetTicks();
            return PLUGIN_SUITE_OK;
        }
        return PLUGIN_SUITE_NOT_FOUND;
    }
    catch (...)
    {
        return PLUGIN_SUITE_NOT_FOUND;
    }
}

int32_t GetNode(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks, const uint32_t* inPath,
                uint32_t inPathLength, char* outType, uint32_t inTypeSize, uint32_t* outInputCount,
                uint32_t* outOperatorCount)
{
    try
    {
        int64_t offset = 0;
        const QRT::InterfaceRef<MF::IRenderableNode> node =
            FindNode(inTimelineID, inAlternate, inTicks, inPath, inPathLength, offset);
        if (!node || outInputCount == nullptr || outOperatorCount == nullptr)
            return PLUGIN_SUITE_NOT_FOUND;
        const QRT::ImmutableString type = node->GetNodeType();
        // A type buffer too small for the text fails the whole call, before either count is
        // written.
        if (!CopyText(std::string_view(type.data(), type.size()), outType, inTypeSize))
            return PLUGIN_SUITE_NOT_FOUND;
        *outInputCount = node->GetInputCount();
        *outOperatorCount = node->GetOperatorCount();
        return PLUGIN_SUITE_OK;
    }
    catch (...)
    {
        return PLUGIN_SUITE_NOT_FOUND;
    }
}

int32_t GetInputOffset(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                       const uint32_t* inPath, uint32_t inPathLength, int64_t* outOffset)
{
    try
    {
        int64_t offset = 0;
        // A path length of 0 is refused, since the root node is reached by no input and so has no
        // input offset.
        if (inPathLength == 0 || outOffset == nullptr ||
            !FindNode(inTimelineID, inAlternate, inTicks, inPath, inPathLength, offset))
            return PLUGIN_SUITE_NOT_FOUND;
        *outOffset = offset;
        return PLUGIN_SUITE_OK;
    }
    catch (...)
    {
        return PLUGIN_SUITE_NOT_FOUND;
    }
}

int32_t GetNodeProperty(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                        const uint32_t* inPath, uint32_t inPathLength, const char* inKey,
                        char* outValue, uint32_t inValueSize)
{
    try
    {
        int64_t offset = 0;
        const QRT::InterfaceRef<MF::IRenderableNode> node =
            FindNode(inTimelineID, inAlternate, inTicks, inPath, inPathLength, offset);
        MF::RenderablePropertyValue value;
        // The conditions are tested in order, so a missing node or key stops the call before
        // GetProperty runs, and a failed lookup stops it before anything is copied.
        if (!node || inKey == nullptr ||
            node->GetProperty(QRT::ImmutableString::CreateDynamic(inKey), value) !=
                QRT::kResult_Success ||
            !CopyText(value, outValue, inValueSize))
            return PLUGIN_SUITE_NOT_FOUND;
        return PLUGIN_SUITE_OK;
    }
    catch (...)
    {
        return PLUGIN_SUITE_NOT_FOUND;
    }
}

// Plain function pointers, in the order the suite structs declare them, so plug-ins can call them
// across the C boundary.
const PluginFrameSuite sFrameSuite{&NewFrame, &DisposeFrame};
const PluginTimelineSuite sTimelineSuite{&GetSegmentFrom, &GetNode, &GetInputOffset,
                                         &GetNodeProperty};

} // namespace

const PluginSuites* GetPluginSuitePtr() noexcept
{
    // The video callbacks are the video renderer module's to fill in.
    static PluginVideoCallbacks sVideoCallbacks{};
    // Both tables are function-local statics built on the first call, so the returned pointer
    // stays valid for the life of the process.
    static const PluginSuites sSuites{
        1, 0, BrambleSupport_GetBasicSuite(), &sFrameSuite, &sTimelineSuite, 0, &sVideoCallbacks};
    return &sSuites;
}

QRT::Result PublishPluginFrameSuite()
{
    const QRT::Result result = BrambleSupport::RegisterSuite(
        PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION, GetPluginSuitePtr()->mFrameSuite);
    // Counts an existing registration of the same suite as success, so publishing more than once
    // does no harm.
    return result == BrambleSupport::kResult_SuiteAlreadyRegistered ? QRT::kResult_Success : result;
}

} // namespace ML
