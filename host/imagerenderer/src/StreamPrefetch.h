#pragma once

// Software prefetch for the kernels that stream whole frames through memory.
//
// A frame's rows lie on 4 KiB pages scattered in physical memory (anonymous
// frame buffers, page-cache pages of a mapped file), and the processor's
// stream prefetcher stops at every page, so a kernel walking a frame stalls
// on each new page it reads and, for the lines it writes, on each new page it
// must first own. Asking a page ahead for what is read and two pages ahead for
// what is written keeps the next pages on their way. Prefetches are hints: one
// past the end of a buffer never faults, and one inside a small cached row
// costs an instruction.

#include <cstddef>

namespace IR::Stream
{

inline constexpr std::size_t kReadAhead = 4096;
inline constexpr std::size_t kWriteAhead = 8192;

inline void PrefetchRead(const void* inAt)
{
    __builtin_prefetch(static_cast<const char*>(inAt) + kReadAhead, 0);
}

inline void PrefetchWrite(void* inAt)
{
    __builtin_prefetch(static_cast<char*>(inAt) + kWriteAhead, 1);
}

// The write prefetches for inBytes bytes stored from inAt, a cache line apart.
inline void PrefetchWriteLines(void* inAt, std::size_t inBytes)
{
    for (std::size_t line = 0; line < inBytes; line += 64)
        PrefetchWrite(static_cast<char*>(inAt) + line);
}

} // namespace IR::Stream
