/*
 * Holds a list of registry key paths, each with its named values, and saves or loads that list
 * through a PixArchive. The archive carries paths, names, kinds and flags but not the registry
 * data, which CSerializedValue reads and writes through CRegistryAccess under its key path's
 * m_path. CRegistrySerialize owns the access object and the key paths, and these own their values;
 * the pointers back up are plain, so an owner must stay in place while its children exist. Loading
 * replaces the previous contents and leaves out duplicate names.
 */
#include "pixeditmodel/RegistrySerialize.h"

#include "base/AsciiCase.h"

namespace kel::pixedit {

namespace {

std::string_view trimKeyBackslashes(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

}  // namespace

const RuntimeClass CSerializedValue::kClass{"CSerializedValue", 1, nullptr,
                                            [] { return std::unique_ptr<CObject>(new CSerializedValue); }};
const RuntimeClass CSerializedKeyPath::kClass{
    "CSerializedKeyPath", 1, nullptr, [] { return std::unique_ptr<CObject>(new CSerializedKeyPath); }};
const RuntimeClass CRegistrySerialize::kClass{
    "CRegistrySerialize", 1, nullptr, [] { return std::unique_ptr<CObject>(new CRegistrySerialize); }};

bool CSerializedValue::Serialize(PixArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI32(m_kind);
        ar.WriteString(m_name);
        ar.WriteI32(m_flag);
        return true;
    }
    // Reads in the order of the writes above and stops at the first failure, which can leave
    // earlier members already changed.
    return ar.ReadI32(m_kind) && ar.ReadString(m_name) && ar.ReadI32(m_flag);
}

bool CSerializedKeyPath::Serialize(PixArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteString(m_path);
        // Null entries are skipped by the loop below, so they must not be counted, or loading
        // would expect more values than were written.
        std::uint32_t count = 0;
        for (const auto& value : m_values) count += value ? 1 : 0;
        ar.WriteU32(count);
        for (const auto& value : m_values)
            if (value) value->Serialize(ar);
        return true;
    }
    m_values.clear();
    std::uint32_t count = 0;
    if (!ar.ReadString(m_path) || !ar.ReadU32(count)) return false;
    // The count is checked by the reads themselves: each value takes at least nine bytes.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto value = std::make_unique<CSerializedValue>(m_pAccess, this, std::string(), 0, 1);
        // The values read so far stay in the list on failure; CRegistrySerialize::Serialize then
        // discards every key path.
        if (!value->Serialize(ar)) return false;
        // A duplicate is read in full before it is dropped, which keeps the archive at the start
        // of the next value. The first one with a name wins, ignoring ASCII case.
        if (FindValue(value->m_name) < 0) m_values.push_back(std::move(value));
    }
    return true;
}

bool CRegistrySerialize::Serialize(PixArchive& ar) {
    if (ar.IsStoring()) {
        std::uint32_t count = 0;
        for (const auto& keyPath : m_keyPaths) count += keyPath ? 1 : 0;
        ar.WriteU32(count);
        for (const auto& keyPath : m_keyPaths)
            if (keyPath) keyPath->Serialize(ar);
        return true;
    }
    m_keyPaths.clear();
    std::uint32_t count = 0;
    if (!ar.ReadU32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The key path's own flag is not in the archive, so a loaded path starts with 1.
        auto keyPath = std::make_unique<CSerializedKeyPath>(&m_access, std::string(), 1);
        if (!keyPath->Serialize(ar)) {
            m_keyPaths.clear();
            return false;
        }
        if (FindKeyPath(keyPath->m_path) < 0) m_keyPaths.push_back(std::move(keyPath));
    }
    return true;
}

CSerializedValue::CSerializedValue(const CRegistryAccess* pAccess, CSerializedKeyPath* pKeyPath,
                                   std::string name, std::int32_t kind, std::int32_t flag)
    : m_kind(kind), m_name(std::move(name)), m_flag(flag), m_pAccess(pAccess), m_pKeyPath(pKeyPath) {}

bool CSerializedValue::Write(std::span<const std::uint8_t> data, std::uint32_t type, bool bCreate) const {
    // Without an access object or a key path this returns false and touches nothing.
    return m_pAccess && m_pKeyPath && m_pAccess->WriteValue(m_pKeyPath->m_path, m_name, data, type, bCreate);
}

bool CSerializedValue::Read(std::span<std::uint8_t> data, std::uint32_t type) const {
    return m_pAccess && m_pKeyPath && m_pAccess->ReadValue(m_pKeyPath->m_path, m_name, data, type);
}

CSerializedKeyPath::CSerializedKeyPath(const CRegistryAccess* pAccess, std::string path, std::int32_t flag)
    : m_path(std::move(path)), m_flag(flag), m_pAccess(pAccess) {}

int CSerializedKeyPath::FindValue(std::string_view name) const {
    for (std::size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] && base::equalsIgnoringAsciiCase(m_values[i]->m_name, name))
            return static_cast<int>(i);
    return -1;
}

CSerializedValue* CSerializedKeyPath::AddValue(std::string name, std::int32_t kind, std::int32_t flag) {
    // Names are not checked for duplicates here; FindValue returns the first match. The returned
    // pointer stays valid as the list grows, because the vector moves only the owning pointers,
    // but loading destroys the value.
    m_values.push_back(std::make_unique<CSerializedValue>(m_pAccess, this, std::move(name), kind, flag));
    return m_values.back().get();
}

CSerializedValue* CSerializedKeyPath::GetValue(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_values.size()) return nullptr;
    return m_values[static_cast<std::size_t>(index)].get();
}

int CRegistrySerialize::FindKeyPath(std::string_view path) const {
    for (std::size_t i = 0; i < m_keyPaths.size(); ++i)
        if (m_keyPaths[i] && base::equalsIgnoringAsciiCase(m_keyPaths[i]->m_path, path))
            return static_cast<int>(i);
    return -1;
}

int CRegistrySerialize::AddKeyPath(std::string_view path, std::int32_t flag) {
    path = trimKeyBackslashes(path);
    // An existing entry is returned as it is, and the flag passed in is ignored.
    if (const int existing = FindKeyPath(path); existing >= 0) return existing;
    m_keyPaths.push_back(std::make_unique<CSerializedKeyPath>(&m_access, std::string(path), flag));
    return static_cast<int>(m_keyPaths.size()) - 1;
}

CSerializedKeyPath* CRegistrySerialize::GetKeyPath(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_keyPaths.size()) return nullptr;
    return m_keyPaths[static_cast<std::size_t>(index)].get();
}

}  // namespace kel::pixedit
