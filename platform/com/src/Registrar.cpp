/*
 * Runs a registration script against the default registry in either direction and turns every
 * exception into an HRESULT. Both entry points share run(), which parses the whole script before
 * the registry is opened, so a malformed script changes nothing.
 */
#include "com/Registrar.h"

#include "base/Registry.h"
#include "com/Guarded.h"
#include "com/Module.h"

namespace kel::com {

using namespace kel::base;

void Registrar::addReplacement(std::string name, std::string value) {
    m_replacements.insert_or_assign(std::move(name), std::move(value));
}

HRESULT Registrar::registerScript(std::string_view script) const noexcept {
    return run(script, Direction::Register);
}

HRESULT Registrar::unregisterScript(std::string_view script) const noexcept {
    return run(script, Direction::Unregister);
}

HRESULT Registrar::run(std::string_view text, Direction direction) const noexcept {
    try {
        ScriptReplacements replacements = m_replacements;
        // Done on a copy because run() is const; a MODULE set through addReplacement wins over the
        // module's own path.
        if (!replacements.contains("MODULE")) replacements.emplace("MODULE", modulePath().string());
        const RegistrationScript script = RegistrationScript::parse(text, replacements);
        auto registry = Registry::openDefault();
        registry->edit([&](RegistryTree& tree) {
            if (direction == Direction::Register)
                script.apply(tree);
            else
                script.remove(tree);
        });
        return S_OK;
    } catch (const ScriptError&) {
        return E_INVALIDARG;
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return currentExceptionResult();
    }
}

}  // namespace kel::com
