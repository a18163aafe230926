#pragma once

// BE::IRollCrawl: what a title media that rolls or crawls says about its
// motion, and drawing one of its frames into a caller's frame. Answered by
// the video source of such a title and by the sequence media that plays it;
// still titles and other media do not answer it.
//
// The description never changes; both operations may be called from any
// thread at once.

#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>

namespace BE
{

struct RollCrawlDescription
{
    // True for a roll (the text moves up), false for a crawl (it moves left).
    bool mRoll = true;
    // Pixels per frame.
    std::int32_t mSpeed = 1;
    // The frames from the first that shows the text entering to the last
    // that still shows some of it (at least one).
    std::int64_t mFrameCount = 1;
    // mFrameCount frames at mFrameRate: the roll/crawl duration.
    mvxmediatypes::TickTime mDuration;
    mvxmediatypes::FrameRate mFrameRate;
    // The text block: the bounding box of the text's drawn pixels.
    std::int32_t mBlockWidth = 0;
    std::int32_t mBlockHeight = 0;
    // The picture the block moves through.
    std::int32_t mFrameWidth = 0;
    std::int32_t mFrameHeight = 0;
};

class IRollCrawl : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{d8d32c65-dae4-4e11-8e7f-5113641a2c18}");

    virtual const RollCrawlDescription& GetRollCrawlDescription() const noexcept = 0;
    // Draws the title's frame at media time inTime into ioDestination (any
    // raster format and size: the frame is scaled and converted at
    // inQuality). Input contracts: a destination is given and not shared.
    virtual QRT::Result DrawRollCrawlFrame(mvxmediatypes::TickTime inTime,
                                           const QRT::InterfaceRef<MF::IVideoFrame>& ioDestination,
                                           mvxmediatypes::RenderQuality inQuality) = 0;

protected:
    ~IRollCrawl() = default;
};

} // namespace BE
