#pragma once

// BE::IYUV420Conversion: answered by video sources whose 8-bit BGRA frames
// are exactly their planar 4:2:0 frames (kPixelFormat_YUV_420_8u_Planar, at
// the same size) converted by IR_ConvertYUV420Planes. A consumer that needs
// the BGRA picture in memory of its own may then ask for the planes, which
// are less than half the bytes to read ahead and hold, and convert them
// itself without a copy. Immutable after opening; any thread.

#include "QRT/QRTUnknown.h"

namespace BE
{

class IYUV420Conversion : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{6a0e4f2b-93c1-4d7a-8e55-1f2b7c9d3a60}");

    // True when the equality holds; outMatrix601 is then the matrix the
    // conversion reads the codes with (BT.601 when true, else BT.709).
    virtual bool ConvertsFromYUV420Planes(bool& outMatrix601) const = 0;

protected:
    ~IYUV420Conversion() = default;
};

} // namespace BE
