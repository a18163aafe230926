// The FFmpeg media companion library: a program linking the back end starts
// without FFmpeg's libraries, maps them with the first file only FFmpeg
// reads, and companion lookups that fail name the file and the reason.
// Its own executable, so that nothing else has loaded FFmpeg first.

#include "BE/MediaStatus.h"
#include "BackendTestSupport.h"
#include "mvxcore/utility/CompanionLibrary.h"

#include <link.h>
#include <string_view>
#include <utility>

namespace
{

// True when an object whose file name holds inName is mapped.
bool IsMapped(std::string_view inName)
{
    std::pair<std::string_view, bool> search{inName, false};
    dl_iterate_phdr(
        [](dl_phdr_info* inInfo, std::size_t, void* ioSearch)
        {
            auto& [name, found] = *static_cast<std::pair<std::string_view, bool>*>(ioSearch);
            found = found || (inInfo->dlpi_name &&
                              std::string_view(inInfo->dlpi_name).find(name) != name.npos);
            return 0;
        },
        &search);
    return search.second;
}

TEST(FFmpegMediaLoad, FFmpegIsMappedWithTheFirstFileOnlyItReads)
{
    betest::TempDirectory folder;
    ASSERT_FALSE(IsMapped("libavformat"));
    ASSERT_FALSE(IsMapped("libvr_ffmpegmedia"));
    // Media of the back end's own readers leave it unmapped.
    const std::string y4m = folder.File("one.y4m");
    betest::WriteBytes(y4m,
                       "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C444\nFRAME\n" + std::string(12, '\x80'));
    EXPECT_TRUE(betest::OpenOrFail(y4m));
    EXPECT_TRUE(betest::OpenOrFail("pattern:bars?size=8x8"));
    EXPECT_FALSE(IsMapped("libavformat"));

    // A file FFmpeg cannot read either: its own reader's refusal.
    const std::string bad = folder.File("noise.mov");
    betest::WriteBytes(bad, "not a movie at all");
    const BE::OpenStatus status = betest::OpenRefused(bad);
    EXPECT_EQ(status.mMessage.rfind(bad + ": ", 0), 0u) << status.mMessage;
    EXPECT_EQ(status.mMessage.find("no FFmpeg reader"), std::string::npos) << status.mMessage;
    EXPECT_TRUE(IsMapped("libvr_ffmpegmedia"));
    EXPECT_TRUE(IsMapped("libavformat"));
}

TEST(FFmpegMediaLoad, FailedLookupsNameTheLibraryAndTheReason)
{
    std::string error;
    EXPECT_EQ(mvxcore::utility::FindCompanionSymbol("libvr_no_such_companion.so", "x", error),
              nullptr);
    EXPECT_NE(error.find("libvr_no_such_companion.so: cannot be loaded: "), std::string::npos)
        << error;
    error.clear();
    EXPECT_NE(
        mvxcore::utility::FindCompanionSymbol("libvr_ffmpegmedia.so", "vr_ffmpegmedia_open", error),
        nullptr)
        << error;
    EXPECT_EQ(
        mvxcore::utility::FindCompanionSymbol("libvr_ffmpegmedia.so", "vr_no_such_entry", error),
        nullptr);
    EXPECT_NE(error.find("libvr_ffmpegmedia.so: has no vr_no_such_entry"), std::string::npos)
        << error;
}

} // namespace
