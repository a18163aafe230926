#pragma once

// ML::IRenderableNodeOutputProducer: answered by producers that make the frame
// the cutlist renderer delivers more cheaply when they know it goes straight to
// the output (the root producer of a segment), rather than into another node.
// Producers are per request and immutable; any thread.

#include "MF/FrameTime.h"
#include "MF/IVideoFrame.h"
#include "ML/CutlistRenderParams.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"

namespace ML
{

class IRenderableNodeOutputProducer : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{8f3b61d2-4c7e-4a95-b0d8-2e6f9a17c354}");

    // The picture ProduceFrame makes, possibly already in the requested format
    // where ProduceFrame would hand over the compositing format: the cutlist
    // renderer conforms it to the output either way.
    virtual QRT::Result ProduceOutputFrame(const MF::FrameTime& inTime,
                                           const CutlistRenderParams& inParams,
                                           QRT::InterfaceRef<MF::IVideoFrame>& outFrame) = 0;

protected:
    ~IRenderableNodeOutputProducer() = default;
};

} // namespace ML
