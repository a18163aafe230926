#pragma once

// An accelerated renderer plug-in inside the test binary: a plug-in library
// double whose xRendererEntry answers from the current PluginScript and
// records every call. One script at a time (the fixture installs it); the
// entry may be called from any thread.

#include "BE/CutlistProvider.h"
#include "ML/RenderableNodes.h"
#include "PluginSupport/PluginLibrary.h"
#include "QRT/Allocated.h"
#include "TestCutlists.h"
#include "accelerated/AcceleratedRecords.h"
#include "accelerated/AcceleratedRendererModule.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrtest
{

inline constexpr char kScriptedRendererID[] = "2d6e0c4a-7b1f-4f93-8e25-a0c3b9d1e7f4";

// One answer to the next-segment selector: the end and status it writes,
// its status, and the SDK formats the format selector then lists.
struct SegmentAnswer
{
    std::int64_t mEnd = 0;
    std::int32_t mStatus = 0;
    std::int32_t mAnswer = 0;
    std::vector<std::uint32_t> mFormats;
};

struct PluginScript
{
    std::int32_t mOpenAnswer = 0;
    std::vector<SegmentAnswer> mSegments;
    std::int32_t mRenderAnswer = 0;

    // Guards the records below.
    std::mutex mMutex;
    std::vector<std::int32_t> mSelectors;
    // The thread of each call, in the same order.
    std::vector<std::thread::id> mThreads;
    std::vector<ML::AcceleratedRenderRecord> mRenders;
    std::size_t mNextSegment = 0;

    int Count(std::int32_t inSelector)
    {
        std::lock_guard lock(mMutex);
        return static_cast<int>(std::count(mSelectors.begin(), mSelectors.end(), inSelector));
    }
    ML::AcceleratedRenderRecord LastRender()
    {
        std::lock_guard lock(mMutex);
        return mRenders.back();
    }
};

inline PluginScript*& CurrentScript()
{
    static PluginScript* sScript = nullptr;
    return sScript;
}

inline std::int32_t ScriptedEntry(std::int32_t inSelector, ML::AcceleratedStandardParams*,
                                  std::intptr_t inParam1, std::intptr_t inParam2)
{
    PluginScript& script = *CurrentScript();
    std::lock_guard lock(script.mMutex);
    script.mSelectors.push_back(inSelector);
    script.mThreads.push_back(std::this_thread::get_id());
    switch (inSelector)
    {
    case ML::kAcceleratedSelector_Startup:
    {
        auto* record = reinterpret_cast<ML::AcceleratedStartupRecord*>(inParam1);
        std::memcpy(record->mRendererID, kScriptedRendererID, sizeof(kScriptedRendererID));
        record->mPriority = 4;
        return 1;
    }
    case ML::kAcceleratedSelector_OpenSequence:
        return script.mOpenAnswer;
    case ML::kAcceleratedSelector_NextSegment:
    {
        if (script.mNextSegment >= script.mSegments.size())
            return -1;
        const SegmentAnswer& answer = script.mSegments[script.mNextSegment++];
        auto* query = reinterpret_cast<ML::AcceleratedSegmentQuery*>(inParam2);
        query->mEnd = answer.mEnd;
        query->mStatus = answer.mStatus;
        return answer.mAnswer;
    }
    case ML::kAcceleratedSelector_SegmentFormat:
    {
        const SegmentAnswer& answer = script.mSegments[script.mNextSegment - 1];
        auto* query = reinterpret_cast<ML::AcceleratedFormatQuery*>(inParam2);
        const auto index = static_cast<std::size_t>(query->mIndex);
        if (index >= answer.mFormats.size())
            return -1;
        query->mPixelFormat = answer.mFormats[index];
        return index + 1 < answer.mFormats.size() ? ML::kAcceleratedResult_MoreFormats : 0;
    }
    case ML::kAcceleratedSelector_RenderFrame:
        script.mRenders.push_back(*reinterpret_cast<ML::AcceleratedRenderRecord*>(inParam2));
        return script.mRenderAnswer;
    default:
        return 0;
    }
}

class ScriptedLibrary : public QRT::Implements<ML::IPluginLibrary>
{
public:
    void* GetEntryPoint(std::u16string_view inName) const override
    {
        return inName == u"xRendererEntry" ? reinterpret_cast<void*>(&ScriptedEntry) : nullptr;
    }
    const std::string& GetPath() const override { return mPath; }

private:
    std::string mPath = "scripted";
};

// A provider of a 64 x 32 sequence at inTicksPerFrame whose main cutlist is
// one solid segment of inColor.
inline QRT::InterfaceRef<BE::ICutlistProvider> MakeProvider(std::uint32_t inColor,
                                                            std::int64_t inTicksPerFrame = 1000)
{
    auto provider = BE::CreateCutlistProvider(
        {.mRight = 64,
         .mBottom = 32,
         .mFrameRate = mvxmediatypes::FrameRate::Create(inTicksPerFrame)});
    BE::CutlistSet cutlists;
    cutlists.mMain = OneSegment(ML::CreateSolidColorNode(inColor));
    provider->SetCutlists({}, cutlists);
    return provider;
}

} // namespace vrtest
