/*
 * Builds the example timeline: a cutlist provider for a 320 x 180, 25 fps picture, given the
 * example cutlist as the first of its three cutlists, with facts set by hand to the same picture.
 */
#include "ExampleCutlistTimeline.h"

#include "CutlistInfo.h"

namespace vrender
{

OpenedTimeline OpenExampleCutlistTimeline()
{
    OpenedTimeline timeline;
    timeline.mWhere = std::string(kExampleCutlistTimeline);
    timeline.mName = QRT::ImmutableString::CreateStatic("example");
    BE::CutlistProviderSettings picture;
    picture.mRight = 320;
    picture.mBottom = 180;
    picture.mFrameRate = mvxmediatypes::kFrameRate_Video25;
    timeline.mProvider = BE::CreateCutlistProvider(picture);
    timeline.mProvider->SetCutlists(timeline.mName, {CreateExampleCutlist(), {}, {}});
    SourceFacts& facts = timeline.mFacts;
    facts.mWidth = 320;
    facts.mHeight = 180;
    facts.mFrameRate = picture.mFrameRate;
    // 150 frames at 25 fps: six seconds.
    facts.mDuration = mvxmediatypes::TickTime::FromFrame(150, picture.mFrameRate);
    facts.mComposited = true;
    return timeline;
}

} // namespace vrender
