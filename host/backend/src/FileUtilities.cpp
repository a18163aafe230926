/*
 * Small POSIX helpers for the file sources: a file's identity text from fstat and realpath,
 * positional reads that loop over short and interrupted pread calls, a size check for files that
 * may have shrunk, extension lowercasing, and errno text. None of these functions keeps state of
 * its own.
 */
#include "FileUtilities.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace BE::detail
{

std::string FileIdentity::ToText() const
{
    return mPath + "|" + std::to_string(mSize) + "|" + std::to_string(mModifiedNanoseconds);
}

bool GetFileIdentity(int inDescriptor, const std::string& inPath, FileIdentity& outIdentity)
{
    struct stat info = {};
    if (fstat(inDescriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // If realpath fails, for example because the file was removed after opening, the given path is
    // kept so the identity still forms.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(inPath.c_str(), nullptr),
                                                         &std::free);
    outIdentity.mPath = resolved ? std::string(resolved.get()) : inPath;
    outIdentity.mSize = static_cast<std::uint64_t>(info.st_size);
    // Whole seconds times 1e9 plus the nanosecond part: 5 s and 123 ns give 5000000123.
    outIdentity.mModifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}

bool FileReaches(int inDescriptor, std::uint64_t inEnd)
{
    struct stat info = {};
    // A failed fstat answers true, so the caller goes on to read and the read itself reports the
    // failure.
    return fstat(inDescriptor, &info) != 0 || static_cast<std::uint64_t>(info.st_size) >= inEnd;
}

std::size_t ReadAt(int inDescriptor, std::uint64_t inOffset, void* outData, std::size_t inSize)
{
    auto* data = static_cast<std::uint8_t*>(outData);
    std::size_t done = 0;
    while (done < inSize)
    {
        const ssize_t count =
            pread(inDescriptor, data + done, inSize - done, static_cast<off_t>(inOffset + done));
        // An interrupted call is retried; end of file (0) or any other error stops with the bytes
        // read so far.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::string GetLowerCaseExtension(const std::string& inPath)
{
    const std::size_t slash = inPath.find_last_of('/');
    const std::size_t dot = inPath.find_last_of('.');
    // A dot before the last slash belongs to a directory name: "/a.b/file" answers "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = inPath.substr(dot + 1);
    for (char& character : extension)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return extension;
}

std::string DescribeErrno(int inError)
{
    char buffer[256] = {};
    // The GNU variant answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(inError, buffer, sizeof(buffer));
    // A null answer falls back to "error <number>".
    return text ? std::string(text) : std::string("error ") + std::to_string(inError);
}

} // namespace BE::detail
