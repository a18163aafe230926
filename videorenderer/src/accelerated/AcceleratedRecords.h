/*
 * Declares what a host hands to an accelerated renderer plug-in: the selector codes of its entry
 * point, the answer and completion codes, and the packed records those calls carry. Every entry
 * call takes a selector, a pointer to the standard parameter record and two pointer-sized
 * arguments. The static_asserts check each record's size as the plain byte sum of its fields. They
 * count every data pointer and function pointer as 8 bytes, so the header builds only where
 * pointers are that wide.
 */
#pragma once

// The records that cross the boundary to accelerated renderer plug-ins, as
// the plug-in's entry point xRendererEntry receives them. All are packed
// (fields back to back) and little-endian; their layout never changes, and
// the asserts below pin every size and offset.

#include "PluginSupport/PluginSuites.h"

#include <cstddef>
#include <cstdint>

namespace ML
{

// Selectors of xRendererEntry.
enum AcceleratedSelector : std::int32_t
{
    kAcceleratedSelector_Startup = 0,
    kAcceleratedSelector_Shutdown = 1,
    kAcceleratedSelector_OpenSequence = 2,
    kAcceleratedSelector_CloseSequence = 3,
    kAcceleratedSelector_NextSegment = 4,
    kAcceleratedSelector_SegmentFormat = 5,
    kAcceleratedSelector_RenderFrame = 6,
    kAcceleratedSelector_CancelRender = 7,
};

// Answers of the segment walk: another segment follows (selector 4), another
// format follows (selector 5).
inline constexpr std::int32_t kAcceleratedResult_MoreSegments = 2;
// Answers to selectors 4 and 5, as opposed to the status codes below; 2 and 5 are the only such
// answers declared here.
inline constexpr std::int32_t kAcceleratedResult_MoreFormats = 5;

// The parameter record version this host sends.
inline constexpr std::int32_t kAcceleratedInterfaceVersion = 5;

// Completion statuses.
inline constexpr std::int32_t kAcceleratedRender_Done = 0;
// The completion statuses are 0 for a finished render and negative for the two cases with no
// finished render.
inline constexpr std::int32_t kAcceleratedRender_Failed = -1;
inline constexpr std::int32_t kAcceleratedRender_Cancelled = -2;

#pragma pack(push, 1)

// Travels as the second argument of every entry call. It is 28 bytes: three 32-bit fields at 0, 4
// and 8, the 64-bit mPrivateData at 12, and the 8-byte suite getter at 20.
struct AcceleratedStandardParams
{
    std::int32_t mVersion;
    std::int32_t mInstanceID;
    std::uint32_t mHostValue;
    // Packing puts this 64-bit field at offset 12, which is not a multiple of 8, so code reading
    // the raw bytes must not assume alignment.
    std::uint64_t mPrivateData;
    PluginGetSuitesFunction mGetPluginSuites;
};

struct AcceleratedStartupRecord
{
    // These 37 chars plus the 4-byte priority put mDisplayName at 41. Its 256 UTF-16 units, 512
    // bytes, end the record at 553.
    char mRendererID[37];
    std::int32_t mPriority;
    char16_t mDisplayName[256];
};

// 52 bytes: two 32-bit fields, the 64-bit frame duration at 8, five 32-bit picture fields from 16
// to 32, mPrivateData at 36, and the 8-byte mName pointer at 44.
struct AcceleratedSequenceRecord
{
    std::int32_t mTimelineID;
    std::int32_t mMode;
    std::int64_t mTicksPerFrame;
    std::int32_t mWidth;
    std::int32_t mHeight;
    std::int32_t mPixelAspectNumerator;
    std::int32_t mPixelAspectDenominator;
    std::int32_t mFieldType;
    std::uint64_t mPrivateData;
    const char* mName;
};

// 20 bytes: two 64-bit times and a 32-bit status at 16.
struct AcceleratedSegmentQuery
{
    std::int64_t mStart;
    std::int64_t mEnd;
    std::int32_t mStatus;
};

// Keeps the segment query's first 20 bytes at the same offsets and appends the format index at 20
// and the pixel format at 24, 28 bytes in all.
struct AcceleratedFormatQuery
{
    std::int64_t mStart;
    std::int64_t mEnd;
    std::int32_t mStatus;
    std::int32_t mIndex;
    std::uint32_t mPixelFormat;
};

using AcceleratedCompletionFunction = void (*)(void* inContext, std::uint32_t inRequestID,
                                               PluginFrame inFrame, std::int32_t inStatus);

// 55 bytes in all. The two one-byte flags at 32 and 33 push mCompletion to the unaligned offset
// 34. The context pointer follows at 42, the request ID at 50, and the one-byte mRenderBothFields
// ends the record at 54.
struct AcceleratedRenderRecord
{
    std::int64_t mTime;
    std::int32_t mWidth;
    std::int32_t mHeight;
    std::int32_t mPixelAspectNumerator;
    std::int32_t mPixelAspectDenominator;
    std::uint32_t mPixelFormat;
    std::uint32_t mQuality;
    std::uint8_t mPrefetchOnly;
    std::uint8_t mCompositeOnBlack;
    AcceleratedCompletionFunction mCompletion;
    void* mCompletionContext;
    std::uint32_t mRequestID;
    std::uint8_t mRenderBothFields;
};

#pragma pack(pop)

using AcceleratedRendererEntry = std::int32_t (*)(std::int32_t inSelector,
                                                  AcceleratedStandardParams* inParams,
                                                  std::intptr_t inParam1, std::intptr_t inParam2);

// Reordering a field or changing its type breaks the build here instead of shifting bytes across
// the plug-in boundary.
static_assert(sizeof(AcceleratedStandardParams) == 28);
static_assert(offsetof(AcceleratedStandardParams, mInstanceID) == 4);
static_assert(offsetof(AcceleratedStandardParams, mHostValue) == 8);
static_assert(offsetof(AcceleratedStandardParams, mPrivateData) == 12);
static_assert(offsetof(AcceleratedStandardParams, mGetPluginSuites) == 20);

static_assert(sizeof(AcceleratedStartupRecord) == 553);
static_assert(offsetof(AcceleratedStartupRecord, mPriority) == 37);
static_assert(offsetof(AcceleratedStartupRecord, mDisplayName) == 41);

static_assert(sizeof(AcceleratedSequenceRecord) == 52);
static_assert(offsetof(AcceleratedSequenceRecord, mMode) == 4);
static_assert(offsetof(AcceleratedSequenceRecord, mTicksPerFrame) == 8);
static_assert(offsetof(AcceleratedSequenceRecord, mWidth) == 16);
static_assert(offsetof(AcceleratedSequenceRecord, mHeight) == 20);
static_assert(offsetof(AcceleratedSequenceRecord, mPixelAspectNumerator) == 24);
static_assert(offsetof(AcceleratedSequenceRecord, mPixelAspectDenominator) == 28);
static_assert(offsetof(AcceleratedSequenceRecord, mFieldType) == 32);
static_assert(offsetof(AcceleratedSequenceRecord, mPrivateData) == 36);
static_assert(offsetof(AcceleratedSequenceRecord, mName) == 44);

static_assert(sizeof(AcceleratedSegmentQuery) == 20);
static_assert(offsetof(AcceleratedSegmentQuery, mEnd) == 8);
static_assert(offsetof(AcceleratedSegmentQuery, mStatus) == 16);

static_assert(sizeof(AcceleratedFormatQuery) == 28);
static_assert(offsetof(AcceleratedFormatQuery, mStatus) == 16);
static_assert(offsetof(AcceleratedFormatQuery, mIndex) == 20);
static_assert(offsetof(AcceleratedFormatQuery, mPixelFormat) == 24);

static_assert(sizeof(AcceleratedRenderRecord) == 55);
static_assert(offsetof(AcceleratedRenderRecord, mWidth) == 8);
static_assert(offsetof(AcceleratedRenderRecord, mHeight) == 12);
static_assert(offsetof(AcceleratedRenderRecord, mPixelAspectNumerator) == 16);
static_assert(offsetof(AcceleratedRenderRecord, mPixelAspectDenominator) == 20);
static_assert(offsetof(AcceleratedRenderRecord, mPixelFormat) == 24);
static_assert(offsetof(AcceleratedRenderRecord, mQuality) == 28);
static_assert(offsetof(AcceleratedRenderRecord, mPrefetchOnly) == 32);
static_assert(offsetof(AcceleratedRenderRecord, mCompositeOnBlack) == 33);
static_assert(offsetof(AcceleratedRenderRecord, mCompletion) == 34);
static_assert(offsetof(AcceleratedRenderRecord, mCompletionContext) == 42);
static_assert(offsetof(AcceleratedRenderRecord, mRequestID) == 50);
static_assert(offsetof(AcceleratedRenderRecord, mRenderBothFields) == 54);

} // namespace ML
