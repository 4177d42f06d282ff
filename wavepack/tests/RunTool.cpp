/*
 * Runs a child process to completion with its output captured in a file, and reads that file back.
 */
#include "RunTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <fstream>
#include <sstream>

extern char** environ;

int runTool(const std::vector<std::string>& argv, const std::filesystem::path& logPath) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added, so descriptor 1 is already the log here, and both streams
    // share one file offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;

    int status = 0;
    // EINTR only means a signal cut the wait short, so wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readLog(const std::filesystem::path& logPath) {
    std::ifstream in(logPath);
    std::ostringstream text;
    // A log that could not be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}
