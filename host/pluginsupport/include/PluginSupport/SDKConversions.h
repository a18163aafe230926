#pragma once

// Conversions between the host's media types and the plain values of the
// plug-in SDK records: times, field types, render qualities and lists of
// pixel formats (single formats: VF/SDKPixelFormat.h).
//
//   SDK field type  0 unknown, 1 progressive, 2 upper field first,
//                   3 lower field first
//   SDK quality     0 draft, 1 low, 2 medium, 3 high, 4 maximum
//                   (RenderQuality 2, 3, 4, 5; every other value is draft
//                   towards the SDK, and 1 coming back)
//   SDK time        the same ticks as mvxmediatypes::TickTime
//
//   SDK plug-in ID  a packed 16-byte record in the field layout of a GUID
//                   (32-bit, 16-bit, 16-bit, eight bytes), values as the
//                   Guid's fields
//
// Plain functions; safe from any thread.

#include "QRT/Guid.h"
#include "VF/SDKPixelFormat.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <vector>

namespace ML
{

// Statuses of the SDK calls.
inline constexpr std::int32_t kSDKResult_Success = 0;
inline constexpr std::int32_t kSDKResult_BadParameter = static_cast<std::int32_t>(0x80000001u);
// A format array too small for the list (the count says how many there are).
inline constexpr std::int32_t kSDKResult_BufferTooSmall = static_cast<std::int32_t>(0x80000002u);
// A pixel format without a code on the other side.
inline constexpr std::int32_t kSDKResult_UnsupportedFormat = static_cast<std::int32_t>(0x80000003u);

inline constexpr std::int32_t kSDKFieldType_Unknown = 0;
inline constexpr std::int32_t kSDKFieldType_Progressive = 1;
inline constexpr std::int32_t kSDKFieldType_UpperFirst = 2;
inline constexpr std::int32_t kSDKFieldType_LowerFirst = 3;

#pragma pack(push, 1)
// An identifier (a hash, a key or an identity) as plug-ins receive it.
struct SDKPluginID
{
    std::uint32_t mData1;
    std::uint16_t mData2;
    std::uint16_t mData3;
    std::uint8_t mData4[8];
};
#pragma pack(pop)
static_assert(sizeof(SDKPluginID) == 16);

void GuidToPluginID(const QRT::Guid& inGuid, SDKPluginID& outID);
QRT::Guid PluginIDToGuid(const SDKPluginID& inID);

std::int32_t BEToSDKFieldType(mvxmediatypes::FieldType inFieldType);
mvxmediatypes::FieldType SDKToBEFieldType(std::int32_t inFieldType);

std::uint32_t BEToSDKQuality(std::uint32_t inQuality);
std::uint32_t SDKToBEQuality(std::uint32_t inQuality);

constexpr std::int64_t TickTimeToSDKTicks(mvxmediatypes::TickTime inTime)
{
    return inTime.GetTicks();
}
constexpr mvxmediatypes::TickTime SDKTicksToTickTime(std::int64_t inTicks)
{
    return mvxmediatypes::TickTime::TicksToTime(inTicks);
}

// The one SDK format inFormat as a list of catalogue formats to render in:
// kSDKResult_UnsupportedFormat (outFormats untouched) for an invalid code.
std::int32_t ConvertAndValidateForRenderSDKToBEPixelFormatList(
    VF::OvPixelFormat inFormat, std::vector<mvxmediatypes::PixelFormat>& outFormats);

// Writes the SDK codes of inFormats into outArray (room for ioCount) and sets
// ioCount to the length of the list. kSDKResult_BufferTooSmall when the list
// is longer than the room (the room is filled), kSDKResult_UnsupportedFormat
// when a format has no code.
std::int32_t ConvertAndValidateForRenderBEToSDKPixelFormatList(
    const std::vector<mvxmediatypes::PixelFormat>& inFormats, VF::OvPixelFormat* outArray,
    std::uint32_t& ioCount);

} // namespace ML
