/*
 * Writes each frame as raw pixel bytes on a stream. Begin stores the stream's size, and Encode
 * checks each frame against it, keeping only a reference to the frame, so Begin must come first.
 * Commit writes that frame through WriteWholeUnit and WriteFrame, either as the frame's own rows
 * or reordered band by band through ReorderRawRow, and then releases it. Finish flushes the
 * stream, which the writer never closes.
 */
#include "RawWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

class RawWriter final : public FrameWriter
{
public:
    RawWriter(std::FILE* inFile, RawLayout inLayout)
        : mFile(inFile)
        , mLayout(inLayout)
    {
    }

    bool Begin(const StreamInfo& inInfo, std::string& /*outError*/) override
    {
        mInfo = inInfo;
        return true;
    }

    bool Accepts(mt::PixelFormat inFormat) const override
    {
        return inFormat == mt::kPixelFormat_BGRA_4444_8u;
    }

    EncodedFrame Encode(std::int64_t inIndex, const FrameRef& inFrame) override
    {
        EncodedFrame encoded;
        encoded.mIndex = inIndex;
        const QRT::ParamRect bounds = inFrame->GetBounds();
        // A frame of another size or format is refused here, so WriteFrame can count on width x 4
        // bytes a row and mHeight rows.
        if (static_cast<std::uint32_t>(bounds.Width()) != mInfo.mWidth ||
            static_cast<std::uint32_t>(bounds.Height()) != mInfo.mHeight ||
            !Accepts(inFrame->GetPixelFormat()))
        {
            encoded.mError = "frame " + std::to_string(inIndex) + " is not a " +
                             std::to_string(mInfo.mWidth) + "x" + std::to_string(mInfo.mHeight) +
                             " BGRA_4444_8u frame";
            return encoded;
        }
        encoded.mFrame = inFrame;
        return encoded;
    }

    bool Commit(EncodedFrame& ioFrame, std::string& outError) override
    {
        int error = 0;
        int flushError = 0;
        const bool written = WriteWholeUnit(
            mFile, [&] { return WriteFrame(*ioFrame.mFrame, error); }, flushError);
        if (!written)
            outError = "writing " + Describe() + ": " +
                       DescribeWriteError(flushError ? flushError : error);
        // The frame is released whether or not the write succeeded.
        Discard(ioFrame);
        return written;
    }

    // The rows of one frame, reordered when the layout asks for it.
    bool WriteFrame(const MF::IVideoFrame& inFrame, int& outError)
    {
        // The cast drops const because iovec holds a non-const pointer.
        auto* base = static_cast<std::uint8_t*>(const_cast<void*>(inFrame.GetBaseAddress()));
        const auto stride = static_cast<std::ptrdiff_t>(inFrame.GetRowBytes());
        const std::size_t rowBytes = 4 * std::size_t{mInfo.mWidth};
        std::vector<iovec> pieces;
        bool written = true;
        if (mLayout == RawLayout::kBGRA)
        {
            // Rows with no padding go out as one piece: at width 1920, rowBytes is 7680, and a
            // stride of 7680 gives one piece of 7680 x height bytes, while a stride of 7936 gives
            // one piece a row.
            if (stride == static_cast<std::ptrdiff_t>(rowBytes))
                pieces.push_back({base, rowBytes * mInfo.mHeight});
            else
                for (std::uint32_t y = 0; y < mInfo.mHeight; ++y)
                    pieces.push_back({base + y * stride, rowBytes});
            written = WriteGathered(mFile, pieces, outError);
        }
        else
        {
            // Reordered a band of rows at a time into a buffer that stays in
            // the core's cache, and written band by band.
            const std::uint32_t bandRows =
                static_cast<std::uint32_t>(std::max<std::size_t>(kBandBytes / rowBytes, 1));
            // The band is kept between frames, so after the first frame this resize does not
            // reallocate.
            mBand.resize(std::size_t{bandRows} * rowBytes);
            // The first failed write ends the loop, and no later band is reordered.
            for (std::uint32_t y = 0; written && y < mInfo.mHeight; y += bandRows)
            {
                // The last band may be shorter: 1080 rows in bands of 34 leave 26 rows after 31
                // full bands.
                const std::uint32_t rows = std::min(bandRows, mInfo.mHeight - y);
                for (std::uint32_t row = 0; row < rows; ++row)
                    ReorderRawRow(base + (y + row) * stride, mBand.data() + row * rowBytes,
                                  mInfo.mWidth, mLayout);
                pieces.assign(1, iovec{mBand.data(), rows * rowBytes});
                written = WriteGathered(mFile, pieces, outError);
            }
        }
        return written;
    }

    void Discard(EncodedFrame& ioFrame) override { ioFrame.mFrame.Reset(); }

    bool Finish(std::string& outError) override
    {
        // errno is read only when fflush reports a failure.
        if (std::fflush(mFile) == 0)
            return true;
        outError = "writing " + Describe() + ": " + DescribeWriteError(errno);
        return false;
    }

    std::string Describe() const override
    {
        return "standard output (raw " + std::string(GetRawLayoutName(mLayout)) + ")";
    }

private:
    // The bytes of a band of reordered rows: well inside a core's cache.
    static constexpr std::size_t kBandBytes = std::size_t{256} << 10;

    // Borrowed; CreateRawWriter's caller keeps it open and closes it.
    std::FILE* const mFile;
    const RawLayout mLayout;
    StreamInfo mInfo;
    // Used by Commit only (one thread).
    std::vector<std::uint8_t> mBand;
};

} // namespace

std::unique_ptr<FrameWriter> CreateRawWriter(std::FILE* inFile, RawLayout inLayout)
{
    return std::make_unique<RawWriter>(inFile, inLayout);
}

} // namespace vrender
