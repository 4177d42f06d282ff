#pragma once
// The registry store: one file holding a RegistryTree, shared by every process of the
// suite. Every change is a read-modify-write under an exclusive flock on "<store>.lock",
// written to a temporary file in the same folder, synced and renamed over the store,
// so concurrent writers never lose each other's changes and a crash leaves either the
// old or the new store. A store reached through symbolic links is replaced at their
// target, and a rewrite keeps the store's owner, group and mode. Reads see the latest
// store on disk. The store names libraries that are loaded into its readers, so a store
// is read only when it and its folder belong to this user (effective uid) or root and
// neither group nor others may write them; the folders and files it makes are for its
// user only, whatever the umask.

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RegistryTree.h"

namespace kel::base {

class FileDescriptor;

class Registry {
public:
    // $KEL_REGISTRY when set, else ${XDG_DATA_HOME:-~/.local/share}/kel/registry.
    static std::filesystem::path defaultPath();
    // Opens the store (a missing file is an empty store, created by the first change).
    // Throws RegistryError: Kind::Corrupt for a damaged or foreign file, Kind::Io when
    // it cannot be read, Kind::Untrusted when it or its folder fails the ownership and
    // mode check. Every later call may throw the same when the file changes.
    static std::unique_ptr<Registry> open(std::filesystem::path path);
    static std::unique_ptr<Registry> openDefault() { return open(defaultPath()); }

    const std::filesystem::path& path() const { return m_path; }

    bool keyExists(std::string_view key) const;
    std::optional<RegistryValue> getValue(std::string_view key, std::string_view name) const;
    // No value when absent or of another type.
    std::optional<std::string> getString(std::string_view key, std::string_view name) const;
    std::optional<std::uint32_t> getDword(std::string_view key, std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> getBinary(std::string_view key, std::string_view name) const;
    std::vector<std::string> subkeys(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;
    // Runs reader on the store as it is now: many reads that look at the file once and see
    // one version of it. reader must not call this Registry.
    void readTree(const std::function<void(const RegistryTree&)>& reader) const;

    void createKey(std::string_view key);
    void setValue(std::string_view key, std::string_view name, RegistryValue value);
    bool deleteValue(std::string_view key, std::string_view name);
    bool deleteTree(std::string_view key);
    // Several changes written as one; nothing is written when change throws.
    void edit(const std::function<void(RegistryTree&)>& change);

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modified = 0;
        std::int64_t changed = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    explicit Registry(std::filesystem::path path);
    static FileIdentity identityOf(const struct stat& info);
    // Reloads the cached tree when the store file was replaced; call with m_mutex held.
    void refreshLocked() const;
    // The bytes of the open store file.
    std::vector<std::uint8_t> readStore(const FileDescriptor& file) const;
    template <typename Read>
    auto read(Read&& reader) const;

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const RegistryTree> m_tree;
    mutable std::optional<FileIdentity> m_identity;  // none: no file
};

}  // namespace kel::base
