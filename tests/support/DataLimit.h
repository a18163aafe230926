#pragma once

// The process's data size limit lowered to what it uses now and some room,
// for the life of the object: allocations beyond the room fail (bad_alloc,
// null) instead of taking the machine's memory. Not for threads that
// allocate meanwhile for other reasons.

#include <fstream>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace vrtest
{

class DataLimit
{
public:
    explicit DataLimit(rlim_t inRoomBytes = rlim_t{512} << 20)
    {
        getrlimit(RLIMIT_DATA, &mSaved);
        std::ifstream status("/proc/self/status");
        std::string key;
        rlim_t kilobytes = 0;
        while (status >> key && key != "VmData:")
            status.ignore(1 << 12, '\n');
        status >> kilobytes;
        rlimit lowered = mSaved;
        lowered.rlim_cur = kilobytes * 1024 + inRoomBytes;
        EXPECT_EQ(setrlimit(RLIMIT_DATA, &lowered), 0);
    }
    ~DataLimit() { setrlimit(RLIMIT_DATA, &mSaved); }
    DataLimit(const DataLimit&) = delete;
    DataLimit& operator=(const DataLimit&) = delete;

private:
    rlimit mSaved{};
};

} // namespace vrtest
