#pragma once

// A range of a regular file mapped read-only for as long as one reader uses
// it, for readers that use a file's bytes where the page cache holds them
// instead of copying them out with pread. The window is made resident when it
// is mapped and unmapped when it goes, so a long file read from start to end
// costs no more memory than the windows open at once.
//
// A file that shrinks while a window is mapped must not end the process: a
// read of a page the file no longer has raises SIGBUS. Every window is
// registered with a process-wide bus-error guard, which puts a page of zeros
// where such a read faulted and marks the window damaged; the reader then
// discards what it read (Intact) and reads again with pread. Bus errors
// outside the windows go on to the handler installed before the guard.

#include <cstddef>
#include <cstdint>

namespace BE::detail
{

class MappedWindow
{
public:
    enum class MapResult
    {
        kMapped,
        // The file does not hold the whole range (any more).
        kPastEnd,
        // The range cannot be mapped or guarded; read it with pread.
        kUnavailable
    };

    MappedWindow() = default;
    ~MappedWindow();
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Maps the inBytes bytes at inOffset of the open file inDescriptor, which
    // must stay open while the window is mapped. Unmaps what was mapped
    // before.
    MapResult Map(int inDescriptor, std::uint64_t inOffset, std::size_t inBytes);
    void Unmap();

    // The mapped range; nullptr when nothing is mapped.
    const std::uint8_t* GetData() const { return mData; }

    // Whether what was read through the window is the file's: no read met a
    // page the file no longer has, and the file still holds the whole range
    // (the bytes of a last page past the file's end read as zeros without a
    // fault).
    bool Intact() const;

private:
    int mDescriptor = -1;
    std::uint8_t* mBase = nullptr;
    std::size_t mLength = 0;
    const std::uint8_t* mData = nullptr;
    std::uint64_t mEnd = 0;
    std::size_t mSlot = 0;
};

} // namespace BE::detail
