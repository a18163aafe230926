#pragma once

// A bad-argument sweep over a plain-C suite, generated from a description of
// its function table: each entry names the kinds of argument it takes and
// calls the suite with a set of arguments; each bad argument names its kind,
// how it spoils a valid set and the status it must give. For every entry and
// every bad argument of a kind the entry takes, the driver makes a fresh
// valid set, spoils that one argument and checks the answer: the expected
// status, never a crash, an exception or success.
//
//     vrtest::RunSuiteSweep<Args>(entries, badArguments, [&] { return MakeValid(); });

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrtest
{

template <class Args>
struct SweepEntry
{
    std::string mName;
    // The kinds of argument the entry takes (SweepBadArgument::mKind).
    std::vector<int> mKinds;
    std::function<std::int32_t(Args&)> mCall;
};

template <class Args>
struct SweepBadArgument
{
    int mKind = 0;
    std::string mName;
    std::function<void(Args&)> mSpoil;
    std::int32_t mExpected = 0;
};

// Answers the number of calls made, so that a sweep that matched nothing
// shows.
template <class Args>
int RunSuiteSweep(const std::vector<SweepEntry<Args>>& inEntries,
                  const std::vector<SweepBadArgument<Args>>& inBadArguments,
                  const std::function<Args()>& inMakeValid)
{
    int calls = 0;
    for (const SweepEntry<Args>& entry : inEntries)
    {
        int entryCalls = 0;
        for (const SweepBadArgument<Args>& bad : inBadArguments)
        {
            if (std::find(entry.mKinds.begin(), entry.mKinds.end(), bad.mKind) ==
                entry.mKinds.end())
                continue;
            SCOPED_TRACE(entry.mName + " with " + bad.mName);
            Args args = inMakeValid();
            bad.mSpoil(args);
            std::int32_t status = 0;
            EXPECT_NO_THROW(status = entry.mCall(args));
            EXPECT_EQ(status, bad.mExpected);
            ++entryCalls;
        }
        EXPECT_GT(entryCalls, 0) << entry.mName << " takes no argument that the sweep spoils";
        calls += entryCalls;
    }
    return calls;
}

} // namespace vrtest
