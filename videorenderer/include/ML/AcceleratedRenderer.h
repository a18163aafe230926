#pragma once

// Accelerated renderer plug-ins as the rest of the host sees them: the
// loaded modules (IAcceleratedRendererModule, listed by priority), the
// creation of a sequence renderer for a renderer identifier
// (CreateAcceleratedRenderer) and the question which segment a time falls
// in (QueryAcceleratedSequenceRendererSegmentProperties).
//
// Modules are listed while the plug-in support library loads plug-ins
// (ML::LoadPluginModules after VideoRenderer::EnableAcceleratedRendering),
// before renderers are asked for; the list is not locked. Renderers are
// created and used from any thread.

#include "MF/RenderableCutlistProvider.h"
#include "ML/IAcceleratedSequenceRenderer.h"
#include "QRT/Guid.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ML
{

// 0: the plug-in does not accelerate the segment; other values are the
// plug-in's own.
using AcceleratedRendererSegmentStatus = std::int32_t;

// The two kinds of sequence renderer a module makes.
inline constexpr std::uint32_t kAcceleratedMode_Main = 0;
inline constexpr std::uint32_t kAcceleratedMode_Alternate = 1;

class IAcceleratedRendererModule : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{58a7f8f7-53f7-4954-8eaa-0c448fccb1d3}");

    // True while the module holds its plug-in library.
    virtual bool IsLoaded() const = 0;
    virtual std::int32_t GetPriority() const = 0;
    virtual QRT::Guid GetRendererID() const = 0;
    virtual std::u16string GetDisplayName() const = 0;

    // A renderer of the plug-in opened on the sequence of inProvider, for its
    // main cutlist (kAcceleratedMode_Main) or its alternate one; empty when
    // the plug-in accelerates none of it.
    virtual QRT::InterfaceRef<IAcceleratedSequenceRenderer>
    CreateSequenceRenderer(std::uint32_t inMode,
                           const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                           const QRT::ImmutableString& inName) = 0;

    // The loaded modules, highest priority first (order among equal
    // priorities undefined).
    static const std::vector<QRT::InterfaceRef<IAcceleratedRendererModule>>& GetModules();

protected:
    ~IAcceleratedRendererModule() = default;
};

// The renderer of the module with identifier inRendererID (the first listed)
// for the sequence of inProvider; empty for the nil identifier, a provider
// without its properties, no such module, or a plug-in that accelerates
// nothing of the sequence. The last renderer made is kept: the same
// cutlist, identifier and sequence properties answer the same object.
QRT::InterfaceRef<IAcceleratedSequenceRenderer>
CreateAcceleratedRenderer(QRT::Guid inRendererID,
                          const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                          bool inUseAlternateCutlist, const QRT::ImmutableString& inName);

// The segment of inRenderer holding inTime: its end, status and formats. A
// time outside every segment gives status 0 and, as end, the start of the
// next segment (kTime_Max after the last); outFormats is then untouched. An
// empty renderer throws QRT::NullInterfaceException.
void QueryAcceleratedSequenceRendererSegmentProperties(
    const QRT::InterfaceRef<IAcceleratedSequenceRenderer>& inRenderer,
    mvxmediatypes::TickTime inTime, mvxmediatypes::TickTime& outSegmentEnd,
    AcceleratedRendererSegmentStatus& outStatus,
    std::vector<mvxmediatypes::PixelFormat>& outFormats);

} // namespace ML
