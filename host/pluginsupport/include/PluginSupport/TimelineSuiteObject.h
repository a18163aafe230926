#pragma once

// ML::ITimelineSuiteObject: a sequence as plug-ins see it, named towards
// them by a callback instance ID (PluginSupport/CallbackInstanceID.h). It
// holds the sequence's cutlist provider and frame rate; the timeline block of
// the host's suite table (PluginSupport/PluginSuites.h) reads the provider's
// cutlists through it. Set once by its creator before its ID is handed out,
// read from any thread afterwards.

#include "MF/RenderableCutlistProvider.h"
#include "QRT/Guid.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/FrameRate.h"

#include <cstddef>
#include <cstdint>

namespace ML
{

class ITimelineSuiteObject : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{3bd8da8b-063a-4f76-91ea-5b1db6b603fc}");

    virtual void
    SetCutlistProvider(const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                       const mvxmediatypes::FrameRate& inFrameRate) = 0;
    virtual QRT::InterfaceRef<MF::IRenderableCutlistProvider> GetCutlistProvider() const = 0;
    virtual mvxmediatypes::FrameRate GetFrameRate() const = 0;

    // The name the provider's cutlists are asked for by.
    virtual void SetCutlistName(const QRT::ImmutableString& inName) = 0;
    virtual QRT::ImmutableString GetCutlistName() const = 0;

    // Who works through the timeline (kTimelineContext_...); may change while
    // the ID is out, from any thread.
    virtual void SetCallingContext(std::int32_t inContext) = 0;
    virtual std::int32_t GetCallingContext() const = 0;
    // For an importer (kTimelineContext_Importer): the track of the sequence
    // it reads, counted from 1, with 0 for the importer's own track; -1
    // otherwise. Set by the creator.
    virtual void SetImporterTrackIndex(std::int32_t inIndex) = 0;
    virtual std::int32_t GetImporterTrackIndex() const = 0;

protected:
    ~ITimelineSuiteObject() = default;
};

// Calling contexts of a timeline object. A plug-in working on the sequence;
// one working for the host's current sequence and current time rather than
// this one (a preview and a scope); an importer reading the sequence as media.
inline constexpr std::int32_t kTimelineContext_Sequence = 0;
inline constexpr std::int32_t kTimelineContext_CurrentPreview = 4;
inline constexpr std::int32_t kTimelineContext_CurrentScope = 6;
inline constexpr std::int32_t kTimelineContext_Importer = 7;

// The class a timeline object makes its video renderers of (registered with
// the class factory by the video renderer module).
inline const QRT::Guid kTimelineVideoRendererClassID("{347D9FBB-E192-4bc5-8975-402DCE72C2CC}");

// The video renderers a timeline object keeps for plug-ins: it makes each
// through the class factory and holds it until it is released. The caller
// sets a new renderer up for the timeline. Any thread; the held renderers are
// guarded by the object's own mutex, and none is released while it is held.
class ITimelineVideoRenderers : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{639a008d-0efc-46f9-8609-1d5673379003}");

    // A new object of kTimelineVideoRendererClassID, held by the timeline;
    // empty when the class factory cannot make one.
    virtual QRT::InterfaceRef<QRT::QRTUnknown> MakeVideoRenderer() = 0;
    // Drops the timeline's reference to inRenderer; false when it held none.
    virtual bool ReleaseVideoRenderer(const QRT::InterfaceRef<QRT::QRTUnknown>& inRenderer) = 0;
    // The number of renderers held.
    virtual std::size_t GetVideoRendererCount() const = 0;

protected:
    ~ITimelineVideoRenderers() = default;
};

// A new timeline object without a provider (it answers
// ITimelineVideoRenderers too).
QRT::InterfaceRef<ITimelineSuiteObject> CreateTimelineSuiteObject();

} // namespace ML
