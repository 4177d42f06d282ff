/*
 * Starts a child with posix_spawn, optionally capturing its stdout and stderr through pipes, and
 * collects its exit code. start builds the argument list, signal setup and redirections, then
 * hands the read ends to the Process. wait first drains both pipes until they close and only then
 * reaps the child; tryWait polls without reading output. The exit code is cached, because a child
 * can be reaped only once.
 */
#include "base/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace kel::base {

namespace {

[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe() {
    int fds[2];
    // Close-on-exec is set atomically, or a child started by another thread could inherit the
    // write end and hold off end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) fail(errno, "pipe2");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

class SpawnSetup {
public:
    SpawnSetup() {
        if (int error = posix_spawn_file_actions_init(&m_actions))
            fail(error, "posix_spawn_file_actions_init");
        // A constructor that throws gets no destructor call, so the actions made above are
        // released here.
        if (int error = posix_spawnattr_init(&m_attributes)) {
            posix_spawn_file_actions_destroy(&m_actions);
            fail(error, "posix_spawnattr_init");
        }
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Only records the dup2, which runs in the child.
    void redirect(int from, int to) {
        if (int error = posix_spawn_file_actions_adddup2(&m_actions, from, to)) fail(error, "adddup2");
    }
    // The child starts with no blocked signals and SIGPIPE at its default, whatever
    // the starting thread had.
    void resetSignals() {
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        // Without these flags posix_spawn ignores the mask and the default set.
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

}  // namespace

std::unique_ptr<Process> Process::start(const std::vector<std::string>& argv, CaptureOutput capture) {
    if (argv.empty() || argv[0].empty()) throw std::invalid_argument("no program to start");
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        // The new program receives C strings, so an embedded NUL would silently cut the argument
        // short.
        if (argument.find('\0') != std::string::npos) throw std::invalid_argument("argument holds NUL");
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    SpawnSetup setup;
    setup.resetSignals();
    Pipe output, error;
    if (capture == CaptureOutput::Yes) {
        output = makePipe();
        error = makePipe();
        // The duplicates lose close-on-exec; the originals close at exec.
        setup.redirect(output.write.get(), STDOUT_FILENO);
        setup.redirect(error.write.get(), STDERR_FILENO);
    }
    pid_t pid = 0;
    // The program is used as a path, with no PATH search, and errors come back as the result
    // rather than in errno.
    if (int result =
            posix_spawn(&pid, arguments[0], setup.actions(), setup.attributes(), arguments.data(), environ))
        fail(result, "posix_spawn");
    // The write ends close when output and error go out of scope; while the parent held them,
    // drainOutput would never see end of file.
    return std::unique_ptr<Process>(new Process(pid, std::move(output.read), std::move(error.read)));
}

Process::Process(pid_t pid, FileDescriptor output, FileDescriptor error)
    : m_pid(pid), m_outputPipe(std::move(output)), m_errorPipe(std::move(error)) {}

Process::~Process() {
    // WNOHANG reaps a child that has already ended, without waiting for one still running.
    if (!m_exitCode) {
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

// Both pipes are polled together, since a child blocked on a full stderr pipe would never finish
// its stdout if that were read to the end first.
void Process::drainOutput() {
    char buffer[4096];
    for (;;) {
        pollfd fds[2];
        std::string* sinks[2];
        FileDescriptor* pipes[2];
        nfds_t count = 0;
        for (auto [pipe, sink] : {std::pair{&m_outputPipe, &m_output}, std::pair{&m_errorPipe, &m_error}}) {
            if (!pipe->valid()) continue;
            fds[count] = {pipe->get(), POLLIN, 0};
            sinks[count] = sink;
            pipes[count] = pipe;
            ++count;
        }
        if (count == 0) return;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            fail(errno, "poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            // POLLHUP counts as well as POLLIN: once the pipe is empty, read returns 0 and it is
            // closed below.
            if (fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                pipes[i]->close();
            }
        }
    }
}

// Exit code 3 gives 3; death by SIGKILL, signal 9, gives -9.
int Process::decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

int Process::wait() {
    // Comes before the cached code is returned, so output is still collected after tryWait has
    // reaped the child.
    drainOutput();
    if (m_exitCode) return *m_exitCode;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) fail(errno, "waitpid");
    }
    m_exitCode = decodeStatus(status);
    return *m_exitCode;
}

std::optional<int> Process::tryWait() {
    if (m_exitCode) return m_exitCode;
    int status = 0;
    pid_t result;
    while ((result = waitpid(m_pid, &status, WNOHANG)) < 0) {
        if (errno != EINTR) fail(errno, "waitpid");
    }
    if (result == 0) return std::nullopt;
    m_exitCode = decodeStatus(status);
    return m_exitCode;
}

}  // namespace kel::base
