#pragma once
// The settings store: a list of registry key paths, each with its named values, that reads and
// writes each value through the embedded accessor and that can be written as a whole to an
// archive. Key paths and value names match without regard to ASCII case.
//
// Archive form: the store is the key path count (32 bits) and each key path; a key path is its
// path (counted string), its value count (32 bits) and each value; a value is its kind (32 bits),
// name (counted string) and flag (32 bits). Loading replaces the whole store and drops a key path
// whose path, or a value whose name within its key path, came before; an archive that ends early
// or is malformed leaves the store empty.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pixeditmodel/PixArchive.h"
#include "pixeditmodel/RegistryAccess.h"

namespace kel::pixedit {

class CSerializedKeyPath;

// One named value of a key path. kind is the store user's tag (the frame: 2 a REG_DWORD value,
// 3 a 4-byte and 4 a 2-byte REG_BINARY value).
class CSerializedValue : public CObject {
public:
    static const RuntimeClass kClass;
    CSerializedValue() = default;
    CSerializedValue(const CRegistryAccess* pAccess, CSerializedKeyPath* pKeyPath, std::string name,
                     std::int32_t kind, std::int32_t flag);
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    bool Serialize(PixArchive& ar) override;

    bool Write(std::span<const std::uint8_t> data, std::uint32_t type, bool bCreate) const;
    bool Read(std::span<std::uint8_t> data, std::uint32_t type) const;

    std::int32_t m_kind = 0;
    std::string m_name;
    std::int32_t m_flag = 1;
    const CRegistryAccess* m_pAccess = nullptr;
    CSerializedKeyPath* m_pKeyPath = nullptr;
};

class CSerializedKeyPath : public CObject {
public:
    static const RuntimeClass kClass;
    CSerializedKeyPath() = default;
    CSerializedKeyPath(const CRegistryAccess* pAccess, std::string path, std::int32_t flag);
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    bool Serialize(PixArchive& ar) override;

    // Index of the value whose name matches without regard to case, or -1.
    int FindValue(std::string_view name) const;
    // Appends a new value (without looking for a duplicate) and returns it.
    CSerializedValue* AddValue(std::string name, std::int32_t kind, std::int32_t flag = 1);
    // Null when index is out of range.
    CSerializedValue* GetValue(int index) const;
    int GetValueCount() const { return static_cast<int>(m_values.size()); }

    std::string m_path;
    std::int32_t m_flag = 1;
    std::vector<std::unique_ptr<CSerializedValue>> m_values;
    const CRegistryAccess* m_pAccess = nullptr;
};

class CRegistrySerialize : public CObject {
public:
    static const RuntimeClass kClass;
    CRegistrySerialize() = default;
    explicit CRegistrySerialize(std::string userFile) : m_access(std::move(userFile)) {}
    CRegistrySerialize(const CRegistrySerialize&) = delete;
    CRegistrySerialize& operator=(const CRegistrySerialize&) = delete;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    bool Serialize(PixArchive& ar) override;

    // Index of the key path that matches path without regard to case, or -1.
    int FindKeyPath(std::string_view path) const;
    // Trims backslashes; returns the index of the key path of that name, adding it (with this
    // store's accessor and the flag) when there is none.
    int AddKeyPath(std::string_view path, std::int32_t flag = 1);
    CSerializedKeyPath* GetKeyPath(int index) const;
    int GetKeyPathCount() const { return static_cast<int>(m_keyPaths.size()); }
    void RemoveAll() { m_keyPaths.clear(); }

    const CRegistryAccess& access() const { return m_access; }

    CRegistryAccess m_access;
    std::vector<std::unique_ptr<CSerializedKeyPath>> m_keyPaths;
};

}  // namespace kel::pixedit
