// Accelerated renderer plug-ins that misbehave, for the tests: one source
// built into several libraries, each with its own compile definitions.
//
//   HOSTILE_NO_ENTRY      exports no xRendererEntry
//   HOSTILE_STARTUP       the start-up answer (default 1)
//   HOSTILE_THROW         start-up throws a C++ exception
//   HOSTILE_PRIORITY      written into the start-up record (absent: left 0)
//   HOSTILE_ID            the renderer identifier text
//   HOSTILE_COMPLETE_TWICE  every render completes twice, inside the render call
//   (otherwise renders are taken and never completed until the test calls
//   Hostile_CompletePending)
//
// The whole sequence is one accelerated segment in 8-bit BGRA. The exported
// Hostile_* functions let a test read what the plug-in saw.

#include "AcceleratedRendererRecords.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef HOSTILE_STARTUP
#define HOSTILE_STARTUP 1
#endif

#define HOSTILE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// The sequence is this long (ticks).
constexpr int64_t kSequenceEnd = 1'000'000'000'000;
// What start-up leaves as private data.
constexpr uint64_t kPrivateData = 0x5EC0DE5EC0DE0001ull;

std::atomic<int32_t> sCounts[8];
std::atomic<uint64_t> sLastPrivateData{0};

// Guards sPending and sSuites.
std::mutex sMutex;
std::vector<ARRenderRecord> sPending;
const PluginSuites* sSuites = nullptr;

void Complete(const ARRenderRecord& inRecord, int32_t inStatus)
{
    PluginFrame frame = nullptr;
    if (inStatus == AR_RENDER_DONE)
        frame =
            sSuites->mFrameSuite->NewFrame(inRecord.mWidth, inRecord.mHeight, AR_FORMAT_BGRA_8U);
    inRecord.mCompletion(inRecord.mCompletionContext, inRecord.mRequestID, frame, inStatus);
    if (frame)
        sSuites->mFrameSuite->DisposeFrame(frame);
}

int32_t Entry(int32_t inSelector, ARStandardParams* inParams, intptr_t inParam1, intptr_t inParam2)
{
    if (inSelector >= 0 && inSelector < 8)
        sCounts[inSelector].fetch_add(1);
    sLastPrivateData.store(inParams->mPrivateData);
    switch (inSelector)
    {
    case AR_SELECTOR_STARTUP:
    {
#ifdef HOSTILE_THROW
        throw std::runtime_error("start-up exploded");
#endif
        auto* record = reinterpret_cast<ARStartupRecord*>(inParam1);
        const char id[] = HOSTILE_ID;
        std::memcpy(record->mRendererID, id, sizeof(id));
#ifdef HOSTILE_PRIORITY
        record->mPriority = HOSTILE_PRIORITY;
#endif
        const char name[] = "Hostile";
        for (std::size_t i = 0; i < sizeof(name); ++i)
            record->mDisplayName[i] = static_cast<uint16_t>(name[i]);
        inParams->mPrivateData = kPrivateData;
        std::lock_guard lock(sMutex);
        sSuites = inParams->mGetPluginSuites();
        return HOSTILE_STARTUP;
    }
    case AR_SELECTOR_NEXT_SEGMENT:
    {
        auto* query = reinterpret_cast<ARSegmentQuery*>(inParam2);
        query->mEnd = kSequenceEnd;
        query->mStatus = 1;
        return 0;
    }
    case AR_SELECTOR_SEGMENT_FORMAT:
        reinterpret_cast<ARFormatQuery*>(inParam2)->mPixelFormat = AR_FORMAT_BGRA_8U;
        return 0;
    case AR_SELECTOR_RENDER_FRAME:
    {
        const ARRenderRecord record = *reinterpret_cast<const ARRenderRecord*>(inParam2);
        std::lock_guard lock(sMutex);
#ifdef HOSTILE_COMPLETE_TWICE
        Complete(record, AR_RENDER_DONE);
        Complete(record, AR_RENDER_DONE);
#else
        sPending.push_back(record);
#endif
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

#ifdef HOSTILE_NO_ENTRY
// The entry under another name: the library is no accelerated renderer.
HOSTILE_EXPORT int32_t RendererEntryOfAnotherKind(int32_t inSelector, ARStandardParams* inParams,
                                                  intptr_t inParam1, intptr_t inParam2)
{
    return Entry(inSelector, inParams, inParam1, inParam2);
}
#else
HOSTILE_EXPORT int32_t xRendererEntry(int32_t inSelector, ARStandardParams* inParams,
                                      intptr_t inParam1, intptr_t inParam2)
{
    return Entry(inSelector, inParams, inParam1, inParam2);
}
#endif

// How often the plug-in was called with inSelector.
HOSTILE_EXPORT int32_t Hostile_SelectorCount(int32_t inSelector)
{
    return inSelector >= 0 && inSelector < 8 ? sCounts[inSelector].load() : -1;
}

// The private data of the last call.
HOSTILE_EXPORT uint64_t Hostile_LastPrivateData()
{
    return sLastPrivateData.load();
}

// Completes every render taken so far with inStatus; answers how many.
HOSTILE_EXPORT int32_t Hostile_CompletePending(int32_t inStatus)
{
    std::vector<ARRenderRecord> pending;
    {
        std::lock_guard lock(sMutex);
        pending.swap(sPending);
    }
    for (const ARRenderRecord& record : pending)
        Complete(record, inStatus);
    return static_cast<int32_t>(pending.size());
}
