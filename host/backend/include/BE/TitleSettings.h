#pragma once

// What a title media shows: UTF-8 text of one or more lines ('\n' between
// lines) at a pixel size in one font, its colours and alignment, and whether
// it stands still, rolls (moves up) or crawls (moves left) by a number of
// pixels per frame. A value type with equality, safe to copy between threads.
// Colours are 0xAARRGGBB.

#include <cstdint>
#include <string>

namespace BE
{

enum class TitleAlign : std::int32_t
{
    kLeft = 0,
    kCenter = 1,
};

enum class TitleMotion : std::int32_t
{
    kStill = 0,
    // The text block enters from below the frame and leaves above it.
    kRoll = 1,
    // The text block enters from the right and leaves on the left.
    kCrawl = 2,
};

inline constexpr std::int32_t kMinTitleTextSize = 1;
inline constexpr std::int32_t kMaxTitleTextSize = 2000;
inline constexpr std::int32_t kMinTitleSpeed = 1;
inline constexpr std::int32_t kMaxTitleSpeed = 10000;
// The font of titles that name none.
inline constexpr const char* kDefaultTitleFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TitleSettings
{
    std::string mText;
    // The font's pixel size (its em).
    std::int32_t mSize = 48;
    // The font file opened; empty for kDefaultTitleFont.
    std::string mFontPath;
    std::uint32_t mColor = 0xFFFFFFFFu;
    // Transparent by default: the title lies over what is below it.
    std::uint32_t mBackground = 0x00000000u;
    TitleAlign mAlign = TitleAlign::kCenter;
    TitleMotion mMotion = TitleMotion::kStill;
    // Pixels per frame, kMinTitleSpeed..kMaxTitleSpeed for a roll or crawl;
    // 0 for a still title.
    std::int32_t mSpeed = 0;

    const std::string& FontPath() const
    {
        static const std::string sDefault = kDefaultTitleFont;
        return mFontPath.empty() ? sDefault : mFontPath;
    }
    friend bool operator==(const TitleSettings&, const TitleSettings&) = default;
};

} // namespace BE
