#include "MappedFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace BE::detail
{

namespace
{

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the bus-error handler reads the guard slots without locks");

// One registered mapping. A slot is taken first, then its bounds are
// published; the handler only trusts a slot whose start is non-zero.
struct GuardSlot
{
    std::atomic<bool> mTaken{false};
    std::atomic<std::uintptr_t> mBegin{0};
    std::atomic<std::uintptr_t> mEnd{0};
    std::atomic<bool> mDamaged{false};
};

// Sources beyond this many mapped at once read with pread.
constexpr std::size_t kGuardSlots = 256;
GuardSlot gSlots[kGuardSlots];

std::size_t gPageSize = 4096;
struct sigaction gPrevious = {};
bool gGuardInstalled = false;
std::once_flag gGuardOnce;

// Hands a bus error to whoever handled SIGBUS before the guard. With no
// handler the default action is restored and the faulting access, repeated on
// return, ends the process as it would have without the guard.
void ForwardBusError(int inSignal, siginfo_t* inInfo, void* inContext)
{
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr)
    {
        gPrevious.sa_sigaction(inSignal, inInfo, inContext);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN)
    {
        gPrevious.sa_handler(inSignal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(inSignal, &fallback, nullptr);
}

// A read of a mapped page past the file's end: the page becomes zeros, the
// mapping is marked damaged and the read resumes. Uses only lock-free atomics
// and system calls.
void OnBusError(int inSignal, siginfo_t* inInfo, void* inContext)
{
    const int savedErrno = errno;
    if (inInfo != nullptr && inInfo->si_code == BUS_ADRERR)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(inInfo->si_addr);
        for (GuardSlot& slot : gSlots)
        {
            const std::uintptr_t begin = slot.mBegin.load(std::memory_order_acquire);
            if (begin == 0 || address < begin ||
                address >= slot.mEnd.load(std::memory_order_acquire))
                continue;
            slot.mDamaged.store(true, std::memory_order_release);
            void* page = reinterpret_cast<void*>(address & ~(gPageSize - 1));
            if (mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED)
            {
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    ForwardBusError(inSignal, inInfo, inContext);
    errno = savedErrno;
}

bool InstallGuard()
{
    std::call_once(gGuardOnce,
                   []
                   {
                       const long pageSize = sysconf(_SC_PAGESIZE);
                       if (pageSize > 0)
                           gPageSize = static_cast<std::size_t>(pageSize);
                       struct sigaction action = {};
                       action.sa_sigaction = &OnBusError;
                       action.sa_flags = SA_SIGINFO | SA_ONSTACK;
                       sigemptyset(&action.sa_mask);
                       gGuardInstalled = sigaction(SIGBUS, &action, &gPrevious) == 0;
                   });
    return gGuardInstalled;
}

// The page-aligned span [outBegin, outBegin + outLength) covering a range.
void PageSpan(std::uint64_t inOffset, std::size_t inBytes, std::uint64_t& outBegin,
              std::size_t& outLength)
{
    outBegin = inOffset & ~std::uint64_t{gPageSize - 1};
    const std::uint64_t end = (inOffset + inBytes + gPageSize - 1) & ~std::uint64_t{gPageSize - 1};
    outLength = static_cast<std::size_t>(end - outBegin);
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int inDescriptor, std::uint64_t inSize)
{
    if (inSize == 0 || inSize > SIZE_MAX || !InstallGuard())
        return nullptr;
    void* base = mmap(nullptr, static_cast<std::size_t>(inSize), PROT_READ, MAP_SHARED,
                      inDescriptor, 0);
    if (base == MAP_FAILED)
        return nullptr;
    for (std::size_t slot = 0; slot < kGuardSlots; ++slot)
    {
        bool free = false;
        if (!gSlots[slot].mTaken.compare_exchange_strong(free, true, std::memory_order_acq_rel))
            continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(base);
        gSlots[slot].mDamaged.store(false, std::memory_order_relaxed);
        gSlots[slot].mEnd.store(begin + static_cast<std::uintptr_t>(inSize),
                                std::memory_order_release);
        gSlots[slot].mBegin.store(begin, std::memory_order_release);
        return std::unique_ptr<MappedFile>(
            new MappedFile(static_cast<std::uint8_t*>(base), inSize, slot));
    }
    munmap(base, static_cast<std::size_t>(inSize));
    return nullptr;
}

MappedFile::MappedFile(std::uint8_t* inBase, std::uint64_t inSize, std::size_t inSlot)
    : mBase(inBase)
    , mSize(inSize)
    , mSlot(inSlot)
{
}

MappedFile::~MappedFile()
{
    GuardSlot& slot = gSlots[mSlot];
    slot.mBegin.store(0, std::memory_order_release);
    slot.mEnd.store(0, std::memory_order_release);
    munmap(mBase, static_cast<std::size_t>(mSize));
    slot.mTaken.store(false, std::memory_order_release);
}

const std::uint8_t* MappedFile::Acquire(std::uint64_t inOffset, std::size_t inBytes) const
{
    if (inOffset > mSize || inBytes > mSize - inOffset)
        return nullptr;
    std::uint64_t begin = 0;
    std::size_t length = 0;
    PageSpan(inOffset, inBytes, begin, length);
    // EFAULT: part of the range is past the file's end now. Kernels without
    // the advice answer EINVAL; their pages are faulted in on first use.
    if (length != 0 && madvise(mBase + begin, length, MADV_POPULATE_READ) != 0 && errno == EFAULT)
        return nullptr;
    return mBase + inOffset;
}

void MappedFile::Release(std::uint64_t inOffset, std::size_t inBytes) const
{
    if (inOffset > mSize || inBytes > mSize - inOffset)
        return;
    std::uint64_t begin = 0;
    std::size_t length = 0;
    PageSpan(inOffset, inBytes, begin, length);
    if (length != 0)
        madvise(mBase + begin, length, MADV_DONTNEED);
}

bool MappedFile::Damaged() const
{
    return gSlots[mSlot].mDamaged.load(std::memory_order_acquire);
}

} // namespace BE::detail
