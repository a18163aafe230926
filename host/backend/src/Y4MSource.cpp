// Y4M video files: a text header ("YUV4MPEG2 W.. H.. F.. I.. A.. C.."),
// then frames, each a "FRAME" line followed by the planes Y, Cb, Cr of 8-bit
// samples. Opening parses the header and walks the file once to index the
// offset of every frame's pixels, so a malformed file is refused before
// anything is read from it. Frames are decoded from the file's pages where
// the page cache holds them (a guarded read-only mapping of the frame), or,
// where it cannot be mapped, after a single positional read. A file whose
// last frame is cut short (a recording that stopped, a copy that did not
// finish) keeps its complete frames: the cut frame stays in the index and its
// read fails, and the open status notes it. A file that shrinks after it was
// opened fails the frames it no longer holds, with a reason, and keeps the
// others. Reads of different frames may run on many threads at once: the
// descriptor is only read with pread and mmap.

#include "BE/MediaStatus.h"
#include "BE/VideoSources.h"
#include "FileUtilities.h"
#include "MappedWindow.h"
#include "QRT/Allocated.h"
#include "VF/VideoFrame.h"
#include "VideoSourceBase.h"
#include "Y4MFormat.h"
#include "mvxcore/utility/Strings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace BE
{

using detail::Chroma;
using detail::FrameRef;
using detail::ThreadScratch;
using detail::Y4MHeader;
using mvxmediatypes::PixelFormat;

namespace
{

// The descriptor, closed with the last owner.
class FileDescriptor
{
public:
    explicit FileDescriptor(int inDescriptor)
        : mDescriptor(inDescriptor)
    {
    }
    ~FileDescriptor()
    {
        if (mDescriptor >= 0)
            close(mDescriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return mDescriptor; }

private:
    const int mDescriptor;
};

// Reads the line at inOffset (at most detail::kMaxLineLength bytes before the
// newline). False when no newline comes in time or the file ends.
bool ReadLine(int inDescriptor, std::uint64_t inOffset, std::string& outLine)
{
    char buffer[detail::kMaxLineLength + 1];
    const std::size_t count = detail::ReadAt(inDescriptor, inOffset, buffer, sizeof(buffer));
    const std::string_view text(buffer, count);
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return false;
    outLine.assign(text.substr(0, newline));
    return true;
}

class Y4MSource : public detail::VideoSourceBase
{
public:
    Y4MSource(detail::SourceDescription inDescription, const Y4MHeader& inHeader,
              std::shared_ptr<FileDescriptor> inFile, std::vector<std::uint64_t> inOffsets,
              std::int64_t inCutFrame, std::string inCutReason)
        : VideoSourceBase(std::move(inDescription))
        , mHeader(inHeader)
        , mFile(std::move(inFile))
        , mOffsets(std::move(inOffsets))
        , mCutFrame(inCutFrame)
        , mCutReason(std::move(inCutReason))
    {
    }

    // 4:2:0 files make their BGRA frames with IR_ConvertYUV420Planes
    // (DecodeY4MFrame), reading the codes by the picture's height.
    bool ConvertsFromYUV420Planes(bool& outMatrix601) const override
    {
        if (mHeader.mChroma != Chroma::k420)
            return false;
        outMatrix601 = mHeader.mHeight < detail::kBT709MinimumHeight;
        return true;
    }

    // The reason of the last read when it failed because the file cuts the
    // frame short or no longer holds it; any other read leaves no reason.
    std::string GetLastReadFailure() const override
    {
        const std::int64_t frame = mLastFailedFrame.load(std::memory_order_relaxed);
        if (frame < 0)
            return {};
        if (frame == mCutFrame)
            return mCutReason;
        return GetDescription().mMediaPath + ": frame " + std::to_string(frame) +
               " is no longer in the file (it is shorter than when it was opened)";
    }

protected:
    QRT::Result ProduceFrame(std::int64_t inIndex, PixelFormat inFormat,
                             FrameRef& outFrame) override
    {
        if (IsCutFrame(inIndex))
            return kResult_MediaMalformed;
        if (inFormat == mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
            return ReadPlanes(inIndex, outFrame);
        return DecodeSamples(inIndex, outFrame,
                             [&](const std::uint8_t* inSamples)
                             { return DecodeY4MFrame(mHeader, inSamples, inFormat, outFrame); });
    }

    // 4:2:0 at half size is made from the samples directly, without the
    // full-size picture.
    QRT::Result ProduceHalfFrame(std::int64_t inIndex, PixelFormat inFormat,
                                 FrameRef& outFrame) override
    {
        outFrame.Reset();
        if (inFormat != mvxmediatypes::kPixelFormat_BGRA_4444_8u || mHeader.mChroma != Chroma::k420)
            return QRT::kResult_Success;
        if (IsCutFrame(inIndex))
            return kResult_MediaMalformed;
        return DecodeSamples(inIndex, outFrame,
                             [&](const std::uint8_t* inSamples)
                             { return DecodeY4MHalfFrame(mHeader, inSamples, outFrame); });
    }

    QRT::InterfaceRef<Deprecated::IMediaInfo> Reopen() const override
    {
        VideoSourceRef source;
        if (!OpenY4MSource(GetDescription().mMediaPath, source).Succeeded())
            return {};
        return source;
    }

private:
    // Whether inIndex is the frame cut short; starts the read's record for
    // GetLastReadFailure.
    bool IsCutFrame(std::int64_t inIndex)
    {
        const bool cut = inIndex == mCutFrame;
        mLastFailedFrame.store(cut ? inIndex : -1, std::memory_order_relaxed);
        return cut;
    }

    // Fails the read of frame inIndex: malformed, with the file's shrinking
    // as its reason when the file now ends before the frame does.
    QRT::Result FailRead(std::int64_t inIndex) const
    {
        if (!detail::FileReaches(mFile->Get(), mOffsets[static_cast<std::size_t>(inIndex)] +
                                                   mHeader.FrameBytes()))
            mLastFailedFrame.store(inIndex, std::memory_order_relaxed);
        return kResult_MediaMalformed;
    }

    // Runs inDecode on frame inIndex's samples: in place in a mapped window
    // of the file, or in this thread's scratch memory after a positional
    // read. A decode from a window the file did not keep intact meanwhile is
    // thrown away and read again with pread, which gives what the file holds
    // now.
    template <typename Decode>
    QRT::Result DecodeSamples(std::int64_t inIndex, FrameRef& outFrame, Decode&& inDecode)
    {
        const std::uint64_t offset = mOffsets[static_cast<std::size_t>(inIndex)];
        const std::uint64_t frameBytes = mHeader.FrameBytes();
        detail::MappedWindow window;
        switch (window.Map(mFile->Get(), offset, frameBytes))
        {
        case detail::MappedWindow::MapResult::kPastEnd:
            return FailRead(inIndex);
        case detail::MappedWindow::MapResult::kMapped:
        {
            const QRT::Result decoded = inDecode(window.GetData());
            if (window.Intact())
                return decoded;
            outFrame.Reset();
            window.Unmap();
            break;
        }
        case detail::MappedWindow::MapResult::kUnavailable:
            break;
        }
        std::uint8_t* samples = ThreadScratch(0, frameBytes);
        if (detail::ReadAt(mFile->Get(), offset, samples, frameBytes) != frameBytes)
            return FailRead(inIndex);
        return inDecode(samples);
    }

    // The file's planes straight into a planar 4:2:0 frame: one read per
    // plane when its rows are unpadded, else through scratch memory.
    QRT::Result ReadPlanes(std::int64_t inIndex, FrameRef& outFrame) const
    {
        FrameRef frame;
        const QRT::Result created =
            VF::CreateVideoFrame(mvxmediatypes::kPixelFormat_YUV_420_8u_Planar, mHeader.mWidth,
                                 mHeader.mHeight, mHeader.mPixelAspectRatio, false, false, frame);
        if (QRT::Failed(created))
            return created;
        const std::uint32_t widths[3] = {mHeader.mWidth, mHeader.ChromaWidth(),
                                         mHeader.ChromaWidth()};
        const std::uint32_t heights[3] = {mHeader.mHeight, mHeader.ChromaHeight(),
                                          mHeader.ChromaHeight()};
        std::uint64_t offset = mOffsets[static_cast<std::size_t>(inIndex)];
        for (std::uint32_t plane = 0; plane < 3; ++plane)
        {
            auto* base = static_cast<std::uint8_t*>(frame->GetWritablePlaneBaseAddress(plane));
            const auto rowBytes = static_cast<std::size_t>(frame->GetPlaneRowBytes(plane));
            const std::size_t width = widths[plane];
            const std::size_t bytes = width * heights[plane];
            std::uint8_t* target = rowBytes == width ? base : ThreadScratch(0, bytes);
            if (detail::ReadAt(mFile->Get(), offset, target, bytes) != bytes)
                return FailRead(inIndex);
            if (target != base)
                for (std::size_t y = 0; y < heights[plane]; ++y)
                    std::memcpy(base + y * rowBytes, target + y * width, width);
            offset += bytes;
        }
        outFrame = std::move(frame);
        return QRT::kResult_Success;
    }

    const Y4MHeader mHeader;
    const std::shared_ptr<FileDescriptor> mFile;
    // The file offset of every frame's first sample.
    const std::vector<std::uint64_t> mOffsets;
    // The index of the last frame when the file cuts it short, else -1.
    const std::int64_t mCutFrame;
    const std::string mCutReason;
    // The frame whose read failed last for a known reason, else -1.
    mutable std::atomic<std::int64_t> mLastFailedFrame{-1};
};

OpenStatus Fail(const std::string& inPath, QRT::Result inStatus, const std::string& inProblem)
{
    return OpenStatus{inStatus, inPath + ": " + inProblem};
}

} // namespace

OpenStatus OpenY4MSource(const std::string& inPath, VideoSourceRef& outSource)
{
    outSource.Reset();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; the identity check below refuses everything but regular files.
    const int descriptor = open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return Fail(inPath, kResult_MediaCannotOpen, detail::DescribeErrno(errno));
    auto file = std::make_shared<FileDescriptor>(descriptor);
    detail::FileIdentity identity;
    if (!detail::GetFileIdentity(descriptor, inPath, identity))
        return Fail(inPath, kResult_MediaCannotOpen, "not a regular file");

    std::string line;
    if (!ReadLine(descriptor, 0, line))
        return Fail(inPath, kResult_MediaMalformed,
                    identity.mSize == 0
                        ? "the file is empty"
                        : "no Y4M header line (no newline in the first 4096 bytes)");
    Y4MHeader header;
    QRT::Result status = QRT::kResult_Success;
    const std::string problem = detail::ParseY4MHeader(line, header, status);
    if (!problem.empty())
        return Fail(inPath, status, problem);

    // Index every frame. The end of the file may cut the last frame short,
    // in its FRAME line or in its samples; everything else is damage.
    const std::uint64_t frameBytes = header.FrameBytes();
    std::vector<std::uint64_t> offsets;
    std::string cut;
    std::uint64_t position = line.size() + 1;
    while (position < identity.mSize && cut.empty())
    {
        const std::string frameName = "frame " + std::to_string(offsets.size());
        const std::uint64_t remaining = identity.mSize - position;
        if (!ReadLine(descriptor, position, line))
        {
            char start[5] = {};
            const std::size_t count = detail::ReadAt(descriptor, position, start, sizeof(start));
            if (remaining > detail::kMaxLineLength || offsets.empty() ||
                std::string_view(start, count) != std::string_view("FRAME").substr(0, count))
                return Fail(inPath, kResult_MediaMalformed,
                            frameName + " at byte " + std::to_string(position) +
                                ": no FRAME line (file truncated or damaged)");
            cut = frameName + " is truncated: 0 of " + std::to_string(frameBytes) + " bytes";
            line.clear();
        }
        else if (line.substr(0, 5) != "FRAME" || (line.size() > 5 && line[5] != ' '))
            return Fail(inPath, kResult_MediaMalformed,
                        frameName + " at byte " + std::to_string(position) +
                            ": expected a FRAME line");
        const std::uint64_t data = std::min(position + line.size() + 1, identity.mSize);
        if (cut.empty() && data + frameBytes > identity.mSize)
        {
            cut = frameName + " is truncated: " + std::to_string(identity.mSize - data) + " of " +
                  std::to_string(frameBytes) + " bytes";
            if (offsets.empty())
                return Fail(inPath, kResult_MediaMalformed, cut);
        }
        offsets.push_back(data);
        position = data + frameBytes;
    }
    if (offsets.empty())
        return Fail(inPath, kResult_MediaMalformed, "the file holds no frames");
    const std::int64_t cutFrame = cut.empty() ? -1 : static_cast<std::int64_t>(offsets.size()) - 1;

    detail::SourceDescription description;
    description.mMediaPath = inPath;
    description.mIdentity = "y4m|" + identity.ToText();
    description.mName = mvxcore::utility::UTF8to16(inPath);
    description.mWidth = header.mWidth;
    description.mHeight = header.mHeight;
    description.mFrameRate =
        mvxmediatypes::FrameRate::Create(header.mRateNumerator, header.mRateDenominator);
    description.mFieldType = header.mFieldType;
    description.mPixelAspectRatio = header.mPixelAspectRatio;
    description.mAlpha = mvxmediatypes::kAlphaChannel_None;
    description.mStill = false;
    description.mImage = false;
    description.mPrefetchWanted = true;
    description.mKind = Deprecated::kMediaInfoKind_Clip;
    description.mFrameCount = static_cast<std::int64_t>(offsets.size());
    description.mPixelFormats = detail::GetY4MPixelFormats(header);
    description.mColorProfile.mName = detail::GetY4MColorProfileName(header);

    outSource = QRT::Allocated<Y4MSource>::Create<Deprecated::IVideoSource>(
        std::move(description), header, std::move(file), std::move(offsets), cutFrame,
        cut.empty() ? std::string() : inPath + ": " + cut);
    if (!cut.empty())
        return OpenStatus{QRT::kResult_Success, inPath + ": " + cut};
    return {};
}

} // namespace BE
