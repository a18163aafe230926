// BE::OpenFFmpegSource through the FFmpeg media companion library, loaded
// with the first file that needs it (ffmpeg/FFmpegMediaEntry.h).

#include "BE/MediaStatus.h"
#include "BE/VideoSources.h"
#include "ffmpeg/FFmpegMediaEntry.h"
#include "mvxcore/utility/CompanionLibrary.h"

namespace BE
{

// Opens a video file through an entry function looked up in the FFmpeg companion library. The
// lookup runs once, on the first call, and its result (entry or error text) is kept for the
// process's lifetime. If the lookup failed, every later call answers kResult_MediaUnsupported with
// that error text. Otherwise the status and source come from the library's entry. outSource is
// cleared first, so a failure leaves it empty.
OpenStatus OpenFFmpegSource(const std::string& inPath, VideoSourceRef& outSource)
{
    outSource.Reset();
    struct Entry
    {
        detail::FFmpegOpenEntry mOpen = nullptr;
        std::string mError;
    };
    static const Entry sEntry = []
    {
        Entry entry;
        entry.mOpen =
            reinterpret_cast<detail::FFmpegOpenEntry>(mvxcore::utility::FindCompanionSymbol(
                detail::kFFmpegMediaLibrary, detail::kFFmpegOpenEntryName, entry.mError));
        return entry;
    }();
    if (!sEntry.mOpen)
        return OpenStatus{kResult_MediaUnsupported,
                          inPath + ": no FFmpeg reader in this installation: " + sEntry.mError};
    OpenStatus status;
    sEntry.mOpen(&inPath, &outSource, &status);
    return status;
}

} // namespace BE
