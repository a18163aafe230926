// The video source of a title media (BE/TitleSource.h).

#include "BE/TitleSource.h"

#include "BE/MediaStatus.h"
#include "BE/RollCrawl.h"
#include "FileUtilities.h"
#include "QRT/Allocated.h"
#include "VF/VideoFrame.h"
#include "VideoSourceBase.h"
#include "mvxcore/debug/Contract.h"
#include "mvxcore/utility/Strings.h"
#include "title/TextLayout.h"
#include "title/TitleRenderer.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace BE
{
namespace
{

using detail::FrameRef;

// Uses the first line, or the whole text if it has no newline, since find returns npos. For
// example, a roll of "Cast\nCrew" is named "roll: Cast".
std::string TitleName(const TitleSettings& inSettings)
{
    const std::string firstLine = inSettings.mText.substr(0, inSettings.mText.find('\n'));
    const char* kind = inSettings.mMotion == TitleMotion::kRoll    ? "roll"
                       : inSettings.mMotion == TitleMotion::kCrawl ? "crawl"
                                                                   : "title";
    return std::string(kind) + ": " + firstLine;
}

// Everything the picture depends on, for frame keys: every setting, the
// font file's identity and the picture's size and pixel aspect ratio.
std::string TitleIdentity(const TitleSettings& inSettings, const StreamSettings& inStream,
                          const detail::FileIdentity& inFont)
{
    // Fields are joined with '|'. The text comes last, after its byte length, so its extent is
    // fixed within the key. The font enters through its file identity rather than its path alone.
    return "title|" + std::to_string(inSettings.mSize) + "|" + std::to_string(inSettings.mColor) +
           "|" + std::to_string(inSettings.mBackground) + "|" +
           std::to_string(static_cast<int>(inSettings.mAlign)) + "|" +
           std::to_string(static_cast<int>(inSettings.mMotion)) + "|" +
           std::to_string(inSettings.mSpeed) + "|" + std::to_string(inStream.mWidth) + "x" +
           std::to_string(inStream.mHeight) + "|" +
           std::to_string(inStream.mPixelAspectRatio.GetNumerator()) + ":" +
           std::to_string(inStream.mPixelAspectRatio.GetDenominator()) + "|" + inFont.ToText() +
           "|" + std::to_string(inSettings.mText.size()) + "|" + inSettings.mText;
}

// A title's frames, drawn from its text block laid out once at opening.
// Immutable after construction; frames may be drawn on any thread at once.
class TitleSource : public detail::VideoSourceBase, public IRollCrawl
{
public:
    // mDescription is computed last from mSettings, mStream and mBlock. It works only because
    // those members are declared, and so initialised, before it.
    TitleSource(const TitleSettings& inSettings, const StreamSettings& inStream,
                title::TextBlock inBlock, const detail::FileIdentity& inFont)
        : VideoSourceBase(Describe(inSettings, inStream, inFont))
        , mSettings(inSettings)
        , mStream(inStream)
        , mBlock(std::move(inBlock))
        , mDescription(DescribeMotion())
    {
    }

    // Both bases are QRT interfaces: one destruction and one query serve both.
    void Destroy() noexcept override = 0;
    // Both bases declare QueryInterface. This override settles the choice on VideoSourceBase's
    // implementation.
    QRT::Result QueryInterface(const QRT::Guid& inIID, void** outInterface) noexcept override
    {
        return VideoSourceBase::QueryInterface(inIID, outInterface);
    }

    // A still title never ends. A moving one lasts MovingFrameCount frames at the stream's frame
    // rate.
    mvxmediatypes::TickTime GetDuration() const noexcept override
    {
        return mSettings.mMotion == TitleMotion::kStill ? mvxmediatypes::kTime_Max
                                                        : mDescription.mDuration;
    }

    const RollCrawlDescription& GetRollCrawlDescription() const noexcept override
    {
        return mDescription;
    }

    QRT::Result DrawRollCrawlFrame(mvxmediatypes::TickTime inTime, const FrameRef& ioDestination,
                                   mvxmediatypes::RenderQuality inQuality) override
    {
        // Takes the same drawing path as ordinary frames, with inTime passed as both time
        // arguments.
        return DrawVideoFrame(inTime, MF::BinaryData(), mvxmediatypes::kTime_Zero, inTime,
                              ioDestination, inQuality, mvxmediatypes::kFieldType_Progressive, true,
                              false, false, false, 0.0);
    }

protected:
    void* QueryAdditionalInterface(const QRT::Guid& inIID) noexcept override
    {
        // IRollCrawl is offered only for a roll or crawl, so a still title answers that query with
        // nullptr.
        if (inIID == IRollCrawl::kIID && mSettings.mMotion != TitleMotion::kStill)
            return static_cast<IRollCrawl*>(this);
        return nullptr;
    }

    // Any index draws a frame, including negative ones and those past the roll's end, which show
    // only the background. DrawTitle writes 4-byte BGRA pixels, the one format the description
    // lists.
    QRT::Result ProduceFrame(std::int64_t inIndex, mvxmediatypes::PixelFormat inFormat,
                             FrameRef& outFrame) override
    {
        FrameRef frame;
        const QRT::Result created =
            VF::CreateVideoFrame(inFormat, static_cast<std::uint32_t>(mStream.mWidth),
                                 static_cast<std::uint32_t>(mStream.mHeight),
                                 mStream.mPixelAspectRatio, false, false, frame);
        if (QRT::Failed(created))
            return created;
        title::DrawTitle(
            mSettings, mBlock,
            title::BlockOriginAt(mSettings, mBlock, mStream.mWidth, mStream.mHeight, inIndex),
            static_cast<std::uint8_t*>(frame->GetWritableBaseAddress()), frame->GetRowBytes(),
            mStream.mWidth, mStream.mHeight);
        outFrame = std::move(frame);
        return QRT::kResult_Success;
    }

    // Builds a new source from the same settings, so the font is checked and the text laid out
    // again. If opening fails, source stays empty because OpenTitleSource resets it first.
    QRT::InterfaceRef<Deprecated::IMediaInfo> Reopen() const override
    {
        VideoSourceRef source;
        OpenTitleSource(mSettings, mStream, source);
        return QRT::QueryRef<Deprecated::IMediaInfo>(source);
    }

private:
    // Static because it runs in the base initialiser, before any member exists.
    static detail::SourceDescription Describe(const TitleSettings& inSettings,
                                              const StreamSettings& inStream,
                                              const detail::FileIdentity& inFont)
    {
        detail::SourceDescription description;
        description.mMediaPath = TitleName(inSettings);
        description.mIdentity = TitleIdentity(inSettings, inStream, inFont);
        description.mName = mvxcore::utility::UTF8to16(description.mMediaPath);
        description.mWidth = static_cast<std::uint32_t>(inStream.mWidth);
        description.mHeight = static_cast<std::uint32_t>(inStream.mHeight);
        description.mFrameRate = inStream.mFrameRate;
        description.mPixelAspectRatio = inStream.mPixelAspectRatio;
        description.mAlpha = mvxmediatypes::kAlphaChannel_Straight;
        description.mStill = inSettings.mMotion == TitleMotion::kStill;
        // Drawing a title is cheaper than scheduling a read ahead.
        description.mPrefetchWanted = false;
        // A still title is time-invariant; a roll or crawl is a clip.
        description.mKind = description.mStill ? Deprecated::kMediaInfoKind_TimeInvariant
                                               : Deprecated::kMediaInfoKind_Clip;
        // Frames outside the roll/crawl duration exist and show the background.
        description.mFrameCount = -1;
        description.mPixelFormats = {mvxmediatypes::kPixelFormat_BGRA_4444_8u};
        description.mColorProfile.mName = "sRGB";
        return description;
    }

    RollCrawlDescription DescribeMotion() const
    {
        RollCrawlDescription description;
        // This is true for a still title too, but such a title never hands out IRollCrawl.
        description.mRoll = mSettings.mMotion != TitleMotion::kCrawl;
        description.mSpeed = mSettings.mSpeed;
        description.mFrameCount =
            title::MovingFrameCount(mSettings, mBlock, mStream.mWidth, mStream.mHeight);
        description.mFrameRate = mStream.mFrameRate;
        // For example, 319 frames at 25 fps last 12.76 s.
        description.mDuration =
            mvxmediatypes::TickTime::FromFrame(description.mFrameCount, mStream.mFrameRate);
        description.mBlockWidth = mBlock.mWidth;
        description.mBlockHeight = mBlock.mHeight;
        description.mFrameWidth = mStream.mWidth;
        description.mFrameHeight = mStream.mHeight;
        return description;
    }

    const TitleSettings mSettings;
    const StreamSettings mStream;
    const title::TextBlock mBlock;
    const RollCrawlDescription mDescription;
};

// Prefixes "title: " to the message.
OpenStatus Refuse(QRT::Result inResult, std::string inMessage)
{
    return {inResult, "title: " + std::move(inMessage)};
}

} // namespace

OpenStatus OpenTitleSource(const TitleSettings& inSettings, const StreamSettings& inStream,
                           VideoSourceRef& outSource)
{
    outSource.Reset();
    // These are preconditions checked as contracts; they are not refusals returned to the caller.
    MVX_INPUT_CONTRACT(inStream.mWidth > 0 && inStream.mWidth <= kMaxFrameDimension);
    MVX_INPUT_CONTRACT(inStream.mHeight > 0 && inStream.mHeight <= kMaxFrameDimension);
    MVX_INPUT_CONTRACT(!inStream.mFrameRate.IsZero());
    // The size is checked before any file or FreeType work.
    if (inSettings.mSize < kMinTitleTextSize || inSettings.mSize > kMaxTitleTextSize)
        return Refuse(kResult_BadTitle, "text size " + std::to_string(inSettings.mSize) +
                                            " is outside " + std::to_string(kMinTitleTextSize) +
                                            ".." + std::to_string(kMaxTitleTextSize) + " pixels");
    const bool moving = inSettings.mMotion != TitleMotion::kStill;
    // A roll or crawl needs a speed in range, and a still title needs exactly 0. BlockOriginAt's
    // clamp depends on the speed being at most kMaxTitleSpeed.
    if (moving ? (inSettings.mSpeed < kMinTitleSpeed || inSettings.mSpeed > kMaxTitleSpeed)
               : inSettings.mSpeed != 0)
        return Refuse(kResult_BadTitle, "speed " + std::to_string(inSettings.mSpeed) +
                                            " does not suit the title's motion");

    // The font is examined before FreeType sees it: a FIFO or device would
    // block it, and the identity keeps frames of an edited font apart.
    const std::string& fontPath = inSettings.FontPath();
    // O_NONBLOCK stops the open from blocking on a FIFO with no writer. O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int descriptor = open(fontPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return {kResult_MediaCannotOpen,
                fontPath + ": cannot open the font (" + detail::DescribeErrno(errno) + ")"};
    detail::FileIdentity font;
    // The descriptor is closed whatever the result. FreeType later opens the path again itself.
    const bool regular = detail::GetFileIdentity(descriptor, fontPath, font);
    close(descriptor);
    if (!regular)
        return {kResult_MediaCannotOpen, fontPath + ": cannot open the font (not a regular file)"};

    title::LayoutResult laid = title::LayOutText(inSettings);
    // Layout errors that start with the font path are font failures. The others, such as bad
    // UTF-8, a block too large or FreeType failing to start, are refused as bad titles with the
    // "title: " prefix.
    if (!laid.mError.empty())
        return laid.mError.starts_with(fontPath) ? OpenStatus{kResult_MediaCannotOpen, laid.mError}
                                                 : Refuse(kResult_BadTitle, laid.mError);
    // The text is laid out only once, here, and the block is moved into the source.
    outSource = QRT::Allocated<TitleSource>::Create<Deprecated::IVideoSource>(
        inSettings, inStream, std::move(laid.mBlock), font);
    // outSource now holds the source; the default OpenStatus goes back with it.
    return {};
}

} // namespace BE
