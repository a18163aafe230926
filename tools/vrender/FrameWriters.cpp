/*
 * Implements two FrameWriters and the write helpers they share. PngSequenceWriter writes each
 * frame to its own PNG file under a temporary ".part" name in Encode, renames it in Commit, and in
 * Finish removes the earlier frames of the pattern that fall outside the new range. Y4MWriter
 * writes one YUV4MPEG2 stream, a header in Begin and one "FRAME" unit per Commit, either to a file
 * it opens itself or to a stream it is given. In both writers Begin records the stream's size and
 * range for the later calls, Encode turns a frame into an EncodedFrame, and Commit writes it or
 * Discard drops it. WriteWholeUnit and WriteGathered let a unit be written whole, or cut back on a
 * regular file.
 */
#include "FrameWriters.h"

#include "IR/YUVPlanes.h"
#include "Options.h"
#include "PendingOutput.h"
#include "VF/PngFile.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "mvxmediatypes/TickTime.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// EPIPE gets its own wording for a pipe whose reader went away; every other code takes strerror's
// text.
std::string ErrnoText(int inError)
{
    if (inError == EPIPE)
        return "the reader closed the pipe";
    return std::strerror(inError);
}

std::string Quoted(const std::string& inText)
{
    return "'" + inText + "'";
}

class PngSequenceWriter final : public FrameWriter
{
public:
    PngSequenceWriter(std::string inPattern, bool inOverwrite)
        : mPattern(std::move(inPattern))
        , mOverwrite(inOverwrite)
    {
    }

    // Example: five earlier frames and no --overwrite fail with "'<first>' and 4 more frames of
    // <pattern> from an earlier render exist; give --overwrite ...".
    bool Begin(const StreamInfo& inInfo, std::string& outError) override
    {
        mInfo = inInfo;
        // Fails early, before any render, when the first directory cannot be made.
        outError = MakeParentDirectory(FormatFramePath(mPattern, inInfo.mFirstFrame));
        if (!outError.empty())
            return false;
        // Found before any frame is written, so Finish knows which files predate this render.
        FindEarlierFrames();
        if (mEarlier.empty() || mOverwrite)
            return true;
        // mEarlier is ordered by frame number, so the message names the lowest earlier frame.
        const std::string first = Quoted(mEarlier.begin()->second);
        outError = (mEarlier.size() == 1
                        ? first + ", a frame of " + mPattern + " from an earlier render, exists"
                        : first + " and " + std::to_string(mEarlier.size() - 1) +
                              " more frames of " + mPattern + " from an earlier render exist") +
                   "; give --overwrite to replace them (the earlier frames outside the new "
                   "range are then removed)";
        return false;
    }

    // Frames are converted to the render's format first, which sets the depth.
    bool Accepts(mt::PixelFormat /*inFormat*/) const override { return false; }

    EncodedFrame Encode(std::int64_t inIndex, const FrameRef& inFrame) override
    {
        EncodedFrame encoded;
        encoded.mIndex = inIndex;
        encoded.mFinalPath = FormatFramePath(mPattern, inIndex);
        const QRT::ParamRect bounds = inFrame->GetBounds();
        if (static_cast<std::uint32_t>(bounds.Width()) != mInfo.mWidth ||
            static_cast<std::uint32_t>(bounds.Height()) != mInfo.mHeight)
        {
            // A source that delivered another size than asked for: the
            // sequence of files would not be one picture size.
            encoded.mError = "frame " + std::to_string(inIndex) + " is " +
                             std::to_string(bounds.Width()) + "x" +
                             std::to_string(bounds.Height()) + ", the output " +
                             std::to_string(mInfo.mWidth) + "x" + std::to_string(mInfo.mHeight);
            return encoded;
        }
        // Written under a temporary name and renamed in order, so that an
        // interrupted run never leaves a half-written file under a frame's name.
        encoded.mTemporaryPath = encoded.mFinalPath + ".part";
        encoded.mError = MakeParentDirectory(encoded.mFinalPath);
        // The temporary name is registered with PendingOutput before the file exists; a refused
        // registration stops the frame before anything is written.
        if (encoded.mError.empty() &&
            !PendingOutput::Get().AddTemporaryFile(encoded.mTemporaryPath))
            encoded.mError = "the program is ending";
        if (!encoded.mError.empty())
        {
            // Cleared so that Commit and Discard find no temporary file to remove.
            encoded.mTemporaryPath.clear();
            return encoded;
        }
        // Alpha is kept only when the frame has it and does not report it opaque; otherwise the
        // PNG is RGB.
        const bool keepAlpha = inFrame->HasAlpha() && !inFrame->IsAlphaOpaque();
        const VF::PngStatus status =
            VF::WritePngFile(encoded.mTemporaryPath, inFrame,
                             keepAlpha ? VF::PngChannels::kRGBA : VF::PngChannels::kRGB,
                             VF::GetPngDepthFor(inFrame->GetPixelFormat()));
        if (!status.Succeeded())
        {
            // The message names the frame's file, not its temporary name.
            encoded.mError = status.mMessage;
            // Each replacement advances past the inserted final path, so the search resumes after
            // it.
            for (std::size_t at = encoded.mError.find(encoded.mTemporaryPath);
                 at != std::string::npos; at = encoded.mError.find(encoded.mTemporaryPath, at))
            {
                encoded.mError.replace(at, encoded.mTemporaryPath.size(), encoded.mFinalPath);
                at += encoded.mFinalPath.size();
            }
            // Removes the partial temporary file and its PendingOutput entry, and clears
            // mTemporaryPath.
            Discard(encoded);
        }
        return encoded;
    }

    bool Commit(EncodedFrame& ioFrame, std::string& outError) override
    {
        std::error_code error;
        // rename replaces an existing file of the frame's name in one step.
        std::filesystem::rename(ioFrame.mTemporaryPath, ioFrame.mFinalPath, error);
        if (error)
        {
            outError = "cannot write '" + ioFrame.mFinalPath + "': " + error.message();
            Discard(ioFrame);
            return false;
        }
        // The temporary name leaves PendingOutput only once the rename has succeeded.
        PendingOutput::Get().RemoveTemporaryFile(ioFrame.mTemporaryPath);
        ioFrame.mTemporaryPath.clear();
        return true;
    }

    // Does nothing on a frame without a temporary file, so a second call is harmless.
    void Discard(EncodedFrame& ioFrame) override
    {
        if (ioFrame.mTemporaryPath.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove(ioFrame.mTemporaryPath, ignored);
        PendingOutput::Get().RemoveTemporaryFile(ioFrame.mTemporaryPath);
        ioFrame.mTemporaryPath.clear();
    }

    // Every frame of the range is written: the earlier frames outside it go.
    bool Finish(std::string& outError) override
    {
        // The first removal that fails stops the loop, leaving the later earlier frames in place.
        for (const auto& [frame, path] : mEarlier)
        {
            if (InRange(frame))
                continue;
            std::error_code error;
            std::filesystem::remove(path, error);
            if (error)
            {
                outError =
                    "cannot remove the earlier frame " + Quoted(path) + ": " + error.message();
                return false;
            }
        }
        return true;
    }

    std::string Describe() const override { return mPattern; }

private:
    // Example: mFirstFrame 10 and mFrameCount 5 cover frames 10 to 14.
    bool InRange(std::int64_t inFrame) const
    {
        return inFrame >= mInfo.mFirstFrame && inFrame - mInfo.mFirstFrame < mInfo.mFrameCount;
    }

    // The existing files of the pattern, by frame number: every match in the
    // folder when the number is in the file name, else those of the range.
    void FindEarlierFrames()
    {
        mEarlier.clear();
        // Only the file name goes to CheckFramePattern and MatchFramePath; the directory part is
        // taken from formatting frame 0.
        const std::size_t slash = mPattern.rfind('/');
        const std::string name = slash == std::string::npos ? mPattern : mPattern.substr(slash + 1);
        if (CheckFramePattern(name).empty())
        {
            // A pattern with no directory part scans the current directory.
            const std::filesystem::path directory =
                std::filesystem::path(FormatFramePath(mPattern, 0)).parent_path();
            std::error_code error;
            // An error opening or advancing the listing ends the scan with what was found so far.
            for (std::filesystem::directory_iterator
                     entry(directory.empty() ? std::filesystem::path(".") : directory, error),
                 last;
                 !error && entry != last; entry.increment(error))
            {
                const std::string file = entry->path().filename().string();
                if (const std::optional<std::int64_t> frame = MatchFramePath(name, file))
                    mEarlier.emplace(*frame, FormatFramePath(mPattern, *frame));
            }
            return;
        }
        // Otherwise each path of the range is tested; an error from exists counts as no file.
        for (std::int64_t frame = mInfo.mFirstFrame; InRange(frame); ++frame)
        {
            std::error_code error;
            const std::string path = FormatFramePath(mPattern, frame);
            if (std::filesystem::exists(path, error))
                mEarlier.emplace(frame, path);
        }
    }

    const std::string mPattern;
    const bool mOverwrite;
    StreamInfo mInfo;
    // Frame number to path of the files found by Begin.
    std::map<std::int64_t, std::string> mEarlier;
};

class Y4MWriter final : public FrameWriter
{
public:
    // inFile null: Begin opens inPath and owns the stream; non-null: the stream is used as given
    // and never closed here.
    Y4MWriter(std::FILE* inFile, std::string inPath, Y4MChroma inChroma, bool inOverwrite)
        : mFile(inFile)
        , mPath(std::move(inPath))
        , mChroma(inChroma)
        , mOverwrite(inOverwrite)
    {
    }

    // Closes an owned stream that Finish did not reach, taking it out of PendingOutput first.
    ~Y4MWriter() override
    {
        if (mOwnsFile && mFile)
        {
            PendingOutput::Get().RemoveStream(mFile);
            std::fclose(mFile);
        }
    }

    bool Begin(const StreamInfo& inInfo, std::string& outError) override
    {
        mInfo = inInfo;
        if (!mFile)
        {
            outError = MakeParentDirectory(mPath);
            if (!outError.empty())
                return false;
            std::error_code error;
            // Without --overwrite an existing file fails Begin; an error from exists counts as no
            // file.
            if (!mOverwrite && std::filesystem::exists(mPath, error))
            {
                outError = Quoted(mPath) + " exists; give --overwrite to replace it";
                return false;
            }
            mFile = std::fopen(mPath.c_str(), "wb");
            if (!mFile)
            {
                outError = "cannot create '" + mPath + "': " + ErrnoText(errno);
                return false;
            }
            mOwnsFile = true;
            // Registered as soon as it is opened, and taken out again before each fclose below and
            // in the destructor.
            PendingOutput::Get().AddStream(mFile);
        }
        const std::string header = MakeY4MHeader(inInfo, mChroma);
        // The header goes through WriteUnit like a frame, so a failed header leaves a regular file
        // cut back to where it started.
        return WriteUnit([&] { return Write(header.data(), header.size(), outError); }, outError);
    }

    // Any packed raster format with either sampling; planar ones only when the stream is 4:2:0.
    bool Accepts(mt::PixelFormat inFormat) const override
    {
        return inFormat.IsRaster() && (!inFormat.IsPlanar() || mChroma == Y4MChroma::k420);
    }

    EncodedFrame Encode(std::int64_t inIndex, const FrameRef& inFrame) override
    {
        EncodedFrame encoded;
        encoded.mIndex = inIndex;
        const QRT::ParamRect bounds = inFrame->GetBounds();
        const std::uint32_t width = static_cast<std::uint32_t>(bounds.Width());
        const std::uint32_t height = static_cast<std::uint32_t>(bounds.Height());
        const mt::PixelFormat format = inFrame->GetPixelFormat();
        if (width != mInfo.mWidth || height != mInfo.mHeight)
        {
            encoded.mError = "frame " + std::to_string(inIndex) + " is " + std::to_string(width) +
                             "x" + std::to_string(height) + ", the stream " +
                             std::to_string(mInfo.mWidth) + "x" + std::to_string(mInfo.mHeight);
            return encoded;
        }
        if (!Accepts(format))
        {
            encoded.mError = "frame " + std::to_string(inIndex) + " is " +
                             std::string(mt::GetPixelFormatName(format)) +
                             ", which the stream's chroma sampling cannot take as it is";
            return encoded;
        }
        // Kept by reference and written plane by plane by WriteFrame at Commit, with no copy into
        // mBytes.
        if (format == mt::kPixelFormat_YUV_420_8u_Planar)
        {
            encoded.mFrame = inFrame;
            return encoded;
        }
        FrameRef packed = inFrame;
        // BGRA and VUYA frames are packed directly; any other accepted format is first copied into
        // a new VUYA frame at the stream's quality.
        if (format != mt::kPixelFormat_BGRA_4444_8u && format != mt::kPixelFormat_VUYA_4444_8u)
        {
            packed = VF::CreateVideoFrame(mt::kPixelFormat_VUYA_4444_8u, width, height,
                                          inFrame->GetPixelAspectRatio(), false, false);
            const QRT::Result result =
                packed ? VF::VideoFrameManipulators::CopyFrame(inFrame, packed, mInfo.mQuality)
                       : VF::kResult_OutOfFrameMemory;
            if (QRT::Failed(result))
            {
                encoded.mError = "frame " + std::to_string(inIndex) +
                                 ": cannot convert to Y'CbCr (status " +
                                 std::to_string(static_cast<std::uint32_t>(result)) + ")";
                return encoded;
            }
        }
        PackPlanes(*packed, encoded.mBytes);
        return encoded;
    }

    bool Commit(EncodedFrame& ioFrame, std::string& outError) override
    {
        // Whichever form Encode produced is written as one unit; Discard then gives back the
        // frame's resources whether the write succeeded or not.
        const bool written = WriteUnit(
            [&]
            {
                return ioFrame.mFrame
                           ? WriteFrame(*ioFrame.mFrame, outError)
                           : Write(ioFrame.mBytes.data(), ioFrame.mBytes.size(), outError);
            },
            outError);
        Discard(ioFrame);
        return written;
    }

    // Keeps the buffer for a later frame: its pages are touched already.
    void Discard(EncodedFrame& ioFrame) override
    {
        ioFrame.mFrame.Reset();
        if (ioFrame.mBytes.empty())
            return;
        std::lock_guard lock(mSpareMutex);
        // At most kMaxSpareBuffers are kept; a buffer beyond that is freed when ioFrame.mBytes is
        // reset.
        if (mSpare.size() < kMaxSpareBuffers)
            mSpare.push_back(std::move(ioFrame.mBytes));
        // A moved-from vector is only in a valid state; assigning {} leaves it empty either way.
        ioFrame.mBytes = {};
    }

    bool Finish(std::string& outError) override
    {
        // Nothing to flush when Begin never opened a file.
        if (!mFile)
            return true;
        // A stream given by the caller is flushed but left open.
        if (std::fflush(mFile) != 0)
        {
            outError = "writing " + Describe() + ": " + ErrnoText(errno);
            return false;
        }
        if (mOwnsFile)
        {
            PendingOutput::Get().RemoveStream(mFile);
            const int result = std::fclose(mFile);
            // Cleared before the result is checked: after fclose the stream is gone even on
            // failure, so the destructor must not close it again.
            mFile = nullptr;
            if (result != 0)
            {
                outError = "writing " + Describe() + ": " + ErrnoText(errno);
                return false;
            }
        }
        return true;
    }

    std::string Describe() const override
    {
        return mPath.empty() ? std::string("standard output") : "'" + mPath + "'";
    }

private:
    static constexpr char kFrameTag[] = "FRAME\n";
    // Leaves out the terminating null: kTagSize is 6.
    static constexpr std::size_t kTagSize = sizeof(kFrameTag) - 1;
    // Buffers kept for reuse; more frames than this are rarely in flight.
    static constexpr std::size_t kMaxSpareBuffers = 8;

    // The header or one frame, whole or not at all (see WriteWholeUnit).
    bool WriteUnit(const std::function<bool()>& inWrite, std::string& outError)
    {
        // A write error is already in outError from inWrite; only a flush failure, which only
        // WriteWholeUnit sees, is described here.
        int flushError = 0;
        if (WriteWholeUnit(mFile, inWrite, flushError))
            return true;
        if (flushError != 0)
            outError = "writing " + Describe() + ": " + ErrnoText(flushError);
        return false;
    }

    bool Write(const void* inData, std::size_t inSize, std::string& outError)
    {
        if (std::fwrite(inData, 1, inSize, mFile) == inSize)
            return true;
        outError = "writing " + Describe() + ": " + ErrnoText(errno);
        return false;
    }

    // "FRAME\n" and the planes of a planar 4:2:0 frame in one gathered write
    // (rows one by one when they are padded).
    bool WriteFrame(const MF::IVideoFrame& inFrame, std::string& outError)
    {
        std::vector<iovec> pieces;
        pieces.push_back({const_cast<char*>(kFrameTag), kTagSize});
        // Rounds up: a picture 5 pixels wide has 3 chroma samples per row.
        const std::size_t chromaWidth = (mInfo.mWidth + 1) / 2;
        const std::size_t chromaHeight = (mInfo.mHeight + 1) / 2;
        for (std::uint32_t plane = 0; plane < 3; ++plane)
        {
            const std::size_t width = plane == 0 ? mInfo.mWidth : chromaWidth;
            const std::size_t rows = plane == 0 ? mInfo.mHeight : chromaHeight;
            const auto rowBytes = static_cast<std::size_t>(inFrame.GetPlaneRowBytes(plane));
            auto* base =
                static_cast<std::uint8_t*>(const_cast<void*>(inFrame.GetPlaneBaseAddress(plane)));
            // Example: 320 wide with rowBytes 384 gives 180 luma pieces of 320 bytes each.
            if (rowBytes == width)
                pieces.push_back({base, width * rows});
            else
                for (std::size_t y = 0; y < rows; ++y)
                    pieces.push_back({base + y * rowBytes, width});
        }
        int error = 0;
        // WriteGathered advances entries of pieces as bytes go out, which is why it takes them by
        // non-const reference.
        const bool written = WriteGathered(mFile, pieces, error);
        if (!written)
            outError = "writing " + Describe() + ": " + ErrnoText(error);
        return written;
    }

    // "FRAME\n", then the Y, Cb and Cr planes of a BGRA or VUYA frame, into
    // outBytes (a spare buffer when there is one).
    void PackPlanes(const MF::IVideoFrame& inFrame, std::vector<std::uint8_t>& outBytes)
    {
        const std::uint32_t width = mInfo.mWidth;
        const std::uint32_t height = mInfo.mHeight;
        // Example: 321 x 181 at 4:2:0 gives 161 x 91 chroma, so the buffer holds 6 + 58101 + 2 *
        // 14651 bytes.
        const bool subsampled = mChroma == Y4MChroma::k420;
        const std::uint32_t chromaWidth = subsampled ? (width + 1) / 2 : width;
        const std::uint32_t chromaHeight = subsampled ? (height + 1) / 2 : height;
        const std::size_t lumaSize = std::size_t{width} * height;
        const std::size_t chromaSize = std::size_t{chromaWidth} * chromaHeight;
        {
            std::lock_guard lock(mSpareMutex);
            // Takes the most recently returned buffer; resize keeps its capacity, so a frame of
            // the same size reallocates nothing.
            if (!mSpare.empty())
            {
                outBytes = std::move(mSpare.back());
                mSpare.pop_back();
            }
        }
        outBytes.resize(kTagSize + lumaSize + 2 * chromaSize);
        std::memcpy(outBytes.data(), kFrameTag, kTagSize);
        std::uint8_t* luma = outBytes.data() + kTagSize;
        std::uint8_t* cb = luma + lumaSize;
        std::uint8_t* cr = cb + chromaSize;
        const bool vuya = inFrame.GetPixelFormat() == mt::kPixelFormat_VUYA_4444_8u;
        // The formats and sizes are checked above, so the packing cannot fail.
        IR_PackYUVPlanes(inFrame.GetBaseAddress(), inFrame.GetRowBytes(),
                         vuya ? kIR_PixelFormat_VUYA_4444_8u : kIR_PixelFormat_BGRA_8u,
                         height < 720, luma, static_cast<std::int32_t>(width), cb,
                         static_cast<std::int32_t>(chromaWidth), cr,
                         static_cast<std::int32_t>(chromaWidth), subsampled,
                         static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    }

    std::FILE* mFile;
    const std::string mPath;
    const Y4MChroma mChroma;
    const bool mOverwrite;
    bool mOwnsFile = false;
    StreamInfo mInfo;
    // Guards mSpare.
    std::mutex mSpareMutex;
    std::vector<std::vector<std::uint8_t>> mSpare;
};

} // namespace

// Flushes what stdio still buffers before writing to the descriptor, so earlier fwrite data comes
// first, and holds the stream's lock so that other stdio writes on it wait; at most IOV_MAX pieces
// go per writev call.
bool WriteGathered(std::FILE* inFile, std::vector<iovec>& ioPieces, int& outError)
{
    flockfile(inFile);
    bool written = fflush_unlocked(inFile) == 0;
    const int descriptor = fileno(inFile);
    for (std::size_t next = 0; written && next < ioPieces.size();)
    {
        const int count = static_cast<int>(std::min<std::size_t>(ioPieces.size() - next, IOV_MAX));
        const ssize_t result = writev(descriptor, ioPieces.data() + next, count);
        if (result < 0)
        {
            // EINTR retries the same pieces; any other error ends the loop with written false.
            written = errno == EINTR;
            continue;
        }
        // Skips what went out; a short write resumes inside a piece.
        auto left = static_cast<std::size_t>(result);
        // Example: pieces of 6 and 100 bytes and a result of 50 skip the first piece and leave the
        // second starting 44 bytes in, with 56 left.
        while (next < ioPieces.size() && left >= ioPieces[next].iov_len)
            left -= ioPieces[next++].iov_len;
        if (left > 0)
        {
            ioPieces[next].iov_base = static_cast<std::uint8_t*>(ioPieces[next].iov_base) + left;
            ioPieces[next].iov_len -= left;
        }
    }
    // On success outError is 0; errno is read only on failure.
    outError = written ? 0 : errno;
    funlockfile(inFile);
    return written;
}

// Remembers the offset before the unit on a regular file, runs inWrite, and flushes so that a
// failure shows now; on any failure it drops the stream's buffer and truncates back to the offset,
// so the file ends after the last whole unit. outFlushError is set only when that flush fails,
// since inWrite reports its own errors.
bool WriteWholeUnit(std::FILE* inFile, const std::function<bool()>& inWrite, int& outFlushError)
{
    outFlushError = 0;
    flockfile(inFile);
    // Only a regular file can be cut back; a pipe or device is written as it
    // always was, its stream flushed when stdio chooses.
    struct stat info = {};
    const off_t start =
        fstat(fileno(inFile), &info) == 0 && S_ISREG(info.st_mode) ? ftello(inFile) : off_t{-1};
    bool written = inWrite();
    if (written && start >= 0 && fflush_unlocked(inFile) != 0)
    {
        outFlushError = errno;
        written = false;
    }
    if (!written && start >= 0)
    {
        // What the stream still buffers belongs to the failed unit.
        const int error = errno;
        __fpurge(inFile);
        if (ftruncate(fileno(inFile), start) == 0)
            fseeko(inFile, start, SEEK_SET);
        // Restored so the caller's message names the write's error, not one from the truncate or
        // seek.
        errno = error;
    }
    funlockfile(inFile);
    return written;
}

std::string DescribeWriteError(int inError)
{
    return ErrnoText(inError);
}

// Example: 320 x 180, a rate GetFrameRateRatio gives as 25:1, upper field first, aspect 1:1 and
// 4:2:0 give "YUV4MPEG2 W320 H180 F25:1 It A1:1 C420 XCOLORRANGE=LIMITED".
std::string MakeY4MHeader(const StreamInfo& inInfo, Y4MChroma inChroma)
{
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    GetFrameRateRatio(inInfo.mFrameRate, numerator, denominator);
    // Any field type other than upper or lower first is written as progressive.
    const char interlace = inInfo.mFieldType == mt::kFieldType_UpperFirst   ? 't'
                           : inInfo.mFieldType == mt::kFieldType_LowerFirst ? 'b'
                                                                            : 'p';
    return "YUV4MPEG2 W" + std::to_string(inInfo.mWidth) + " H" + std::to_string(inInfo.mHeight) +
           " F" + std::to_string(numerator) + ":" + std::to_string(denominator) + " I" + interlace +
           " A" + std::to_string(inInfo.mPixelAspectRatio.GetNumerator()) + ":" +
           std::to_string(inInfo.mPixelAspectRatio.GetDenominator()) + " C" +
           (inChroma == Y4MChroma::k420 ? "420" : "444") + " XCOLORRANGE=LIMITED\n";
}

std::unique_ptr<FrameWriter> CreatePngSequenceWriter(std::string inPattern, bool inOverwrite)
{
    return std::make_unique<PngSequenceWriter>(std::move(inPattern), inOverwrite);
}

std::unique_ptr<FrameWriter> CreateY4MWriter(std::FILE* inFile, std::string inPath,
                                             Y4MChroma inChroma, bool inOverwrite)
{
    return std::make_unique<Y4MWriter>(inFile, std::move(inPath), inChroma, inOverwrite);
}

} // namespace vrender
