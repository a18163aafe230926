#include "MappedWindow.h"

#include "FileUtilities.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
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

// One registered window. A slot is taken first, then its bounds are
// published; the handler only trusts a slot whose start is non-zero.
struct GuardSlot
{
    std::atomic<bool> mTaken{false};
    std::atomic<std::uintptr_t> mBegin{0};
    std::atomic<std::uintptr_t> mEnd{0};
    std::atomic<bool> mDamaged{false};
};

// Reads beyond this many windows at once use pread.
constexpr std::size_t kGuardSlots = 256;
GuardSlot gSlots[kGuardSlots];

std::size_t gPageSize = 4096;
struct sigaction gPrevious = {};
bool gGuardInstalled = false;
std::once_flag gGuardOnce;

// Hands a bus error to whoever handled SIGBUS before the guard. Without a
// handler it gets what it would have got without the guard: a fault (the
// kernel's, si_code > 0) restores the default action and returns, so the
// faulting access, repeated, ends the process; a signal another process or
// thread sent is ignored when SIGBUS was ignored, and otherwise raised again
// under the default action.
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
    const bool fault = inInfo != nullptr && inInfo->si_code > 0;
    if (!fault && gPrevious.sa_handler == SIG_IGN)
        return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(inSignal, &fallback, nullptr);
    // Blocked while this handler runs: delivered, by the default action, on return.
    if (!fault)
        raise(inSignal);
}

// A read of a mapped page past the file's end: the page becomes zeros, the
// window is marked damaged and the read resumes. Uses only lock-free atomics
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
                       // The handler before the guard is read first, so that a
                       // bus error arriving while the guard is installed finds it.
                       if (sigaction(SIGBUS, nullptr, &gPrevious) != 0)
                           return;
                       struct sigaction action = {};
                       action.sa_sigaction = &OnBusError;
                       action.sa_flags = SA_SIGINFO | SA_ONSTACK;
                       sigemptyset(&action.sa_mask);
                       gGuardInstalled = sigaction(SIGBUS, &action, nullptr) == 0;
                   });
    return gGuardInstalled;
}

} // namespace

MappedWindow::~MappedWindow()
{
    Unmap();
}

MappedWindow::MapResult MappedWindow::Map(int inDescriptor, std::uint64_t inOffset,
                                          std::size_t inBytes)
{
    Unmap();
    if (inBytes == 0 || inOffset > UINT64_MAX - inBytes)
        return MapResult::kUnavailable;
    if (!FileReaches(inDescriptor, inOffset + inBytes))
        return MapResult::kPastEnd;
    if (!InstallGuard())
        return MapResult::kUnavailable;
    const std::uint64_t begin = inOffset & ~std::uint64_t{gPageSize - 1};
    const std::uint64_t end = (inOffset + inBytes + gPageSize - 1) & ~std::uint64_t{gPageSize - 1};
    if (end - begin > SIZE_MAX)
        return MapResult::kUnavailable;
    const auto length = static_cast<std::size_t>(end - begin);
    std::size_t slot = 0;
    for (bool free = false; slot < kGuardSlots; ++slot, free = false)
        if (gSlots[slot].mTaken.compare_exchange_strong(free, true, std::memory_order_acq_rel))
            break;
    if (slot == kGuardSlots)
        return MapResult::kUnavailable;
    void* base =
        mmap(nullptr, length, PROT_READ, MAP_SHARED, inDescriptor, static_cast<off_t>(begin));
    if (base == MAP_FAILED)
    {
        gSlots[slot].mTaken.store(false, std::memory_order_release);
        return MapResult::kUnavailable;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    gSlots[slot].mDamaged.store(false, std::memory_order_relaxed);
    gSlots[slot].mEnd.store(address + length, std::memory_order_release);
    gSlots[slot].mBegin.store(address, std::memory_order_release);
    mDescriptor = inDescriptor;
    mBase = static_cast<std::uint8_t*>(base);
    mLength = length;
    mData = mBase + (inOffset - begin);
    mEnd = inOffset + inBytes;
    mSlot = slot;
    // EFAULT: the file shrank since the size was looked at. Kernels without
    // the advice answer EINVAL; their pages are faulted in on first use.
    if (madvise(base, length, MADV_POPULATE_READ) != 0 && errno == EFAULT)
    {
        Unmap();
        return MapResult::kPastEnd;
    }
    return MapResult::kMapped;
}

void MappedWindow::Unmap()
{
    if (mBase == nullptr)
        return;
    GuardSlot& slot = gSlots[mSlot];
    slot.mBegin.store(0, std::memory_order_release);
    slot.mEnd.store(0, std::memory_order_release);
    munmap(mBase, mLength);
    slot.mTaken.store(false, std::memory_order_release);
    mBase = nullptr;
    mData = nullptr;
    mLength = 0;
}

bool MappedWindow::Intact() const
{
    return mBase != nullptr && !gSlots[mSlot].mDamaged.load(std::memory_order_acquire) &&
           FileReaches(mDescriptor, mEnd);
}

} // namespace BE::detail
