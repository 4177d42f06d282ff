// Registration scripts from arbitrary text: parsing either fails with ScriptError or
// gives a script that applies and unapplies cleanly.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/RegistryTree.h"
#include "com/RegistrationScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::com;
    static const ScriptReplacements replacements{{"MODULE", "/opt/kel/lib/it's.so"}, {"APPID", "{A}"}};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const RegistrationScript script = RegistrationScript::parse(text, replacements);
        kel::base::RegistryTree tree;
        script.apply(tree);
        script.apply(tree);
        script.remove(tree);
    } catch (const ScriptError&) {
    }
    return 0;
}
