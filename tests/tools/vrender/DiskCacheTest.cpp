// vrender render --disk-cache: frames kept in a folder serve later processes,
// only what an edit touched is rendered again, and damage or sharing never
// shows a wrong picture. Every case runs the program itself.

#include "VrenderTestSupport.h"

#include <cstdio>

namespace
{

using namespace vrendertest;

// 10 s at 25 fps over three tracks: a moving pattern with a dissolve into a
// gradient, a moving clip over frames 50 to 100 whose speed the cases
// change, and a processed moving clip over frames 80 to 200.
std::string Timeline(const std::string& inSpeed, const std::string& inMedia)
{
    return R"({"version": 1, "sequences": [{"name": "T", "rate": 25, "size": [32, 18], "tracks": [
 {"items": [{"duration": "150f", "media": {"pattern": "pattern:moving?size=32x18&rate=25"},
             "transitions": [{"match": "TX.CrossDissolve", "start": "140f", "end": "150f"}]},
            {"duration": "100f", "media": {"pattern": "pattern:moving?size=32x18&rate=25"}, "clip": {"in": "7f"}}]},
 {"items": [{"start": "50f", "end": "100f", "media": )" +
           inMedia + R"(, "opacity": 50, "clip": {"speed": )" + inSpeed + R"(}}]},
 {"items": [{"start": "80f", "end": "200f", "media": {"pattern": "pattern:moving?size=32x18&rate=25"},
             "opacity": 50, "effects": [{"match": "KX.VNTR ProcAmp", "params": {"saturation": "40"}}]}]}
]}]})";
}
const std::string kMovingMedia = R"({"pattern": "pattern:moving?size=32x18&rate=25"})";

struct Counts
{
    int mRendered = -1;
    int mFromMemory = -1;
    int mFromDisk = -1;
    bool operator==(const Counts&) const = default;
};

struct Rendered
{
    Counts mCounts;
    std::string mPicture;
};

class DiskCacheTest : public ScratchDirectoryTest
{
protected:
    std::vector<std::string> Arguments(const fs::path& inTimeline, const fs::path& inCache,
                                       const std::string& inOutput) const
    {
        std::vector<std::string> words{"render", inTimeline.string(),
                                       "-q",     "--overwrite",
                                       "-o",     (mDirectory / inOutput).string()};
        if (!inCache.empty())
            words.insert(words.end(), {"--disk-cache", inCache.string()});
        if (!mBudget.empty())
            words.insert(words.end(), {"--disk-cache-size", mBudget});
        return words;
    }

    // Renders inTimeline to Y4M; without inCache, uncached.
    Rendered Render(const fs::path& inTimeline, const fs::path& inCache = {})
    {
        const RunResult run = RunOk(Arguments(inTimeline, inCache, "out.y4m"));
        Rendered result;
        const std::size_t line = run.mErr.find("frames: ");
        if (!inCache.empty() && line != std::string::npos)
            std::sscanf(
                run.mErr.c_str() + line, "frames: %d rendered, %d from memory, %d from disk",
                &result.mCounts.mRendered, &result.mCounts.mFromMemory, &result.mCounts.mFromDisk);
        result.mPicture = ReadText(mDirectory / "out.y4m");
        EXPECT_FALSE(result.mPicture.empty());
        return result;
    }

    std::vector<fs::path> CacheFiles(const fs::path& inCache) const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(inCache))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string mBudget;
};

TEST_F(DiskCacheTest, ANewProcessRendersNothingAndAnEditOnlyItsClipsSegments)
{
    const fs::path timeline = WriteFile("t.json", Timeline("1", kMovingMedia));
    const fs::path cache = mDirectory / "cache";
    const Rendered first = Render(timeline, cache);
    EXPECT_EQ(first.mCounts, (Counts{250, 0, 0}));
    EXPECT_EQ(first.mPicture, Render(timeline).mPicture);

    const Rendered second = Render(timeline, cache);
    EXPECT_EQ(second.mCounts, (Counts{0, 0, 250}));
    EXPECT_EQ(second.mPicture, first.mPicture);
    // The second process found every key the first made: nothing of a run
    // (effect or transition instances) enters them.
    EXPECT_EQ(CacheFiles(cache).size(), 250u);

    // The clip of frames 50 to 100 at double speed: its two segments, 50
    // frames, are rendered; the other 200 come from disk.
    const fs::path edited = WriteFile("t.json", Timeline("2", kMovingMedia));
    const Rendered third = Render(edited, cache);
    EXPECT_EQ(third.mCounts, (Counts{50, 0, 200}));
    EXPECT_EQ(third.mPicture, Render(edited).mPicture);
    EXPECT_NE(third.mPicture, first.mPicture);
}

TEST_F(DiskCacheTest, FramesCheaperToRenderThanToReadAreNotStored)
{
    // A second of a solid colour (alone, then under a solid at half opacity),
    // then a second of a moving pattern: only the pattern's frames are files.
    const fs::path timeline = WriteFile("t.json", R"({"version": 1, "sequences": [{"name": "T",
      "rate": 25, "size": [32, 18], "tracks": [
      {"items": [{"duration": "25f", "media": {"color": "#FF2050A0"}},
                 {"duration": "25f", "media": {"pattern": "pattern:moving?size=32x18&rate=25"}}]},
      {"items": [{"start": "10f", "end": "20f", "media": {"color": "#FFFFFFFF"}, "opacity": 50}]}]}]})");
    const fs::path cache = mDirectory / "cache";
    const Rendered run = Render(timeline, cache);
    EXPECT_EQ(run.mPicture, Render(timeline).mPicture);
    EXPECT_EQ(CacheFiles(cache).size(), 25u);
}

TEST_F(DiskCacheTest, AReplacedMediaFileIsRenderedAgain)
{
    const fs::path media = mDirectory / "clip.y4m";
    const auto makeMedia = [&](const char* inPattern) {
        RunOk({"source", inPattern, "--count", "50", "-q", "--overwrite", "-o", media.string()});
    };
    makeMedia("pattern:moving?size=32x18&rate=25");
    const fs::path timeline =
        WriteFile("t.json", Timeline("1", R"({"file": ")" + media.string() + R"("})"));
    const fs::path cache = mDirectory / "cache";
    const Rendered before = Render(timeline, cache);
    EXPECT_EQ(before.mCounts.mRendered, 250);

    makeMedia("pattern:bars?size=32x18&rate=25");
    const Rendered after = Render(timeline, cache);
    EXPECT_EQ(after.mCounts, (Counts{50, 0, 200}));
    EXPECT_EQ(after.mPicture, Render(timeline).mPicture);
    EXPECT_NE(after.mPicture, before.mPicture);
}

TEST_F(DiskCacheTest, DamagedFilesAreRenderedAgainOnceAndNeverShown)
{
    const fs::path timeline = WriteFile("t.json", Timeline("1", kMovingMedia));
    const std::string reference = Render(timeline).mPicture;
    struct Damage
    {
        const char* mName;
        void (*mApply)(const fs::path&);
    };
    // An unsound file and a missing one: the store's own tests (DiskFrameStoreTest)
    // have the other kinds of damage, which reach the renderer as the same miss.
    const Damage kDamages[] = {
        {"header byte flipped",
         [](const fs::path& inFile)
         {
             std::fstream file(inFile, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(40);
             file.put('\x7f');
         }},
        {"deleted", [](const fs::path& inFile) { fs::remove(inFile); }},
    };
    for (const Damage& damage : kDamages)
    {
        SCOPED_TRACE(damage.mName);
        const fs::path cache = mDirectory / "cache";
        fs::remove_all(cache);
        Render(timeline, cache);
        const std::vector<fs::path> files = CacheFiles(cache);
        ASSERT_EQ(files.size(), 250u);
        for (std::size_t i = 0; i < files.size(); i += 50)
            damage.mApply(files[i]);

        const Rendered damaged = Render(timeline, cache);
        EXPECT_EQ(damaged.mCounts, (Counts{5, 0, 245}));
        EXPECT_EQ(damaged.mPicture, reference);
        const Rendered mended = Render(timeline, cache);
        EXPECT_EQ(mended.mCounts, (Counts{0, 0, 250}));
        EXPECT_EQ(mended.mPicture, reference);
    }
}

TEST_F(DiskCacheTest, TwoProcessesShareOneFolder)
{
    const fs::path timeline = WriteFile("t.json", Timeline("1", kMovingMedia));
    const std::string reference = Render(timeline).mPicture;
    const fs::path cache = mDirectory / "cache";
    const pid_t one = Start(Arguments(timeline, cache, "one.y4m"));
    const pid_t two = Start(Arguments(timeline, cache, "two.y4m"));
    EXPECT_EQ(WaitForExit(one), 0);
    EXPECT_EQ(WaitForExit(two), 0);
    EXPECT_EQ(ReadText(mDirectory / "one.y4m"), reference);
    EXPECT_EQ(ReadText(mDirectory / "two.y4m"), reference);
    // Whatever either wrote is whole: a third process reads every frame.
    const Rendered third = Render(timeline, cache);
    EXPECT_EQ(third.mCounts, (Counts{0, 0, 250}));
    EXPECT_EQ(third.mPicture, reference);
}

TEST_F(DiskCacheTest, TheFolderStaysWithinItsBudget)
{
    // About 40 frames of 32 x 18.
    constexpr std::uintmax_t kBudget = 100000;
    mBudget = std::to_string(kBudget);
    const fs::path cache = mDirectory / "cache";
    for (const char* speed : {"1", "2", "3", "1"})
    {
        SCOPED_TRACE(speed);
        const fs::path timeline = WriteFile("t.json", Timeline(speed, kMovingMedia));
        const Rendered run = Render(timeline, cache);
        EXPECT_EQ(run.mCounts.mRendered + run.mCounts.mFromMemory + run.mCounts.mFromDisk, 250);
        EXPECT_EQ(run.mPicture, Render(timeline).mPicture);
        std::uintmax_t bytes = 0;
        for (const fs::path& file : CacheFiles(cache))
            bytes += fs::file_size(file);
        EXPECT_LE(bytes, kBudget);
        EXPECT_GT(bytes, kBudget / 2);
    }
}

} // namespace
