// The "counter" media generator: bitmap media whose callback draws the
// number of the frame at the requested time in large seven-segment digits,
// white on dark grey. A timeline asks for it as {"generator": "counter"}.

#include "BE/MediaGenerators.h"
#include "ML/BitmapMedia.h"
#include "VF/VideoFrame.h"
#include "synthetic/SyntheticMedia.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

constexpr const char* kCounterName = "counter";
constexpr std::uint32_t kBackground = 0xFF202020u;
constexpr std::uint32_t kInk = 0xFFFFFFFFu;

// Segments a to g of the digits 0 to 9, bit 0 = a (top), clockwise, g middle.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The stream the callback draws, packed into the client value: width and
// height in the low 32 bits, the frame duration in ticks above. So the
// value, and the content keys made of it, depend only on the stream.
std::int64_t PackStream(const BE::StreamSettings& inStream)
{
    return static_cast<std::int64_t>((std::uint64_t(inStream.mFrameRate.GetTicksPerFrame()) << 32) |
                                     (std::uint64_t(inStream.mHeight & 0xFFFF) << 16) |
                                     std::uint64_t(inStream.mWidth & 0xFFFF));
}

void FillRect(std::uint8_t* ioBase, std::int32_t inRowBytes, std::int32_t inLeft,
              std::int32_t inTop, std::int32_t inWidth, std::int32_t inHeight,
              std::uint32_t inColor)
{
    for (std::int32_t y = inTop; y < inTop + inHeight; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*>(ioBase + std::ptrdiff_t{y} * inRowBytes);
        std::fill(row + inLeft, row + inLeft + inWidth, inColor);
    }
}

// Draws one digit in the cell at (inLeft, inTop) of inWidth x inHeight.
void DrawDigit(std::uint8_t* ioBase, std::int32_t inRowBytes, std::int32_t inLeft,
               std::int32_t inTop, std::int32_t inWidth, std::int32_t inHeight, int inDigit)
{
    const std::int32_t t = std::max(1, inHeight / 9);
    const std::int32_t half = inHeight / 2;
    const std::uint8_t on = kSegments[inDigit];
    const struct
    {
        std::int32_t mX, mY, mW, mH;
    } segments[7] = {{0, 0, inWidth, t},
                     {inWidth - t, 0, t, half},
                     {inWidth - t, half, t, inHeight - half},
                     {0, inHeight - t, inWidth, t},
                     {0, half, t, inHeight - half},
                     {0, 0, t, half},
                     {0, half - t / 2, inWidth, t}};
    for (int segment = 0; segment < 7; ++segment)
        if (on & (1u << segment))
            FillRect(ioBase, inRowBytes, inLeft + segments[segment].mX,
                     inTop + segments[segment].mY, segments[segment].mW, segments[segment].mH,
                     kInk);
}

std::int32_t DrawCounter(std::int64_t inClientValue, const mt::TickTime& inTime, FrameRef& outFrame)
{
    const auto width = static_cast<std::int32_t>(inClientValue & 0xFFFF);
    const auto height = static_cast<std::int32_t>((inClientValue >> 16) & 0xFFFF);
    const mt::FrameRate rate = mt::FrameRate::Create(inClientValue >> 32);
    FrameRef frame;
    const QRT::Result created =
        VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, width, height,
                             mt::kPixelAspectRatio_Square, false, false, frame);
    if (QRT::Failed(created))
        return created;
    auto* base = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
    const std::int32_t rowBytes = frame->GetRowBytes();
    FillRect(base, rowBytes, 0, 0, width, height, kBackground);

    const std::string digits = std::to_string(std::max<std::int64_t>(inTime.ToFrame64(rate), 0));
    const auto count = static_cast<std::int32_t>(digits.size());
    // Digits half as wide as tall, a quarter digit apart, filling at most
    // 80 % of the width and half the height.
    const std::int32_t digitHeight =
        std::max(1, std::min(height / 2, (width * 8 / 10) * 2 * 4 / (5 * count)));
    const std::int32_t digitWidth = std::max(1, digitHeight / 2);
    const std::int32_t gap = std::max(1, digitWidth / 4);
    const std::int32_t total = count * digitWidth + (count - 1) * gap;
    if (total <= width && digitHeight <= height)
        for (std::int32_t i = 0; i < count; ++i)
            DrawDigit(base, rowBytes, (width - total) / 2 + i * (digitWidth + gap),
                      (height - digitHeight) / 2, digitWidth, digitHeight, digits[i] - '0');
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

BE::VideoSourceRef MakeCounter(const BE::StreamSettings& inStream)
{
    if (inStream.mWidth <= 0 || inStream.mHeight <= 0 || inStream.mWidth > 0xFFFF ||
        inStream.mHeight > 0xFFFF || inStream.mFrameRate.GetTicksPerFrame() <= 0)
        return {};
    const std::int64_t packed = PackStream(inStream);
    FrameRef first;
    if (QRT::Failed(DrawCounter(packed, mt::kTime_Zero, first)))
        return {};
    const auto media = CreateBitmapMedia(first, DrawCounter, packed, u"generator:counter");
    return media ? media->GetVideoSource(MF::kMediaType_Video, 0) : BE::VideoSourceRef();
}

} // namespace

void RegisterMediaGenerators()
{
    BE::RegisterMediaGenerator(kCounterName, MakeCounter);
}

void UnregisterMediaGenerators()
{
    BE::UnregisterMediaGenerator(kCounterName);
}

} // namespace ML
