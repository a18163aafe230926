#pragma once

// The parsers under fuzzing. Each harness feeds one input to one reader the
// way a user's file or command line reaches it, and checks what every input
// must give: a success with a usable result, or a refusal with a message that
// names the input. A harness that finds neither reports the input and aborts,
// which the fuzzer records as a finding. Each answers whether the input was
// accepted, so that the corpus replay can check its seeds.
//
// The same functions run under libFuzzer (FuzzerMain.cpp, one program per
// harness) and in the regular suite (CorpusReplayTest.cpp), which replays
// every file of corpus/<name>/.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace vrfuzz
{

using Input = std::span<const std::uint8_t>;

bool FuzzY4M(Input inData);
bool FuzzPng(Input inData);
bool FuzzJpeg(Input inData);
bool FuzzFFmpeg(Input inData);
bool FuzzPattern(Input inData);
bool FuzzOptions(Input inData);
bool FuzzTimeline(Input inData);
bool FuzzOtio(Input inData);
bool FuzzSuites(Input inData);

struct Harness
{
    std::string_view mName;
    bool (*mRun)(Input);
};

inline constexpr Harness kHarnesses[] = {
    {"y4m", FuzzY4M},           {"png", FuzzPng},         {"jpeg", FuzzJpeg},
    {"ffmpeg", FuzzFFmpeg},     {"pattern", FuzzPattern}, {"options", FuzzOptions},
    {"timeline", FuzzTimeline}, {"otio", FuzzOtio},       {"suites", FuzzSuites},
};

// Names the harness in test output.
inline void PrintTo(const Harness& inHarness, std::ostream* outStream)
{
    *outStream << inHarness.mName;
}

// Prints what the input broke and aborts.
[[noreturn]] void Violated(std::string_view inHarness, std::string_view inWhat);

} // namespace vrfuzz
