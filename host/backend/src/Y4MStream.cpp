// Y4M streams read front to back (BE/Y4MStream.h).

#include "BE/Y4MStream.h"

#include "BE/MediaStatus.h"
#include "Y4MFormat.h"

namespace BE
{

// Holds everything the reader keeps between calls. Open fills it completely before a reader
// exists, so a failed Open leaves no reader behind.
struct Y4MStreamReader::State
{
    // The reader reads from this file but never closes it, since State and the reader are both
    // destroyed by default.
    std::FILE* mFile = nullptr;
    std::string mName;
    detail::Y4MHeader mHeader;
    // One frame's samples, reused from frame to frame.
    std::vector<std::uint8_t> mSamples;
    // Counts frames decoded successfully. It also numbers frames in messages, so the first frame
    // is "frame 0".
    std::int64_t mFrameCount = 0;
    // Once this is set, every later ReadFrame returns kResult_MediaMalformed at once, because the
    // file position may no longer sit at a frame boundary.
    std::string mFailure;
};

namespace
{

// Reads up to the next newline (not kept). False when the stream ends
// first or the line is longer than a Y4M line may be; outEnded tells
// whether nothing at all was left.
bool ReadLine(std::FILE* inFile, std::string& outLine, bool& outEnded)
{
    outLine.clear();
    outEnded = false;
    for (;;)
    {
        const int c = std::getc(inFile);
        if (c == EOF)
        {
            // Only an empty remainder counts as ended. A last line that has text but no newline is
            // reported as cut short, not as a clean end.
            outEnded = outLine.empty();
            return false;
        }
        if (c == '\n')
            return true;
        // The check comes before push_back, so a line may hold exactly kMaxLineLength characters.
        // One more character returns false with outEnded still false.
        if (outLine.size() == detail::kMaxLineLength)
            return false;
        outLine.push_back(static_cast<char>(c));
    }
}

} // namespace

OpenStatus Y4MStreamReader::Open(std::FILE* inFile, const std::string& inName,
                                 std::unique_ptr<Y4MStreamReader>& outReader)
{
    // Cleared first so that outReader is empty after every failure return below.
    outReader.reset();
    auto state = std::make_unique<State>();
    state->mFile = inFile;
    state->mName = inName;
    std::string line;
    bool ended = false;
    if (!ReadLine(inFile, line, ended))
        return {kResult_MediaMalformed,
                inName + (ended ? ": the stream is empty"
                                : ": no Y4M header line (no newline in the first 4096 bytes)")};
    QRT::Result status = QRT::kResult_Success;
    // A non-empty text marks failure, and in that case the parser also sets the status.
    const std::string problem = detail::ParseY4MHeader(line, state->mHeader, status);
    if (!problem.empty())
        return {status, inName + ": " + problem};
    // Sized once from the header. Each ReadFrame then reads exactly this many bytes after its
    // FRAME line, into the same buffer.
    state->mSamples.resize(state->mHeader.FrameBytes());
    outReader.reset(new Y4MStreamReader(std::move(state)));
    return {};
}

Y4MStreamReader::Y4MStreamReader(std::unique_ptr<State> inState)
    : mState(std::move(inState))
{
}

Y4MStreamReader::~Y4MStreamReader() = default;

std::uint32_t Y4MStreamReader::GetWidth() const
{
    return mState->mHeader.mWidth;
}
std::uint32_t Y4MStreamReader::GetHeight() const
{
    return mState->mHeader.mHeight;
}

mvxmediatypes::FrameRate Y4MStreamReader::GetFrameRate() const
{
    return mvxmediatypes::FrameRate::Create(mState->mHeader.mRateNumerator,
                                            mState->mHeader.mRateDenominator);
}

mvxmediatypes::FieldType Y4MStreamReader::GetFieldType() const
{
    return mState->mHeader.mFieldType;
}

mvxmediatypes::PixelAspectRatio Y4MStreamReader::GetPixelAspectRatio() const
{
    return mState->mHeader.mPixelAspectRatio;
}

std::vector<mvxmediatypes::PixelFormat> Y4MStreamReader::GetPixelFormats() const
{
    return detail::GetY4MPixelFormats(mState->mHeader);
}

std::string Y4MStreamReader::GetColorProfileName() const
{
    return detail::GetY4MColorProfileName(mState->mHeader);
}

QRT::Result Y4MStreamReader::ReadFrame(mvxmediatypes::PixelFormat inFormat,
                                       QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    outFrame.Reset();
    State& state = *mState;
    if (!state.mFailure.empty())
        return kResult_MediaMalformed;
    // Built before reading, from mFrameCount, so a message names the frame being attempted.
    const std::string frameName = state.mName + ": frame " + std::to_string(state.mFrameCount);
    std::string line;
    bool ended = false;
    if (!ReadLine(state.mFile, line, ended))
    {
        // EOF right at a frame boundary, with no read error, is the normal end. mFailure stays
        // empty, so later calls keep returning kResult_FrameOutOfRange.
        if (ended && !std::ferror(state.mFile))
            return kResult_FrameOutOfRange;
        state.mFailure = frameName + ": no FRAME line (stream cut short or damaged)";
        return kResult_MediaMalformed;
    }
    // Accepts "FRAME" alone or "FRAME " followed by parameters, which are ignored. "FRAMEX" or a
    // shorter line is rejected.
    if (line.substr(0, 5) != "FRAME" || (line.size() > 5 && line[5] != ' '))
    {
        state.mFailure = frameName + ": expected a FRAME line";
        return kResult_MediaMalformed;
    }
    const std::size_t read =
        std::fread(state.mSamples.data(), 1, state.mSamples.size(), state.mFile);
    // A short read means the stream ended or failed inside the frame's samples. For example, 1000
    // of 3110400 bytes is reported as truncated.
    if (read != state.mSamples.size())
    {
        state.mFailure = frameName + " is truncated: " + std::to_string(read) + " of " +
                         std::to_string(state.mSamples.size()) + " bytes";
        return kResult_MediaMalformed;
    }
    const QRT::Result decoded =
        detail::DecodeY4MFrame(state.mHeader, state.mSamples.data(), inFormat, outFrame);
    // A failed decode sets no mFailure and does not advance the count. Its bytes are already
    // consumed, so the next call reads the following frame under the same number.
    if (QRT::Succeeded(decoded))
        ++state.mFrameCount;
    return decoded;
}

std::string Y4MStreamReader::GetLastFailure() const
{
    return mState->mFailure;
}

std::int64_t Y4MStreamReader::GetFrameCount() const
{
    return mState->mFrameCount;
}

} // namespace BE
