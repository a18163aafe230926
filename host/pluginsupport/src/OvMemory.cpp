/*
 * Implements the C memory calls. Each block is one calloc allocation with a size header in front,
 * and the caller receives the address just past that header. A process-wide counter tracks blocks
 * not yet disposed.
 */
#include "BrambleSupport/OvMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Each block is preceded by a header that holds its size, padded so that
// the caller's bytes keep the alignment of malloc.
struct alignas(std::max_align_t) BlockHeader
{
    std::int64_t mSize;
};

std::atomic<std::int64_t> sLiveBlocks{0};

BlockHeader* HeaderOf(OvPtr inBlock)
{
    return reinterpret_cast<BlockHeader*>(inBlock) - 1;
}

} // namespace

extern "C" OvPtr OvNewPtr(int64_t inSize)
{
    // Sizes above INT32_MAX are refused, while a size of 0 still yields a non-null, header-only
    // block.
    if (inSize < 0 || inSize > INT32_MAX)
        return nullptr;
    const std::size_t bytes = sizeof(BlockHeader) + static_cast<std::size_t>(inSize);
    void* memory = std::calloc(1, bytes);
    if (memory == nullptr)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(memory);
    header->mSize = inSize;
    sLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<OvPtr>(header + 1);
}

extern "C" void OvDisposePtr(OvPtr inBlock)
{
    if (inBlock == nullptr)
        return;
    sLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(HeaderOf(inBlock));
}

extern "C" int64_t OvGetPtrSize(OvPtr inBlock)
{
    // Returns the size recorded at allocation, not any extra bytes the allocator may have added.
    return inBlock == nullptr ? 0 : HeaderOf(inBlock)->mSize;
}

extern "C" int64_t OvGetLivePtrCount(void)
{
    return sLiveBlocks.load(std::memory_order_relaxed);
}

extern "C" const BrambleMemorySuite* BrambleSupport_GetMemorySuite(void)
{
    static const BrambleMemorySuite sMemorySuite = {&OvNewPtr, &OvDisposePtr, &OvGetPtrSize};
    return &sMemorySuite;
}
