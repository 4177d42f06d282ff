// The server's registration into a store of the test's own, and its class objects.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "graph/FilterMapper.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;

// Every value of the store as "key|name" -> printed value. Shared folders (CLSID, Media
// Type, AppID, ...) stay when their last entry goes; they hold no values.
using Dump = std::map<std::string, std::string>;

// Walks the store depth first: the values of this key, then its subkeys by recursion. The prefix
// s:, d: or b keeps a string "5" apart from a number 5. Binary values are noted without their
// bytes, so a change inside one does not show in a comparison.
void dumpKey(const Registry& registry, const std::string& key, Dump& out) {
    for (const std::string& name : registry.valueNames(key)) {
        const auto value = registry.getValue(key, name);
        std::string text;
        if (value) {
            if (const auto* s = std::get_if<std::string>(&*value)) text = "s:" + *s;
            if (const auto* d = std::get_if<std::uint32_t>(&*value)) text = "d:" + std::to_string(*d);
            if (std::holds_alternative<std::vector<std::uint8_t>>(*value)) text = "b";
        }
        out[key + "|" + name] = text;
    }
    // The root has the empty key, so its subkeys are passed on without a leading backslash.
    for (const std::string& sub : registry.subkeys(key))
        dumpKey(registry, key.empty() ? sub : key + "\\" + sub, out);
}

Dump dump() {
    Dump out;
    dumpKey(*Registry::openDefault(), "", out);
    return out;
}

// Gives each test a fresh store under a scratch directory. The member order matters: m_store
// builds its value from m_dir, and the variable must be set before the server is loaded and asked
// to register.
class ServerInOwnStore : public ::testing::Test {
protected:
    kel::testsupport::ScratchDir m_dir{"kelfilters"};
    kel::testsupport::ScopedEnv m_store{"KEL_REGISTRY", (m_dir.path() / "registry").string()};
    // Null when the load fails, so the tests assert it before they call an entry point.
    std::unique_ptr<DynamicLibrary> m_server = DynamicLibrary::load(KEL_FILTERS_SERVER);

    HRESULT registerServer() {
        return m_server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")();
    }
    HRESULT unregisterServer() {
        return m_server->entry<kel::com::DllUnregisterServerFunction>("DllUnregisterServer")();
    }
};

// Compares the whole store at three moments: before registration, after one and two registrations,
// and after unregistration. Picked entries are then checked by content.
TEST_F(ServerInOwnStore, RegistrationWritesItsKeysOnceAndUnregistrationRemovesThem) {
    ASSERT_TRUE(m_server);
    // Something of another server's that must survive.
    Registry::openDefault()->setValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "",
                                      std::string("other"));
    // Taken after the foreign value is written, so the comparison at the end also proves that this
    // value survived.
    const Dump before = dump();
    ASSERT_EQ(registerServer(), S_OK);
    const Dump once = dump();
    ASSERT_EQ(registerServer(), S_OK);
    // Registering again over existing entries must succeed and leave the same values, with nothing
    // added.
    EXPECT_EQ(dump(), once);

    const std::string module = std::filesystem::path(KEL_FILTERS_SERVER).string();
    const std::string parserKey = "CLSID\\{6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}";
    // The part after the bar is the value name, and nothing after it means the key's default
    // value. The list is a selection: values in the store that it does not name raise no failure
    // here.
    const std::map<std::string, std::string> expected = {
        {"Norvane.kel.KelFileParser.1|", "s:KEL File Parser"},
        {"Norvane.kel.KelFileParser.1\\CLSID|", "s:{6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1}"},
        {"Norvane.kel.KelFileParser|", "s:KEL File Parser"},
        {"Norvane.kel.KelFileParser\\CurVer|", "s:Norvane.kel.KelFileParser.1"},
        {parserKey + "|", "s:KEL File Parser"},
        {parserKey + "|AppID", "s:{EFAA2565-6795-4F65-B581-74BA3CAAFE10}"},
        {parserKey + "\\ProgID|", "s:Norvane.kel.KelFileParser.1"},
        {parserKey + "\\VersionIndependentProgID|", "s:KEL File Parser"},
        {parserKey + "\\InprocServer32|", "s:" + module},
        {parserKey + "\\InprocServer32|ThreadingModel", "s:Both"},
        {parserKey + "\\TypeLib|", "s:{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}"},
        {"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{329A4541-808F-42DE-A5F6-DBF11304227D}|0",
         "s:0,4,,6C75646F"},
        {"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{329A4541-808F-42DE-A5F6-DBF11304227D}|Source "
         "Filter",
         "s:{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
        {"AppID\\{EFAA2565-6795-4F65-B581-74BA3CAAFE10}|", "s:Norvane KEL DirectShow Filters"},
        {"AppID\\kelfilters.ax|AppID", "s:{EFAA2565-6795-4F65-B581-74BA3CAAFE10}"},
        {"CLSID\\{1091CBC2-EC30-42E2-BFD5-A7BDF8047E63}|", "s:KEL Video Mixer Filter"},
        {"CLSID\\{D12DBBC7-609B-4C43-B2DF-16C573D99147}\\InprocServer32|", "s:" + module},
    };
    // The store keeps the case a name was written with; compare without it.
    auto find = [&](const std::string& wanted) -> const std::string* {
        // Scans the dump because a map lookup would respect case. The sizes are compared first, as
        // std::equal is given no end for the second string. The returned pointer refers into once,
        // which lives until the test ends.
        for (const auto& [key, value] : once)
            if (key.size() == wanted.size() &&
                std::equal(key.begin(), key.end(), wanted.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return &value;
        return nullptr;
    };
    for (const auto& [key, value] : expected) {
        const std::string* found = find(key);
        // Must stop the test, because the next line dereferences the pointer.
        ASSERT_NE(found, nullptr) << key;
        // Unlike the keys, values are compared exactly, case included: the parser's CLSID value is
        // expected with a lower-case "4cda" although its key is written here with "4CDA".
        EXPECT_EQ(*found, value) << key;
    }
    // Seven filters in the mapper.
    for (const GUID* clsid :
         {&CLSID_KELFileParser, &CLSID_KELTextDecoder, &CLSID_KELImageDecoder, &CLSID_KELVideoMixer,
          &CLSID_KELAudioMixer, &CLSID_KELAnimationFilter, &CLSID_KELSynthFilter})
        EXPECT_TRUE(Registry::openDefault()->keyExists("Filter Mapper\\" + formatGuid(*clsid)))
            << formatGuid(*clsid);
    const auto forKel =
        kel::graph::FilterMapper::matching(0, &kel::graph::MEDIATYPE_Stream, &MEDIASUBTYPE_KelFile);
    // The whole result is compared, so a second filter claiming Kel streams would fail this as
    // well as a missing parser.
    EXPECT_EQ(forKel, std::vector<GUID>{CLSID_KELFileParser});
    // Asked for by key, because a key without values leaves no line in the dump.
    EXPECT_TRUE(Registry::openDefault()->keyExists(parserKey + "\\Programmable"));
    // The LED/vibration sink gets no CLSID key; the class object test below shows that it cannot
    // be created from outside either.
    EXPECT_FALSE(Registry::openDefault()->keyExists("CLSID\\" + formatGuid(CLSID_KELLedVibSink)));

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(dump(), before);
    // The equal dumps cannot show this: a key left behind empty has no values to print, so the
    // keys are looked up directly.
    EXPECT_FALSE(Registry::openDefault()->keyExists(parserKey));
    EXPECT_FALSE(Registry::openDefault()->keyExists("Filter Mapper\\" + formatGuid(CLSID_KELFileParser)));
}

// Goes the way a COM client goes: the module's entry point gives a class factory, and the factory
// gives the object. The store is not needed for this, so nothing is registered. The pointers are
// locals of the test body and are gone before the fixture lets go of the library that holds their
// code.
TEST_F(ServerInOwnStore, ClassObjectsOfTheFiltersBuiltSoFar) {
    ASSERT_TRUE(m_server);
    auto get = m_server->entry<kel::com::DllGetClassObjectFunction>("DllGetClassObject");
    kel::com::ComPtr<kel::com::IClassFactory> factory;
    ASSERT_EQ(get(CLSID_KELFileParser, kel::com::IClassFactory::kIid, factory.putVoid()), S_OK);
    kel::com::ComPtr<kel::com::IUnknown> parser;
    // The null first argument means that the object is not aggregated.
    EXPECT_EQ(factory->CreateInstance(nullptr, kel::com::IID_IUnknown, parser.putVoid()), S_OK);
    kel::com::ComPtr<kel::com::IClassFactory> textFactory;
    ASSERT_EQ(get(CLSID_KELTextDecoder, kel::com::IClassFactory::kIid, textFactory.putVoid()), S_OK);
    kel::com::ComPtr<kel::com::IUnknown> decoder;
    EXPECT_EQ(textFactory->CreateInstance(nullptr, kel::com::IID_IUnknown, decoder.putVoid()), S_OK);
    for (const GUID* clsid : {&CLSID_KELImageDecoder, &CLSID_KELVideoMixer, &CLSID_KELAnimationFilter}) {
        kel::com::ComPtr<kel::com::IClassFactory> pictureFactory;
        ASSERT_EQ(get(*clsid, kel::com::IClassFactory::kIid, pictureFactory.putVoid()), S_OK)
            << formatGuid(*clsid);
        kel::com::ComPtr<kel::graph::IBaseFilter> filter;
        ASSERT_EQ(pictureFactory->CreateInstance(nullptr, kel::graph::IBaseFilter::kIid, filter.putVoid()),
                  S_OK);
        CLSID made{};
        // Asking the new filter for its own class catches an entry point that hands out the
        // factory of another filter.
        EXPECT_EQ(filter->GetClassID(&made), S_OK);
        EXPECT_EQ(made, *clsid);
    }
    kel::com::ComPtr<kel::com::IClassFactory> none;
    // A class the module uses internally is refused like an unknown one.
    EXPECT_EQ(get(CLSID_KELLedVibSink, kel::com::IClassFactory::kIid, none.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace keltest
