#include "BackendTestSupport.h"
#include "MappedFile.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using BE::detail::MappedFile;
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

class MappedFileTest : public ::testing::Test
{
protected:
    // Writes inBytes to a new file and maps it.
    std::unique_ptr<MappedFile> MapNew(const std::string& inBytes)
    {
        mPath = mDirectory.File("mapped" + std::to_string(++mFiles));
        WriteBytes(mPath, inBytes);
        const int descriptor = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        std::unique_ptr<MappedFile> mapped = MappedFile::Map(descriptor, inBytes.size());
        close(descriptor);
        return mapped;
    }
    void Shrink(std::size_t inSize) { ASSERT_EQ(truncate(mPath.c_str(), off_t(inSize)), 0); }

    TempDirectory mDirectory;
    std::string mPath;
    int mFiles = 0;
};

// Ranges inside the file read its bytes, whatever their alignment, again
// after they were released; ranges reaching past the end are refused.
TEST_F(MappedFileTest, AcquiredRangesHoldTheFileBytes)
{
    const std::string bytes = Pattern(3 * kPage + 100);
    const std::unique_ptr<MappedFile> mapped = MapNew(bytes);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->GetSize(), bytes.size());
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {0, 1},         {kPage - 1, 2},           {100, 2 * kPage + 5}, {bytes.size() - 1, 1},
        {0, bytes.size()}, {3 * kPage, 100}};
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [offset, size] : ranges)
        {
            SCOPED_TRACE(offset);
            const std::uint8_t* data = mapped->Acquire(offset, size);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::memcmp(data, bytes.data() + offset, size), 0);
            mapped->Release(offset, size);
        }
    EXPECT_EQ(mapped->Acquire(bytes.size(), 1), nullptr);
    EXPECT_EQ(mapped->Acquire(bytes.size() - 10, 11), nullptr);
    EXPECT_EQ(mapped->Acquire(1, SIZE_MAX), nullptr);
    EXPECT_FALSE(mapped->Damaged());
    EXPECT_EQ(MapNew(""), nullptr);
}

// After the file shrank, a range of pages it no longer has is refused before
// anything is read, and the mapping is not marked.
TEST_F(MappedFileTest, RangesOfPagesTheFileLostAreRefused)
{
    const std::string bytes = Pattern(4 * kPage);
    const std::unique_ptr<MappedFile> mapped = MapNew(bytes);
    ASSERT_NE(mapped, nullptr);
    Shrink(kPage + 10);
    EXPECT_EQ(mapped->Acquire(2 * kPage, 100), nullptr);
    EXPECT_EQ(mapped->Acquire(0, 3 * kPage), nullptr);
    const std::uint8_t* first = mapped->Acquire(0, kPage);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::memcmp(first, bytes.data(), kPage), 0);
    EXPECT_FALSE(mapped->Damaged());
}

// A range made resident, then lost as the file shrinks, reads as zeros
// instead of ending the process, and marks its own mapping only.
TEST_F(MappedFileTest, AReadOfAPageTheFileLostReadsZerosAndMarksTheMapping)
{
    const std::string bytes = Pattern(4 * kPage);
    const std::unique_ptr<MappedFile> other = MapNew(bytes);
    const std::unique_ptr<MappedFile> mapped = MapNew(bytes);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(mapped, nullptr);
    const volatile std::uint8_t* data = mapped->Acquire(0, bytes.size());
    ASSERT_NE(data, nullptr);
    Shrink(kPage);
    EXPECT_EQ(data[2 * kPage + 5], 0);
    EXPECT_TRUE(mapped->Damaged());
    EXPECT_EQ(data[5], std::uint8_t(bytes[5]));
    EXPECT_FALSE(other->Damaged());
    const std::uint8_t* untouched = other->Acquire(0, bytes.size());
    ASSERT_NE(untouched, nullptr);
    EXPECT_EQ(std::memcmp(untouched, bytes.data(), bytes.size()), 0);
}

// The guard answers only for its own mappings: a bus error anywhere else
// still ends the process.
TEST_F(MappedFileTest, BusErrorsOutsideTheMappingsStillEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bytes = Pattern(2 * kPage);
    const std::unique_ptr<MappedFile> mapped = MapNew(bytes);
    ASSERT_NE(mapped, nullptr);
    const int descriptor = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    void* unguarded = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, descriptor, 0);
    close(descriptor);
    ASSERT_NE(unguarded, MAP_FAILED);
    Shrink(0);
    EXPECT_DEATH(
        {
            const volatile std::uint8_t byte = static_cast<const std::uint8_t*>(unguarded)[kPage];
            (void)byte;
        },
        "");
    munmap(unguarded, bytes.size());
}

} // namespace
