#include "DiskFrameFile.h"

#include "VF/VideoFrame.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lz4.h>

#include <xxhash.h>

namespace VF::detail
{
namespace
{

using mvxcore::utility::Guid;

// Written as it lies in memory: the store is a cache of this machine, never
// exchanged, so the host's byte order and layout are the format's.
struct DiskFrameHeader
{
    char mMagic[8];
    std::uint32_t mVersion;
    std::uint32_t mHeaderBytes;
    std::uint8_t mKey[16];
    std::uint64_t mPixelFormat;
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    std::uint32_t mPlaneCount;
    std::int32_t mRowBytes[3];
    std::uint32_t mPixelAspectNumerator;
    std::uint32_t mPixelAspectDenominator;
    std::int32_t mFieldType;
    std::int32_t mAlphaChannel;
    std::uint32_t mCompression;
    std::uint32_t mReserved[3];
    std::uint64_t mRawBytes;        // the payload before compression
    std::uint64_t mPayloadBytes;    // the payload as stored
    std::uint64_t mPayloadChecksum; // XXH3 of the stored payload
    std::uint64_t mHeaderChecksum;  // XXH3 of every byte above
};
static_assert(sizeof(DiskFrameHeader) == 128, "a fixed 128-byte header");

std::uint64_t HeaderChecksum(const DiskFrameHeader& inHeader)
{
    return XXH3_64bits(&inHeader, offsetof(DiskFrameHeader, mHeaderChecksum));
}

// The bytes of one plane's rows as stored: |row bytes| per row.
std::size_t PlaneBytes(const FrameLayout::Plane& inPlane)
{
    return static_cast<std::size_t>(std::abs(inPlane.mRowBytes)) * inPlane.mRows;
}

const char kHexDigits[] = "0123456789abcdef";

} // namespace

std::filesystem::path DiskFramePath(const std::filesystem::path& inFolder, const Guid& inKey)
{
    const std::array<std::uint8_t, 16> bytes = mvxcore::utility::GuidToBytes(inKey);
    std::string hex;
    for (std::uint8_t byte : bytes)
    {
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 15];
    }
    return inFolder / hex.substr(0, 2) / (hex + kDiskFrameExtension);
}

bool KeyFromDiskFrameName(const std::string& inName, Guid& outKey)
{
    const std::size_t extension = std::strlen(kDiskFrameExtension);
    if (inName.size() != 32 + extension || inName.compare(32, extension, kDiskFrameExtension) != 0)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 32; ++i)
    {
        const char* digit = std::strchr(kHexDigits, inName[i]);
        if (digit == nullptr || *digit == '\0')
            return false;
        bytes[i / 2] = static_cast<std::uint8_t>((bytes[i / 2] << 4) | (digit - kHexDigits));
    }
    outKey = mvxcore::utility::GuidFromBytes(bytes);
    return true;
}

std::vector<unsigned char> EncodeDiskFrame(const MF::IVideoFrame& inFrame, const Guid& inKey,
                                           DiskFrameCompression inCompression)
{
    const QRT::ParamRect bounds = inFrame.GetBounds();
    FrameLayout layout;
    if (QRT::Failed(ComputeFrameLayout(inFrame.GetPixelFormat(),
                                       static_cast<std::uint32_t>(bounds.Width()),
                                       static_cast<std::uint32_t>(bounds.Height()), layout)) ||
        inFrame.GetPlaneCount() != layout.mPlaneCount)
        return {};

    DiskFrameHeader header{};
    std::memcpy(header.mMagic, kDiskFrameMagic, sizeof(header.mMagic));
    header.mVersion = kDiskFrameVersion;
    header.mHeaderBytes = sizeof(DiskFrameHeader);
    const std::array<std::uint8_t, 16> key = mvxcore::utility::GuidToBytes(inKey);
    std::memcpy(header.mKey, key.data(), key.size());
    header.mPixelFormat = inFrame.GetPixelFormat().GetValue();
    header.mWidth = static_cast<std::uint32_t>(bounds.Width());
    header.mHeight = static_cast<std::uint32_t>(bounds.Height());
    header.mPlaneCount = layout.mPlaneCount;
    header.mPixelAspectNumerator = inFrame.GetPixelAspectRatio().GetNumerator();
    header.mPixelAspectDenominator = inFrame.GetPixelAspectRatio().GetDenominator();
    header.mFieldType = static_cast<std::int32_t>(inFrame.GetFieldType());
    header.mAlphaChannel = static_cast<std::int32_t>(inFrame.GetAlphaChannel());

    // The rows of every plane, packed at the layout's row bytes (the frame's
    // own row bytes may differ in sign or padding).
    std::vector<unsigned char> raw;
    for (std::uint32_t p = 0; p < layout.mPlaneCount; ++p)
    {
        const FrameLayout::Plane& plane = layout.mPlanes[p];
        header.mRowBytes[p] = plane.mRowBytes;
        const std::size_t rowBytes = static_cast<std::size_t>(plane.mRowBytes);
        const auto* base = static_cast<const unsigned char*>(inFrame.GetPlaneBaseAddress(p));
        const std::int32_t stride = inFrame.GetPlaneRowBytes(p);
        if (base == nullptr || static_cast<std::size_t>(std::abs(stride)) < rowBytes)
            return {};
        for (std::uint32_t row = 0; row < plane.mRows; ++row)
        {
            const unsigned char* line = base + std::ptrdiff_t{stride} * row;
            raw.insert(raw.end(), line, line + rowBytes);
        }
    }
    header.mRawBytes = raw.size();

    std::vector<unsigned char> file(sizeof(DiskFrameHeader));
    if (inCompression == DiskFrameCompression::kLZ4 && raw.size() <= LZ4_MAX_INPUT_SIZE)
    {
        const int bound = LZ4_compressBound(static_cast<int>(raw.size()));
        file.resize(sizeof(DiskFrameHeader) + static_cast<std::size_t>(bound));
        const int packed =
            LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                                 reinterpret_cast<char*>(file.data() + sizeof(DiskFrameHeader)),
                                 static_cast<int>(raw.size()), bound);
        // Material that does not shrink is kept raw: reading it back is cheaper.
        if (packed > 0 && static_cast<std::size_t>(packed) < raw.size())
        {
            file.resize(sizeof(DiskFrameHeader) + static_cast<std::size_t>(packed));
            header.mCompression = static_cast<std::uint32_t>(DiskFrameCompression::kLZ4);
        }
    }
    if (header.mCompression == 0)
    {
        file.resize(sizeof(DiskFrameHeader));
        file.insert(file.end(), raw.begin(), raw.end());
    }
    header.mPayloadBytes = file.size() - sizeof(DiskFrameHeader);
    header.mPayloadChecksum =
        XXH3_64bits(file.data() + sizeof(DiskFrameHeader), header.mPayloadBytes);
    header.mHeaderChecksum = HeaderChecksum(header);
    std::memcpy(file.data(), &header, sizeof(header));
    return file;
}

QRT::InterfaceRef<MF::IVideoFrame> DecodeDiskFrame(const unsigned char* inData, std::size_t inSize,
                                                   const Guid& inKey)
{
    DiskFrameHeader header;
    if (inData == nullptr || inSize < sizeof(header))
        return {};
    std::memcpy(&header, inData, sizeof(header));
    const std::array<std::uint8_t, 16> key = mvxcore::utility::GuidToBytes(inKey);
    if (std::memcmp(header.mMagic, kDiskFrameMagic, sizeof(header.mMagic)) != 0 ||
        header.mVersion != kDiskFrameVersion || header.mHeaderBytes != sizeof(header) ||
        HeaderChecksum(header) != header.mHeaderChecksum ||
        std::memcmp(header.mKey, key.data(), key.size()) != 0 ||
        header.mPayloadBytes != inSize - sizeof(header) || header.mPlaneCount > 3)
        return {};
    const unsigned char* payload = inData + sizeof(header);
    if (XXH3_64bits(payload, header.mPayloadBytes) != header.mPayloadChecksum)
        return {};

    const mvxmediatypes::PixelFormat format(header.mPixelFormat);
    FrameLayout layout;
    if (QRT::Failed(ComputeFrameLayout(format, header.mWidth, header.mHeight, layout)) ||
        layout.mPlaneCount != header.mPlaneCount)
        return {};
    std::size_t rawBytes = 0;
    for (std::uint32_t p = 0; p < layout.mPlaneCount; ++p)
    {
        if (layout.mPlanes[p].mRowBytes != header.mRowBytes[p])
            return {};
        rawBytes += PlaneBytes(layout.mPlanes[p]);
    }
    if (header.mRawBytes != rawBytes)
        return {};

    std::vector<unsigned char> unpacked;
    if (header.mCompression == static_cast<std::uint32_t>(DiskFrameCompression::kLZ4))
    {
        if (rawBytes > LZ4_MAX_INPUT_SIZE || header.mPayloadBytes > LZ4_MAX_INPUT_SIZE)
            return {};
        unpacked.resize(rawBytes);
        const int size = LZ4_decompress_safe(
            reinterpret_cast<const char*>(payload), reinterpret_cast<char*>(unpacked.data()),
            static_cast<int>(header.mPayloadBytes), static_cast<int>(rawBytes));
        if (size < 0 || static_cast<std::size_t>(size) != rawBytes)
            return {};
        payload = unpacked.data();
    }
    else if (header.mCompression != 0 || header.mPayloadBytes != rawBytes)
    {
        return {};
    }

    QRT::InterfaceRef<MF::IVideoFrame> frame =
        CreateVideoFrame(format, header.mWidth, header.mHeight,
                         mvxmediatypes::PixelAspectRatio(header.mPixelAspectNumerator,
                                                         header.mPixelAspectDenominator),
                         false, false);
    if (!frame)
        return {};
    for (std::uint32_t p = 0; p < layout.mPlaneCount; ++p)
    {
        const FrameLayout::Plane& plane = layout.mPlanes[p];
        auto* base = static_cast<unsigned char*>(frame->GetWritablePlaneBaseAddress(p));
        const std::int32_t stride = frame->GetPlaneRowBytes(p);
        const std::size_t rowBytes = static_cast<std::size_t>(plane.mRowBytes);
        for (std::uint32_t row = 0; row < plane.mRows; ++row)
        {
            std::memcpy(base + std::ptrdiff_t{stride} * row, payload, rowBytes);
            payload += rowBytes;
        }
    }
    frame->SetFieldType(static_cast<mvxmediatypes::FieldType>(header.mFieldType));
    frame->SetAlphaChannel(static_cast<mvxmediatypes::AlphaChannel>(header.mAlphaChannel));
    return frame;
}

} // namespace VF::detail
