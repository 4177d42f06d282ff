/*
 * Keeps a tree of keys and values in one file that several processes may share, with a parsed copy
 * cached in the object. A read takes the object's mutex, parses the file again only when its
 * identity has changed, and answers from the cached tree. An edit takes a lock between processes,
 * then the mutex, reads the file afresh, changes the tree and renames a complete new file over the
 * old one. Readers take no lock between processes: an open finds either the old file or the new
 * one, whole.
 */
#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "FileDescriptor.h"

namespace kel::base {

namespace {

// 67,108,864 bytes; refreshLocked reports a larger file as Corrupt.
constexpr std::uint64_t kMaxStoreSize = 64ull << 20;

[[noreturn]] void ioError(const std::string& what, const std::filesystem::path& path, int error) {
    throw RegistryError(RegistryError::Kind::Io, "registry store " + what + " " + path.string() + ": " +
                                                     std::generic_category().message(error));
}

// A HOME that is unset or relative falls through to the user's password entry.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    throw RegistryError(RegistryError::Kind::Io, "no home folder for the registry store");
}

// An exclusive lock on "<store>.lock" for the length of one read-modify-write. The lock
// file is never replaced, unlike the store, so every process locks the same inode.
class StoreLock {
public:
    // Each lock opens the file anew, so flock also keeps two threads of one process apart.
    explicit StoreLock(const std::filesystem::path& store) {
        std::filesystem::path lockPath = store;
        lockPath += ".lock";
        m_file = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!m_file.valid()) ioError("lock", lockPath, errno);
        // A signal can end the wait with EINTR; the lock is not held then and must be asked for
        // again.
        while (flock(m_file.get(), LOCK_EX) != 0)
            if (errno != EINTR) ioError("lock", lockPath, errno);
    }

private:
    FileDescriptor m_file;  // closing it releases the lock
};

// Writes bytes next to path and renames them over it. Until the rename the old store
// is untouched; a failure removes the temporary file.
void replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // In the store's own folder, because rename cannot cross file systems.
    std::string temp = path.string() + ".XXXXXX";
    FileDescriptor file(mkostemp(temp.data(), O_CLOEXEC));
    if (!file.valid()) ioError("create temporary file for", path, errno);
    try {
        file.writeAll(bytes);
        // The bytes must reach the disk before the rename, or a crash could leave the store's name
        // on an incomplete file.
        if (fsync(file.get()) != 0) ioError("sync", temp, errno);
        file.close();
        if (rename(temp.c_str(), path.c_str()) != 0) ioError("rename over", path, errno);
    } catch (const std::system_error& error) {
        unlink(temp.c_str());
        ioError("write", path, error.code().value());
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    // The rename itself is made durable by syncing the folder.
    FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) fsync(folder.get());
}

}  // namespace

// KEL_REGISTRY is taken as it stands, even when relative. With only HOME=/home/u set, the result
// is /home/u/.local/share/kel/registry.
std::filesystem::path Registry::defaultPath() {
    if (const char* explicitPath = std::getenv("KEL_REGISTRY");
        explicitPath != nullptr && explicitPath[0] != '\0')
        return explicitPath;
    std::filesystem::path data;
    // Relative values are invalid per the XDG base directory rules and are ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        data = xdg;
    else
        data = homeDirectory() / ".local" / "share";
    return data / "kel" / "registry";
}

// Reads the store at once, so a damaged or unreadable one throws here; a missing one opens as an
// empty tree.
std::unique_ptr<Registry> Registry::open(std::filesystem::path path) {
    std::unique_ptr<Registry> registry(new Registry(std::move(path)));
    std::lock_guard lock(registry->m_mutex);
    registry->refreshLocked();
    return registry;
}

Registry::Registry(std::filesystem::path path) : m_path(std::move(path)) {}

// The caller must hold m_mutex: although const, this replaces m_tree and m_identity.
void Registry::refreshLocked() const {
    FileDescriptor file(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno != ENOENT) ioError("open", m_path, errno);
        m_tree = RegistryTree();
        m_identity.reset();
        return;
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the identity belongs to the file read below even
    // if another is renamed over it meanwhile.
    if (fstat(file.get(), &info) != 0) ioError("stat", m_path, errno);
    if (!S_ISREG(info.st_mode)) ioError("open", m_path, EINVAL);
    const FileIdentity identity = identityOf(info);
    if (m_identity == identity) return;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = file.readAll(kMaxStoreSize);
    } catch (const std::system_error& error) {
        if (error.code().value() == EFBIG)
            throw RegistryError(RegistryError::Kind::Corrupt, "registry store too large: " + m_path.string());
        ioError("read", m_path, error.code().value());
    }
    // If parsing throws, the old identity stays, so the next call tries the file again instead of
    // answering from a stale tree.
    m_tree = RegistryTree::parse(bytes);
    m_identity = identity;
}

// Defined before its callers because its return type is deduced from the body. Plain auto drops
// references, so the result is a value made while the lock is held.
template <typename Read>
auto Registry::read(Read&& reader) const {
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return reader(m_tree);
}

bool Registry::keyExists(std::string_view key) const {
    return read([&](const RegistryTree& tree) { return tree.keyExists(key); });
}

std::optional<RegistryValue> Registry::getValue(std::string_view key, std::string_view name) const {
    return read([&](const RegistryTree& tree) { return tree.value(key, name); });
}

// A missing value and one of another type both give nullopt; nothing is converted.
std::optional<std::string> Registry::getString(std::string_view key, std::string_view name) const {
    auto value = getValue(key, name);
    if (auto* text = value ? std::get_if<std::string>(&*value) : nullptr) return std::move(*text);
    return std::nullopt;
}

std::optional<std::uint32_t> Registry::getDword(std::string_view key, std::string_view name) const {
    auto value = getValue(key, name);
    if (auto* dword = value ? std::get_if<std::uint32_t>(&*value) : nullptr) return *dword;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Registry::getBinary(std::string_view key,
                                                             std::string_view name) const {
    auto value = getValue(key, name);
    if (auto* raw = value ? std::get_if<std::vector<std::uint8_t>>(&*value) : nullptr) return std::move(*raw);
    return std::nullopt;
}

std::vector<std::string> Registry::subkeys(std::string_view key) const {
    return read([&](const RegistryTree& tree) { return tree.subkeyNames(key); });
}

std::vector<std::string> Registry::valueNames(std::string_view key) const {
    return read([&](const RegistryTree& tree) { return tree.valueNames(key); });
}

void Registry::createKey(std::string_view key) {
    edit([&](RegistryTree& tree) { tree.createKey(key); });
}

void Registry::setValue(std::string_view key, std::string_view name, RegistryValue value) {
    edit([&](RegistryTree& tree) { tree.setValue(key, name, std::move(value)); });
}

// False when there was nothing to delete; the store is written back even then.
bool Registry::deleteValue(std::string_view key, std::string_view name) {
    bool deleted = false;
    edit([&](RegistryTree& tree) { deleted = tree.deleteValue(key, name); });
    return deleted;
}

bool Registry::deleteTree(std::string_view key) {
    bool deleted = false;
    edit([&](RegistryTree& tree) { deleted = tree.deleteTree(key); });
    return deleted;
}

void Registry::edit(const std::function<void(RegistryTree&)>& change) {
    // A folder that could not be made shows up as the failure to open the lock file in it.
    std::error_code ignored;
    std::filesystem::create_directories(m_path.parent_path(), ignored);
    // Taken before the mutex, so that readers in this process are not held up while another
    // process has the store.
    StoreLock storeLock(m_path);
    std::lock_guard lock(m_mutex);
    // Under the store lock the file is always read again: another process may have
    // replaced it with one whose identity matches by chance.
    m_identity.reset();
    refreshLocked();
    try {
        change(m_tree);
        replaceFile(m_path, m_tree.serialize());
    } catch (...) {
        // The cached tree may hold the failed change; the next call reloads the file.
        m_identity.reset();
        throw;
    }
    // Still under the store lock, so this is the file just written; noting its identity spares the
    // next read a parse.
    struct stat info {};
    if (stat(m_path.c_str(), &info) == 0)
        m_identity = identityOf(info);
    else
        m_identity.reset();
}

// Times are joined into nanoseconds: 5 s and 7 ns give 5000000007. The change time also tells
// apart files whose size and modification time agree.
Registry::FileIdentity Registry::identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec * 1000000000ll + info.st_ctim.tv_nsec};
}

}  // namespace kel::base
