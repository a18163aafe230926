/*
 * Converts plug-in SDK IDs, field types, quality levels and pixel format lists to and from the
 * host's own forms. IDs are copied GUID field by field. Field types map the three known values and
 * send anything else to unknown. The pixel format list functions check each format and report
 * counts so that a caller can ask for the size first and then fill.
 */
#include "PluginSupport/SDKConversions.h"

namespace ML
{

void GuidToPluginID(const QRT::Guid& inGuid, SDKPluginID& outID)
{
    outID.mData1 = inGuid.Data1;
    outID.mData2 = inGuid.Data2;
    outID.mData3 = inGuid.Data3;
    // Data4 holds the last eight bytes of the GUID.
    for (std::size_t i = 0; i < 8; ++i)
        outID.mData4[i] = inGuid.Data4[i];
}

QRT::Guid PluginIDToGuid(const SDKPluginID& inID)
{
    QRT::Guid guid;
    guid.Data1 = inID.mData1;
    guid.Data2 = inID.mData2;
    guid.Data3 = inID.mData3;
    for (std::size_t i = 0; i < 8; ++i)
        guid.Data4[i] = inID.mData4[i];
    return guid;
}

std::int32_t BEToSDKFieldType(mvxmediatypes::FieldType inFieldType)
{
    switch (inFieldType)
    {
    case mvxmediatypes::kFieldType_Progressive:
        return kSDKFieldType_Progressive;
    case mvxmediatypes::kFieldType_UpperFirst:
        return kSDKFieldType_UpperFirst;
    case mvxmediatypes::kFieldType_LowerFirst:
        return kSDKFieldType_LowerFirst;
    default:
        return kSDKFieldType_Unknown;
    }
}

mvxmediatypes::FieldType SDKToBEFieldType(std::int32_t inFieldType)
{
    switch (inFieldType)
    {
    case kSDKFieldType_Progressive:
        return mvxmediatypes::kFieldType_Progressive;
    case kSDKFieldType_UpperFirst:
        return mvxmediatypes::kFieldType_UpperFirst;
    case kSDKFieldType_LowerFirst:
        return mvxmediatypes::kFieldType_LowerFirst;
    default:
        return mvxmediatypes::kFieldType_Unknown;
    }
}

std::uint32_t BEToSDKQuality(std::uint32_t inQuality)
{
    // Host quality 2 to 5 becomes SDK 1 to 4, so 3 gives 2; any other value gives 0.
    return inQuality >= 2 && inQuality <= 5 ? inQuality - 1 : 0;
}

std::uint32_t SDKToBEQuality(std::uint32_t inQuality)
{
    // SDK quality 1 to 4 becomes host 2 to 5; any other value gives 1.
    return inQuality >= 1 && inQuality <= 4 ? inQuality + 1 : 1;
}

std::int32_t ConvertAndValidateForRenderSDKToBEPixelFormatList(
    VF::OvPixelFormat inFormat, std::vector<mvxmediatypes::PixelFormat>& outFormats)
{
    const mvxmediatypes::PixelFormat format = VF::SDKToBEPixelFormat(inFormat);
    if (format == mvxmediatypes::kPixelFormat_Invalid)
        return kSDKResult_UnsupportedFormat;
    // The list is replaced by exactly one format.
    outFormats.assign(1, format);
    return kSDKResult_Success;
}

std::int32_t ConvertAndValidateForRenderBEToSDKPixelFormatList(
    const std::vector<mvxmediatypes::PixelFormat>& inFormats, VF::OvPixelFormat* outArray,
    std::uint32_t& ioCount)
{
    // A null array makes the call a size query: nothing is written and only the count comes back.
    const std::uint32_t room = outArray ? ioCount : 0;
    std::int32_t status = kSDKResult_Success;
    for (std::size_t i = 0; i < inFormats.size(); ++i)
    {
        const VF::OvPixelFormat code = VF::BEToSDKPixelFormat(inFormats[i]);
        // An unconvertible format is still written as the invalid code, and the loop goes on to
        // report every entry.
        if (code == VF::kOvPixelFormat_Invalid)
            status = kSDKResult_UnsupportedFormat;
        if (i < room)
            outArray[i] = code;
    }
    ioCount = static_cast<std::uint32_t>(inFormats.size());
    // Too-small is reported only when every format converted. For example, 3 formats with room for
    // 2 writes the first 2, sets ioCount to 3 and answers buffer-too-small.
    if (status == kSDKResult_Success && inFormats.size() > room)
        status = kSDKResult_BufferTooSmall;
    return status;
}

} // namespace ML
