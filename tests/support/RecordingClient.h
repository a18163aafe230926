/*
 * DeliveryRecorder keeps a mutex-guarded list of Delivery values, filled by the lambdas that For
 * and Callback hand out and by TestClient's three overrides, each of which builds one Delivery and
 * passes it to Add. Tests read copies through Get, Of and Count, or block on WaitForCount until
 * enough have arrived. The lambdas capture the recorder by pointer, so the recorder must outlive
 * every function it handed out.
 */
#pragma once

// Recorders of finished renders as each way of hearing of them reports them:
// a render-frame client, a request's completion function and an
// InitiateRender callback. All record from any thread.

#include "ML/IRenderFrameClient.h"
#include "ML/RenderFrameRequest.h"
#include "ML/VideoRenderer.h"
#include "QRT/Allocated.h"
#include "Waiting.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vrtest
{

// One delivery as it was reported.
struct Delivery
{
    enum Kind
    {
        kComplete,
        kCancelled,
        kError
    } mKind = kError;
    std::uint32_t mRequestID = 0;
    // Only TestClient records a caller context; the completion function and the callback always
    // record 0.
    std::intptr_t mContext = 0;
    QRT::InterfaceRef<MF::IVideoFrame> mFrame;
    int mStatus = 0;
    // Only the InitiateRender callback fills this; the other paths leave it empty.
    QRT::InterfaceRef<ML::IRenderableSource> mSource;
};

class DeliveryRecorder
{
public:
    using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

    // A completion function of request inRequestID.
    ML::RenderCompletionFunction For(std::uint32_t inRequestID)
    {
        // Captures this, not the shared pointer, so nothing here keeps the recorder alive.
        return [this, inRequestID](FrameRef inFrame, bool inCancelled, int inStatus) {
            Add({KindOf(inFrame, inCancelled), inRequestID, 0, inFrame, inStatus, {}});
        };
    }
    ML::InitiateRenderCallback Callback()
    {
        return [this](FrameRef inFrame, unsigned int inRequestID,
                      QRT::InterfaceRef<ML::IRenderableSource> inSource, bool inCancelled,
                      int inStatus) {
            Add({KindOf(inFrame, inCancelled), inRequestID, 0, inFrame, inStatus, inSource});
        };
    }

    void Add(Delivery inDelivery)
    {
        std::lock_guard lock(mMutex);
        mDeliveries.push_back(std::move(inDelivery));
    }
    std::vector<Delivery> Get()
    {
        std::lock_guard lock(mMutex);
        // Returns a copy, so callers iterate without holding the lock while other threads keep
        // adding.
        return mDeliveries;
    }
    // The deliveries of request inRequestID.
    std::vector<Delivery> Of(std::uint32_t inRequestID)
    {
        // Filters one snapshot; deliveries that arrive during the loop are not included.
        std::vector<Delivery> found;
        for (const Delivery& delivery : Get())
            if (delivery.mRequestID == inRequestID)
                found.push_back(delivery);
        return found;
    }
    std::size_t Count() { return Get().size(); }
    bool WaitForCount(std::size_t inCount,
                      std::chrono::milliseconds inLimit = std::chrono::seconds(20))
    {
        // At least inCount, not exactly, so deliveries beyond the expected number still end the
        // wait.
        return WaitUntil([&] { return Count() >= inCount; }, inLimit);
    }

private:
    static Delivery::Kind KindOf(const FrameRef& inFrame, bool inCancelled)
    {
        // Cancellation wins over a frame: a cancelled call with a frame is kCancelled, and a call
        // with no frame that was not cancelled is kError.
        return inCancelled ? Delivery::kCancelled
               : inFrame   ? Delivery::kComplete
                           : Delivery::kError;
    }

    // Guards mDeliveries.
    std::mutex mMutex;
    std::vector<Delivery> mDeliveries;
};

// Records into mSink, which a test may keep after the client is gone.
class TestClient : public QRT::Implements<ML::IRenderFrameClient, QRT::IWeakReferenceCapable>
{
public:
    const std::shared_ptr<DeliveryRecorder> mSink = std::make_shared<DeliveryRecorder>();
    // Declared after mSink so that it binds to the recorder mSink already made; swapping the two
    // members would dereference an empty pointer.
    DeliveryRecorder& mRecorder = *mSink;

    void OnRenderFrameComplete(std::intptr_t inContext, std::uint32_t inRequestID,
                               mvxmediatypes::TickTime, QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                               std::int32_t) override
    {
        // The status is always 0 here; the trailing int32 argument is not recorded.
        mRecorder.Add({Delivery::kComplete, inRequestID, inContext, inFrame, 0, {}});
    }
    void OnRenderFrameCancelled(std::intptr_t inContext, std::uint32_t inRequestID,
                                mvxmediatypes::TickTime) override
    {
        mRecorder.Add({Delivery::kCancelled, inRequestID, inContext, {}, 0, {}});
    }
    void OnRenderFrameError(std::intptr_t inContext, std::uint32_t inRequestID,
                            mvxmediatypes::TickTime, QRT::Result inStatus) override
    {
        mRecorder.Add({Delivery::kError, inRequestID, inContext, {}, inStatus, {}});
    }
};

} // namespace vrtest
