#pragma once

// ML::IRenderableNodeFrameCost: answered by producers whose frames cost less
// to make again than to read back from the disk frame cache (a solid colour,
// black, a placeholder). The render queue keeps such frames in memory only.
// Producers are per request and immutable; any thread.

#include "QRT/QRTUnknown.h"

namespace ML
{

class IRenderableNodeFrameCost : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{36f59db7-d390-4b64-bf42-f97eb9a3c6d5}");

    // True when making the frame again is cheaper than reading it from disk.
    virtual bool IsCheaperToRenderThanToRead() const = 0;

protected:
    ~IRenderableNodeFrameCost() = default;
};

} // namespace ML
