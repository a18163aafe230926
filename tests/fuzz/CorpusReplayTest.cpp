// Every file of the fuzzers' corpora through its harness, in the regular
// suite: the seeds, and each input a fuzzer once found a fault with. Files
// named "bad-..." must be refused (with the message the harness checks);
// the others must be accepted. Each is handled within 512 MiB more than the
// process holds: a small file must not make the reader take the machine's
// memory (the media harnesses refuse a read that runs out of it).

#include "DataLimit.h"
#include "Harnesses.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;

class CorpusReplay : public ::testing::TestWithParam<vrfuzz::Harness>
{
};

TEST_P(CorpusReplay, SeedsAndFindingsGiveTheirAnswer)
{
    const fs::path folder = fs::path(VR_FUZZ_CORPUS) / std::string(GetParam().mName);
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::size_t files = 0, refused = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        std::ifstream stream(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                              std::istreambuf_iterator<char>());
        const bool bad = entry.path().filename().string().rfind("bad-", 0) == 0;
        const vrtest::DataLimit limit;
        EXPECT_EQ(GetParam().mRun(bytes), !bad) << entry.path();
        ++files;
        refused += bad ? 1 : 0;
    }
    // Each corpus holds inputs of both kinds.
    EXPECT_GT(files, refused);
    EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay, ::testing::ValuesIn(vrfuzz::kHarnesses),
                         [](const auto& inInfo) { return std::string(inInfo.param.mName); });

} // namespace
