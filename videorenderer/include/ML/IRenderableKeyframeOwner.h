#pragma once

// ML::IRenderableKeyframeOwner: a sealed node (clip or effect) that carries a
// keyframe store, which its producers and the plug-in suites read. Nodes are
// immutable, so it may be asked from any thread.
//
// The store's own type is declared by the clip and effect nodes; readers
// outside the node (the plug-in suites) see it as a list of parameters.

#include "BE/Keyframes.h"
#include "MF/Keyframe.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/TickTime.h"

#include <optional>
#include <vector>

namespace ML
{

// One keyframed parameter as readers outside its node see it: the kind of
// its values and its keys in node time, in time order. A numeric parameter
// carries the curve that interpolates its keys; any other holds each key's
// value until the next key. A value type.
struct RenderableKeyframeParam
{
    MF::KeyframeValueKind mKind = MF::kKeyframeValueKind_None;
    std::vector<MF::Keyframe> mKeys;
    std::optional<BE::KeyframeCurve> mCurve;

    // A numeric parameter (a 64-bit float or a point) over inCurve.
    static RenderableKeyframeParam FromCurve(const BE::KeyframeCurve& inCurve)
    {
        RenderableKeyframeParam param;
        param.mKind = inCurve.GetDimension() == 2 ? MF::kKeyframeValueKind_Point
                                                  : MF::kKeyframeValueKind_Float64;
        param.mKeys = inCurve.GetKeyframes();
        param.mCurve = inCurve;
        return param;
    }

    // The value at inTime as a keyframe: the curve's; otherwise the last key
    // at or before inTime, the first key before it; without keys, no value.
    MF::Keyframe ValueAt(mvxmediatypes::TickTime inTime) const
    {
        if (mCurve)
            return mCurve->KeyframeAt(inTime);
        if (mKeys.empty())
            return MF::Keyframe(inTime, MF::KeyframeValue());
        const MF::Keyframe* governing = &mKeys.front();
        for (const MF::Keyframe& key : mKeys)
            if (key.GetTime() <= inTime)
                governing = &key;
        return *governing;
    }

    // The first key at or after inTime; false when there is none.
    bool FindKeyframe(mvxmediatypes::TickTime inTime, MF::Keyframe& outKey) const
    {
        for (const MF::Keyframe& key : mKeys)
            if (key.GetTime() >= inTime)
            {
                outKey = key;
                return true;
            }
        return false;
    }
};

using RenderableKeyframeParams = std::vector<RenderableKeyframeParam>;

class IRenderableKeyframeOwner : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{8f77cbd2-1dc8-4005-b5c4-2553e9294699}");

    // The node's keyframed parameters, in the node's own order.
    virtual RenderableKeyframeParams GetKeyframeParams() const = 0;

protected:
    ~IRenderableKeyframeOwner() = default;
};

} // namespace ML
