#include "PluginSupport/TimelineSuiteObject.h"

#include "QRT/Allocated.h"
#include "QRT/WeakReference.h"

namespace ML
{
namespace
{

class TimelineSuiteObject : public QRT::Implements<ITimelineSuiteObject, QRT::IWeakReferenceCapable>
{
public:
    void SetCutlistProvider(const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                            const mvxmediatypes::FrameRate& inFrameRate) override
    {
        mProvider = inProvider;
        mFrameRate = inFrameRate;
    }
    QRT::InterfaceRef<MF::IRenderableCutlistProvider> GetCutlistProvider() const override
    {
        return mProvider;
    }
    mvxmediatypes::FrameRate GetFrameRate() const override { return mFrameRate; }
    void SetCutlistName(const QRT::ImmutableString& inName) override { mName = inName; }
    QRT::ImmutableString GetCutlistName() const override { return mName; }

protected:
    ~TimelineSuiteObject() = default;

private:
    QRT::InterfaceRef<MF::IRenderableCutlistProvider> mProvider;
    mvxmediatypes::FrameRate mFrameRate;
    QRT::ImmutableString mName;
};

} // namespace

QRT::InterfaceRef<ITimelineSuiteObject> CreateTimelineSuiteObject()
{
    return QRT::Allocated<TimelineSuiteObject>::Create<ITimelineSuiteObject>();
}

} // namespace ML
