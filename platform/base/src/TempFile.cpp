/*
 * Creates uniquely named temporary files in a per-user folder that is closed to others, and
 * removes them when their object dies. create gets the folder from directory, builds a name of
 * prefix, process id and random letters, and opens it exclusively. If removal on signals is
 * switched on, each file also holds a signal slot that carries its name from before creation until
 * removal or release. removeLeftovers uses the process id in the names to delete files whose
 * process has ended.
 */
#include "base/TempFile.h"

#include "SignalRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kel::base {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

constexpr const char* kRemoveOnSignalsVariable = "KEL_TEMP_REMOVE_ON_SIGNALS";

bool removingOnSignals() {
    const char* value = std::getenv(kRemoveOnSignalsVariable);
    return value != nullptr && value[0] == '1';
}

bool safeName(std::string_view part) {
    return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

}  // namespace

std::filesystem::path TempFile::directory() {
    std::filesystem::path base = "/tmp";
    // Just an absolute path counts; an unset, empty or relative value falls through to TMPDIR and
    // then to /tmp.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        base = runtime;
    else if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
        base = tmpdir;
    std::filesystem::path folder = base / ("kel-" + std::to_string(geteuid()));
    static std::mutex lock;
    static std::map<std::string, std::filesystem::path> instead;
    // Held to the end of the function, so two threads cannot both make a replacement folder. The
    // map then hands the same replacement to later calls.
    std::lock_guard guard(lock);
    if (const auto found = instead.find(folder.string()); found != instead.end()) return found->second;
    struct stat info {};
    // lstat looks at the entry itself, not at what a link points to. A link or an open folder that
    // belongs to this user passes here and is refused by makePrivateFolder below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST && lstat(folder.c_str(), &info) == 0 &&
        info.st_uid != geteuid()) {
        // Taken by another user: a folder of our own beside it, made afresh.
        std::string pattern = folder.string() + ".XXXXXX";
        // mkdtemp overwrites the X's in place, so from here on pattern is the real path of the new
        // folder.
        if (mkdtemp(pattern.data()) == nullptr) fail(errno, "mkdtemp " + pattern);
        std::fprintf(stderr, "kel: %s belongs to another user; temporary files go to %s\n", folder.c_str(),
                     pattern.c_str());
        instead.emplace(folder.string(), pattern);
        folder = pattern;
    }
    makePrivateFolder(folder);
    return folder;
}

void TempFile::removeOnSignals() {
    // Every copy of this code in the process reads it: a COM server has its own.
    ::setenv(kRemoveOnSignalsVariable, "1", 1);
}

int TempFile::removeLeftovers(std::chrono::seconds maxAge) {
    const std::filesystem::path folder = directory();
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    std::error_code error;
    // With the error_code overload a folder that cannot be opened gives an end iterator: the loop
    // is skipped and the result is 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // <prefix>.<pid>.XXXXXX<suffix>
        const std::size_t dot = name.find('.');
        // The process id stands between the first two dots: in "scan.4711.aB3dE9.wav" dot is 4,
        // end is 9 and digits is "4711". Names without two dots, or with nothing between them, are
        // left alone.
        const std::size_t end = dot == std::string::npos ? dot : name.find('.', dot + 1);
        if (end == std::string::npos || end == dot + 1) continue;
        const std::string digits = name.substr(dot + 1, end - dot - 1);
        // At most nine digits, so the largest value, 999999999, fits a 32-bit pid_t and stol
        // cannot overflow.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified < maxAge) continue;
        // Signal 0 sends nothing and just probes the process. ESRCH alone proves that it is gone;
        // EPERM, for one, means that it runs under another user, so its file stays.
        if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

void TempFile::makePrivateFolder(const std::filesystem::path& folder) {
    // A folder that already exists is no error yet; the checks below decide whether it may be
    // used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir " + folder.string());
    // Checked through a descriptor that refuses a symbolic link in place of the folder.
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            fail(errno, "unsafe folder " + folder.string() + " (a symbolic link or not a directory)");
        fail(errno, "open " + folder.string());
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) fail(errno, "stat " + folder.string());
    // Mask 077 covers the permission bits of group and others: 0700 passes, while 0750 leaves 050
    // and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        fail(EPERM,
             "unsafe folder " + folder.string() + " (not a directory of ours, or open to group or others)");
}

std::unique_ptr<TempFile> TempFile::create(std::string_view prefix, std::string_view suffix) {
    // A slash would let the name lead out of the private folder, and a NUL would cut it short in
    // the system calls.
    if (!safeName(prefix) || !safeName(suffix))
        throw std::invalid_argument("temporary file name holds '/' or NUL");
    const std::string stem = (directory() / prefix).string() + "." + std::to_string(getpid()) + ".";
    // The size asked for is that of the finished name, with 6 for the random letters. A negative
    // slot means that the signal steps below are skipped.
    const int slot = removingOnSignals() ? detail::takeSignalSlot(stem.size() + 6 + suffix.size()) : -1;
    // The name is made here rather than by mkstemps so that the signal handler knows it before
    // the file exists: a signal handled on another thread right after the creation (this
    // thread's mask blocks it here only) still finds it.
    std::random_device random;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    int fd = -1;
    int error = EEXIST;
    // Only a name that is already taken leads to another try, at most 100 in all; a different
    // error ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
        name = stem;
        // The subtraction leaves out the terminating NUL of the array, so the index runs from 0 to
        // 61.
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        name += suffix;
        const detail::HandledSignalsBlocked blocked(slot >= 0);
        if (slot >= 0) detail::fillSignalSlot(slot, name);
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // errno is saved first, since the slot call below may change it.
        error = fd < 0 ? errno : 0;
        // Nothing was created under this name, and a file that has it belongs to someone else, so
        // the slot must not go on naming it.
        if (fd < 0 && slot >= 0) detail::clearSignalSlot(slot);
    }
    if (fd < 0) {
        if (slot >= 0) detail::giveBackSignalSlot(slot);
        fail(error, "create " + name);
    }
    std::unique_ptr<TempFile> file(new TempFile(FileDescriptor(fd), name));
    file->m_signalSlot = slot;
    return file;
}

TempFile::TempFile(FileDescriptor file, std::filesystem::path path)
    : m_file(std::move(file)), m_path(std::move(path)) {}

TempFile::~TempFile() {
    if (m_owned) {
        // Handled signals stay blocked on this thread until the slot is cleared, so that no
        // handler runs here between the unlink and the clearing, when the slot names a path that
        // is already gone.
        const detail::HandledSignalsBlocked blocked(m_signalSlot >= 0);
        unlink(m_path.c_str());
        if (m_signalSlot >= 0) detail::clearSignalSlot(m_signalSlot);
    }
    if (m_signalSlot >= 0) detail::giveBackSignalSlot(m_signalSlot);
}

void TempFile::write(std::span<const std::uint8_t> bytes) {
    if (!m_file.valid()) fail(EBADF, "write " + m_path.string());
    m_file.writeAll(bytes);
}

void TempFile::close() {
    m_file.close();
}

// Hands the file over to the caller: the destructor no longer unlinks it, and the slot is given up
// so that a signal does not remove it either. The descriptor is left as it is.
std::filesystem::path TempFile::release() {
    m_owned = false;
    if (m_signalSlot >= 0) detail::giveBackSignalSlot(m_signalSlot);
    m_signalSlot = -1;
    return m_path;
}

}  // namespace kel::base
