/*
 * Keeps registry-style keys and values in an INI file through QSettings. A path such as HKCU\A\B
 * is split into root and subpath, the subpath is resolved to a settings group, and the value name
 * becomes a key in that group, with its type and bytes encoded as text. Only the current user's
 * root is backed by the file; other roots can be opened but hold nothing below them. Reads and
 * writes open the file afresh on each call, so the path in m_userFile is the state they share.
 */
#include "pixeditmodel/RegistryAccess.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/AsciiCase.h"

namespace kel::pixedit {

namespace {

struct RootName {
    const char* longName;
    const char* shortName;
    RegRoot root;
};

constexpr std::array<RootName, 7> kRootNames{{
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::HKEY_CURRENT_CONFIG},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", RegRoot::HKEY_USERS},
    {"HKEY_DYN_DATA", "HKDD", RegRoot::HKEY_DYN_DATA},
    {"HKEY_PERFORMANCE_DATA", "HKPD", RegRoot::HKEY_PERFORMANCE_DATA},
}};

std::string_view trimBackslashes(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

// Doubled inner backslashes produce an empty part, which resolveGroup rejects; a path of nothing
// but backslashes gives no parts. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    path = trimBackslashes(path);
    if (path.empty()) return parts;
    for (;;) {
        const std::size_t slash = path.find('\\');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// QSettings takes '/' and '\' as group separators; a key or value name may hold them, so they
// are escaped, and '%' with them so that the escape reads back. The default value ("") is "%".
QString escapeName(std::string_view name) {
    // A name that really is "%" becomes "%25", so it cannot collide with the default value.
    if (name.empty()) return QStringLiteral("%");
    std::string escaped;
    for (const char c : name) {
        if (c == '%')
            escaped += "%25";
        else if (c == '/')
            escaped += "%2F";
        else if (c == '\\')
            escaped += "%5C";
        else
            escaped += c;
    }
    return QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
}

// Folding covers ASCII letters alone; other characters have to match byte for byte in UTF-8.
bool sameName(const QString& stored, const QString& wanted) {
    const QByteArray a = stored.toUtf8();
    const QByteArray b = wanted.toUtf8();
    return base::equalsIgnoringAsciiCase(std::string_view(a.constData(), static_cast<std::size_t>(a.size())),
                                         std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
}

// Returns the spelling found in the file, not the wanted one, because the settings key built from
// it must hit the existing entry.
std::optional<QString> findIn(const QStringList& names, const QString& wanted) {
    for (const QString& name : names)
        if (sameName(name, wanted)) return name;
    return std::nullopt;
}

// The group of a key below the current user's root in its stored spelling; a component that
// does not exist yet keeps the caller's spelling when create is set, else the key is missing.
std::optional<QString> resolveGroup(QSettings& settings, std::string_view subpath, bool create) {
    QString group;
    for (const std::string_view part : components(subpath)) {
        if (part.empty()) return std::nullopt;
        const QString wanted = escapeName(part);
        // Each level is listed relative to the group found so far. The group is ended before any
        // return, so the caller gets settings back at its starting level.
        settings.beginGroup(group);
        const std::optional<QString> stored = findIn(settings.childGroups(), wanted);
        settings.endGroup();
        if (!stored && !create) return std::nullopt;
        // With "software" stored, the path Software\X and create set give "software/X". Nothing is
        // written here; a new group appears once a value is set in it.
        if (!group.isEmpty()) group += u'/';
        group += stored ? *stored : wanted;
    }
    return group;
}

QString valueKey(QSettings& settings, const QString& group, std::string_view name) {
    const QString wanted = escapeName(name);
    settings.beginGroup(group);
    const std::optional<QString> stored = findIn(settings.childKeys(), wanted);
    settings.endGroup();
    const QString key = stored ? *stored : wanted;
    // At the root there is no group, and a leading slash is avoided.
    return group.isEmpty() ? key : group + u'/' + key;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The target is assigned only after the whole text has decoded, so a bad digit or an odd length
// leaves it untouched. Empty text is valid and gives no bytes.
bool decodeHex(std::string_view text, std::string* pBytes) {
    if (text.size() % 2 != 0) return false;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    *pBytes = std::move(bytes);
    return true;
}

std::string encodeHex(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (const std::uint8_t byte : data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A value's text in the file: the type and the bytes.
std::string encodeValue(std::span<const std::uint8_t> data, std::uint32_t type) {
    char prefix[24];
    // The bytes are little-endian: 78 56 34 12 is written as "dword:12345678". A REG_DWORD of
    // another size falls through to the general hex form, which keeps its length.
    if (type == REG_DWORD && data.size() == 4) {
        const std::uint32_t value =
            data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        std::snprintf(prefix, sizeof prefix, "dword:%08x", value);
        return prefix;
    }
    // Plain text is used only when it can be restored exactly: one zero at the end, none inside,
    // and bytes that survive conversion to QString and back. Anything else goes out as hex. The
    // final zero is dropped here and put back by decodeValue.
    if (type == REG_SZ && !data.empty() && data.back() == 0) {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
        const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
        if (text.find('\0') == std::string_view::npos && QString::fromUtf8(utf8).toUtf8() == utf8)
            return "sz:" + std::string(text);
    }
    if (type == REG_BINARY) return "hex:" + encodeHex(data);
    // The type is written in hex, up to eight digits, so "hex(ffffffff):" fits the prefix buffer.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    return prefix + encodeHex(data);
}

// Reverses encodeValue. The type may already be set when this returns false, so the caller must
// use neither output after a failure.
bool decodeValue(std::string_view text, std::uint32_t* pType, std::string* pBytes) {
    if (text.starts_with("dword:")) {
        std::string bytes;
        // The length is 6 for the prefix plus 8 digits. Decoding gives the high byte first, and
        // the reversal restores the little-endian order.
        if (text.size() != 14 || !decodeHex(text.substr(6), &bytes)) return false;
        std::reverse(bytes.begin(), bytes.end());
        *pType = REG_DWORD;
        *pBytes = std::move(bytes);
        return true;
    }
    if (text.starts_with("sz:")) {
        *pType = REG_SZ;
        *pBytes = std::string(text.substr(3));
        pBytes->push_back('\0');
        return true;
    }
    if (text.starts_with("hex:")) {
        *pType = REG_BINARY;
        return decodeHex(text.substr(4), pBytes);
    }
    if (text.starts_with("hex(")) {
        const std::size_t close = text.find("):");
        // The digits start at position 4, so a closing position from 5 to 12 allows one to eight
        // of them, as many as 32 bits can hold.
        if (close == std::string_view::npos || close < 5 || close > 12) return false;
        std::uint32_t type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0) return false;
            type = type << 4 | static_cast<std::uint32_t>(digit);
        }
        *pType = type;
        return decodeHex(text.substr(close + 2), pBytes);
    }
    return false;
}

bool prepareFolder(const std::string& file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // A folder that already exists is no error, and a bare file name has no parent to create.
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    return !error;
}

}  // namespace

CRegistryAccess::CRegistryAccess() : m_userFile(defaultUserFile()) {}

CRegistryAccess::CRegistryAccess(std::string userFile) : m_userFile(std::move(userFile)) {}

std::string CRegistryAccess::defaultUserFile() {
    std::filesystem::path base;
    // Only an absolute path is taken from XDG_CONFIG_HOME; an empty or relative one falls back to
    // HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".config";
    return (base / "Belvaro" / "pixedit.conf").string();
}

// On success path is replaced by the part below the root: HKCU\Software\X becomes Software\X, and
// HKCU alone becomes empty. Without a known root name both arguments stay as they were.
bool CRegistryAccess::SplitRootKey(std::string& path, RegRoot* pRoot) const {
    const std::string_view trimmed = trimBackslashes(path);
    const std::size_t slash = trimmed.find('\\');
    const std::string_view first = trimmed.substr(0, slash);
    for (const RootName& name : kRootNames) {
        if (!base::equalsIgnoringAsciiCase(first, name.longName) &&
            !base::equalsIgnoringAsciiCase(first, name.shortName))
            continue;
        if (pRoot) *pRoot = name.root;
        // trimmed is a view into path, so the remainder is built as a separate string before path
        // is overwritten.
        path = std::string(slash == std::string_view::npos ? std::string_view()
                                                           : trimBackslashes(trimmed.substr(slash)));
        return true;
    }
    return false;
}

int CRegistryAccess::CountLevels(std::string_view path) const {
    path = trimBackslashes(path);
    if (path.empty()) return 0;
    // One more than the inner backslashes: A\B\C gives 3. Empty inner parts count too, which
    // matches components and keeps the index check in GetLevel valid.
    return 1 + static_cast<int>(std::count(path.begin(), path.end(), '\\'));
}

bool CRegistryAccess::GetLevel(int index, std::string_view path, std::string* pOut) const {
    if (index < 0 || index >= CountLevels(path)) return false;
    const std::vector<std::string_view> parts = components(path);
    if (pOut) *pOut = std::string(parts[static_cast<std::size_t>(index)]);
    return true;
}

bool CRegistryAccess::OpenKey(RegRoot root, std::string_view subpath, RegKey* pKey, RegAccess access) const {
    (void)access;
    // A bare root opens without looking at the file, whichever root it is.
    if (trimBackslashes(subpath).empty()) {
        if (pKey) *pKey = RegKey{root, {}, true};
        return true;
    }
    if (root != RegRoot::HKEY_CURRENT_USER) return false;
    QSettings settings(QString::fromStdString(m_userFile), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return false;
    const std::optional<QString> group = resolveGroup(settings, subpath, false);
    if (!group) return false;
    // The stored path is the settings group, with '/' between the levels and names escaped, not
    // the backslash form the caller passed. A null pKey turns the call into a test for existence.
    if (pKey) *pKey = RegKey{root, group->toStdString(), true};
    return true;
}

void CRegistryAccess::CloseKey(RegKey* pKey) const {
    // OpenKey leaves no file or handle open, so closing only resets the fields.
    if (pKey) *pKey = RegKey{};
}

bool CRegistryAccess::WriteValue(std::string_view path, std::string_view name,
                                 std::span<const std::uint8_t> data, std::uint32_t type, bool bCreate) const {
    std::string subpath(path);
    RegRoot root;
    if (!SplitRootKey(subpath, &root) || root != RegRoot::HKEY_CURRENT_USER) return false;
    // The folder has to exist before QSettings can save into it.
    if (!prepareFolder(m_userFile)) return false;
    QSettings settings(QString::fromStdString(m_userFile), QSettings::IniFormat);
    // A file that does not read as settings is left as it is.
    if (settings.status() != QSettings::NoError) return false;
    std::optional<QString> group = resolveGroup(settings, subpath, false);
    // bCreate concerns the key alone; a new value name in an existing key is written without it.
    if (!group && bCreate) group = resolveGroup(settings, subpath, true);
    if (!group) return false;
    const QString key = valueKey(settings, *group, name);
    const QString text = QString::fromStdString(encodeValue(data, type));
    // Each save replaces the file and syncs it to disk; a value stored as it is needs none (the
    // frame writes all its settings back whenever an editor closes).
    const QVariant stored = settings.value(key);
    if (stored.typeId() == QMetaType::QString && stored.toString() == text) return true;
    settings.setValue(key, text);
    // Saving now makes the status below reflect this write. Left to the destructor, a failed save
    // would go unnoticed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool CRegistryAccess::readStored(std::string_view path, std::string_view name, std::uint32_t type,
                                 std::string* pBytes) const {
    std::string subpath(path);
    RegRoot root;
    if (!SplitRootKey(subpath, &root) || root != RegRoot::HKEY_CURRENT_USER) return false;
    QSettings settings(QString::fromStdString(m_userFile), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return false;
    const std::optional<QString> group = resolveGroup(settings, subpath, false);
    if (!group) return false;
    // A missing value comes back as an invalid variant and fails the type test below, like any
    // other foreign content.
    const QVariant stored = settings.value(valueKey(settings, *group, name));
    // Only text written as ours reads: a list (an unquoted comma) or a typed Qt value does not.
    if (stored.typeId() != QMetaType::QString) return false;
    const QByteArray text = stored.toString().toUtf8();
    std::uint32_t storedType = 0;
    std::string bytes;
    if (!decodeValue(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), &storedType,
                     &bytes))
        return false;
    // No conversion takes place: a value stored as REG_BINARY does not read as REG_DWORD even with
    // four bytes. pBytes is set only past this point.
    if (storedType != type) return false;
    *pBytes = std::move(bytes);
    return true;
}

bool CRegistryAccess::ReadValue(std::string_view path, std::string_view name, std::span<std::uint8_t> data,
                                std::uint32_t type) const {
    std::string bytes;
    if (!readStored(path, name, type, &bytes)) return false;
    // The shorter length decides: four stored bytes read into a two-byte buffer give the first
    // two, and a larger buffer keeps its old contents after the fourth. Both cases return true, so
    // the caller cannot tell them apart.
    std::copy_n(bytes.begin(), std::min(bytes.size(), data.size()), data.begin());
    return true;
}

bool CRegistryAccess::ReadValue(std::string_view path, std::string_view name, std::string* pText) const {
    std::string bytes;
    if (!readStored(path, name, REG_SZ, &bytes)) return false;
    // The text ends at its first zero, as a string read from the registry does.
    if (pText) *pText = std::string(bytes.c_str());
    return true;
}

}  // namespace kel::pixedit
