#pragma once

// A bad-argument sweep over plain-C suite tables, generated from a table of
// their entries: each row names an entry and the kind of each of its
// arguments in order; the fixture answers a good value of a kind and the bad
// values of a kind with the status each must give (VR_SUITE_OK there: any
// failure but VR_SUITE_ERROR_UNEXPECTED). For every argument of every entry
// and every bad value of its kind, the driver makes a fresh good set, spoils
// that one argument and checks the answer: the expected status, never a
// crash, an exception or success.
//
//     VR_SWEEP_ENTRY(suite, VRSomeSuite, Entry, {kID, kOut})

#include "VRSuites/SuiteCommon.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace vrtest
{

using SweepValues = std::vector<std::intptr_t>;
using SweepCall = std::function<VRSuiteStatus(const SweepValues&)>;

// A call of inSuite's entry inSlot with each argument converted from its value.
template <class Suite, class... Params>
SweepCall CallOf(const Suite& inSuite, VRSuiteStatus (*Suite::*inSlot)(Params...))
{
    return [&inSuite, inSlot](const SweepValues& inValues)
    {
        std::size_t i = 0;
        auto convert = [&]<class P>(P*)
        {
            const std::intptr_t value = inValues.at(i++);
            if constexpr (std::is_pointer_v<P>)
                return reinterpret_cast<P>(value);
            else
                return static_cast<P>(value);
        };
        // Braced initialisation converts the arguments in order.
        return std::apply(inSuite.*inSlot, std::tuple<Params...>{convert((Params*)nullptr)...});
    };
}

struct SweepEntry
{
    std::string mName;
    SweepCall mCall;
    std::vector<int> mKinds;
};

#define VR_SWEEP_ENTRY(suite, Type, name, ...)                                                     \
    vrtest::SweepEntry                                                                             \
    {                                                                                              \
#name, vrtest::CallOf(suite, &Type::name), __VA_ARGS__                                     \
    }

struct SweepBad
{
    std::intptr_t mValue;
    VRSuiteStatus mExpected;
};

template <class T>
std::intptr_t SweepValue(T* inPointer)
{
    return reinterpret_cast<std::intptr_t>(inPointer);
}

using SweepBadValues = std::map<int, std::vector<SweepBad>>;

// inGood(kind, slot) answers a good value for argument slot; inBad the bad
// values of each kind; inAfter, when set, is told of every call (to free what
// it handed out). Answers the number of calls made.
inline int RunSuiteSweep(
    const std::vector<SweepEntry>& inEntries,
    const std::function<std::intptr_t(int, std::size_t)>& inGood, const SweepBadValues& inBad,
    const std::function<void(const SweepEntry&, const SweepValues&, VRSuiteStatus)>& inAfter = {})
{
    int calls = 0;
    for (const SweepEntry& entry : inEntries)
    {
        int entryCalls = 0;
        for (std::size_t a = 0; a < entry.mKinds.size(); ++a)
        {
            const auto found = inBad.find(entry.mKinds[a]);
            for (const SweepBad& bad :
                 found == inBad.end() ? std::vector<SweepBad>() : found->second)
            {
                SCOPED_TRACE(testing::Message()
                             << entry.mName << " argument " << a << " = " << bad.mValue);
                SweepValues values;
                for (std::size_t slot = 0; slot < entry.mKinds.size(); ++slot)
                    values.push_back(inGood(entry.mKinds[slot], slot));
                values[a] = bad.mValue;
                VRSuiteStatus status = VR_SUITE_OK;
                EXPECT_NO_THROW(status = entry.mCall(values));
                if (inAfter)
                    inAfter(entry, values, status);
                if (bad.mExpected == VR_SUITE_OK)
                {
                    EXPECT_NE(status, VR_SUITE_OK);
                    EXPECT_NE(status, VR_SUITE_ERROR_UNEXPECTED);
                }
                else
                    EXPECT_EQ(status, bad.mExpected);
                ++entryCalls;
            }
        }
        EXPECT_GT(entryCalls, 0) << entry.mName << " takes no argument that the sweep spoils";
        calls += entryCalls;
    }
    return calls;
}

} // namespace vrtest
