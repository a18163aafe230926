// Faults injected through the interfaces the module already has, one frame
// of a range each: a source (a node's producer) that answers a failure
// status, throws, or gives a frame of the wrong size or pixel format; a
// source whose read (its prefetch) never finishes, freed by a cancel or by
// the queue's prefetch time-out; a frame larger than the process may
// allocate; an effect that fails; an accelerated plug-in that fails a
// render. Every range is rendered twice through a render-frame object and the
// module's render queue, with the fault and without it: the faulty frame ends
// as the table says and every other frame equals the clean render.

#include "BE/CutlistProvider.h"
#include "ContractExpect.h"
#include "DataLimit.h"
#include "ML/AcceleratedRenderer.h"
#include "ML/IRenderableNodeProducerProvider.h"
#include "ML/RenderFrame.h"
#include "ML/RenderFrameQueue.h"
#include "ML/RenderStatus.h"
#include "ML/RenderableNodes.h"
#include "ML/VideoRenderer.h"
#include "MediaNodeTestSupport.h"
#include "PluginSupport/PluginModules.h"
#include "QRT/ClassFactory.h"
#include "RecordingClient.h"
#include "TestCutlists.h"
#include "TestFrames.h"
#include "TestPrefetch.h"
#include "VF/SharedVideoFrameCache.h"
#include "graph/RenderableNodeEffectImpl.h"

#include <dlfcn.h>
#include <fstream>
#include <sys/resource.h>

#include <gtest/gtest.h>

// A frame that cannot be allocated must come back as an empty allocation
// under the sanitizers too, as it does from the C library.
extern "C" const char* __asan_default_options();
// The AddressSanitizer runtime calls this before main and takes its options from the returned
// string.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options();
// The same option for ThreadSanitizer builds.
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{

namespace mt = mvxmediatypes;
using vrtest::Delivery;
using vrtest::Pixels;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
// Each range has six frames, 0 to 5. Only frame 3 carries the fault, so frames 0 to 2 and 4 to 5
// must match the clean render.
constexpr int kFrames = 6;
constexpr int kFaultyFrame = 3;
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 36;
// The longest any wait for deliveries or for plug-in completion may take before the check fails.
constexpr auto kBound = std::chrono::seconds(30);
const ML::PixelFormatList kFormats{mt::kPixelFormat_BGRA_4444_8u};
// The class ID handed to CreateAcceleratedRenderer in the accelerated case.
const QRT::Guid kHostileID("11111111-0000-4000-8000-000000000007");
// The status a faulty producer or effect returns; the table expects the client to receive
// ML::kResult_RenderFailed instead.
constexpr auto kFailure = static_cast<QRT::Result>(0xA0990003u);

// kEffect and kAccelerated replace the faulty source with a clip carrying an effect or with a
// solid colour; the other faults act inside the source.
enum class Fault
{
    kStatus,
    kThrow,
    kHangThenCancel,
    kHangThenTimeOut,
    kWrongSize,
    kWrongFormat,
    kAllocation,
    kEffect,
    kAccelerated,
};

mt::TickTime At(int inFrame)
{
    return mt::TickTime::FromFrame(inFrame, kRate);
}

// Inverse of At at 25 fps, so the producer and the hash know which frame a time is.
int FrameAt(const MF::FrameTime& inTime)
{
    return static_cast<int>(inTime.GetTime().ToFrame64(kRate));
}

// Frame inFrame of a source: a colour of its own at the requested size, or
// the fault when inFault applies to this frame.
class FaultyProducer : public QRT::Implements<ML::IRenderableNodeProducer>
{
public:
    FaultyProducer(std::optional<Fault> inFault, std::uint32_t inSeed)
        : mFault(inFault)
        , mSeed(inSeed)
    {
    }
    QRT::Result ProduceFrame(const MF::FrameTime& inTime, const ML::CutlistRenderParams& inParams,
                             FrameRef& outFrame) override
    {
        const int frame = FrameAt(inTime);
        // Every other frame is produced normally, so only frame 3 sees the fault.
        const std::optional<Fault> fault = frame == kFaultyFrame ? mFault : std::nullopt;
        if (fault == Fault::kStatus)
            return kFailure;
        if (fault == Fault::kThrow)
            throw std::runtime_error("source failed");
        mt::PixelFormat format = inParams.mPixelFormat;
        std::uint32_t width = inParams.mWidth, height = inParams.mHeight;
        if (fault == Fault::kWrongSize)
            width = height = 8;
        if (fault == Fault::kWrongFormat)
            format = mt::kPixelFormat_VUYA_4444_8u;
        // Asks for a frame of VF::kMaxFrameDimension on each side; RenderRange renders the faulty
        // range of this case only under a DataLimit.
        if (fault == Fault::kAllocation)
            width = height = VF::kMaxFrameDimension;
        const QRT::Result made = VF::CreateVideoFrame(
            format, width, height, inParams.mPixelAspectRatio, false, false, outFrame);
        // An out-of-frame-memory answer is thrown as std::bad_alloc, and the table expects the
        // frame to end as ML::kResult_OutOfMemory.
        if (made == VF::kResult_OutOfFrameMemory)
            throw std::bad_alloc();
        if (QRT::Failed(made))
            return made;
        // Red is 40 times the frame number, 0 to 200, so every frame of a range differs; green,
        // blue and alpha are fixed.
        vrtest::Fill(*outFrame, {static_cast<std::uint8_t>(40 * frame), 0x40, 0x80, 0xFF});
        return QRT::kResult_Success;
    }
    void GetFrameHash(QRT::Guid& outHash, const MF::FrameTime& inTime,
                      const ML::CutlistRenderParams&) override
    {
        // The hash depends on the seed and the frame, and RenderRange bumps the seed, so the
        // frames of two ranges never share a hash.
        outHash = QRT::Guid(mSeed, 7, static_cast<std::uint16_t>(FrameAt(inTime)),
                            {1, 2, 3, 4, 5, 6, 7, 8});
    }

private:
    const std::optional<Fault> mFault;
    const std::uint32_t mSeed;
};

// Node state that RenderRange sets before MakeImmutable: the fault, the hash seed and the read
// that hangs.
class FaultyNodeKind : public ML::RenderableNodeCommonImpl
{
public:
    std::optional<Fault> mFault;
    std::uint32_t mSeed = 0;
    // The read of the faulty frame that never finishes.
    QRT::InterfaceRef<vrtest::TestPrefetch> mHungRead =
        QRT::Allocated<vrtest::TestPrefetch>::CreateInstance();

    QRT::ImmutableString GetNodeType() const override
    {
        return QRT::ImmutableString::CreateStatic("FaultyNode");
    }
    void PrefetchSelf(const MF::TickTimeRange& inRange, const ML::CutlistRenderParams&,
                      ML::RenderableNodePrefetchList& ioPrefetches) const override
    {
        // Only the two hang faults add the read, and only when the prefetched range includes frame
        // 3, so the other frames are not held back.
        const bool hangs = mFault == Fault::kHangThenCancel || mFault == Fault::kHangThenTimeOut;
        if (hangs && inRange.first <= At(kFaultyFrame) && At(kFaultyFrame) <= inRange.second)
            ioPrefetches.push_back(mHungRead);
    }
};

class FaultyNode
    : public ML::RenderableNodeWithInterfaces<FaultyNodeKind, ML::IRenderableNodeProducerProvider>
{
public:
    void GetProducer(QRT::InterfaceRef<ML::IRenderableNodeProducer>& outProducer,
                     const MF::FrameTime&, const ML::CutlistRenderParams&) const override
    {
        // Each call hands out a new producer carrying the node's fault and seed.
        outProducer =
            QRT::Allocated<FaultyProducer>::Create<ML::IRenderableNodeProducer>(mFault, mSeed);
    }
    // The node reports no still ranges and no smart-render times.
    void GetStillRanges(mt::TickTime, mt::TickTime, MF::TickTimeRangeList&) const override {}
    void GetSmartRenderTimes(mt::TickTime, mt::TickTime, const mt::FrameRate&, bool,
                             std::set<mt::TickTime>&) const override
    {
    }
};

// An effect that inverts red and fails on the faulty frame when told to.
class FaultyEffect : public QRT::Implements<FX::IEffect>
{
public:
    explicit FaultyEffect(bool inFails)
        : mFails(inFails)
    {
    }
    const std::string& GetMatchName() const override { return mMatch; }
    bool GetOpaqueData(MF::BinaryData&) const override { return false; }
    std::uint32_t GetParamCount() const override { return 0; }
    // GetParamCount is zero, so no index is in range, and a call aborts.
    const FX::EffectParam& GetParam(std::uint32_t) const override { std::abort(); }
    bool HasDuration() const override { return false; }
    mt::TickTime GetDuration() const override { return {}; }
    bool IsTimeVariant() const override { return true; }
    bool IsReentrant() const override { return true; }
    std::uint32_t GetInstanceID() const override { return 0; }
    QRT::Result Render(const FX::RenderContext& inContext, FrameRef& ioFrame,
                       const FX::LayerInputs&) override
    {
        // Fails only on frame 3 and only for the faulty clip; the clean clip runs the same effect
        // without failing, so both ranges are changed by it alike.
        if (mFails && inContext.mFrame == kFaultyFrame)
            return kFailure;
        // Inverts byte 2 of the first pixel only, enough to make the effect's work visible.
        auto* pixels = static_cast<std::uint8_t*>(ioFrame->GetWritableBaseAddress());
        pixels[2] = static_cast<std::uint8_t>(255 - pixels[2]);
        return QRT::kResult_Success;
    }

private:
    const std::string mMatch = "Test.Faulty";
    const bool mFails;
};

// A clip of the moving pattern with one effect.
QRT::InterfaceRef<MF::IRenderableNode> ClipWithEffect(bool inFails)
{
    const BE::TrackItemRef item = graphtest::Item(graphtest::Pattern("moving"));
    // The media node reads the item's media, and the effect runs as the clip's only operator.
    return ML::CreateClipNode(
        {.mTrackItem = item,
         .mInput = ML::CreateMediaNode(graphtest::MediaSetup(item->GetMedia(), item)),
         .mOperators = {ML::CreateEffectNode(
             {QRT::Allocated<FaultyEffect>::Create<FX::IEffect>(inFails), kRate, {}, {}})}});
}

// What one frame of a range ended as.
struct Outcome
{
    Delivery::Kind mKind = Delivery::kError;
    int mStatus = 0;
    FrameRef mFrame;
};

struct FaultCase
{
    const char* mName;
    Fault mFault;
    Delivery::Kind mKind;
    QRT::Result mStatus;
    // For a delivered frame: its size, and whether it equals the clean one.
    std::int32_t mWidth = 0, mHeight = 0;
    // Checked only when the faulty frame is delivered complete.
    bool mSameAsClean = false;
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase>
{
protected:
    void SetUp() override
    {
        // The queue takes its time from this clock: a fixed base plus an offset the test can jump
        // forward, so the prefetch time-out passes without real waiting.
        ML::RenderFrameQueue::SetClock(
            [this] { return mClockBase + std::chrono::milliseconds(mClockOffset.load()); });
        ML::VideoRenderer::Initialize();
        ML::VideoRenderer::EnableAcceleratedRendering();
        // The plug-in is loaded as a module for the renderer, then opened again here to reach
        // Hostile_CompletePending, which finishes its pending renders with the result passed in.
        ASSERT_TRUE(ML::LoadPluginModule(VR_HOSTILE_NEVERCOMPLETES).mLoaded);
        mLibrary = dlopen(VR_HOSTILE_NEVERCOMPLETES, RTLD_NOW);
        ASSERT_NE(mLibrary, nullptr);
        mCompletePending = reinterpret_cast<std::int32_t (*)(std::int32_t)>(
            dlsym(mLibrary, "Hostile_CompletePending"));
        ASSERT_NE(mCompletePending, nullptr);
    }
    void TearDown() override
    {
        // The renderer shuts down before the modules are unloaded and the library is closed; an
        // empty function restores the queue's own clock.
        ML::VideoRenderer::Shutdown();
        ML::UnloadPluginModules();
        dlclose(mLibrary);
        ML::RenderFrameQueue::SetClock({});
    }

    // Renders frames 0 to kFrames - 1 with the fault, or without it.
    std::vector<Outcome> RenderRange(Fault inFault, bool inFaulty)
    {
        // Each range starts with an empty cache and the clock at its base, so the clean and faulty
        // renders run alike.
        VF::SharedVideoFrameCache::Clear();
        mClockOffset = 0;
        auto node = QRT::Allocated<FaultyNode>::CreateInstance();
        node->mFault = inFaulty ? std::optional(inFault) : std::nullopt;
        // A new seed per range gives that range its own frame hashes.
        node->mSeed = ++mSeeds;
        node->MakeImmutable();
        QRT::InterfaceRef<MF::IRenderableNode> top = node;
        // For the effect fault, a pattern clip replaces the faulty node, and its effect fails
        // instead.
        if (inFault == Fault::kEffect)
            top = ClipWithEffect(inFaulty);
        // For the accelerated fault the segment is a solid colour, and the failure comes from the
        // plug-in.
        if (inFault == Fault::kAccelerated)
            top = ML::CreateSolidColorNode(0xFF2040E0u);
        const auto provider =
            BE::CreateCutlistProvider({.mRight = kWidth, .mBottom = kHeight, .mFrameRate = kRate});
        // One segment holds the top node over frames [0, 6).
        provider->SetCutlists({}, {vrtest::OneSegment(top, 0, At(kFrames).GetTicks()), {}, {}});

        auto frame = QRT::CreateClassInstanceRef<ML::IRenderFrame>(ML::kRenderFrameClassID);
        auto client = QRT::Allocated<vrtest::TestClient>::CreateInstance();
        frame->SetClient(QRT::InterfaceRef<ML::IRenderFrameClient>(client));
        frame->SetOutputRect(QRT::ParamRect(0, 0, kWidth, kHeight), mt::kPixelAspectRatio_Square);
        frame->SetMainCutlistFlag(true);
        frame->SetRenderFlags(0);
        if (inFault == Fault::kAccelerated)
            frame->SetAcceleratedRenderer(
                ML::CreateAcceleratedRenderer(kHostileID, provider, false, {}));
        std::optional<vrtest::DataLimit> limit;
        // The limit stands only while the faulty allocation range renders; limit.reset() lifts it
        // once all six frames are delivered.
        if (inFault == Fault::kAllocation && inFaulty)
            limit.emplace();

        std::vector<ML::RenderRequestID> ids(kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            FrameRef none;
            // Every request is queued; its result reaches the client's recorder, and none is not
            // filled.
            EXPECT_EQ(frame->Render(At(i), kRate, provider, kFormats, false, 1000, 0, none, ids[i]),
                      ML::kResult_RenderQueued);
            if (inFault != Fault::kAccelerated)
                continue;
            const bool fails = inFaulty && i == kFaultyFrame;
            // In the accelerated case each request waits until the plug-in reports a completed
            // render. That render fails for frame 3 of the faulty range and is done otherwise.
            EXPECT_TRUE(vrtest::WaitUntil(
                [&] { return mCompletePending(fails ? kRenderFailed : kRenderDone) > 0; }, kBound));
        }
        const bool hangs =
            inFaulty && (inFault == Fault::kHangThenCancel || inFault == Fault::kHangThenTimeOut);
        if (hangs)
        {
            // With the read hung, only the other five frames can arrive, and frame 3 must still
            // have nothing before it is freed.
            EXPECT_TRUE(client->mRecorder.WaitForCount(kFrames - 1, kBound));
            EXPECT_TRUE(client->mRecorder.Of(ids[kFaultyFrame]).empty());
            if (inFault == Fault::kHangThenCancel)
                frame->CancelRequest(ids[kFaultyFrame]);
            else
                mClockOffset = 15'100;
        }
        EXPECT_TRUE(client->mRecorder.WaitForCount(kFrames, kBound));
        limit.reset();
        std::vector<Outcome> outcomes;
        for (int i = 0; i < kFrames; ++i)
        {
            const auto delivered = client->mRecorder.Of(ids[i]);
            // Each request must get exactly one delivery.
            EXPECT_EQ(delivered.size(), 1u) << "frame " << i;
            if (!delivered.empty())
                outcomes.push_back({delivered[0].mKind, delivered[0].mStatus, delivered[0].mFrame});
        }
        return outcomes;
    }

    static constexpr int kRenderDone = 0;
    static constexpr int kRenderFailed = -1;
    std::chrono::steady_clock::time_point mClockBase = std::chrono::steady_clock::now();
    // Atomic because the queue calls the clock while the test writes the offset.
    std::atomic<std::int64_t> mClockOffset{0};
    // Records the assertions raised during the test; only the time-out case may raise one.
    vrtest::AssertRecorder mAsserts;
    std::uint32_t mSeeds = 0;
    void* mLibrary = nullptr;
    std::int32_t (*mCompletePending)(std::int32_t) = nullptr;
};

TEST_P(FaultInjectionTest, OnlyTheFaultyFrameFailsAndEndsWithItsStatus)
{
    const FaultCase& c = GetParam();
    // The clean range is rendered first and is the reference for every frame.
    const std::vector<Outcome> clean = RenderRange(c.mFault, false);
    const std::vector<Outcome> faulty = RenderRange(c.mFault, true);
    ASSERT_EQ(clean.size(), std::size_t(kFrames));
    ASSERT_EQ(faulty.size(), std::size_t(kFrames));
    // The queue reports a prefetch that timed out, and nothing else.
    EXPECT_EQ(mAsserts.Get().size(), c.mFault == Fault::kHangThenTimeOut ? 1u : 0u);
    for (int i = 0; i < kFrames; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(clean[i].mKind, Delivery::kComplete);
        const Outcome& got = faulty[i];
        if (i != kFaultyFrame)
        {
            ASSERT_EQ(got.mKind, Delivery::kComplete);
            EXPECT_EQ(Pixels(got.mFrame), Pixels(clean[i].mFrame));
            continue;
        }
        EXPECT_EQ(std::tuple(got.mKind, got.mStatus), std::tuple(c.mKind, c.mStatus));
        if (c.mKind != Delivery::kComplete)
            continue;
        // Even a wrong-format source comes back in the requested BGRA format, while a wrong-size
        // one keeps its 8x8 bounds.
        EXPECT_EQ(std::tuple(got.mFrame->GetBounds().Width(), got.mFrame->GetBounds().Height(),
                             got.mFrame->GetPixelFormat()),
                  std::tuple(c.mWidth, c.mHeight, mt::kPixelFormat_BGRA_4444_8u));
        // Equal only in the time-out case, where the frame renders as usual once the hung read
        // times out.
        EXPECT_EQ(Pixels(got.mFrame) == Pixels(clean[i].mFrame), c.mSameAsClean);
    }
}

// The names become the test names; the statuses are those the client receives, not those the
// source returned.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultInjectionTest,
    ::testing::Values(
        FaultCase{"Status", Fault::kStatus, Delivery::kError, ML::kResult_RenderFailed},
        FaultCase{"Throw", Fault::kThrow, Delivery::kError, ML::kResult_RenderFailed},
        FaultCase{"HangThenCancel", Fault::kHangThenCancel, Delivery::kCancelled, 0},
        FaultCase{"HangThenTimeOut", Fault::kHangThenTimeOut, Delivery::kComplete, 0, kWidth,
                  kHeight, true},
        FaultCase{"WrongSize", Fault::kWrongSize, Delivery::kComplete, 0, 8, 8, false},
        FaultCase{"WrongFormat", Fault::kWrongFormat, Delivery::kComplete, 0, kWidth, kHeight,
                  false},
        FaultCase{"Allocation", Fault::kAllocation, Delivery::kError, ML::kResult_OutOfMemory},
        FaultCase{"Effect", Fault::kEffect, Delivery::kError, ML::kResult_RenderFailed},
        FaultCase{"Accelerated", Fault::kAccelerated, Delivery::kError, QRT::kResult_NotFound}),
    [](const auto& inInfo) { return std::string(inInfo.param.mName); });

} // namespace
