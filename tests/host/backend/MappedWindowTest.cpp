#include "MappedWindow.h"

#include "BackendTestSupport.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using BE::detail::MappedWindow;
using MapResult = BE::detail::MappedWindow::MapResult;
using namespace betest;

constexpr std::size_t kPage = 4096;

// Bytes that differ from page to page and within each page.
std::string Pattern(std::size_t inSize)
{
    std::string bytes(inSize, '\0');
    for (std::size_t i = 0; i < inSize; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / kPage) % 251 + 1);
    return bytes;
}

class MappedWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mPath = mDirectory.File("mapped");
        WriteBytes(mPath, mBytes);
        mDescriptor = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(mDescriptor, 0);
    }
    void TearDown() override { close(mDescriptor); }
    void Shrink(std::size_t inSize) { ASSERT_EQ(truncate(mPath.c_str(), off_t(inSize)), 0); }

    const std::string mBytes = Pattern(3 * kPage + 100);
    TempDirectory mDirectory;
    std::string mPath;
    int mDescriptor = -1;
};

// Windows hold the file's bytes at any alignment, remapped or not; ranges
// the file does not hold are refused before anything is read.
TEST_F(MappedWindowTest, WindowsHoldTheFileBytesAndRangesPastTheEndAreRefused)
{
    const std::pair<std::size_t, std::size_t> ranges[] = {{0, 1},
                                                          {kPage - 1, 2},
                                                          {100, 2 * kPage + 5},
                                                          {mBytes.size() - 1, 1},
                                                          {0, mBytes.size()},
                                                          {3 * kPage, 100}};
    MappedWindow reused;
    for (const auto& [offset, size] : ranges)
    {
        SCOPED_TRACE(offset);
        MappedWindow window;
        ASSERT_EQ(window.Map(mDescriptor, offset, size), MapResult::kMapped);
        EXPECT_EQ(std::memcmp(window.GetData(), mBytes.data() + offset, size), 0);
        EXPECT_TRUE(window.Intact());
        ASSERT_EQ(reused.Map(mDescriptor, offset, size), MapResult::kMapped);
        EXPECT_EQ(std::memcmp(reused.GetData(), mBytes.data() + offset, size), 0);
    }
    reused.Unmap();
    EXPECT_EQ(reused.GetData(), nullptr);
    EXPECT_FALSE(reused.Intact());

    MappedWindow window;
    EXPECT_EQ(window.Map(mDescriptor, mBytes.size(), 1), MapResult::kPastEnd);
    EXPECT_EQ(window.Map(mDescriptor, mBytes.size() - 10, 11), MapResult::kPastEnd);
    EXPECT_EQ(window.Map(mDescriptor, 1, SIZE_MAX), MapResult::kUnavailable);
    EXPECT_EQ(window.Map(mDescriptor, 0, 0), MapResult::kUnavailable);
    EXPECT_EQ(window.Map(-1, 0, 1), MapResult::kUnavailable);
    Shrink(kPage + 10);
    EXPECT_EQ(window.Map(mDescriptor, kPage, 11), MapResult::kPastEnd);
    ASSERT_EQ(window.Map(mDescriptor, kPage, 10), MapResult::kMapped);
    EXPECT_EQ(std::memcmp(window.GetData(), mBytes.data() + kPage, 10), 0);
}

// A window whose file shrinks under it: a read of a page the file lost gives
// zeros instead of ending the process, and the window, and it alone, is no
// longer intact. A shrink within the last page leaves no fault, and is seen
// all the same.
TEST_F(MappedWindowTest, AWindowTheFileShrankUnderIsNoLongerIntact)
{
    MappedWindow other;
    MappedWindow window;
    ASSERT_EQ(other.Map(mDescriptor, 0, kPage), MapResult::kMapped);
    ASSERT_EQ(window.Map(mDescriptor, 0, mBytes.size()), MapResult::kMapped);
    const volatile std::uint8_t* data = window.GetData();
    Shrink(3 * kPage + 50);
    EXPECT_EQ(data[3 * kPage + 20], std::uint8_t(mBytes[3 * kPage + 20]));
    EXPECT_FALSE(window.Intact());

    ASSERT_EQ(window.Map(mDescriptor, 0, 3 * kPage + 50), MapResult::kMapped);
    data = window.GetData();
    EXPECT_TRUE(window.Intact());
    Shrink(kPage);
    EXPECT_EQ(data[2 * kPage + 5], 0);
    EXPECT_EQ(data[5], std::uint8_t(mBytes[5]));
    EXPECT_FALSE(window.Intact());
    EXPECT_TRUE(other.Intact());
    EXPECT_EQ(std::memcmp(other.GetData(), mBytes.data(), kPage), 0);
}

// The guard answers only for its windows: a bus error anywhere else, a fault
// or a signal sent, still ends the process.
TEST_F(MappedWindowTest, BusErrorsOutsideTheWindowsStillEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MappedWindow window;
    ASSERT_EQ(window.Map(mDescriptor, 0, kPage), MapResult::kMapped);
    void* unguarded = mmap(nullptr, mBytes.size(), PROT_READ, MAP_SHARED, mDescriptor, 0);
    ASSERT_NE(unguarded, MAP_FAILED);
    Shrink(kPage);
    EXPECT_DEATH(
        {
            const volatile std::uint8_t byte =
                static_cast<const std::uint8_t*>(unguarded)[2 * kPage];
            (void)byte;
        },
        "");
    EXPECT_DEATH(raise(SIGBUS), "");
    munmap(unguarded, mBytes.size());
}

} // namespace
