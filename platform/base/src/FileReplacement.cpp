#include "base/FileReplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/FileDescriptor.h"

namespace kel::base {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kSignalCount = std::size(kSignals);

// The file the signal handler removes. Both are changed only with the signals
// blocked, so the handler never sees half of a path.
char g_pendingPath[PATH_MAX];
volatile sig_atomic_t g_pending = 0;

struct sigaction g_previous[kSignalCount];
bool g_replaced[kSignalCount];

// Only async-signal-safe calls: remove the file, then end the program as the signal
// would have (the signal is blocked until the handler returns, then delivered with its
// default action).
extern "C" void removePendingFile(int signal) {
    if (g_pending) ::unlink(g_pendingPath);
    g_pending = 0;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

sigset_t handledSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : kSignals) ::sigaddset(&set, signal);
    return set;
}

// Blocks the handled signals for its scope when active.
class SignalsBlocked {
public:
    explicit SignalsBlocked(bool active) : m_active(active) {
        if (!m_active) return;
        const sigset_t set = handledSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsBlocked() {
        if (m_active) ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    bool m_active;
    sigset_t m_previous;
};

// A signal the program ignores (started under nohup, say) stays ignored.
void installHandlers() {
    struct sigaction action {};
    action.sa_handler = removePendingFile;
    action.sa_mask = handledSignals();
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        g_replaced[index] = false;
        if (::sigaction(kSignals[index], nullptr, &g_previous[index]) != 0) continue;
        if (!(g_previous[index].sa_flags & SA_SIGINFO) && g_previous[index].sa_handler == SIG_IGN) continue;
        g_replaced[index] = ::sigaction(kSignals[index], &action, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        if (g_replaced[index]) ::sigaction(kSignals[index], &g_previous[index], nullptr);
        g_replaced[index] = false;
    }
}

// The temporary file: made next to the target, renamed over it when complete, and
// removed otherwise.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, const FileReplaceOptions& options)
        : m_target(target), m_removeOnSignal(options.removeOnSignal) {
        const std::string name = (options.hidden ? "." : "") + target.filename().string() + ".XXXXXX";
        std::string pattern = (target.parent_path() / name).string();
        if (m_removeOnSignal) {
            if (pattern.size() >= sizeof g_pendingPath)
                throw FileReplaceError(FileReplaceError::Step::Create, ENAMETOOLONG, {});
            installHandlers();
        }
        int error = 0;
        {
            SignalsBlocked blocked(m_removeOnSignal);
            m_file = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
            if (!m_file.valid()) {
                error = errno;
            } else if (m_removeOnSignal) {
                std::memcpy(g_pendingPath, pattern.c_str(), pattern.size() + 1);
                g_pending = 1;
            }
        }
        if (error != 0) {
            if (m_removeOnSignal) restoreHandlers();
            throw FileReplaceError(FileReplaceError::Step::Create, error, {});
        }
        m_path = pattern;
    }

    ~TemporaryFile() {
        if (!m_placed) {
            SignalsBlocked blocked(m_removeOnSignal);
            ::unlink(m_path.c_str());
            if (m_removeOnSignal) g_pending = 0;
        }
        if (m_removeOnSignal) restoreHandlers();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const FileDescriptor& file() const { return m_file; }
    const std::string& path() const { return m_path; }

    void close() {
        try {
            m_file.close();
        } catch (const std::system_error& error) {
            fail(FileReplaceError::Step::Write, error.code().value());
        }
    }

    void replace() {
        int error = 0;
        {
            SignalsBlocked blocked(m_removeOnSignal);
            if (::rename(m_path.c_str(), m_target.c_str()) == 0) {
                m_placed = true;
                if (m_removeOnSignal) g_pending = 0;
            } else {
                error = errno;
            }
        }
        if (error != 0) fail(FileReplaceError::Step::Rename, error);
    }

    [[noreturn]] void fail(FileReplaceError::Step step, int error) const {
        throw FileReplaceError(step, error, m_path);
    }

private:
    std::filesystem::path m_target;
    bool m_removeOnSignal;
    std::string m_path;
    FileDescriptor m_file;
    bool m_placed = false;
};

}  // namespace

void replaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                 const FileReplaceOptions& options) {
    {
        TemporaryFile temporary(target, options);
        try {
            temporary.file().writeAll(bytes);
        } catch (const std::system_error& error) {
            temporary.fail(FileReplaceError::Step::Write, error.code().value());
        }
        if (options.prepare) options.prepare(temporary.file().get());
        if (::fsync(temporary.file().get()) != 0) temporary.fail(FileReplaceError::Step::Sync, errno);
        temporary.close();
        if (options.beforeRename) options.beforeRename(temporary.path());
        temporary.replace();
    }
    // The rename itself is made durable by syncing the folder. It has succeeded; a folder
    // that cannot be synced loses nothing that is not already at risk.
    FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

}  // namespace kel::base
