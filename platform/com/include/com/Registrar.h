#pragma once
// Runs registration scripts against the registry store ($KEL_REGISTRY or the user's
// store), each as one change: a script that fails leaves the store as it was. %MODULE%
// is the file of the module this code is linked into unless a replacement overrides it.

#include <string>
#include <string_view>

#include "com/RegistrationScript.h"
#include "com/Types.h"

namespace kel::com {

class Registrar {
public:
    // Replaces %name% in the scripts run from now on.
    void addReplacement(std::string name, std::string value);

    // S_OK; E_INVALIDARG for a malformed script; REGDB_E_WRITEREGDB when the store
    // cannot be read or written; E_OUTOFMEMORY.
    HRESULT registerScript(std::string_view script) const noexcept;
    HRESULT unregisterScript(std::string_view script) const noexcept;

private:
    enum class Direction { Register, Unregister };
    HRESULT run(std::string_view script, Direction direction) const noexcept;

    ScriptReplacements m_replacements;
};

}  // namespace kel::com
