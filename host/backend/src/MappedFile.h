#pragma once

// A regular file mapped read-only, for readers that use a file's bytes where
// the page cache holds them instead of copying them out with pread.
//
// Each range is made resident before it is used (Acquire) and its page table
// entries are dropped after (Release), so a long file read from start to end
// costs no more memory than the ranges in use at once.
//
// A file that shrinks while it is mapped must not end the process: a read of
// a page the file no longer has raises SIGBUS. Every mapping is registered
// with a process-wide bus-error guard, which puts a page of zeros where such
// a read faulted and marks the mapping damaged; the reader then discards
// what it read (Damaged) and goes back to positional reads. Bus errors
// outside the mappings go on to the handler installed before the guard.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace BE::detail
{

class MappedFile
{
public:
    // The first inSize bytes of the open file inDescriptor, mapped; nullptr
    // when they cannot be mapped or every guard slot is taken (the caller
    // reads with pread then). The descriptor may be closed afterwards.
    static std::unique_ptr<MappedFile> Map(int inDescriptor, std::uint64_t inSize);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::uint64_t GetSize() const { return mSize; }

    // The inBytes bytes at inOffset, made resident. nullptr when the range
    // lies outside the mapping or the file no longer holds all of it.
    const std::uint8_t* Acquire(std::uint64_t inOffset, std::size_t inBytes) const;

    // Drops the page table entries of the pages the range touches (the file's
    // pages stay in the page cache). Another thread using a shared boundary
    // page simply faults it in again.
    void Release(std::uint64_t inOffset, std::size_t inBytes) const;

    // Whether a read through the mapping has met a page the file no longer
    // has. What was read since the last check cannot be trusted then; once
    // true, it stays true.
    bool Damaged() const;

private:
    MappedFile(std::uint8_t* inBase, std::uint64_t inSize, std::size_t inSlot);

    std::uint8_t* const mBase;
    const std::uint64_t mSize;
    const std::size_t mSlot;
};

} // namespace BE::detail
