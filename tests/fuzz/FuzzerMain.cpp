// One libFuzzer program per harness: VR_FUZZ_HARNESS names it (Harnesses.h).

#include "Harnesses.h"

#include <string_view>

namespace
{

// Returns the run function of the first harness named inName, or nullptr; being constexpr, the
// lookup is done at compile time.
constexpr bool (*Find(std::string_view inName))(vrfuzz::Input)
{
    for (const vrfuzz::Harness& harness : vrfuzz::kHarnesses)
        if (harness.mName == inName)
            return harness.mRun;
    return nullptr;
}

constexpr auto kRun = Find(VR_FUZZ_HARNESS);
static_assert(kRun != nullptr, "VR_FUZZ_HARNESS names no harness");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize)
{
    // The accepted-or-refused answer is dropped; a finding comes from the harness aborting.
    kRun(vrfuzz::Input(inData, inSize));
    return 0;
}
