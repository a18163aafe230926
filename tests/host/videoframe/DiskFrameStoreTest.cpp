/*
 * Exercises a store that writes frames to files in a folder and reads them back by key: exact
 * round trips, detection and deletion of damaged files, byte-budget eviction across reopenings, a
 * bounded write queue, and concurrent use. The fixture gives each test its own folder under the
 * temp directory, removed before and after, and opens stores over it with the current settings.
 * Tests often reopen a second store over the same folder to see what a later process would find.
 * Store waits for each write in turn so that file ages follow index order, and FileOf rebuilds the
 * path a key's file must have, so tests can inspect and damage files directly.
 */
#include "VF/DiskFrameStore.h"

#include "FrameTestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using namespace vftest;
namespace fs = std::filesystem;
using mvxcore::utility::Guid;

Guid KeyFor(uint32_t inIndex)
{
    // Both the first field and the last byte vary with inIndex, so every index the tests use gets
    // a distinct key that FileOf can recompute.
    return Guid(0xD15C0000u + inIndex, 0x0102, 0x0304, {5, 6, 7, 8, 9, 10, 11, uint8_t(inIndex)});
}

// A frame whose every plane holds bytes that depend on their place and inSeed.
Frame MakePatterned(mt::PixelFormat inFormat, uint32_t inWidth, uint32_t inHeight, uint8_t inSeed)
{
    Frame frame = MakeFrame(inFormat, inWidth, inHeight);
    auto* bytes = static_cast<uint8_t*>(frame->GetWritableBaseAddress());
    // The byte value wraps modulo 256, so seed 1 gives 1, 8, 15, … and seed 2 gives 2, 9, 16, …;
    // frames of different seeds differ at every byte.
    for (size_t i = 0; i < frame->GetDataSize(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + inSeed);
    return frame;
}

// Frames this process makes of one format and size share one layout, so
// equal memory is equal pictures.
bool SamePixels(const Frame& inA, const Frame& inB)
{
    // Format, bounds and size are compared before memcmp, so memcmp never reads past the smaller
    // buffer.
    return inA->GetPixelFormat() == inB->GetPixelFormat() && inA->GetBounds() == inB->GetBounds() &&
           inA->GetDataSize() == inB->GetDataSize() &&
           std::memcmp(inA->GetBaseAddress(), inB->GetBaseAddress(), inA->GetDataSize()) == 0;
}

class DiskFrameStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The pid and test name keep concurrent test processes and tests out of each other's
        // folders; remove_all then clears anything left by an earlier run.
        mSettings.mFolder = fs::temp_directory_path() /
                            ("diskframes_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(mSettings.mFolder);
    }
    void TearDown() override { fs::remove_all(mSettings.mFolder); }

    std::shared_ptr<VF::DiskFrameStore> Open()
    {
        std::string error;
        auto store = VF::DiskFrameStore::Open(mSettings, error);
        // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void; the message carries the error Open filled in.
        EXPECT_TRUE(store) << error;
        return store;
    }
    // Stores frames inFirst .. inFirst + inCount - 1 of 16 x 8 BGRA, one
    // after another (each file newer than the last).
    void Store(VF::DiskFrameStore& ioStore, uint32_t inFirst, uint32_t inCount)
    {
        for (uint32_t i = inFirst; i < inFirst + inCount; ++i)
        {
            ASSERT_TRUE(ioStore.Write(
                MakePatterned(mt::kPixelFormat_BGRA_4444_8u, 16, 8, uint8_t(i)), KeyFor(i)));
            // Waiting before the next write makes each file complete before the next starts, which
            // the eviction test relies on to rank files by age.
            ioStore.WaitForWrites();
        }
    }
    // The frames of [0, inCount) that have a file.
    std::vector<uint32_t> Held(uint32_t inCount) const
    {
        std::vector<uint32_t> held;
        for (uint32_t i = 0; i < inCount; ++i)
            if (!FileOf(i).empty())
                held.push_back(i);
        return held;
    }
    // Where frame inIndex's file is, when it exists: the key's 32 hex digits
    // in the sub-folder of the first two.
    fs::path FileOf(uint32_t inIndex) const
    {
        constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (const uint8_t byte : mvxcore::utility::GuidToBytes(KeyFor(inIndex)))
            hex += {kDigits[byte >> 4], kDigits[byte & 15]};
        // For example, a key whose bytes begin 0x4f, 0x02 lands in folder "4f" as "4f02….vrframe",
        // with lowercase digits and the high nibble first.
        const fs::path path = mSettings.mFolder / hex.substr(0, 2) / (hex + ".vrframe");
        // An empty path means no file, which Held and the damage test check for.
        return fs::exists(path) ? path : fs::path();
    }

    VF::DiskFrameStoreSettings mSettings;
};

struct FormatCase
{
    mt::PixelFormat mFormat;
    uint32_t mWidth;
    uint32_t mHeight;
    VF::DiskFrameCompression mCompression;
};

TEST_F(DiskFrameStoreTest, FramesComeBackExactlyWithTheirAttributes)
{
    // The cases cover 8-bit and float BGRA and planar YUV, with and without LZ4, at odd sizes.
    const FormatCase kCases[] = {
        {mt::kPixelFormat_BGRA_4444_8u, 33, 7, VF::DiskFrameCompression::kNone},
        {mt::kPixelFormat_BGRA_4444_32f, 5, 3, VF::DiskFrameCompression::kLZ4},
        {mt::kPixelFormat_YUV_420_8u_Planar, 18, 10, VF::DiskFrameCompression::kLZ4},
    };
    uint32_t index = 0;
    for (const FormatCase& c : kCases)
    {
        SCOPED_TRACE(index);
        // Compression is a setting read at Open, so it is set before each store is opened.
        mSettings.mCompression = c.mCompression;
        const Frame frame = MakePatterned(c.mFormat, c.mWidth, c.mHeight, uint8_t(index));
        frame->SetPixelAspectRatio(mt::PixelAspectRatio(10, 11));
        frame->SetFieldType(mt::kFieldType_LowerFirst);
        auto store = Open();
        store->Write(frame, KeyFor(index));
        store->WaitForWrites();
        // Destroying the writing store first means the read below can only come from the file.
        store.reset();
        // Another store over the folder, as a later process opens it.
        const Frame read = Open()->Read(KeyFor(index));
        ASSERT_TRUE(read);
        EXPECT_EQ(std::tuple(SamePixels(read, frame), read->GetPixelAspectRatio(),
                             read->GetFieldType(), read->GetAlphaChannel(), read->IsShared()),
                  std::tuple(true, mt::PixelAspectRatio(10, 11), mt::kFieldType_LowerFirst,
                             frame->GetAlphaChannel(), true));
        ++index;
    }
}

TEST_F(DiskFrameStoreTest, DamagedFilesMissAndAreDeleted)
{
    using Damage = void (*)(const fs::path& inFile, const fs::path& inOther);
    // The damages are: a file one byte short, a complete file of frame 1 under frame 0's name, and
    // a changed byte at offset 200, past the 128-byte header the budget test counts, so inside the
    // pixels.
    const std::pair<const char*, Damage> kDamages[] = {
        {"one byte short",
         [](const fs::path& f, const fs::path&) { fs::resize_file(f, fs::file_size(f) - 1); }},
        {"filed under another key", [](const fs::path& f, const fs::path& inOther)
         { fs::copy_file(inOther, f, fs::copy_options::overwrite_existing); }},
        {"payload altered",
         [](const fs::path& f, const fs::path&)
         {
             std::fstream file(f, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(200);
             file.put('\x55');
         }},
    };
    for (const auto& [name, damage] : kDamages)
    {
        SCOPED_TRACE(name);
        fs::remove_all(mSettings.mFolder);
        auto store = Open();
        Store(*store, 0, 2);
        damage(FileOf(0), FileOf(1));
        EXPECT_FALSE(store->Read(KeyFor(0)));
        EXPECT_TRUE(FileOf(0).empty());
        EXPECT_TRUE(store->Read(KeyFor(1)));
        const VF::DiskFrameStoreStatistics s = store->GetStatistics();
        // Expected: one hit (frame 1), one miss (frame 0), one damaged file, and one file left
        // because the damaged one was deleted.
        EXPECT_EQ(std::tuple(s.mHits, s.mMisses, s.mDamaged, s.mFiles), std::tuple(1, 1, 1, 1));
    }
}

TEST_F(DiskFrameStoreTest, BudgetEvictsTheLeastRecentlyUsedAcrossProcesses)
{
    // 16 x 8 BGRA: 512 bytes of pixels and the 128-byte header; three fit.
    mSettings.mByteBudget = 3 * 640 + 100;
    {
        auto store = Open();
        Store(*store, 0, 4);
        EXPECT_EQ(Held(4), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_TRUE(store->Read(KeyFor(1))); // 2 is now the oldest
    }
    auto reopened = Open();
    // The reopened store counts the bytes of the files it finds: 3 × 640.
    EXPECT_EQ(reopened->GetStatistics().mBytes, 3u * 640);
    Store(*reopened, 4, 1);
    // Frame 2 goes rather than 1, so the read made through the earlier store still counts after
    // reopening.
    EXPECT_EQ(Held(5), (std::vector<uint32_t>{1, 3, 4}));
    // A smaller budget at open trims the folder to it, oldest first.
    reopened.reset();
    mSettings.mByteBudget = 640;
    auto trimmed = Open();
    EXPECT_EQ(Held(5), (std::vector<uint32_t>{4}));
    // Frames 1 and 3 go, oldest first, leaving only 4.
    EXPECT_EQ(trimmed->GetStatistics().mEvictions, 2u);
}

TEST_F(DiskFrameStoreTest, AFullQueueDropsInsteadOfWaiting)
{
    // One byte lets a frame in only while nothing else is queued, so writes made while another is
    // pending are dropped.
    mSettings.mQueueBytes = 1; // only the frame being taken fits
    auto store = Open();
    uint32_t queued = 0;
    for (uint32_t i = 0; i < 200; ++i)
        queued += store->Write(MakePatterned(mt::kPixelFormat_BGRA_4444_8u, 16, 8, 1), KeyFor(i));
    store->WaitForWrites();
    const VF::DiskFrameStoreStatistics s = store->GetStatistics();
    EXPECT_EQ(s.mWrites, queued);
    EXPECT_EQ(s.mWrites + s.mDropped, 200u);
    EXPECT_EQ(s.mFiles, queued);
}

TEST_F(DiskFrameStoreTest, ConcurrentReadsWritesAndEvictionsNeverAnswerAnotherFrame)
{
    // 3840 bytes hold six of the twelve keys, so writes keep evicting files while other threads
    // read them.
    mSettings.mByteBudget = 6 * 640; // evicting all along
    const auto store = Open();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (uint32_t i = 0; i < 300; ++i)
                {
                    // Threads start at different keys and step by 7 modulo 12; every third step
                    // writes and the rest read.
                    const uint32_t key = (i * 7 + t) % 12;
                    if (i % 3 == 0)
                        store->Write(
                            MakePatterned(mt::kPixelFormat_BGRA_4444_8u, 16, 8, uint8_t(key)),
                            KeyFor(key));
                    else if (const Frame read = store->Read(KeyFor(key)))
                        wrong += !SamePixels(read, MakePatterned(mt::kPixelFormat_BGRA_4444_8u, 16,
                                                                 8, uint8_t(key)));
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Queued writes finish before the budget and damage counts are checked.
    store->WaitForWrites();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(store->GetStatistics().mBytes, mSettings.mByteBudget);
    EXPECT_EQ(store->GetStatistics().mDamaged, 0u);
}

} // namespace
