#pragma once

// ML::ITimelineSuiteObject: a sequence as plug-ins see it, named towards
// them by a callback instance ID (PluginSupport/CallbackInstanceID.h). It
// holds the sequence's cutlist provider and frame rate; the timeline block of
// the host's suite table (PluginSupport/PluginSuites.h) reads the provider's
// cutlists through it. Set once by its creator before its ID is handed out,
// read from any thread afterwards.

#include "MF/RenderableCutlistProvider.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/FrameRate.h"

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

protected:
    ~ITimelineSuiteObject() = default;
};

// A new timeline object without a provider.
QRT::InterfaceRef<ITimelineSuiteObject> CreateTimelineSuiteObject();

} // namespace ML
