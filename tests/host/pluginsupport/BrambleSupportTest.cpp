/*
 * Exercises the suite registry through its C++ calls and its C acquire and release calls: a
 * counted session opened by Initialize and closed by Shutdown, suites published under a name and a
 * version, and acquisitions counted per suite. Each case must start with no open session, which
 * SetUp asserts. TearDown closes whatever sessions remain and expects the last shutdown to have
 * withdrawn every suite. The last case also has a helper with C linkage acquire a suite, call
 * through its table and release it.
 */
#include "BrambleSupport/BrambleSupport.h"

#include <tuple>

#include <gtest/gtest.h>

// C-linkage helper used by the last case. By the expectations there, it applies the suite's first
// function to inArgument (14 * 3 = 42 for version 1, 14 + 1 = 15 for version 2) and gives -1 when
// that version cannot be acquired.
extern "C" int CallFirstSuiteFunctionFromC(const char* inName, int32_t inVersion, int inArgument);

namespace
{

// A one-function table standing for a suite. Acquire hands back the registered address, so the
// tests compare pointers.
struct IntSuite
{
    int (*mFirst)(int);
};

// The two tables give different results, so a call shows which one was published. Captureless
// lambdas convert to the plain function pointer mFirst.
const IntSuite kTimesThreeSuite = {[](int inValue) { return inValue * 3; }};
const IntSuite kPlusOneSuite = {[](int inValue) { return inValue + 1; }};
constexpr const char* kName = "Test Suite";

class BrambleSupportTest : public ::testing::Test
{
protected:
    // A case that starts with a session still open would inherit another case's suites and counts.
    void SetUp() override { ASSERT_EQ(BrambleSupport::GetInitializeCount(), 0); }
    void TearDown() override
    {
        // Every case balances its calls; anything left would leak into the next.
        while (BrambleSupport::GetInitializeCount() > 0)
            BrambleSupport::Shutdown();
        // The registry's own memory suite must go too, not only the suites the case registered.
        EXPECT_EQ(BrambleSupport::GetSuiteCount(), 0u);
    }
};

TEST_F(BrambleSupportTest, SessionsAreCountedAndTheLastShutdownWithdrawsEverySuite)
{
    // An unbalanced shutdown is refused and leaves no debt.
    EXPECT_EQ(BrambleSupport::Shutdown(), BrambleSupport::kResult_SuiteSupportNotInitialized);
    // Registering also needs an open session.
    EXPECT_EQ(BrambleSupport::RegisterSuite(kName, 1, &kTimesThreeSuite),
              BrambleSupport::kResult_SuiteSupportNotInitialized);
    // Initialize returns 0 on each call and counts sessions, so two are open after these two
    // calls.
    EXPECT_EQ(BrambleSupport::Initialize(), 0);
    EXPECT_EQ(BrambleSupport::Initialize(), 0);
    ASSERT_EQ(BrambleSupport::RegisterSuite(kName, 1, &kTimesThreeSuite), 0);
    // This closes only one of the two sessions.
    EXPECT_EQ(BrambleSupport::Shutdown(), 0);
    // Another user remains: the suite stays published. Acquisitions are counted
    // and releases must balance them.
    EXPECT_EQ(BrambleSupport_ReleaseSuite(kName, 1), BRAMBLE_SUITE_NOT_ACQUIRED);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(BrambleSupport_AcquireSuite(kName, 1), &kTimesThreeSuite);
    // Two acquisitions need two releases; the third release finds the count at zero and is
    // refused.
    EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount(kName, 1), 2u);
    for (const int expected : {BRAMBLE_SUITE_OK, BRAMBLE_SUITE_OK, BRAMBLE_SUITE_NOT_ACQUIRED})
        EXPECT_EQ(BrambleSupport_ReleaseSuite(kName, 1), expected);
    // A null or unknown name reports zero rather than an error.
    EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount(nullptr, 1), 0u);
    EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount("Missing Suite", 1), 0u);
    // Closing the last session withdraws the suite, so acquiring it afterwards gives null.
    EXPECT_EQ(BrambleSupport::Shutdown(), 0);
    EXPECT_EQ(BrambleSupport::GetSuiteCount(), 0u);
    EXPECT_EQ(BrambleSupport_AcquireSuite(kName, 1), nullptr);
    // A new session can publish the same (name, version) again.
    BrambleSupport::Initialize();
    EXPECT_EQ(BrambleSupport::RegisterSuite(kName, 1, &kPlusOneSuite), 0);
    EXPECT_EQ(BrambleSupport_AcquireSuite(kName, 1), &kPlusOneSuite);
    EXPECT_EQ(BrambleSupport_ReleaseSuite(kName, 1), BRAMBLE_SUITE_OK);
}

TEST_F(BrambleSupportTest, VersionsOfOneNameShareATableBadArgumentsAreRefusedAndCCallsThrough)
{
    BrambleSupport::Initialize();
    // Versions of one name are separate entries, but registering version 3 a second time is
    // refused.
    EXPECT_EQ(BrambleSupport::RegisterSuite(kName, 2, &kTimesThreeSuite), 0);
    EXPECT_EQ(BrambleSupport::RegisterSuite(kName, 3, &kTimesThreeSuite), 0);
    EXPECT_EQ(BrambleSupport::RegisterSuite(kName, 3, &kPlusOneSuite),
              BrambleSupport::kResult_SuiteAlreadyRegistered);
    // A null name, an empty name, version 0 and a null table are each refused.
    for (const auto& [name, version, table] : {std::tuple{(const char*)nullptr, 1, &kPlusOneSuite},
                                               {"", 1, &kPlusOneSuite},
                                               {kName, 0, &kPlusOneSuite},
                                               {kName, 1, (const IntSuite*)nullptr}})
        EXPECT_EQ(BrambleSupport::RegisterSuite(name, version, table),
                  BrambleSupport::kResult_BadSuiteArgument)
            << version;
    // The two versions and the library's own memory suite.
    EXPECT_EQ(BrambleSupport::GetSuiteCount(), 3u);
    // The first table of (name, version) stays; names and versions compare exactly.
    const std::tuple<const char*, int, const void*> cases[] = {
        {kName, 3, &kTimesThreeSuite}, {"test suite", 2, nullptr}, {nullptr, 1, nullptr}};
    for (const auto& [name, version, table] : cases)
    {
        EXPECT_EQ(BrambleSupport_AcquireSuite(name, version), table) << version;
        // A release succeeds only after an acquire succeeded. A name with nothing registered gives
        // not-acquired, and a null name gives bad-argument.
        EXPECT_EQ(BrambleSupport_ReleaseSuite(name, version), table  ? BRAMBLE_SUITE_OK
                                                              : name ? BRAMBLE_SUITE_NOT_ACQUIRED
                                                                     : BRAMBLE_SUITE_BAD_ARGUMENT);
    }
    // A plain C plug-in calls through the basic suite.
    ASSERT_EQ(BrambleSupport::RegisterSuite("Arithmetic Suite", 1, &kTimesThreeSuite), 0);
    ASSERT_EQ(BrambleSupport::RegisterSuite("Arithmetic Suite", 2, &kPlusOneSuite), 0);
    // Version 3 of this name was never registered, so the helper gives -1.
    for (const auto& [version, result] : {std::pair{1, 42}, {2, 15}, {3, -1}})
        EXPECT_EQ(CallFirstSuiteFunctionFromC("Arithmetic Suite", version, 14), result);
    // The C caller released what it acquired.
    EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount("Arithmetic Suite", 1), 0u);
}

} // namespace
