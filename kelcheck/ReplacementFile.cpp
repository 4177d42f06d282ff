/*
 * Keeps a temporary file beside a target until it either takes the target's name or is removed,
 * even if a signal ends the program. The constructor installs the handlers, creates the file and
 * puts its path in globals that the handler reads; replace() or the destructor withdraws it.
 * Callers write through file(), then call close() and replace(), so that a lost write shows while
 * the target is still intact.
 */
#include "ReplacementFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kSignalCount = std::size(kSignals);

// The file the signal handler removes. Both are changed only with the signals
// blocked, so the handler never sees half of a path.
char g_pendingPath[PATH_MAX];
volatile sig_atomic_t g_pending = 0;

struct sigaction g_previous[kSignalCount];
// Marks the signals that got our handler, so that restoreHandlers leaves ignored ones alone.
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

// A signal that arrives in this scope stays pending and is delivered once the destructor puts the
// earlier mask back.
class SignalsBlocked {
public:
    SignalsBlocked() {
        const sigset_t set = handledSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

// A signal the program ignores (started under nohup, say) stays ignored.
void installHandlers() {
    struct sigaction action {};
    action.sa_handler = removePendingFile;
    // The other two signals wait while the handler runs for one.
    action.sa_mask = handledSignals();
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        g_replaced[index] = false;
        if (::sigaction(kSignals[index], nullptr, &g_previous[index]) != 0) continue;
        // sa_handler holds a meaningful value only when SA_SIGINFO is not set.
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

}  // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : m_target(target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // Leaves room for the final NUL: with a PATH_MAX of 4096, 4095 characters fit and 4096 are
    // refused.
    if (pattern.size() >= sizeof g_pendingPath)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "mkostemp");
    installHandlers();
    int error = 0;
    {
        // A signal between creating the file and publishing its path would leave a file that the
        // handler does not know of.
        SignalsBlocked blocked;
        m_file = kel::base::FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
        if (m_file.valid()) {
            std::memcpy(g_pendingPath, pattern.c_str(), pattern.size() + 1);
            g_pending = 1;
        } else {
            // Saved at once, since the calls that unblock signals and restore handlers may change
            // errno.
            error = errno;
        }
    }
    if (error != 0) {
        // The destructor does not run when a constructor throws, so the handlers are put back
        // here.
        restoreHandlers();
        throw std::system_error(error, std::generic_category(), "mkostemp");
    }
    m_path = pattern;
}

ReplacementFile::~ReplacementFile() {
    if (!m_placed) {
        SignalsBlocked blocked;
        ::unlink(m_path.c_str());
        g_pending = 0;
    }
    // Comes after the unblocking, so a signal held back during the unlink still meets our handler,
    // which finds nothing pending and ends the program.
    restoreHandlers();
}

void ReplacementFile::close() {
    m_file.close();
}

void ReplacementFile::replace() {
    int error = 0;
    {
        SignalsBlocked blocked;
        // If this fails, m_placed and g_pending keep their values, and the destructor or the
        // handler still removes the temporary file.
        if (::rename(m_path.c_str(), m_target.c_str()) == 0) {
            m_placed = true;
            g_pending = 0;
        } else {
            error = errno;
        }
    }
    if (error != 0) throw std::system_error(error, std::generic_category(), "rename");
}
