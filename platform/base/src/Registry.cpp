#include "base/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"

namespace kel::base {

namespace {

constexpr std::uint64_t kMaxStoreSize = 64ull << 20;

[[noreturn]] void ioError(const std::string& what, const std::filesystem::path& path, int error) {
    throw RegistryError(RegistryError::Kind::Io, "registry store " + what + " " + path.string() + ": " +
                                                     std::generic_category().message(error));
}

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    throw RegistryError(RegistryError::Kind::Io, "no home folder for the registry store");
}

constexpr int kMaxLinkHops = 40;

// The file a store path names once its symbolic links are followed; the file itself
// need not exist yet. A link's target is taken relative to the link's folder.
std::filesystem::path resolveStore(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            ioError("open", path, errno);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) ioError("open", path, error.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    ioError("open", path, ELOOP);
}

// The store lists libraries by path and its readers load them, so another user who could
// write the store or replace it (through its folder) could run code as its reader.
void checkTrusted(const struct stat& info, const char* what, const std::filesystem::path& path) {
    if (info.st_uid != geteuid() && info.st_uid != 0)
        throw RegistryError(RegistryError::Kind::Untrusted,
                            std::string(what) + " '" + path.string() + "' is not owned by you or root");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw RegistryError(RegistryError::Kind::Untrusted,
                            std::string(what) + " '" + path.string() + "' is writable by group or others");
}

std::filesystem::path folderOf(const std::filesystem::path& store) {
    return store.has_parent_path() ? store.parent_path() : std::filesystem::path(".");
}

// The folder of a resolved store path, opened and checked; invalid when it does not exist.
FileDescriptor openStoreFolder(const std::filesystem::path& store) {
    const std::filesystem::path folder = folderOf(store);
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return file;
        ioError("open", folder, errno);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) ioError("stat", folder, errno);
    checkTrusted(info, "registry store folder", folder);
    return file;
}

// The store file at a resolved path, opened and checked with its folder; invalid when
// either does not exist. The file is opened within the folder that was checked.
FileDescriptor openStoreFile(const std::filesystem::path& store) {
    FileDescriptor folder = openStoreFolder(store);
    if (!folder.valid()) return folder;
    if (!store.has_filename()) ioError("open", store, EISDIR);
    // Without O_NONBLOCK a FIFO put in the store's place would hang the open.
    FileDescriptor file(
        ::openat(folder.get(), store.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return file;
        ioError("open", store, errno);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) ioError("stat", store, errno);
    if (!S_ISREG(info.st_mode)) ioError("open", store, EINVAL);
    checkTrusted(info, "registry store", store);
    return file;
}

// Makes the missing folders of a store path for its user only, whatever the umask.
// Failures show when the folder is opened.
void makeStoreFolders(const std::filesystem::path& folder) {
    struct stat info {};
    if (folder.empty() || stat(folder.c_str(), &info) == 0 || errno != ENOENT) return;
    if (folder.has_parent_path() && folder.parent_path() != folder) makeStoreFolders(folder.parent_path());
    // The umask may have cleared bits of the mode given to mkdir.
    if (mkdir(folder.c_str(), 0700) == 0) (void)!chmod(folder.c_str(), 0700);
}

// The owner, group and mode of the store being replaced, for its successor.
struct StoreOwner {
    uid_t user;
    gid_t group;
    mode_t mode;
};

// Gives file the owner and group of the store where this process may (root may, the
// owner may change the group among its own), and its mode.
void takeOwner(int file, const StoreOwner& owner) {
    if (fchown(file, owner.user, owner.group) != 0) (void)!fchown(file, static_cast<uid_t>(-1), owner.group);
    (void)!fchmod(file, owner.mode);
}

// An exclusive lock on "<store>.lock" for the length of one read-modify-write. The lock
// file is never replaced, unlike the store, so every process locks the same inode. A
// lock file made for an existing store is given the store's owner, so that the store's
// user can still lock it after another user (root) made it.
class StoreLock {
public:
    StoreLock(const std::filesystem::path& store, const std::optional<StoreOwner>& owner) {
        std::filesystem::path lockPath = store;
        lockPath += ".lock";
        m_file = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (m_file.valid()) {
            if (owner)
                takeOwner(m_file.get(), {owner->user, owner->group, owner->mode & 0666});
            else
                (void)!fchmod(m_file.get(), 0600);
        } else if (errno == EEXIST) {
            m_file = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
        }
        if (!m_file.valid()) ioError("lock", lockPath, errno);
        while (flock(m_file.get(), LOCK_EX) != 0)
            if (errno != EINTR) ioError("lock", lockPath, errno);
    }

private:
    FileDescriptor m_file;  // closing it releases the lock
};

std::optional<StoreOwner> ownerOf(const std::filesystem::path& store) {
    struct stat info {};
    if (stat(store.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        ioError("stat", store, errno);
    }
    return StoreOwner{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

// Writes bytes next to path and renames them over it, keeping the owner, group and
// mode of the store it replaces (a new store is for its user only, whatever the umask).
// Until the rename the old store is untouched; a failure removes the temporary file.
void replaceStore(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  const std::optional<StoreOwner>& owner) {
    FileReplaceOptions options;
    if (owner)
        options.prepare = [&](int file) { takeOwner(file, *owner); };
    else
        options.prepare = [](int file) { (void)!fchmod(file, 0600); };
    try {
        replaceFile(path, bytes, options);
    } catch (const FileReplaceError& error) {
        switch (error.step()) {
            case FileReplaceError::Step::Create:
                ioError("create temporary file for", path, error.code().value());
            case FileReplaceError::Step::Write:
                ioError("write", path, error.code().value());
            case FileReplaceError::Step::Sync:
                ioError("sync", error.temporaryPath(), error.code().value());
            case FileReplaceError::Step::Rename:
                ioError("rename over", path, error.code().value());
        }
        throw;
    }
}

}  // namespace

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

std::unique_ptr<Registry> Registry::open(std::filesystem::path path) {
    std::unique_ptr<Registry> registry(new Registry(std::move(path)));
    std::lock_guard lock(registry->m_mutex);
    registry->refreshLocked();
    return registry;
}

Registry::Registry(std::filesystem::path path)
    : m_path(std::move(path)), m_tree(std::make_shared<const RegistryTree>()) {}

namespace {

// The tree the Registry objects of this module parsed last, with the bytes it came from: a
// process opens the store far more often than the store changes, and the same bytes give the
// same tree.
struct ParsedStore {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const RegistryTree> tree;
};

ParsedStore& lastParsed() {
    static ParsedStore parsed;
    return parsed;
}

std::shared_ptr<const RegistryTree> parseShared(std::vector<std::uint8_t> bytes) {
    ParsedStore& last = lastParsed();
    {
        std::lock_guard lock(last.mutex);
        if (last.tree && last.bytes == bytes) return last.tree;
    }
    auto tree = std::make_shared<const RegistryTree>(RegistryTree::parse(bytes));
    std::lock_guard lock(last.mutex);
    last.bytes = std::move(bytes);
    last.tree = tree;
    return tree;
}

}  // namespace

std::vector<std::uint8_t> Registry::readStore(const FileDescriptor& file) const {
    try {
        return file.readAll(kMaxStoreSize);
    } catch (const std::system_error& error) {
        if (error.code().value() == EFBIG)
            throw RegistryError(RegistryError::Kind::Corrupt, "registry store too large: " + m_path.string());
        ioError("read", m_path, error.code().value());
    }
}

void Registry::refreshLocked() const {
    FileDescriptor file = openStoreFile(resolveStore(m_path));
    if (!file.valid()) {
        m_tree = std::make_shared<const RegistryTree>();
        m_identity.reset();
        return;
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) ioError("stat", m_path, errno);
    const FileIdentity identity = identityOf(info);
    if (m_identity == identity) return;
    m_tree = parseShared(readStore(file));
    m_identity = identity;
}

template <typename Read>
auto Registry::read(Read&& reader) const {
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return reader(*m_tree);
}

bool Registry::keyExists(std::string_view key) const {
    return read([&](const RegistryTree& tree) { return tree.keyExists(key); });
}

std::optional<RegistryValue> Registry::getValue(std::string_view key, std::string_view name) const {
    return read([&](const RegistryTree& tree) { return tree.value(key, name); });
}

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

void Registry::readTree(const std::function<void(const RegistryTree&)>& reader) const {
    read([&](const RegistryTree& tree) { reader(tree); });
}

void Registry::createKey(std::string_view key) {
    edit([&](RegistryTree& tree) { tree.createKey(key); });
}

void Registry::setValue(std::string_view key, std::string_view name, RegistryValue value) {
    edit([&](RegistryTree& tree) { tree.setValue(key, name, std::move(value)); });
}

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
    // A store reached through symbolic links is replaced where it lies, so the links
    // keep pointing at it; the lock lies beside it, where every path to it meets.
    const std::filesystem::path store = resolveStore(m_path);
    makeStoreFolders(folderOf(store));
    // Checked before the lock file is made beside a store that is refused.
    if (!openStoreFolder(store).valid()) ioError("open", folderOf(store), ENOENT);
    openStoreFile(store);
    StoreLock storeLock(store, ownerOf(store));
    std::lock_guard lock(m_mutex);
    // Under the store lock the file is always read again: another process may have
    // replaced it with one whose identity matches by chance.
    m_identity.reset();
    FileDescriptor file = openStoreFile(store);
    RegistryTree tree = file.valid() ? RegistryTree::parse(readStore(file)) : RegistryTree();
    file = FileDescriptor();
    change(tree);
    replaceStore(store, tree.serialize(), ownerOf(store));
    m_tree = std::make_shared<const RegistryTree>(std::move(tree));
    struct stat info {};
    if (stat(m_path.c_str(), &info) == 0)
        m_identity = identityOf(info);
    else
        m_identity.reset();
}

Registry::FileIdentity Registry::identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec * 1000000000ll + info.st_ctim.tv_nsec};
}

}  // namespace kel::base
