#pragma once

// Delivery of render outcomes to a plug-in's plain completion function
// (VRSequenceRenderCompletion): the 28-byte result record and the frame
// handle that the plug-in then owns.
//
// DeliverFrameToPlugin and DeliverFailureToPlugin fill the record and call
// the function on the calling thread. SDKRenderFrameClient is a render-frame
// client (ML/IRenderFrameClient.h) that does this for every outcome of the
// requests it is given to, so that a suite can hand renders of the render
// queue or of an accelerated renderer straight to a plug-in. Every outcome
// reaches the completion function exactly once, on the delivering thread.

#include "ML/IRenderFrameClient.h"
#include "QRT/InterfaceRef.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <functional>

namespace ML
{

// The status of a cancelled render.
inline constexpr VRSuiteStatus kSDKRenderStatus_Cancelled = VR_SUITE_ERROR_FAILED;
// The status of a render that failed.
inline constexpr VRSuiteStatus kSDKRenderStatus_Failed = static_cast<VRSuiteStatus>(0x80030004u);

// A plug-in's completion function and its context.
struct PluginCompletion
{
    VRSequenceRenderCompletion mFunction = nullptr;
    void* mContext = nullptr;
};

// Gives inFrame to the plug-in as a new frame handle, with status 0 (a frame
// without an SDK format arrives as a null handle and status
// VR_SUITE_ERROR_DOES_NOT_FIT). Nothing happens without a function.
void DeliverFrameToPlugin(const PluginCompletion& inCompletion, std::intptr_t inRequestContext,
                          mvxmediatypes::TickTime inTime,
                          const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                          std::int32_t inFramesToSegmentEnd);

// Tells the plug-in that no frame comes, with inStatus and a null handle.
void DeliverFailureToPlugin(const PluginCompletion& inCompletion, std::intptr_t inRequestContext,
                            mvxmediatypes::TickTime inTime, VRSuiteStatus inStatus,
                            std::int32_t inFramesToSegmentEnd);

// Frames from a time to the end of its segment, for the result record.
using FramesToSegmentEndFunction = std::function<std::int32_t(mvxmediatypes::TickTime)>;

class SDKRenderFrameClient
{
public:
    // A client that delivers to inCompletion. inFramesToSegmentEnd fills the
    // record's count (1 when it is empty). The client is weak-reference
    // capable, as requests need; the caller keeps it alive while its
    // requests run.
    static QRT::InterfaceRef<IRenderFrameClient>
    Create(PluginCompletion inCompletion, FramesToSegmentEndFunction inFramesToSegmentEnd = {});
};

} // namespace ML
