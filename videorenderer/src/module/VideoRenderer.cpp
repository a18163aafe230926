// The module's start-up and shutdown.
//
// The host brings the module up with VideoRenderer::Initialize and down with
// the balancing VideoRenderer::Shutdown. Both are counted and serialise on the
// module lock; only the call that takes the count from 0 to 1 wires the
// module into the host, and only the call that takes it from 1 to 0 unwires
// it. The suite support library is initialised and shut down on every call,
// so its own count follows the module's calls one for one.
//
// Shutdown runs on the host's thread and waits, under the module lock, for
// the render and prefetch executors to finish their running tasks: a task of
// the module (a render callback among them) must not call Initialize or
// Shutdown.

#include "ML/VideoRenderer.h"

#include "BrambleSupport/BrambleSupport.h"
#include "ImporterHost/ImporterHost.h"
#include "MF/RenderableCutlistFactory.h"
#include "ML/PluginVideoRenderer.h"
#include "ML/RenderExecutors.h"
#include "ML/RenderFrame.h"
#include "ML/RenderFrameQueue.h"
#include "PluginSupport/PluginModules.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "QRT/Allocated.h"
#include "QRT/ClassFactory.h"
#include "QRT/CriticalSection.h"
#include "QRT/Exception.h"
#include "QRT/InterfaceRef.h"
#include "accelerated/AcceleratedRendererModule.h"
#include "accelerated/AcceleratedSequenceRenderer.h"
#include "accelerated/PluginThreads.h"
#include "factory/CutlistFactory.h"
#include "module/ModuleInternals.h"
#include "mvxcore/debug/Contract.h"
#include "prefetch/MediaNodePrefetcher.h"
#include "prefetch/VideoSourcePrefetcher.h"
#include "suites/AcceleratedRenderInvocationSuite.h"
#include "suites/ClipSuites.h"
#include "suites/LegacyVideoCallbacks.h"
#include "suites/PluginVideoRenderer.h"
#include "suites/SegmentRenderSuites.h"
#include "suites/SequenceRenderSuite.h"
#include "suites/StrongPluginIDMap.h"
#include "suites/VideoSegmentSuite.h"
#include "synthetic/SyntheticMedia.h"

#include <cstdint>

namespace ML
{
namespace
{

// The module lock guards sInitializationCount and the global render queue.
QRT::CriticalSection sModuleLock;
std::int32_t sInitializationCount = 0;

// The global render queue: set by the first Initialize, shut down and
// released by the last Shutdown. Never destroyed with the library's statics,
// so that a host that ends without Shutdown does not tear the queue down
// while the executors it uses are being destroyed.
QRT::InterfaceRef<RenderFrameQueue>& GetGlobalRenderQueueLocked()
{
    static auto* sRenderQueue = new QRT::InterfaceRef<RenderFrameQueue>();
    return *sRenderQueue;
}

// Registers the "RenderFrame" class under kRenderFrameClassID (until the
// last Shutdown). A class already registered under the identifier stays as
// it is.
void RegisterRenderFrameClass()
{
    QRT::ClassFactory::RegisterQRTClass(
        kRenderFrameClassID, QRT::ImmutableString::CreateStatic(kRenderFrameClassName),
        QRT::ImmutableString::CreateStatic(kRenderFrameClassFactoryName),
        [](QRT::InterfaceRef<QRT::QRTUnknown>& outObject)
        {
            QRT::InterfaceRef<QRT::QRTUnknown> root =
                QRT::Allocated<RenderFrame>::Create<QRT::QRTUnknown>();
            if (!root)
                throw QRT::InterfaceNotFoundException();
            outObject = root;
        },
        [](QRT::ClassCategoryList& outCategories)
        { return QRT::QRTGetClassCategories(outCategories); });
}

// Registers the "PluginVideoRenderer" class under
// kPluginVideoRendererClassID, as RegisterRenderFrameClass does.
void RegisterPluginVideoRendererClass()
{
    QRT::ClassFactory::RegisterQRTClass(
        kPluginVideoRendererClassID,
        QRT::ImmutableString::CreateStatic(kPluginVideoRendererClassName),
        QRT::ImmutableString::CreateStatic(kPluginVideoRendererClassFactoryName),
        [](QRT::InterfaceRef<QRT::QRTUnknown>& outObject)
        {
            QRT::InterfaceRef<QRT::QRTUnknown> root =
                QRT::QueryRef<QRT::QRTUnknown>(PluginVideoRenderer::Create());
            if (!root)
                throw QRT::InterfaceNotFoundException();
            outObject = root;
        },
        [](QRT::ClassCategoryList& outCategories)
        { return QRT::QRTGetClassCategories(outCategories); });
}

// Steps of the first Initialize, in order. The module lock is held.
void BringModuleUpLocked()
{
    // The shared executors are the host's; a previous Shutdown of this module
    // stopped the four of them (the render queue stops the two render
    // executors, the prefetch flush the two prefetch executors). Replace
    // every stopped or missing one so the module works again.
    Foundation::StartUp();

    RegisterRenderFrameClass();

    ImporterHost::Initialize();

    QRT::InterfaceRef<RenderFrameQueue>& globalQueue = GetGlobalRenderQueueLocked();
    globalQueue = RenderFrameQueue::Create();
    // A queue that is still shutting down was kept alive by a reference from
    // before the last Shutdown: it refuses every render.
    MVX_ASSERT(!IsRenderModuleShuttingDown(),
               "The render queue of a previous session is still referenced; renders will be "
               "refused.");

    RegisterPluginVideoRendererClass();

    // The suite families, in the order plug-ins find them, each through
    // ModuleInternals::RegisterSuiteFamily (a failure ends start-up with an
    // output-contract violation).
    ModuleInternals::RegisterSuiteFamily(VR_STOCK_IMAGE_SUITE_NAME, {1}, &GetStockImageSuite());
    ModuleInternals::RegisterSuiteFamily(VR_CLIP_RENDER_SUITE_NAME, {1, 2, 3},
                                         &GetClipRenderSuite());
    ModuleInternals::RegisterSuiteFamily(VR_SEQUENCE_RENDER_SUITE_NAME, {2, 3, 4},
                                         &GetSequenceRenderSuite());
    ModuleInternals::RegisterSuiteFamily(VR_ROLLCRAWL_SUITE_NAME, {1}, &GetRollCrawlSuite());
    // "Strata Video Segment Suite" 2, 3, 4, 5, after creating its ID map.
    RegisterVideoSegmentSuite();
    ModuleInternals::RegisterSuiteFamily(VR_SEGMENT_RENDER_SUITE_NAME, {3},
                                         &GetSegmentRenderSuite());
    // "Strata Accelerated Render Invocation Suite" 1, 2, after creating its
    // ID map.
    RegisterAcceleratedRenderInvocationSuite();
    ModuleInternals::RegisterSuiteFamily(VR_SMART_RENDERING_SUITE_NAME, {1},
                                         &GetSmartRenderingSuite());

    // Older plug-ins find the four video callbacks in the host's legacy
    // table, when it has the block for them.
    InstallLegacyVideoCallbacks(GetPluginSuitePtr());

    // Every renderable cutlist of the host is built by the module's factory
    // from here on, until the last Shutdown withdraws it.
    RegisterMediaGenerators();
    MF::SetCutlistFactory(CreateCutlistFactory());
}

// Steps of the last Shutdown, in order. The module lock is held.
void TakeModuleDownLocked()
{
    MF::SetCutlistFactory({});
    RemoveLegacyVideoCallbacks();

    // Pulls blocked on push-pull media would hold render workers that the
    // queue's shutdown waits for: end those streams first.
    SyntheticMediaRegistry::EndAll();
    UnregisterMediaGenerators();

    // The renderer last made for the current accelerated renderer goes
    // (its plug-in is told to close the sequence), and so do the renderers
    // that plug-in threads let go of.
    ReleaseAcceleratedRendererCache();
    FlushHostThread();

    // Prefetching first, so that no read is started for a request that the
    // queue is about to drop: the media-node key table, then the queued
    // reads and both prefetch executors.
    FlushMediaNodePrefetchRegistry();
    FlushVideoSourcePrefetcher();

    QRT::InterfaceRef<RenderFrameQueue>& globalQueue = GetGlobalRenderQueueLocked();
    // An empty reference throws QRT::NullInterfaceException here.
    globalQueue->Shutdown();
    // The queue singleton goes with its last reference; the next Initialize
    // constructs a fresh one.
    globalQueue.Reset();

    // The suites' ID maps go with every object plug-ins did not release.
    DestroySuiteIDMap(SuiteIDMapKind::kVideoSegment);
    DestroySuiteIDMap(SuiteIDMapKind::kAcceleratedRenderInvocation);

    ImporterHost::Shutdown();

    // Objects made after this would work with a module that is down: the
    // two classes go until the next Initialize registers them again.
    QRT::ClassFactory::UnregisterQRTClass(kPluginVideoRendererClassID);
    QRT::ClassFactory::UnregisterQRTClass(kRenderFrameClassID);
}

} // namespace

int VideoRenderer::Initialize()
{
    BrambleSupport::Initialize();
    QRT::CriticalSectionLock lock(sModuleLock, "VideoRenderer::Initialize");
    if (sInitializationCount == 0)
        BringModuleUpLocked();
    ++sInitializationCount;
    return 0;
}

int VideoRenderer::Shutdown()
{
    QRT::CriticalSectionLock lock(sModuleLock, "VideoRenderer::Shutdown");
    if (sInitializationCount == 0)
    {
        // Nothing to balance: leave the count at 0 (a negative count would
        // keep every later Initialize from bringing the module up) and do not
        // take a count of the suite support library that another user holds.
        MVX_ASSERT(sInitializationCount > 0,
                   "VideoRenderer::Shutdown without a matching Initialize.");
        return 0;
    }
    if (sInitializationCount-- == 1)
        TakeModuleDownLocked();
    BrambleSupport::Shutdown();
    return 0;
}

void VideoRenderer::EnableAcceleratedRendering()
{
    // No state records the call: each call registers a new factory.
    RegisterPluginModuleFactory(kAcceleratedRendererModuleType,
                                CreateAcceleratedRendererModuleFactory());
}

namespace ModuleInternals
{

QRT::Result RegisterSuiteVersions(const char* inName,
                                  std::initializer_list<std::int32_t> inVersions,
                                  const void* inTable)
{
    QRT::Result result = QRT::kResult_Success;
    for (const std::int32_t version : inVersions)
        result = BrambleSupport::RegisterSuite(inName, version, inTable);
    return result;
}

void RegisterSuiteFamily(const char* inName, std::initializer_list<std::int32_t> inVersions,
                         const void* inTable)
{
    const QRT::Result result = RegisterSuiteVersions(inName, inVersions, inTable);
    MVX_OUTPUT_CONTRACT(result == 0);
}

std::int32_t GetInitializationCount()
{
    QRT::CriticalSectionLock lock(sModuleLock, "ModuleInternals::GetInitializationCount");
    return sInitializationCount;
}

} // namespace ModuleInternals
} // namespace ML
