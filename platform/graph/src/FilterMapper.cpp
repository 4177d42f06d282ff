#include "graph/FilterMapper.h"

#include <algorithm>
#include <string>

#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/Guarded.h"

namespace kel::graph {

using namespace kel::base;

namespace {

const std::string kRoot = "Filter Mapper";

std::string keyOf(const CLSID& clsid) {
    return kRoot + "\\" + formatGuid(clsid);
}

GUID orNull(const GUID* guid) {
    return guid != nullptr ? *guid : GUID_NULL;
}

// A registered GUID_NULL takes anything; an asked GUID_NULL (or none) asks nothing.
bool fits(const GUID& registered, const GUID* asked) {
    return asked == nullptr || *asked == GUID_NULL || registered == GUID_NULL || registered == *asked;
}

}  // namespace

FilterMapper::FilterMapper(IUnknown* outer) : ComObject(outer) {}

HRESULT FilterMapper::RegisterFilter(const FilterSetup* setup) {
    if (setup == nullptr || setup->clsid == nullptr) return E_POINTER;
    if (setup->pinCount > 0 && setup->pins == nullptr) return E_POINTER;
    try {
        auto registry = Registry::openDefault();
        registry->edit([&](RegistryTree& tree) {
            const std::string key = keyOf(*setup->clsid);
            tree.deleteTree(key);
            tree.setValue(key, "Name", utf16ToUtf8(setup->name != nullptr ? setup->name : u""));
            tree.setValue(key, "Merit", std::uint32_t{setup->merit});
            for (UINT p = 0; p < setup->pinCount; ++p) {
                const PinSetup& pin = setup->pins[p];
                const std::string pinKey = key + "\\Pins\\" + std::to_string(p);
                tree.setValue(pinKey, "Name", utf16ToUtf8(pin.name != nullptr ? pin.name : u""));
                tree.setValue(pinKey, "Output", std::uint32_t(pin.output ? 1 : 0));
                tree.setValue(pinKey, "Rendered", std::uint32_t(pin.rendered ? 1 : 0));
                tree.setValue(pinKey, "Zero", std::uint32_t(pin.zero ? 1 : 0));
                tree.setValue(pinKey, "Many", std::uint32_t(pin.many ? 1 : 0));
                if (pin.connectsToFilter != nullptr)
                    tree.setValue(pinKey, "ConnectsToFilter", formatGuid(*pin.connectsToFilter));
                for (UINT t = 0; t < pin.typeCount && pin.types != nullptr; ++t) {
                    const std::string typeKey = pinKey + "\\Types\\" + std::to_string(t);
                    tree.setValue(typeKey, "Major", formatGuid(orNull(pin.types[t].major)));
                    tree.setValue(typeKey, "Sub", formatGuid(orNull(pin.types[t].sub)));
                }
            }
        });
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
    return S_OK;
}

HRESULT FilterMapper::UnregisterFilter(const CLSID& clsid) {
    try {
        auto registry = Registry::openDefault();
        return registry->deleteTree(keyOf(clsid)) ? S_OK : S_FALSE;
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
}

std::vector<CLSID> FilterMapper::matching(DWORD minMerit, const GUID* inMajor, const GUID* inSub,
                                          const GUID* outMajor, const GUID* outSub) {
    struct Candidate {
        DWORD merit;
        CLSID clsid;
    };
    std::vector<Candidate> candidates;
    const bool askIn = inMajor != nullptr || inSub != nullptr;
    const bool askOut = outMajor != nullptr || outSub != nullptr;
    const auto text = [](const RegistryTree& tree, const std::string& key, const char* name) {
        const auto value = tree.value(key, name);
        const auto* string = value ? std::get_if<std::string>(&*value) : nullptr;
        return string != nullptr ? *string : std::string();
    };
    const auto dword = [](const RegistryTree& tree, const std::string& key, const char* name) {
        const auto value = tree.value(key, name);
        const auto* number = value ? std::get_if<std::uint32_t>(&*value) : nullptr;
        return number != nullptr ? *number : std::uint32_t{0};
    };
    // One look at the store for the whole walk.
    Registry::openDefault()->readTree([&](const RegistryTree& tree) {
        for (const std::string& name : tree.subkeyNames(kRoot)) {
            const auto clsid = parseGuid(name);
            if (!clsid) continue;
            const std::string key = kRoot + "\\" + name;
            const DWORD merit = dword(tree, key, "Merit");
            if (merit < minMerit) continue;
            bool inFound = !askIn, outFound = !askOut;
            for (const std::string& pin : tree.subkeyNames(key + "\\Pins")) {
                const std::string pinKey = key + "\\Pins\\" + pin;
                const bool output = dword(tree, pinKey, "Output") != 0;
                for (const std::string& type : tree.subkeyNames(pinKey + "\\Types")) {
                    const std::string typeKey = pinKey + "\\Types\\" + type;
                    const GUID major = parseGuid(text(tree, typeKey, "Major")).value_or(GUID_NULL);
                    const GUID sub = parseGuid(text(tree, typeKey, "Sub")).value_or(GUID_NULL);
                    if (!output && askIn && fits(major, inMajor) && fits(sub, inSub)) inFound = true;
                    if (output && askOut && fits(major, outMajor) && fits(sub, outSub)) outFound = true;
                }
            }
            if (inFound && outFound) candidates.push_back({merit, *clsid});
        }
    });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
    std::vector<CLSID> result;
    for (const Candidate& c : candidates) result.push_back(c.clsid);
    return result;
}

HRESULT FilterMapper::EnumMatchingFilters(DWORD minMerit, const GUID* inMajor, const GUID* inSub,
                                          const GUID* outMajor, const GUID* outSub, ULONG capacity,
                                          CLSID* found, ULONG* count) {
    if (count == nullptr || (capacity > 0 && found == nullptr)) return E_POINTER;
    try {
        const std::vector<CLSID> list = matching(minMerit, inMajor, inSub, outMajor, outSub);
        std::copy_n(list.begin(), std::min<std::size_t>(capacity, list.size()), found);
        *count = static_cast<ULONG>(list.size());
        return S_OK;
    } catch (const RegistryError&) {
        return REGDB_E_READREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
}

}  // namespace kel::graph
