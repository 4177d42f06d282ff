/*
 * Writes and removes the registry entries of a type library: one version key holding the help
 * string and module path, and one Interface key per interface pointing back to the library. Both
 * directions obtain the module path first, then make their changes inside a single edit. Removal
 * checks ownership before it deletes, so entries that now belong to another library or module
 * stay.
 */
#include "com/TypeLibrary.h"

#include <cstdio>

#include "base/Registry.h"
#include "com/Guarded.h"
#include "com/Module.h"

namespace kel::com {

using namespace kel::base;

namespace {

constexpr const char* kFileKey = "0\\linux64";

// Hexadecimal, so version 10.2 becomes "a.2". The longest result, "ffff.ffff", takes 10 characters
// with its terminator.
std::string versionText(std::uint16_t major, std::uint16_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

template <typename Change>
HRESULT editStore(Change&& change) noexcept {
    try {
        Registry::openDefault()->edit(change);
        return S_OK;
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return currentExceptionResult();
    }
}

}  // namespace

TypeLibrary::TypeLibrary(GUID libid, std::uint16_t majorVersion, std::uint16_t minorVersion,
                         std::string helpString, std::vector<Interface> interfaces)
    : m_libid(libid),
      m_majorVersion(majorVersion),
      m_minorVersion(minorVersion),
      m_helpString(std::move(helpString)),
      m_interfaces(std::move(interfaces)) {}

std::string TypeLibrary::versionKey() const {
    return "TypeLib\\" + formatGuid(m_libid) + "\\" + versionText(m_majorVersion, m_minorVersion);
}

HRESULT TypeLibrary::registerLibrary() const noexcept {
    std::string module;
    // The path lookup can throw, and this method is noexcept, so failures become an HRESULT here.
    if (HRESULT hr = guarded([&] { module = modulePath().string(); }); FAILED(hr)) return hr;
    return editStore([&](RegistryTree& tree) {
        const std::string version = versionKey();
        // Dropping the old key first keeps stale values from surviving a new registration.
        tree.deleteTree(version);
        tree.setValue(version, "", m_helpString);
        tree.setValue(version + "\\" + kFileKey, "", module);
        for (const Interface& itf : m_interfaces) {
            const std::string key = "Interface\\" + formatGuid(itf.iid);
            tree.deleteTree(key);
            tree.setValue(key, "", itf.name);
            tree.setValue(key + "\\TypeLib", "", formatGuid(m_libid));
            tree.setValue(key + "\\TypeLib", "Version", versionText(m_majorVersion, m_minorVersion));
        }
    });
}

HRESULT TypeLibrary::unregisterLibrary() const noexcept {
    std::string module;
    if (HRESULT hr = guarded([&] { module = modulePath().string(); }); FAILED(hr)) return hr;
    return editStore([&](RegistryTree& tree) {
        const std::string libid = formatGuid(m_libid);
        for (const Interface& itf : m_interfaces) {
            const std::string key = "Interface\\" + formatGuid(itf.iid);
            const auto owner = tree.value(key + "\\TypeLib", "");
            // The value may be absent or hold something other than a string; text is null in both
            // cases and the key is kept.
            const auto* text = owner ? std::get_if<std::string>(&*owner) : nullptr;
            if (text != nullptr && parseGuid(*text) == m_libid) tree.deleteTree(key);
        }
        const std::string version = versionKey();
        const auto file = tree.value(version + "\\" + kFileKey, "");
        if (file && std::holds_alternative<std::string>(*file) && std::get<std::string>(*file) == module) {
            tree.deleteTree(version);
            const std::string library = "TypeLib\\" + libid;
            // Other registered versions are subkeys here, so the library key goes only with its
            // last one.
            if (tree.subkeyNames(library).empty() && tree.valueNames(library).empty())
                tree.deleteTree(library);
        }
    });
}

}  // namespace kel::com
