#pragma once
// A child process started from an argument vector with posix_spawn: no shell and no
// joined command line, so every argument reaches the child exactly as given.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileDescriptor.h"

namespace kel::base {

enum class CaptureOutput { No, Yes };

class Process {
public:
    // argv[0] is the program's path (not looked up in PATH); the child gets argv as is.
    // With CaptureOutput::Yes its standard output and error are collected by wait().
    // Throws std::invalid_argument for an empty argv or an argument holding NUL, and
    // std::system_error when the program cannot be started.
    static std::unique_ptr<Process> start(const std::vector<std::string>& argv,
                                          CaptureOutput capture = CaptureOutput::No);

    // Reaps the child when it has already ended; a running child is left to run.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for the end and gives the exit code (0-255), or minus the signal number
    // when a signal ended the child. Later calls give the same value.
    int wait();
    // The exit code when the child has ended, without blocking (captured output is
    // collected by wait()).
    std::optional<int> tryWait();

    // Collected output; complete once wait() has returned.
    const std::string& standardOutput() const { return m_output; }
    const std::string& standardError() const { return m_error; }

private:
    Process(pid_t pid, FileDescriptor output, FileDescriptor error);
    void drainOutput();
    static int decodeStatus(int status);

    pid_t m_pid;
    FileDescriptor m_outputPipe;
    FileDescriptor m_errorPipe;
    std::string m_output;
    std::string m_error;
    std::optional<int> m_exitCode;
};

}  // namespace kel::base
