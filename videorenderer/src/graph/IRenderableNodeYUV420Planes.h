#pragma once

// ML::IRenderableNodeYUV420Planes: answered by nodes that can hand over their
// picture as the media's own 4:2:0 planes (kPixelFormat_YUV_420_8u_Planar)
// where the request asks for them: plain progressive media at its own size,
// and clips that show such media unchanged. Converting those planes with
// IR_ConvertYUV420Planes and the answered matrix gives exactly the 8-bit
// BGRA picture the node renders for a BGRA request, so a consumer that needs
// the picture in memory of its own (the bottom layer of a composite) reads
// the planes and converts them straight into it. Nodes are immutable once
// sealed; any thread.

#include "ML/CutlistRenderParams.h"
#include "QRT/QRTUnknown.h"

namespace ML
{

class IRenderableNodeYUV420Planes : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{c3d9a6e1-57b2-4f08-9a4e-2d61f0b8e7c5}");

    // True when a request of inParams (progressive, at any format) may ask
    // for the planes; outMatrix601 is then the matrix they read with (BT.601
    // when true, else BT.709).
    virtual bool DeliversYUV420Planes(const CutlistRenderParams& inParams,
                                      bool& outMatrix601) const = 0;

protected:
    ~IRenderableNodeYUV420Planes() = default;
};

} // namespace ML
