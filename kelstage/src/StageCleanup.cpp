/*
 * Deletes player copies whose owning process has gone, and turns termination signals into a
 * callback in the Qt event loop. The signal handler only records the first signal and writes a
 * byte to a socket pair; a notifier on the other end runs the callback. After its cleanup the
 * program can call endByReceivedSignal to die by that same signal. The handler's state is global,
 * so only one TerminationSignals object may exist at a time.
 */
#include "kelstage/StageCleanup.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <system_error>

#include "kelwidget/PlayerCopyName.h"

namespace kel::stage {

namespace fs = std::filesystem;

namespace {

// Signal 0 only asks whether the process exists. A refusal with EPERM means it does, under another
// user, so only ESRCH counts as gone.
bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the signal pipe and the first signal, for the handler.
std::atomic<int> g_signalWriter{-1};
std::atomic<int> g_received{0};

// Runs in the middle of other code, so it keeps to atomics and write(), and restores errno for the
// code it interrupted.
void onTerminationSignal(int signal) {
    const int saved = errno;
    int expected = 0;
    // Succeeds only while the value is 0: SIGTERM followed by SIGINT leaves SIGTERM.
    g_received.compare_exchange_strong(expected, signal);
    if (const int fd = g_signalWriter.load(); fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A failed write may be ignored: if the buffer is full, unread bytes already wake the
        // reader.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

int removeLeftoverPlayerCopies(const fs::path& folder, std::chrono::hours age) {
    int removed = 0;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return 0;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : it) {
        const auto owner = kel::widget::playerCopyOwner(entry.path().filename().string());
        if (!owner || *owner == ::getpid()) continue;
        std::error_code ignored;
        // The entry itself, never what a link points to.
        if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
        const auto changed = fs::last_write_time(entry.path(), ignored);
        // A copy whose time cannot be read stays, as does one younger than the given age.
        if (ignored || now - changed < age) continue;
        if (!processGone(*owner)) continue;
        if (fs::remove(entry.path(), ignored)) ++removed;
    }
    return removed;
}

struct TerminationSignals::State {
    int reader = -1;
    int writer = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kSignals)] = {};
};

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal)
    : m_state(std::make_unique<State>()) {
    int fds[2];
    // Non-blocking ends keep the handler from hanging on a full buffer and let the read loop below
    // stop once it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    m_state->reader = fds[0];
    m_state->writer = fds[1];
    // The record and the writer are set before the handlers go in, so that a signal arriving at
    // once is not lost.
    g_received = 0;
    g_signalWriter = m_state->writer;
    m_state->notifier = std::make_unique<QSocketNotifier>(m_state->reader, QSocketNotifier::Read);
    // The raw state pointer is valid in the lambda because the state owns the notifier.
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated,
                     [state = m_state.get(), onSignal = std::move(onSignal)] {
                         char bytes[16];
                         while (::read(state->reader, bytes, sizeof bytes) > 0) {
                         }
                         // Only the first signal asks for the end; the rest wait for it.
                         state->notifier->setEnabled(false);
                         if (onSignal) onSignal(g_received.load());
                     });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_state->previous[i]);
}

// The old handlers return first and the writer is withdrawn before the descriptors close, or a
// late signal could write to a closed or reused number. The notifier goes before the descriptor it
// watches.
TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_state->previous[i], nullptr);
    g_signalWriter = -1;
    m_state->notifier.reset();
    ::close(m_state->reader);
    ::close(m_state->writer);
}

int TerminationSignals::received() const {
    return g_received.load();
}

// Restores the default action and raises the signal again, so the parent process sees a death by
// signal and not an exit code. Does nothing if no signal came.
void TerminationSignals::endByReceivedSignal() {
    const int signal = received();
    if (signal == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

}  // namespace kel::stage
