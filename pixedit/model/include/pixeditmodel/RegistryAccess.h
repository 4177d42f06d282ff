#pragma once
// The registry accessor of the settings store: turns a textual path ("HKCU\Software\...")
// into a key and reads and writes single values there. The current user's keys live in one
// INI file, ${XDG_CONFIG_HOME:-~/.config}/Belvaro/pixedit.conf, written through QSettings:
// the key path below the root is the group, and each value keeps its registry type in its
// text ("dword:00808080", "hex:01000000", "sz:text", "hex(7):..."), so that a read with
// another type fails. The other roots are recognised but hold nothing: reads and writes
// there fail. Key and value names match without regard to ASCII case and keep the case they
// were created with.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kel::pixedit {

// Registry value types (the values of the platform's registry).
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

// The root keys, in the order their names are tried.
enum class RegRoot {
    HKEY_CLASSES_ROOT,
    HKEY_CURRENT_CONFIG,
    HKEY_CURRENT_USER,
    HKEY_LOCAL_MACHINE,
    HKEY_USERS,
    HKEY_DYN_DATA,
    HKEY_PERFORMANCE_DATA,
};

enum class RegAccess { Read, Write };

// An open key: its root and the group of its path as stored (the stored case).
struct RegKey {
    RegRoot root = RegRoot::HKEY_CURRENT_USER;
    std::string group;
    bool open = false;
};

class CRegistryAccess {
public:
    // The current user's file at its standard place (see above), taken at construction.
    CRegistryAccess();
    explicit CRegistryAccess(std::string userFile);
    virtual ~CRegistryAccess() = default;

    static std::string defaultUserFile();
    const std::string& userFile() const { return m_userFile; }

    // True when the first component of path names a root key: pRoot receives it and path
    // becomes the rest without surrounding backslashes. False otherwise, path unchanged.
    bool SplitRootKey(std::string& path, RegRoot* pRoot) const;
    // 0 for an empty path (after trimming backslashes), else 1 plus its backslashes.
    int CountLevels(std::string_view path) const;
    // Component index (from 0) into pOut; false when index is negative or not below
    // CountLevels.
    bool GetLevel(int index, std::string_view path, std::string* pOut) const;
    // An empty subpath opens the root itself; otherwise the key must exist (for Write, in a
    // root that holds keys).
    bool OpenKey(RegRoot root, std::string_view subpath, RegKey* pKey, RegAccess access) const;
    void CloseKey(RegKey* pKey) const;
    // Writes size bytes of data with the type; a missing key is created only with bCreate.
    bool WriteValue(std::string_view path, std::string_view name, std::span<const std::uint8_t> data,
                    std::uint32_t type, bool bCreate) const;
    // Reads a value stored with the expected type: the first min(stored size, data size)
    // bytes are copied (for REG_SZ the text with its terminating zero). On failure data is
    // left untouched.
    bool ReadValue(std::string_view path, std::string_view name, std::span<std::uint8_t> data,
                   std::uint32_t type) const;
    // Reads a REG_SZ value into text.
    bool ReadValue(std::string_view path, std::string_view name, std::string* pText) const;

private:
    bool readStored(std::string_view path, std::string_view name, std::uint32_t type,
                    std::string* pBytes) const;

    std::string m_userFile;
};

}  // namespace kel::pixedit
