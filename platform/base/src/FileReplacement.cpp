#include "base/FileReplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "SignalRemoval.h"
#include "base/FileDescriptor.h"

namespace kel::base {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGXFSZ};
constexpr std::size_t kSignalCount = std::size(kSignals);

enum SlotKind : int { kFree = 0, kFile = 1, kFolder = 2 };

// What the signal handler removes. A slot's path is written before its kind is set and
// while the kind is kFree, so the handler never sees half of a path.
struct Slot {
    char path[PATH_MAX]{};
    std::atomic<int> kind{kFree};
};
// Zero from the start, without a constructor run at start-up: the slots are touched (and their
// 64 KiB faulted in) only when used.
constinit Slot g_slots[kMaxRemovedOnSignal];
static_assert(std::atomic<int>::is_always_lock_free);

// Slots handed out, and the handlers installed while any is or a SignalHandlersHeld lives.
std::mutex g_slotsLock;
bool g_taken[kMaxRemovedOnSignal];
int g_handlerUsers = 0;
struct sigaction g_previous[kSignalCount];
bool g_replaced[kSignalCount];

// Removes the files in a folder and the folder, with async-signal-safe calls only.
void removeFolderWithFiles(const char* path) {
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
            if (n <= 0) break;
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            for (long at = 0; at + 19 < n;) {
                unsigned short length = 0;
                std::memcpy(&length, entries + at + 16, sizeof length);
                if (length == 0) break;
                const char* name = entries + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(folder, name, 0);
                at += length;
            }
        }
        ::close(folder);
    }
    ::rmdir(path);
}

// Removes what the slots name, then hands the signal on to the action that was there before
// (the signal is blocked until the handler returns, then delivered to it): the default
// action ends the program as the signal would have, and the handler of another module's copy
// of this code (a COM server has its own) removes that copy's files first.
extern "C" void removePendingFiles(int signal) {
    for (Slot& slot : g_slots) {
        const int kind = slot.kind.exchange(kFree);
        if (kind == kFile)
            ::unlink(slot.path);
        else if (kind == kFolder)
            removeFolderWithFiles(slot.path);
    }
    struct sigaction next {};
    next.sa_handler = SIG_DFL;
    ::sigemptyset(&next.sa_mask);
    for (std::size_t index = 0; index < kSignalCount; ++index)
        if (kSignals[index] == signal && g_replaced[index]) next = g_previous[index];
    ::sigaction(signal, &next, nullptr);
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
    action.sa_handler = removePendingFiles;
    action.sa_mask = handledSignals();
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        g_replaced[index] = false;
        if (::sigaction(kSignals[index], nullptr, &g_previous[index]) != 0) continue;
        if (!(g_previous[index].sa_flags & SA_SIGINFO) && g_previous[index].sa_handler == SIG_IGN) continue;
        g_replaced[index] = ::sigaction(kSignals[index], &action, nullptr) == 0;
    }
}

// Only where the handler is still this one: another copy that installed its own over it
// since must not lose it.
void restoreHandlers() {
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        struct sigaction current {};
        if (g_replaced[index] && ::sigaction(kSignals[index], nullptr, &current) == 0 &&
            !(current.sa_flags & SA_SIGINFO) && current.sa_handler == removePendingFiles)
            ::sigaction(kSignals[index], &g_previous[index], nullptr);
        g_replaced[index] = false;
    }
}

// A slot for a path of this length, the handlers installed; -1 when none is free.
int takeSlot(std::size_t pathLength) {
    if (pathLength >= PATH_MAX) return -1;
    std::lock_guard lock(g_slotsLock);
    for (int index = 0; index < kMaxRemovedOnSignal; ++index) {
        if (g_taken[index]) continue;
        g_taken[index] = true;
        if (g_handlerUsers++ == 0) installHandlers();
        return index;
    }
    return -1;
}

void giveBackSlot(int index) {
    g_slots[index].kind = kFree;
    std::lock_guard lock(g_slotsLock);
    g_taken[index] = false;
    if (--g_handlerUsers == 0) restoreHandlers();
}

// Called with the handled signals blocked.
void fillSlot(int index, const std::string& path, SlotKind kind) {
    std::memcpy(g_slots[index].path, path.c_str(), path.size() + 1);
    g_slots[index].kind = kind;
}

}  // namespace

namespace detail {

int takeSignalSlot(std::size_t pathLength) {
    return takeSlot(pathLength);
}

void fillSignalSlot(int slot, const std::string& path) {
    fillSlot(slot, path, kFile);
}

void clearSignalSlot(int slot) {
    g_slots[slot].kind = kFree;
}

void giveBackSignalSlot(int slot) {
    giveBackSlot(slot);
}

HandledSignalsBlocked::HandledSignalsBlocked(bool active) : m_active(active) {
    if (!m_active) return;
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
}

HandledSignalsBlocked::~HandledSignalsBlocked() {
    if (m_active) ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace detail

// The temporary file: made next to the target, renamed over it when complete, and
// removed otherwise.
class StreamingReplacement::Temporary {
public:
    Temporary(const std::filesystem::path& target, const FileReplaceOptions& options) : m_target(target) {
        const std::string name = (options.hidden ? "." : "") + target.filename().string() + ".XXXXXX";
        std::string pattern = (target.parent_path() / name).string();
        if (options.removeOnSignal) {
            m_slot = takeSlot(pattern.size());
            if (m_slot < 0)
                throw FileReplaceError(FileReplaceError::Step::Create,
                                       pattern.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE, {});
        }
        int error = 0;
        {
            SignalsBlocked blocked(m_slot >= 0);
            m_file = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
            if (!m_file.valid())
                error = errno;
            else if (m_slot >= 0)
                fillSlot(m_slot, pattern, kFile);
        }
        if (error != 0) {
            if (m_slot >= 0) giveBackSlot(m_slot);
            throw FileReplaceError(FileReplaceError::Step::Create, error, {});
        }
        m_path = pattern;
    }

    ~Temporary() {
        if (!m_placed) {
            SignalsBlocked blocked(m_slot >= 0);
            ::unlink(m_path.c_str());
            if (m_slot >= 0) g_slots[m_slot].kind = kFree;
        }
        if (m_slot >= 0) giveBackSlot(m_slot);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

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
            SignalsBlocked blocked(m_slot >= 0);
            if (::rename(m_path.c_str(), m_target.c_str()) == 0) {
                m_placed = true;
                if (m_slot >= 0) g_slots[m_slot].kind = kFree;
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
    int m_slot = -1;
    std::string m_path;
    FileDescriptor m_file;
    bool m_placed = false;
};

StreamingReplacement::StreamingReplacement(const std::filesystem::path& target, FileReplaceOptions options)
    : m_target(target),
      m_options(std::move(options)),
      m_temporary(std::make_unique<Temporary>(target, m_options)) {}

StreamingReplacement::~StreamingReplacement() = default;

int StreamingReplacement::descriptor() const {
    return m_temporary ? m_temporary->file().get() : -1;
}

const std::string& StreamingReplacement::temporaryPath() const {
    static const std::string none;
    return m_temporary ? m_temporary->path() : none;
}

unsigned currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

void StreamingReplacement::commit() {
    if (!m_temporary) throw FileReplaceError(FileReplaceError::Step::Write, EBADF, {});
    // Whatever happens below, the temporary file is gone afterwards.
    const std::unique_ptr<Temporary> temporary = std::move(m_temporary);
    if (m_options.documentMode) {
        // The private temporary's mode would survive the rename. A link is replaced, not
        // followed: the file it names lends no mode.
        struct stat old {};
        const mode_t mode =
            ::lstat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                ? old.st_mode & 07777
                : 0666 & ~static_cast<mode_t>(m_options.documentUmask >= 0 ? unsigned(m_options.documentUmask)
                                                                           : currentUmask());
        if (::fchmod(temporary->file().get(), mode) != 0)
            temporary->fail(FileReplaceError::Step::Write, errno);
    }
    if (m_options.prepare) m_options.prepare(temporary->file().get());
    if (m_options.sync && ::fsync(temporary->file().get()) != 0)
        temporary->fail(FileReplaceError::Step::Sync, errno);
    temporary->close();
    if (m_options.beforeRename) m_options.beforeRename(temporary->path());
    temporary->replace();
    if (!m_options.sync) return;
    // The rename itself is made durable by syncing the folder. It has succeeded; a folder
    // that cannot be synced loses nothing that is not already at risk.
    // A target named without a folder is in the working folder.
    const std::filesystem::path parent = m_target.has_parent_path() ? m_target.parent_path() : ".";
    FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

void replaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                 const FileReplaceOptions& options) {
    StreamingReplacement replacement(target, options);
    try {
        const int fd = replacement.descriptor();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errno, std::generic_category(), "write");
            done += static_cast<std::size_t>(n);
        }
    } catch (const std::system_error& error) {
        throw FileReplaceError(FileReplaceError::Step::Write, error.code().value(),
                               replacement.temporaryPath());
    }
    replacement.commit();
}

SignalHandlersHeld::SignalHandlersHeld() {
    std::lock_guard lock(g_slotsLock);
    if (g_handlerUsers++ == 0) installHandlers();
}

SignalHandlersHeld::~SignalHandlersHeld() {
    std::lock_guard lock(g_slotsLock);
    if (--g_handlerUsers == 0) restoreHandlers();
}

CommitGroup::CommitGroup(const std::filesystem::path& firstTarget) {
    const std::filesystem::path parent = firstTarget.has_parent_path() ? firstTarget.parent_path() : ".";
    // A folder that cannot be opened for the lock cannot take the files either: the commits
    // report why.
    m_folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder >= 0)
        while (::flock(m_folder, LOCK_EX) != 0 && errno == EINTR) {
        }
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
}

CommitGroup::~CommitGroup() {
    // A signal that came meanwhile is delivered here; the lock goes with the descriptor.
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    if (m_folder >= 0) ::close(m_folder);
}

void syncFileSystem(int folder) {
    if (::syncfs(folder) != 0) throw std::system_error(errno, std::generic_category());
}

ScratchFolder::ScratchFolder(const std::filesystem::path& target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    m_slot = takeSlot(pattern.size());
    if (m_slot < 0)
        throw FileReplaceError(FileReplaceError::Step::Create,
                               pattern.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE, {});
    int error = 0;
    {
        SignalsBlocked blocked(true);
        if (::mkdtemp(pattern.data()) == nullptr)
            error = errno;
        else
            fillSlot(m_slot, pattern, kFolder);
    }
    if (error != 0) {
        giveBackSlot(m_slot);
        throw FileReplaceError(FileReplaceError::Step::Create, error, {});
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    {
        SignalsBlocked blocked(true);
        removeFolderWithFiles(m_path.c_str());
        g_slots[m_slot].kind = kFree;
    }
    giveBackSlot(m_slot);
}

}  // namespace kel::base
