#pragma once

// Test helpers shared by every suite: check that a call breaks an input or
// output contract with exactly the expected expression text, and record the
// debug assertions raised meanwhile.
//
//     EXPECT_INPUT_CONTRACT(frame->SetFieldType(7), "IsValidFieldType(inFieldType)");
//     vrtest::ExpectInputContract([&] { rate.ToFrame64(zero); }, "inRate > kFrameRate_Zero");

#include "mvxcore/config/Error.h"
#include "mvxcore/debug/Contract.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrtest
{

template <typename Call>
void ExpectContract(Call&& inCall, int inMinor, const std::string& inExpression)
{
    try
    {
        inCall();
        ADD_FAILURE() << "no contract violation; expected \"" << inExpression << "\"";
    }
    catch (const mvxcore::config::Error& error)
    {
        EXPECT_EQ(error.GetLevel(), 0);
        EXPECT_EQ(error.GetMajor(), mvxcore::debug::kContractErrorMajor);
        EXPECT_EQ(error.GetMinor(), inMinor);
        EXPECT_EQ(error.GetExpression(), inExpression);
    }
}

template <typename Call>
void ExpectInputContract(Call&& inCall, const std::string& inExpression)
{
    ExpectContract(inCall, mvxcore::debug::kInputContractErrorMinor, inExpression);
}

template <typename Call>
void ExpectOutputContract(Call&& inCall, const std::string& inExpression)
{
    ExpectContract(inCall, mvxcore::debug::kOutputContractErrorMinor, inExpression);
}

// Records every debug assertion raised while it lives, from any thread, as
// inFormat writes it ("condition | message" unless told); puts the previous
// hook back when it goes.
class AssertRecorder
{
public:
    using Format = std::function<std::string(const mvxcore::debug::AssertFailure&)>;

    explicit AssertRecorder(
        Format inFormat = [](const mvxcore::debug::AssertFailure& inFailure)
        { return std::string(inFailure.condition) + " | " + std::string(inFailure.message); })
        : mPrevious(mvxcore::debug::SetAssertHook(
              [this, inFormat](const mvxcore::debug::AssertFailure& inFailure)
              {
                  std::lock_guard lock(mMutex);
                  mAsserts.push_back(inFormat(inFailure));
              }))
    {
    }
    ~AssertRecorder() { mvxcore::debug::SetAssertHook(mPrevious); }

    std::vector<std::string> Get()
    {
        std::lock_guard lock(mMutex);
        return mAsserts;
    }

private:
    std::mutex mMutex; // guards mAsserts
    std::vector<std::string> mAsserts;
    const mvxcore::debug::AssertHook mPrevious;
};

} // namespace vrtest

#define EXPECT_INPUT_CONTRACT(statement, expressionText)                                           \
    ::vrtest::ExpectInputContract([&] { statement; }, expressionText)

#define EXPECT_OUTPUT_CONTRACT(statement, expressionText)                                          \
    ::vrtest::ExpectOutputContract([&] { statement; }, expressionText)
