#pragma once

// Shared by the vrender tests: a fresh scratch directory per test, reading a
// file back whole, writing one, and running the built program the way a user
// does, to its end or as a child that the test signals.

#include "VF/PngFile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace vrendertest
{

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& inPath)
{
    std::ifstream stream(inPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The words of inText, split at spaces.
inline std::vector<std::string> Words(std::string_view inText)
{
    std::vector<std::string> words;
    std::istringstream stream{std::string(inText)};
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The PNG file at inPath, read as a frame; null (and a failure) when unreadable.
inline QRT::InterfaceRef<MF::IVideoFrame> ReadPng(const fs::path& inPath)
{
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    const VF::PngStatus status = VF::ReadPngFile(inPath.string(), frame);
    EXPECT_TRUE(status.Succeeded()) << inPath << ": " << status.mMessage;
    return frame;
}

struct RunResult
{
    int mExitCode = -1;
    std::string mOut;
    std::string mErr;
};

class ScratchDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        mDirectory = fs::temp_directory_path() / ("vrender_" + std::to_string(getpid()) + "_" +
                                                  test->test_suite_name() + "_" + test->name());
        fs::remove_all(mDirectory);
        fs::create_directories(mDirectory);
    }
    void TearDown() override { fs::remove_all(mDirectory); }

    // Runs inCommand with /bin/sh in the scratch directory; answers the exit
    // code and what it wrote to standard output and standard error.
    RunResult Shell(const std::string& inCommand) const
    {
        const std::string command =
            "cd '" + mDirectory.string() + "' && (" + inCommand + ") > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(mDirectory / "out.txt"),
                Err()};
    }

    // Runs vrender with each argument as one word.
    RunResult Run(const std::vector<std::string>& inArguments) const
    {
        std::string command = Vrender();
        for (const std::string& argument : inArguments)
            command += " '" + argument + "'";
        return Shell(command);
    }

    // Run and Shell for commands that must succeed: a failure is reported
    // with what the command wrote to standard error.
    RunResult RunOk(const std::vector<std::string>& inArguments) const
    {
        return Succeeded(Run(inArguments));
    }
    RunResult ShellOk(const std::string& inCommand) const { return Succeeded(Shell(inCommand)); }
    static RunResult Succeeded(RunResult inRun)
    {
        EXPECT_EQ(inRun.mExitCode, 0) << inRun.mErr;
        return inRun;
    }

    static std::string Vrender() { return std::string("'") + VRENDER_BINARY + "'"; }

    // Writes inText to the scratch file inName; answers its path.
    fs::path WriteFile(const std::string& inName, const std::string& inText) const
    {
        std::ofstream(mDirectory / inName, std::ios::binary) << inText;
        return mDirectory / inName;
    }

    // Starts vrender with its standard output on inStdout (out.txt when -1)
    // and its standard error in err.txt, its files no larger than inLimit
    // bytes when inLimit is not 0 (SIGXFSZ ignored, so that writes fail with
    // EFBIG); answers its process id.
    pid_t Start(const std::vector<std::string>& inArguments, int inStdout = -1,
                rlim_t inLimit = 0) const
    {
        std::vector<std::string> words{VRENDER_BINARY};
        words.insert(words.end(), inArguments.begin(), inArguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string out = (mDirectory / "out.txt").string();
        const std::string err = (mDirectory / "err.txt").string();
        const pid_t pid = fork();
        if (pid == 0)
        {
            // Only calls that are safe between fork and exec.
            const int stdOut =
                inStdout >= 0 ? inStdout : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(stdOut, STDOUT_FILENO);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            const rlimit limit{inLimit, inLimit};
            if (inLimit != 0)
                setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            execv(VRENDER_BINARY, argv.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        return pid;
    }

    std::string Err() const { return ReadText(mDirectory / "err.txt"); }

    // Polls inDone until it holds; false when it does not within the watchdog.
    template <typename Condition>
    static bool Await(Condition inDone)
    {
        const auto end = std::chrono::steady_clock::now() + kWatchdog;
        while (!inDone())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The exit code of the child; -1 when it was ended by a signal, or when
    // it did not end within the watchdog (then it is killed).
    static int WaitForExit(pid_t inPid)
    {
        int status = 0;
        if (!Await([&] { return waitpid(inPid, &status, WNOHANG) == inPid; }))
        {
            kill(inPid, SIGKILL);
            waitpid(inPid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A bound for "the child ended at all", far above any normal run.
    static constexpr std::chrono::seconds kWatchdog{20};

    fs::path mDirectory;
};

} // namespace vrendertest
