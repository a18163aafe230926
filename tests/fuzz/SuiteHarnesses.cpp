// The plug-in suites under random calls: each input is a program of suite
// calls (which suite, which entry, then one choice per argument) run against
// the module with a small timeline. IDs are 0, random numbers, or IDs the
// suites handed out earlier (out-arguments are harvested); pointers are null
// or point at scratch memory holding the input's bytes; texts are null, a
// renderer identifier or the input's bytes; callbacks are null or do nothing.
// Every call must come back with one of the suites' statuses: no crash, no
// sanitizer report, no exception. (A pointer that points nowhere cannot be
// checked by any C function; it is not among the choices: records are
// filled with the input's numbers but point at the harness's own arrays.)
// The two entries that hand the plug-in memory blocks (GetProperty,
// GetParam) are called with an out-argument of the harness's own, or null,
// and every block they hand out is freed at once, as a plug-in would.

#include "BrambleSupport/BrambleSuites.h"
#include "BrambleSupport/OvMemory.h"
#include "ExampleCutlistTimeline.h"
#include "Harnesses.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "VF/OvPix.h"
#include "VRSuites/AcceleratedRenderInvocationSuite.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vrfuzz
{
namespace
{

// The module, up for the whole process, with one timeline.
struct Session
{
    Session()
    {
        ML::VideoRenderer::Initialize();
        timeline = vrender::OpenExampleCutlistTimeline();
        object = ML::CreateTimelineSuiteObject();
        object->SetCutlistProvider(timeline.mProvider, timeline.mFacts.mFrameRate);
        object->SetCutlistName(timeline.mName);
        timelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(object));
        segments = static_cast<const VRVideoSegmentSuite*>(BrambleSupport_AcquireSuite(
            VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION));
        sequence = static_cast<const VRSequenceRenderSuite*>(BrambleSupport_AcquireSuite(
            VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION));
        invocation = static_cast<const VRAcceleratedRenderInvocationSuite*>(
            BrambleSupport_AcquireSuite(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME,
                                        VR_ACCELERATED_RENDER_INVOCATION_SUITE_VERSION));
        if (!segments || !sequence || !invocation)
            Violated("suites", "a suite is not registered");
    }

    vrender::OpenedTimeline timeline;
    QRT::InterfaceRef<ML::ITimelineSuiteObject> object;
    std::int32_t timelineID = 0;
    const VRVideoSegmentSuite* segments = nullptr;
    const VRSequenceRenderSuite* sequence = nullptr;
    const VRAcceleratedRenderInvocationSuite* invocation = nullptr;
};

Session*& SessionSlot()
{
    static Session* sSession = nullptr;
    return sSession;
}

Session& GetSession()
{
    Session*& session = SessionSlot();
    if (!session)
    {
        session = new Session();
        // The module goes down before the statics of the libraries do.
        std::atexit(
            []
            {
                Session* ending = std::exchange(SessionSlot(), nullptr);
                ML::RemoveIDFromInstanceIDMap(ending->timelineID);
                delete ending;
                ML::VideoRenderer::Shutdown();
            });
    }
    return *session;
}

// Reads the input's choices; past its end every choice is 0.
class Reader
{
public:
    explicit Reader(Input inData)
        : mData(inData)
    {
    }
    bool AtEnd() const { return mAt >= mData.size(); }
    std::uint8_t Byte() { return mAt < mData.size() ? mData[mAt++] : 0; }
    template <class T>
    T Value()
    {
        T value{};
        for (std::size_t i = 0; i < sizeof(T); ++i)
            reinterpret_cast<std::uint8_t*>(&value)[i] = Byte();
        return value;
    }
    Input Rest(std::size_t inMax)
    {
        const std::size_t count = std::min(inMax, mData.size() - std::min(mAt, mData.size()));
        const Input rest = mData.subspan(std::min(mAt, mData.size()), count);
        mAt += count;
        return rest;
    }

private:
    Input mData;
    std::size_t mAt = 0;
};

// SDK formats the renderer knows, and one it does not.
constexpr VROvPixelFormat kFormats[] = {0x41524742u /* BGRA */, 0x41595556u, 0x32315659u, 0u,
                                        0x66646162u};

// Callbacks that do nothing but give back the frames handed to them.
template <class T>
void GiveBack(T)
{
}
inline void GiveBack(VROvPix inFrame)
{
    VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
}

template <class F>
struct NoOp;
template <class R, class... A>
struct NoOp<R (*)(A...)>
{
    static R Call(A... inArguments)
    {
        (GiveBack(inArguments), ...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// One program's state: the IDs seen, the scratch blocks and texts.
struct Program
{
    Reader mReader;
    std::vector<std::int32_t> mIDs;
    // Deques: what an argument points at stays put while later ones are drawn.
    std::deque<std::array<std::uint64_t, 512>> mScratch; // 4 KiB each, aligned
    std::deque<std::string> mTexts;
    std::deque<VRSequenceRenderParams> mParams;
    std::deque<std::array<VROvPixelFormat, 64>> mFormats;
    std::deque<VRAcceleratedRenderRecord> mRecords;

    template <class P>
    P Argument()
    {
        const std::uint8_t choice = mReader.Byte();
        if constexpr (std::is_same_v<P, std::int32_t>)
        {
            if (choice % 4 == 0)
                return 0;
            if (choice % 4 == 1 && !mIDs.empty())
                return mIDs[mReader.Byte() % mIDs.size()];
            if (choice % 4 == 2)
                return mReader.Byte() % 8;
            return mReader.Value<std::int32_t>();
        }
        else if constexpr (std::is_integral_v<P>)
            return choice % 2 == 0 ? static_cast<P>(mReader.Byte()) : mReader.Value<P>();
        else if constexpr (std::is_pointer_v<P> && std::is_function_v<std::remove_pointer_t<P>>)
            return choice % 2 == 0 ? nullptr : &NoOp<P>::Call;
        else if constexpr (std::is_same_v<P, const VRSequenceRenderParams*>)
        {
            if (choice % 4 == 0)
                return nullptr;
            VRSequenceRenderParams& params = mParams.emplace_back();
            std::array<VROvPixelFormat, 64>& formats = mFormats.emplace_back();
            for (VROvPixelFormat& format : formats)
                format = choice % 4 == 1 ? kFormats[mReader.Byte() % std::size(kFormats)]
                                         : mReader.Value<VROvPixelFormat>();
            params.mPixelFormats = formats.data();
            params.mPixelFormatCount = mReader.Byte() % 64;
            // Frames up to 512 pixels a side: the fuzzer looks for faults,
            // not for the memory of large frames.
            params.mWidth = mReader.Value<std::int16_t>() % 513;
            params.mHeight = mReader.Value<std::int16_t>() % 513;
            params.mPixelAspectNumerator = mReader.Value<std::int8_t>();
            params.mPixelAspectDenominator = mReader.Value<std::int8_t>();
            params.mQuality = mReader.Value<std::int8_t>();
            params.mFieldType = mReader.Value<std::int8_t>();
            params.mRenderSingleField = mReader.Byte() % 2;
            params.mSecondQuality = mReader.Value<std::int8_t>();
            params.mCompositeOnBlack = mReader.Byte() % 2;
            return &params;
        }
        else if constexpr (std::is_same_v<P, VRAcceleratedRenderRecord*>)
        {
            if (choice % 4 == 0)
                return nullptr;
            VRAcceleratedRenderRecord& record = mRecords.emplace_back();
            record.mTime = mReader.Value<std::int32_t>();
            record.mWidth = mReader.Value<std::int16_t>() % 513;
            record.mHeight = mReader.Value<std::int16_t>() % 513;
            record.mPixelAspectNumerator = mReader.Value<std::int8_t>();
            record.mPixelAspectDenominator = mReader.Value<std::int8_t>();
            record.mPixelFormat = kFormats[mReader.Byte() % std::size(kFormats)];
            record.mQuality = mReader.Byte();
            record.mCompletion =
                choice % 4 == 1 ? nullptr : &NoOp<VRAcceleratedRenderCompletion>::Call;
            return &record;
        }
        else if constexpr (std::is_same_v<P, const char*>)
        {
            if (choice % 3 == 0)
                return nullptr;
            const Input bytes = mReader.Rest(choice % 3 == 1 ? 0 : mReader.Byte() % 48);
            mTexts.emplace_back(choice % 3 == 1 ? "6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69"
                                                : std::string(bytes.begin(), bytes.end()));
            return mTexts.back().c_str();
        }
        else
        {
            static_assert(std::is_pointer_v<P>);
            if (choice % 4 == 0)
                return nullptr;
            auto& block = mScratch.emplace_back();
            block.fill(0);
            const Input bytes = mReader.Rest(mReader.Byte());
            std::memcpy(block.data(), bytes.data(), bytes.size());
            // Records that point at arrays (formats) point into the block.
            if (choice % 4 == 2)
                std::memset(block.data(), 0, 16);
            return reinterpret_cast<P>(block.data());
        }
    }

    // The IDs an entry wrote into its scratch out-arguments.
    void Harvest()
    {
        for (const auto& block : mScratch)
        {
            std::int32_t id = 0;
            std::memcpy(&id, block.data(), sizeof(id));
            if (id > 0 && id < 1'000'000 && mIDs.size() < 64)
                mIDs.push_back(id);
        }
        mScratch.clear();
        mTexts.clear();
        mParams.clear();
        mFormats.clear();
        mRecords.clear();
    }
};

template <class Suite, class... Params>
VRSuiteStatus CallEntry(const Suite& inSuite, VRSuiteStatus (*Suite::*inSlot)(Params...),
                        Program& ioProgram)
{
    // Braced initialisation draws the arguments in order.
    std::tuple<Params...> arguments{ioProgram.template Argument<Params>()...};
    return std::apply(inSuite.*inSlot, arguments);
}

template <class Suite, auto... kSlots>
VRSuiteStatus CallSlot(const Suite& inSuite, std::uint8_t inSlot, Program& ioProgram)
{
    VRSuiteStatus status = VR_SUITE_OK;
    std::uint8_t index = 0;
    const std::uint8_t slot = inSlot % sizeof...(kSlots);
    ((index++ == slot ? (status = CallEntry(inSuite, kSlots, ioProgram), 0) : 0), ...);
    return status;
}

VRSuiteStatus CallSegments(const VRVideoSegmentSuite& inSuite, std::uint8_t inSlot,
                           Program& ioProgram)
{
    using S = VRVideoSegmentSuite;
    return CallSlot<S, &S::AcquireMainSegmentsID, &S::AcquireAlternateSegmentsID,
                    &S::AcquireThirdSegmentsID, &S::ReleaseSegmentsID, &S::GetCutlistIdentity,
                    &S::GetSegmentCount, &S::GetSegmentInfo, &S::AcquireNodeIDByHash,
                    &S::ReleaseNodeID, &S::GetNodeInfo, &S::GetInputCount, &S::AcquireInputNodeID,
                    &S::GetOperatorCount, &S::AcquireOperatorNodeID, &S::IterateProperties,
                    &S::GetParamCount, &S::FindKeyframe, &S::TransformTime, &S::GetSequenceInfo,
                    &S::AcquireNodeIDAtTime, &S::AcquireMainSegmentsIDWithName,
                    &S::AcquireAlternateSegmentsIDWithName, &S::AcquireThirdSegmentsIDWithName>(
        inSuite, inSlot, ioProgram);
}

// GetProperty and GetParam; their blocks are freed.
VRSuiteStatus CallBlockEntries(const VRVideoSegmentSuite& inSuite, std::uint8_t inSlot,
                               Program& ioProgram)
{
    const auto node = ioProgram.Argument<std::int32_t>();
    const bool out = ioProgram.mReader.Byte() % 4 != 0;
    if (inSlot % 2 == 0)
    {
        const char* key = ioProgram.Argument<const char*>();
        char* value = nullptr;
        const VRSuiteStatus status = inSuite.GetProperty(node, key, out ? &value : nullptr);
        OvDisposePtr(value);
        return status;
    }
    const auto index = ioProgram.Argument<std::int32_t>();
    const auto time = ioProgram.Argument<VRTicks>();
    VRParam param{};
    const VRSuiteStatus status = inSuite.GetParam(node, index, time, out ? &param : nullptr);
    if (param.mType == VR_PARAM_MEMORY)
        OvDisposePtr(static_cast<OvPtr>(param.mValue.mMemory));
    return status;
}

VRSuiteStatus CallSequence(const VRSequenceRenderSuite& inSuite, std::uint8_t inSlot,
                           Program& ioProgram)
{
    using S = VRSequenceRenderSuite;
    return CallSlot<S, &S::MakeRendererForTimelineWithFrameRate, &S::ReleaseRendererForTimeline,
                    &S::SetCompletionFunction, &S::GetFramesToSegmentEnd, &S::PrefetchFrame,
                    &S::CancelAll, &S::IsFramePrefetched, &S::MakeRenderer,
                    &S::MakeRendererWithFrameRate, &S::ReleaseRenderer, &S::MakeRendererWithName>(
        inSuite, inSlot, ioProgram);
}

VRSuiteStatus CallInvocation(const VRAcceleratedRenderInvocationSuite& inSuite, std::uint8_t inSlot,
                             Program& ioProgram)
{
    using S = VRAcceleratedRenderInvocationSuite;
    return CallSlot<S, &S::GetCurrentRendererID, &S::OpenRenderer, &S::CloseRenderer,
                    &S::InitiateRender, &S::CancelRender, &S::QuerySegment,
                    &S::OpenRendererWithName>(inSuite, inSlot, ioProgram);
}

bool IsSuiteStatus(VRSuiteStatus inStatus)
{
    switch (static_cast<std::uint32_t>(inStatus))
    {
    case 0:
    case 0x80000000u:
    case 0x80000001u:
    case 0x80000002u:
    case 0x80000003u:
    case 0x80000005u:
    case 0x800B0000u:
    case 0x80010000u:
        return true;
    default:
        return false;
    }
}

} // namespace

bool FuzzSuites(Input inData)
{
    Session& session = GetSession();
    Program program{Reader(inData), {session.timelineID}, {}, {}, {}, {}, {}};
    int calls = 0;
    for (; !program.mReader.AtEnd() && calls < 64; ++calls)
    {
        const std::uint8_t suite = program.mReader.Byte();
        const std::uint8_t slot = program.mReader.Byte();
        VRSuiteStatus status = VR_SUITE_OK;
        switch (suite % 4)
        {
        case 0:
            status = CallSegments(*session.segments, slot, program);
            break;
        case 3:
            status = CallBlockEntries(*session.segments, slot, program);
            break;
        case 1:
            status = CallSequence(*session.sequence, slot, program);
            break;
        default:
            status = CallInvocation(*session.invocation, slot, program);
            break;
        }
        if (!IsSuiteStatus(status))
            Violated("suites", "suite " + std::to_string(suite % 4) + " entry " +
                                   std::to_string(slot) + " answered " + std::to_string(status));
        program.Harvest();
    }
    return calls > 0;
}

} // namespace vrfuzz
