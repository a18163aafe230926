#pragma once

// Messages about media, posted to a media's station and delivered on the
// user-interface thread (QRT/StationUtils.h).

#include <cstdint>
#include <string_view>

namespace BE::Deprecated
{

// The picture of a piece of media changed: frames read before may differ
// from frames read now.
struct MediaInfoChangedMessage
{
    static constexpr std::string_view kMessageTypeName = "BE::Deprecated::MediaInfoChangedMessage";
    // The media's change count after the change.
    std::uint32_t mChangeCount = 0;
};

} // namespace BE::Deprecated
