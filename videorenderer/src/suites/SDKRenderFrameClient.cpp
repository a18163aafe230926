/*
 * Turns render outcomes into calls of a plug-in's C completion function. DeliverFrameToPlugin and
 * DeliverFailureToPlugin build the result record and make the call, doing nothing when no function
 * is set. Client, made by SDKRenderFrameClient::Create, is a render-frame client that holds one
 * completion and an optional frames-to-segment-end function, and forwards each of the three
 * outcomes to those two functions.
 */
#include "suites/SDKRenderFrameClient.h"

#include "QRT/Allocated.h"
#include "QRT/WeakReference.h"
#include "VF/OvPix.h"

#include <utility>

namespace ML
{
namespace
{

// The frame goes both as an argument and in the result record, and the record's request context is
// the integer context cast back to a pointer; the first argument is always 0.
void Call(const PluginCompletion& inCompletion, std::intptr_t inRequestContext,
          mvxmediatypes::TickTime inTime, VROvPix inFrame, VRSuiteStatus inStatus,
          std::int32_t inFramesToSegmentEnd)
{
    VRSequenceRenderResult result{};
    result.mRequestContext = reinterpret_cast<void*>(inRequestContext);
    result.mStatus = inStatus;
    result.mFramesToSegmentEnd = inFramesToSegmentEnd;
    result.mReserved = 0;
    result.mFrame = inFrame;
    inCompletion.mFunction(0, inCompletion.mContext, inTime.GetTicks(), inFrame, &result);
}

class Client : public QRT::Implements<IRenderFrameClient, QRT::IWeakReferenceCapable>
{
public:
    Client(PluginCompletion inCompletion, FramesToSegmentEndFunction inFramesToSegmentEnd)
        : mCompletion(inCompletion)
        , mFramesToSegmentEnd(std::move(inFramesToSegmentEnd))
    {
    }

    void OnRenderFrameComplete(std::intptr_t inContext, std::uint32_t,
                               mvxmediatypes::TickTime inTime,
                               QRT::InterfaceRef<MF::IVideoFrame> inFrame, std::int32_t) override
    {
        DeliverFrameToPlugin(mCompletion, inContext, inTime, inFrame, FramesToEnd(inTime));
    }
    void OnRenderFrameCancelled(std::intptr_t inContext, std::uint32_t,
                                mvxmediatypes::TickTime inTime) override
    {
        DeliverFailureToPlugin(mCompletion, inContext, inTime, kSDKRenderStatus_Cancelled,
                               FramesToEnd(inTime));
    }
    void OnRenderFrameError(std::intptr_t inContext, std::uint32_t, mvxmediatypes::TickTime inTime,
                            QRT::Result) override
    {
        DeliverFailureToPlugin(mCompletion, inContext, inTime, kSDKRenderStatus_Failed,
                               FramesToEnd(inTime));
    }

protected:
    ~Client() = default;

private:
    // With no function given, every outcome reports 1 frame to the segment end.
    std::int32_t FramesToEnd(mvxmediatypes::TickTime inTime) const
    {
        return mFramesToSegmentEnd ? mFramesToSegmentEnd(inTime) : 1;
    }

    const PluginCompletion mCompletion;
    const FramesToSegmentEndFunction mFramesToSegmentEnd;
};

} // namespace

void DeliverFrameToPlugin(const PluginCompletion& inCompletion, std::intptr_t inRequestContext,
                          mvxmediatypes::TickTime inTime,
                          const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                          std::int32_t inFramesToSegmentEnd)
{
    // Checked before the handle is made, so no OvPix is created when no function would receive it.
    if (!inCompletion.mFunction)
        return;
    // The cast below reads the video-frame OvPix record as the SDK record, so the build fails if
    // their sizes differ.
    static_assert(sizeof(VROvPixRecord) == sizeof(VF::OvPixRecord));
    auto* handle = reinterpret_cast<VROvPix>(VF::NewOvPixFromVideoFrame(inFrame));
    // If no OvPix could be made, the plug-in still hears of the outcome, with a null frame and
    // VR_SUITE_ERROR_DOES_NOT_FIT.
    Call(inCompletion, inRequestContext, inTime, handle,
         handle ? VR_SUITE_OK : VR_SUITE_ERROR_DOES_NOT_FIT, inFramesToSegmentEnd);
}

void DeliverFailureToPlugin(const PluginCompletion& inCompletion, std::intptr_t inRequestContext,
                            mvxmediatypes::TickTime inTime, VRSuiteStatus inStatus,
                            std::int32_t inFramesToSegmentEnd)
{
    if (inCompletion.mFunction)
        Call(inCompletion, inRequestContext, inTime, nullptr, inStatus, inFramesToSegmentEnd);
}

QRT::InterfaceRef<IRenderFrameClient>
SDKRenderFrameClient::Create(PluginCompletion inCompletion,
                             FramesToSegmentEndFunction inFramesToSegmentEnd)
{
    // The completion is copied into the client, so later changes to the caller's pair do not reach
    // it.
    return QRT::Allocated<Client>::Create<IRenderFrameClient>(inCompletion,
                                                              std::move(inFramesToSegmentEnd));
}

} // namespace ML
