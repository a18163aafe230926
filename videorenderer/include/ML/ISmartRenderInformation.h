#pragma once

// ML::ISmartRenderInformation: the stretches of a sealed cutlist that can be
// passed through unchanged (smart-rendered) rather than rendered. Answered
// by the module's cutlists; immutable, so any thread.
//
// A segment passes through when its tree is a plain cut of one media: a
// compositor of one layer and no operator, over a clip node without
// operators playing forwards at speed 1, over a media node that is online,
// not pending, not draft, not muted, and read without pulldown removal,
// frame blending, deinterlacing, flicker removal or interlacing of
// consecutive frames. Effects, transitions, motion and opacity all bring
// operators or more layers and so keep a segment out. The cutlist does not
// know the output's size: a caller that copies the media's frames checks
// that they have the size it writes (a smaller media renders on black).

#include "MF/RenderableCutlist.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <vector>

namespace ML
{

struct SmartRenderEntry
{
    // The segment's index in the cutlist.
    std::uint32_t mKey = 0;
    // The stretch in sequence time [mStart, mEnd).
    mvxmediatypes::TickTime mStart;
    mvxmediatypes::TickTime mEnd;
    // The media times shown at mStart and mEnd.
    mvxmediatypes::TickTime mMediaStart;
    mvxmediatypes::TickTime mMediaEnd;
    // Where the item that plays the media starts in the sequence.
    mvxmediatypes::TickTime mItemStart;
};

class ISmartRenderInformation : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{b02dc0f3-fe19-4489-9174-32baee90b5f3}");

    // Appends, in key order, the passable stretches that overlap [inStart,
    // inEnd), clipped to it, for frames delivered in inFormat (none for a
    // format that is not a concrete one).
    virtual void GetSmartRenderEntries(mvxmediatypes::TickTime inStart,
                                       mvxmediatypes::TickTime inEnd,
                                       mvxmediatypes::PixelFormat inFormat,
                                       std::vector<SmartRenderEntry>& ioEntries) const = 0;

protected:
    ~ISmartRenderInformation() = default;
};

// The entries of inCutlist as ISmartRenderInformation describes them (the
// module's cutlists answer through it).
void CollectSmartRenderEntries(const MF::IRenderableCutlist& inCutlist,
                               mvxmediatypes::TickTime inStart, mvxmediatypes::TickTime inEnd,
                               mvxmediatypes::PixelFormat inFormat,
                               std::vector<SmartRenderEntry>& ioEntries);

} // namespace ML
