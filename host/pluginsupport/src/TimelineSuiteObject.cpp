/*
 * Holds the per-timeline state that plug-in timeline calls are answered from: a cutlist provider
 * with its frame rate, a cutlist name, a calling context and an importer track index. It also
 * keeps every video renderer it makes referenced until ReleaseVideoRenderer gets the same object
 * back. Only the context and the renderer list are synchronised; the provider, name and track
 * index are set and read without a lock.
 */
#include "PluginSupport/TimelineSuiteObject.h"

#include "QRT/Allocated.h"
#include "QRT/ClassFactory.h"
#include "QRT/WeakReference.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace ML
{
namespace
{

class TimelineSuiteObject : public QRT::Implements<ITimelineSuiteObject, ITimelineVideoRenderers,
                                                   QRT::IWeakReferenceCapable>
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
    // Atomic, so the context can be read on one thread while another sets it.
    void SetCallingContext(std::int32_t inContext) override { mContext.store(inContext); }
    std::int32_t GetCallingContext() const override { return mContext.load(); }
    void SetImporterTrackIndex(std::int32_t inIndex) override { mImporterTrack = inIndex; }
    std::int32_t GetImporterTrackIndex() const override { return mImporterTrack; }

    QRT::InterfaceRef<QRT::QRTUnknown> MakeVideoRenderer() override
    {
        QRT::InterfaceRef<QRT::QRTUnknown> renderer;
        // The renderer is made by class ID; a failure or a null result returns an empty reference
        // and records nothing.
        if (QRT::Failed(
                QRT::ClassFactory::CreateInstance(kTimelineVideoRendererClassID, renderer)) ||
            !renderer)
            return {};
        std::lock_guard lock(mRenderersMutex);
        mRenderers.push_back(renderer);
        return renderer;
    }
    bool ReleaseVideoRenderer(const QRT::InterfaceRef<QRT::QRTUnknown>& inRenderer) override
    {
        QRT::InterfaceRef<QRT::QRTUnknown> released;
        std::lock_guard lock(mRenderersMutex);
        // Matched by reference identity; a null or unknown renderer returns false and changes
        // nothing.
        const auto found = std::find(mRenderers.begin(), mRenderers.end(), inRenderer);
        if (!inRenderer || found == mRenderers.end())
            return false;
        // Destroyed after the lock is given back.
        released = std::move(*found);
        mRenderers.erase(found);
        return true;
    }
    std::size_t GetVideoRendererCount() const override
    {
        std::lock_guard lock(mRenderersMutex);
        return mRenderers.size();
    }

protected:
    ~TimelineSuiteObject() = default;

private:
    QRT::InterfaceRef<MF::IRenderableCutlistProvider> mProvider;
    mvxmediatypes::FrameRate mFrameRate;
    QRT::ImmutableString mName;
    // Starts in the sequence context until SetCallingContext changes it.
    std::atomic<std::int32_t> mContext{kTimelineContext_Sequence};
    // Stays -1 until SetImporterTrackIndex is called.
    std::int32_t mImporterTrack = -1;
    // Guards mRenderers.
    mutable std::mutex mRenderersMutex;
    std::vector<QRT::InterfaceRef<QRT::QRTUnknown>> mRenderers;
};

} // namespace

QRT::InterfaceRef<ITimelineSuiteObject> CreateTimelineSuiteObject()
{
    return QRT::Allocated<TimelineSuiteObject>::Create<ITimelineSuiteObject>();
}

} // namespace ML
