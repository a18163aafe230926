/*
 * Encodes one video frame as a fixed 128-byte header followed by its pixel payload on a file
 * descriptor, decodes such a file back into a new frame, and maps frame keys to and from file
 * names. PayloadView matches the frame's real plane addresses and strides against the packed
 * layout that ComputeFrameLayout gives. Writing, checksumming and reading therefore walk the same
 * sequence of runs: one piece when the memory is already packed, row by row otherwise.
 * WriteDiskFrame fills the header, optionally compresses with LZ4, checksums the payload and
 * writes it. ReadDiskFrame reads from the descriptor's current position and checks every header
 * field against the key and the file length before it fills a new frame.
 */
#include "DiskFrameFile.h"

#include "VF/VideoFrame.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lz4.h>
#include <unistd.h>
#include <vector>

#include <xxhash.h>

namespace VF::detail
{

namespace
{

using mvxcore::utility::Guid;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Written as it lies in memory: the store is a cache of this machine, never
// exchanged, so the host's byte order and layout are the format's.
struct DiskFrameHeader
{
    char mMagic[8];
    std::uint32_t mVersion;
    // Checked on read against sizeof, so a header of any other size never decodes.
    std::uint32_t mHeaderBytes;
    std::uint8_t mKey[16];
    std::uint64_t mPixelFormat;
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    std::uint32_t mPlaneCount;
    // Only the first mPlaneCount entries are set on write; the rest stay zero from the
    // value-initialized header.
    std::int32_t mRowBytes[3];
    std::uint32_t mPixelAspectNumerator;
    std::uint32_t mPixelAspectDenominator;
    std::int32_t mFieldType;
    std::int32_t mAlphaChannel;
    // Zero means raw; the only other value the reader accepts is that of kLZ4.
    std::uint32_t mCompression;
    std::uint32_t mReserved[3];
    std::uint64_t mRawBytes;        // the payload before compression
    std::uint64_t mPayloadBytes;    // the payload as stored
    std::uint64_t mPayloadChecksum; // XXH3 of the stored payload
    std::uint64_t mHeaderChecksum;  // XXH3 of every byte above
};
// The fields add up to exactly 128 bytes, and each 64-bit field sits at an offset that is a
// multiple of 8, so the size leaves no room for padding.
static_assert(sizeof(DiskFrameHeader) == 128, "a fixed 128-byte header");

std::uint64_t HeaderChecksum(const DiskFrameHeader& inHeader)
{
    // Hashes the first 120 bytes, everything before mHeaderChecksum, so the stored checksum is
    // never part of its own input.
    return XXH3_64bits(&inHeader, offsetof(DiskFrameHeader, mHeaderChecksum));
}

// Lower-case only; KeyFromDiskFrameName looks digits up in this same string, so upper-case names
// are rejected.
const char kHexDigits[] = "0123456789abcdef";

// The rows of a frame's planes in payload order. When the frame's memory
// is laid out as the payload (planes back to back at the layout's row
// bytes, which is how this process makes frames), mWhole spans it all and
// the payload moves in one piece.
struct PayloadView
{
    // The packed layout computed from format and bounds; its plane count, row bytes and rows
    // define the payload.
    FrameLayout mLayout;
    std::array<unsigned char*, 3> mBases{};
    // The frame's own strides, which may be wider than the packed rows; only their magnitude is
    // checked against the layout.
    std::array<std::int32_t, 3> mStrides{};
    // Non-null only when every plane lies exactly where the packed payload would put it.
    unsigned char* mWhole = nullptr;
    // Payload length: the sum, over the planes, of row bytes times rows.
    std::size_t mBytes = 0;

    // Fails when the layout can't be computed, the frame's plane count differs, or a plane has no
    // memory or a stride shorter than its packed row.
    bool Init(const MF::IVideoFrame& inFrame)
    {
        const QRT::ParamRect bounds = inFrame.GetBounds();
        if (QRT::Failed(ComputeFrameLayout(inFrame.GetPixelFormat(),
                                           static_cast<std::uint32_t>(bounds.Width()),
                                           static_cast<std::uint32_t>(bounds.Height()), mLayout)) ||
            inFrame.GetPlaneCount() != mLayout.mPlaneCount)
            return false;
        bool whole = true;
        for (std::uint32_t p = 0; p < mLayout.mPlaneCount; ++p)
        {
            const FrameLayout::Plane& plane = mLayout.mPlanes[p];
            // The frame is only read through this view unless it was just made.
            mBases[p] =
                static_cast<unsigned char*>(const_cast<void*>(inFrame.GetPlaneBaseAddress(p)));
            mStrides[p] = inFrame.GetPlaneRowBytes(p);
            if (mBases[p] == nullptr || std::abs(mStrides[p]) < plane.mRowBytes)
                return false;
            // Plane p must start where the previous planes' packed bytes end and use the packed
            // stride; e.g. after a plane of 1920-byte rows over 1080 rows, the next plane must
            // start at base plus 2073600 bytes.
            whole = whole && mStrides[p] == plane.mRowBytes && mBases[p] == mBases[0] + mBytes;
            mBytes += static_cast<std::size_t>(plane.mRowBytes) * plane.mRows;
        }
        mWhole = whole ? mBases[0] : nullptr;
        return true;
    }

    // Calls inVisit(pointer, bytes) for each run of the payload in order.
    template <typename Visit>
    bool ForEachRun(Visit inVisit) const
    {
        // A packed frame yields one run of mBytes; otherwise each row is one run, stepping by the
        // frame's stride.
        if (mWhole != nullptr)
            return inVisit(mWhole, mBytes);
        for (std::uint32_t p = 0; p < mLayout.mPlaneCount; ++p)
            for (std::uint32_t row = 0; row < mLayout.mPlanes[p].mRows; ++row)
                if (!inVisit(mBases[p] + std::ptrdiff_t{mStrides[p]} * row,
                             static_cast<std::size_t>(mLayout.mPlanes[p].mRowBytes)))
                    return false;
        return true;
    }

    // Streams the same runs that WriteDiskFrame writes, so the digest equals XXH3 of the
    // contiguous payload whatever the memory layout.
    std::uint64_t Checksum() const
    {
        XXH3_state_t* state = XXH3_createState();
        XXH3_64bits_reset(state);
        ForEachRun([&](const unsigned char* inData, std::size_t inSize)
                   { return XXH3_64bits_update(state, inData, inSize) == XXH_OK; });
        const std::uint64_t checksum = XXH3_64bits_digest(state);
        XXH3_freeState(state);
        return checksum;
    }

    // Copies the contiguous payload inData into the frame, or out of it.
    void Scatter(const unsigned char* inData) const
    {
        ForEachRun(
            [&](unsigned char* inRun, std::size_t inSize)
            {
                std::memcpy(inRun, inData, inSize);
                inData += inSize;
                return true;
            });
    }
    void Gather(std::vector<unsigned char>& outData) const
    {
        outData.resize(mBytes);
        unsigned char* out = outData.data();
        ForEachRun(
            [&](const unsigned char* inRun, std::size_t inSize)
            {
                std::memcpy(out, inRun, inSize);
                out += inSize;
                return true;
            });
    }
};

// Loops over short writes and retries on EINTR; a zero-byte write or any other error returns
// false, possibly after part of the data was written.
bool WriteAll(int inDescriptor, const void* inData, std::size_t inSize)
{
    const auto* data = static_cast<const unsigned char*>(inData);
    while (inSize > 0)
    {
        const ssize_t put = ::write(inDescriptor, data, inSize);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        inSize -= static_cast<std::size_t>(put);
    }
    return true;
}

// End of file before inSize bytes counts as failure, which is how a truncated payload is rejected.
bool ReadAll(int inDescriptor, void* outData, std::size_t inSize)
{
    auto* data = static_cast<unsigned char*>(outData);
    while (inSize > 0)
    {
        const ssize_t got = ::read(inDescriptor, data, inSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        inSize -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

// Two hex digits per key byte, high nibble first; the first byte's two digits name the sub-folder,
// so files spread over up to 256 folders.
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
    // The name must be exactly 32 digits followed by the extension, so a temporary name with a
    // suffix appended is not taken for a frame file.
    if (inName.size() != 32 + extension || inName.compare(32, extension, kDiskFrameExtension) != 0)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 32; ++i)
    {
        const char* digit = std::strchr(kHexDigits, inName[i]);
        // strchr also finds the string's terminating zero, so a NUL character in the name has to
        // be rejected explicitly.
        if (digit == nullptr || *digit == '\0')
            return false;
        // The earlier digit shifts into the high nibble: for "a3" the byte becomes 0x0a, then
        // 0xa3.
        bytes[i / 2] = static_cast<std::uint8_t>((bytes[i / 2] << 4) | (digit - kHexDigits));
    }
    outKey = mvxcore::utility::GuidFromBytes(bytes);
    return true;
}

bool WriteDiskFrame(int inDescriptor, const MF::IVideoFrame& inFrame, const Guid& inKey,
                    DiskFrameCompression inCompression, std::uint64_t& outBytes)
{
    PayloadView view;
    // Frames the layout can't describe are refused before anything is written.
    if (!view.Init(inFrame))
        return false;
    const QRT::ParamRect bounds = inFrame.GetBounds();
    // Value-initialized, so the compression field starts as raw, and the unused row bytes and
    // reserved words are zero.
    DiskFrameHeader header{};
    std::memcpy(header.mMagic, kDiskFrameMagic, sizeof(header.mMagic));
    header.mVersion = kDiskFrameVersion;
    header.mHeaderBytes = sizeof(DiskFrameHeader);
    const std::array<std::uint8_t, 16> key = mvxcore::utility::GuidToBytes(inKey);
    std::memcpy(header.mKey, key.data(), key.size());
    header.mPixelFormat = inFrame.GetPixelFormat().GetValue();
    header.mWidth = static_cast<std::uint32_t>(bounds.Width());
    header.mHeight = static_cast<std::uint32_t>(bounds.Height());
    header.mPlaneCount = view.mLayout.mPlaneCount;
    for (std::uint32_t p = 0; p < view.mLayout.mPlaneCount; ++p)
        header.mRowBytes[p] = view.mLayout.mPlanes[p].mRowBytes;
    header.mPixelAspectNumerator = inFrame.GetPixelAspectRatio().GetNumerator();
    header.mPixelAspectDenominator = inFrame.GetPixelAspectRatio().GetDenominator();
    header.mFieldType = static_cast<std::int32_t>(inFrame.GetFieldType());
    header.mAlphaChannel = static_cast<std::int32_t>(inFrame.GetAlphaChannel());
    header.mRawBytes = view.mBytes;

    std::vector<unsigned char> packed;
    // LZ4 takes int sizes, so a payload above LZ4_MAX_INPUT_SIZE is stored raw even when
    // compression was requested.
    if (inCompression == DiskFrameCompression::kLZ4 && view.mBytes <= LZ4_MAX_INPUT_SIZE)
    {
        std::vector<unsigned char> gathered;
        // Compresses straight from frame memory when it is packed; otherwise it gathers a
        // contiguous copy first.
        const unsigned char* raw = view.mWhole;
        if (raw == nullptr)
        {
            view.Gather(gathered);
            raw = gathered.data();
        }
        const int bound = LZ4_compressBound(static_cast<int>(view.mBytes));
        packed.resize(static_cast<std::size_t>(bound));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(raw),
                                              reinterpret_cast<char*>(packed.data()),
                                              static_cast<int>(view.mBytes), bound);
        // Material that does not shrink is kept raw: reading it back is cheaper.
        if (size > 0 && static_cast<std::size_t>(size) < view.mBytes)
        {
            packed.resize(static_cast<std::size_t>(size));
            header.mCompression = static_cast<std::uint32_t>(DiskFrameCompression::kLZ4);
        }
    }
    const bool compressed = header.mCompression != 0;
    header.mPayloadBytes = compressed ? packed.size() : view.mBytes;
    // The checksum covers the bytes as stored: the compressed buffer, or the raw runs streamed
    // through the view.
    header.mPayloadChecksum =
        compressed ? XXH3_64bits(packed.data(), packed.size()) : view.Checksum();
    // Computed last, because it covers every field set before it.
    header.mHeaderChecksum = HeaderChecksum(header);
    // Set before writing, so it holds the intended length even when a write fails.
    outBytes = sizeof(header) + header.mPayloadBytes;
    if (!WriteAll(inDescriptor, &header, sizeof(header)))
        return false;
    if (compressed)
        return WriteAll(inDescriptor, packed.data(), packed.size());
    return view.ForEachRun([&](const unsigned char* inData, std::size_t inSize)
                           { return WriteAll(inDescriptor, inData, inSize); });
}

FrameRef ReadDiskFrame(int inDescriptor, std::uint64_t inFileBytes, const Guid& inKey)
{
    DiskFrameHeader header;
    // A file shorter than the header is rejected before anything is read.
    if (inFileBytes < sizeof(header) || !ReadAll(inDescriptor, &header, sizeof(header)))
        return {};
    const std::array<std::uint8_t, 16> key = mvxcore::utility::GuidToBytes(inKey);
    // The payload must fill the rest of the file exactly; the subtraction can't wrap because the
    // size was checked above.
    if (std::memcmp(header.mMagic, kDiskFrameMagic, sizeof(header.mMagic)) != 0 ||
        header.mVersion != kDiskFrameVersion || header.mHeaderBytes != sizeof(header) ||
        HeaderChecksum(header) != header.mHeaderChecksum ||
        std::memcmp(header.mKey, key.data(), key.size()) != 0 ||
        header.mPayloadBytes != inFileBytes - sizeof(header))
        return {};

    const mvxmediatypes::PixelFormat format(header.mPixelFormat);
    FrameLayout layout;
    // The layout is recomputed from the stored format and size, and its plane count and row bytes
    // must equal the stored ones.
    if (QRT::Failed(ComputeFrameLayout(format, header.mWidth, header.mHeight, layout)) ||
        layout.mPlaneCount != header.mPlaneCount)
        return {};
    for (std::uint32_t p = 0; p < layout.mPlaneCount; ++p)
        if (layout.mPlanes[p].mRowBytes != header.mRowBytes[p])
            return {};
    FrameRef frame =
        CreateVideoFrame(format, header.mWidth, header.mHeight,
                         mvxmediatypes::PixelAspectRatio(header.mPixelAspectNumerator,
                                                         header.mPixelAspectDenominator),
                         false, false);
    PayloadView view;
    // The new frame must produce the same payload length that the writer recorded.
    if (!frame || !view.Init(*frame) || header.mRawBytes != view.mBytes)
        return {};

    // A compressed payload is checksummed before decompressing; a raw one is read straight into
    // the frame and checksummed afterwards.
    if (header.mCompression == static_cast<std::uint32_t>(DiskFrameCompression::kLZ4))
    {
        // Both sizes must fit LZ4's int range before the casts below.
        if (view.mBytes > LZ4_MAX_INPUT_SIZE || header.mPayloadBytes > LZ4_MAX_INPUT_SIZE)
            return {};
        std::vector<unsigned char> packed(header.mPayloadBytes);
        if (!ReadAll(inDescriptor, packed.data(), packed.size()) ||
            XXH3_64bits(packed.data(), packed.size()) != header.mPayloadChecksum)
            return {};
        std::vector<unsigned char> unpacked;
        // Decompresses straight into the frame when its memory is packed; otherwise into a buffer
        // that is scattered afterwards.
        unsigned char* target = view.mWhole;
        if (target == nullptr)
        {
            unpacked.resize(view.mBytes);
            target = unpacked.data();
        }
        const int size = LZ4_decompress_safe(
            reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(target),
            static_cast<int>(packed.size()), static_cast<int>(view.mBytes));
        // The output must be exactly the payload length; a shorter decode fails.
        if (size < 0 || static_cast<std::size_t>(size) != view.mBytes)
            return {};
        if (view.mWhole == nullptr)
            view.Scatter(unpacked.data());
    }
    else if (header.mCompression != 0 || header.mPayloadBytes != view.mBytes ||
             !view.ForEachRun([&](unsigned char* outRun, std::size_t inSize)
                              { return ReadAll(inDescriptor, outRun, inSize); }) ||
             view.Checksum() != header.mPayloadChecksum)
    {
        // Reached on an unknown compression value, a length mismatch, a short read or a checksum
        // mismatch.
        return {};
    }
    // Field type and alpha are applied only after the payload has passed every check.
    frame->SetFieldType(static_cast<mvxmediatypes::FieldType>(header.mFieldType));
    frame->SetAlphaChannel(static_cast<mvxmediatypes::AlphaChannel>(header.mAlphaChannel));
    return frame;
}

} // namespace VF::detail
