// The server's registration into a store of the test's own, and its class objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "dwafilters/DwaFilterIds.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/FilterMapper.h"
#include "graph/Guids.h"
#include "graph/Properties.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::dwafilters;

// Every value of the store as "key|name" -> printed value, names upper-cased (the store keeps
// the case a name was written with).
using Dump = std::map<std::string, std::string>;

// toupper is undefined for most negative values, hence the cast to unsigned char first.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Walks the store from `key` down, depth first. The prefix keeps types apart, so the text 1 prints
// as s:1 and the number 1 as d:1, while binary values print as b whatever they hold. A key without
// values leaves no entry, so its presence has to be asked for with keyExists.
void dumpKey(const Registry& registry, const std::string& key, Dump& out) {
    for (const std::string& name : registry.valueNames(key)) {
        const auto value = registry.getValue(key, name);
        std::string text;
        if (value) {
            if (const auto* s = std::get_if<std::string>(&*value)) text = "s:" + *s;
            if (const auto* d = std::get_if<std::uint32_t>(&*value)) text = "d:" + std::to_string(*d);
            if (std::holds_alternative<std::vector<std::uint8_t>>(*value)) text = "b";
        }
        out[upper(key + "|" + name)] = text;
    }
    for (const std::string& sub : registry.subkeys(key))
        dumpKey(registry, key.empty() ? sub : key + "\\" + sub, out);
}

Dump dump() {
    Dump out;
    dumpKey(*Registry::openDefault(), "", out);
    return out;
}

// Loads a server module and calls its entry points by name. A failed load leaves m_library null,
// and the calls need it, so a test asserts the Server itself first.
class Server {
public:
    explicit Server(const char* path) : m_path(path), m_library(DynamicLibrary::load(path)) {}
    explicit operator bool() const { return m_library != nullptr; }
    HRESULT registerServer() {
        return m_library->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")();
    }
    HRESULT unregisterServer() {
        return m_library->entry<kel::com::DllUnregisterServerFunction>("DllUnregisterServer")();
    }
    // Hands out the entry point itself, to be called for several classes; it is valid while this
    // Server keeps the module loaded.
    auto getClassObject() {
        return m_library->entry<kel::com::DllGetClassObjectFunction>("DllGetClassObject");
    }
    std::string path() const { return std::filesystem::path(m_path).string(); }

private:
    const char* m_path;
    std::unique_ptr<DynamicLibrary> m_library;
};

// The order of the members matters: the directory gives the store's path, and the variable naming
// it is set before the server is loaded. Destruction runs backwards, so the module goes first and
// the directory last.
class DwaServerInOwnStore : public ::testing::Test {
protected:
    kel::testsupport::ScratchDir m_dir{"dwafilters"};
    kel::testsupport::ScopedEnv m_store{"KEL_REGISTRY", (m_dir.path() / "registry").string()};
    Server m_server{DWA_FILTERS_SERVER};
};

// Upper case because it is compared directly with the keys of a Dump.
const std::string kTypeLibKey = "TYPELIB\\{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}\\1.0";

TEST_F(DwaServerInOwnStore, RegistrationWritesItsKeysOnceAndUnregistrationRemovesExactlyThem) {
    ASSERT_TRUE(m_server);
    // An unrelated class is there beforehand, so the last comparison also shows that
    // unregistration spares keys it did not write.
    Registry::openDefault()->setValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "",
                                      std::string("other"));
    const Dump before = dump();
    ASSERT_EQ(m_server.registerServer(), S_OK);
    const Dump once = dump();
    ASSERT_EQ(m_server.registerServer(), S_OK);
    EXPECT_EQ(dump(), once);

    const std::string module = m_server.path();
    const std::string codec = "CLSID\\{83EED857-8078-4E69-9DD2-1FF9706C9B2C}";
    const std::string page = "CLSID\\{A75C481D-5FFD-40FB-B9BF-777C229CF7D4}";
    const std::string stream = "MEDIA TYPE\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\";
    // Nothing after the bar means a key's default value. Values named 0 under a media type are
    // byte patterns in groups of offset, length, mask and value, where an empty mask compares the
    // bytes whole. The first pattern therefore needs four given bytes at offset 0 and four more at
    // offset 8.
    const std::map<std::string, std::string> expected = {
        {codec + "|", "s:DWA Codec Filter"},
        {codec + "\\ProgID|", "s:Norvane.dwa.DwaCodec.1"},
        {codec + "\\VersionIndependentProgID|", "s:Norvane.dwa.DwaCodec"},
        {codec + "\\InprocServer32|", "s:" + module},
        {codec + "\\InprocServer32|ThreadingModel", "s:Both"},
        {codec + "|AppID", "s:{4D94AE11-44E6-46CF-AA8F-9095A5DA4D13}"},
        {codec + "\\TypeLib|", "s:{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}"},
        {page + "|", "s:DWA Codec Property Page"},
        {page + "\\InprocServer32|ThreadingModel", "s:Apartment"},
        {"Norvane.dwa.DwaCodec.1|", "s:DWA Codec Filter"},
        {"Norvane.dwa.DwaCodec\\CurVer|", "s:Norvane.dwa.DwaCodec.1"},
        {"Norvane.dwa.DwaCodecPropPage.1|", "s:DwaCodecPropPage Class"},
        {"CLSID\\{8E2757F3-998B-46DF-A1BA-6EBA495B52B4}|", "s:PCM Time Stretching Filter"},
        {stream + "{B942A5D8-A4CE-194B-8314-2A08C5D3EB7B}|0", "s:0,4,,52494646,8,4,,44574156"},
        {stream + "{B942A5D8-A4CE-194B-8314-2A08C5D3EB7B}|Source Filter",
         "s:{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
        {stream + "{AC137D0C-1083-D74C-B3E2-7E504A155827}|0", "s:0,6,,2321414D520A"},
        {stream + "{AC137D0C-1083-D74C-B3E2-7E504A155827}|Source Filter",
         "s:{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
        {"AppID\\{4D94AE11-44E6-46CF-AA8F-9095A5DA4D13}|", "s:DWA DirectShow Filters"},
        {"AppID\\dwafilters.ax|AppID", "s:{4D94AE11-44E6-46CF-AA8F-9095A5DA4D13}"},
        {kTypeLibKey + "|", "s:DWA DirectShow 1.0 Type Library"},
        {"Interface\\{80C0867C-DBA2-4978-B9B9-E1B9F2DFC5EB}|", "s:IDwaCodec"},
    };
    for (const auto& [key, value] : expected) {
        // The expected keys are written in mixed case, so they go through upper as the dump's did.
        // The ASSERT stops the test before found is read at the end of the map.
        const auto found = once.find(upper(key));
        ASSERT_NE(found, once.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
    const auto registry = Registry::openDefault();
    EXPECT_TRUE(registry->keyExists(codec + "\\Programmable"));
    EXPECT_FALSE(registry->keyExists(page + "\\Programmable"));
    // Five filters in the mapper, by value: the never-automatic ones at 0x200000.
    for (const GUID* clsid :
         {&CLSID_DwaParser, &CLSID_DwaCodec, &CLSID_DwaGen, &CLSID_DwaMixer, &CLSID_TimeStretch})
        EXPECT_TRUE(registry->keyExists("Filter Mapper\\" + formatGuid(*clsid))) << formatGuid(*clsid);
    // Property pages are classes of the server but not filters, so the mapper must not list them.
    for (const GUID* clsid : {&CLSID_DwaCodecPropPage, &CLSID_DwaGenPropPage, &CLSID_DwaMixerPropPage})
        EXPECT_FALSE(registry->keyExists("Filter Mapper\\" + formatGuid(*clsid))) << formatGuid(*clsid);
    // The first argument is the lowest merit accepted. At 0, filters with MERIT_DO_NOT_USE are
    // found too, while MERIT_DO_NOT_USE + 1 in the next query shuts them out, which is why the
    // generator shows up only in the one after it.
    EXPECT_EQ(kel::graph::FilterMapper::matching(0, &kel::graph::MEDIATYPE_Stream, &MEDIASUBTYPE_DwaFile),
              std::vector<GUID>{CLSID_DwaParser});
    // Packets reach the codec by intelligent connect; the generator (any audio) only by hand.
    EXPECT_EQ(
        kel::graph::FilterMapper::matching(kel::graph::MERIT_DO_NOT_USE + 1, &kel::graph::MEDIATYPE_Audio,
                                           &kel::dwaformat::kCodecVocxVexlon),
        std::vector<GUID>{CLSID_DwaCodec});
    EXPECT_EQ(kel::graph::FilterMapper::matching(0, &kel::graph::MEDIATYPE_Audio,
                                                 &kel::dwaformat::kCodecVocxVexlon),
              (std::vector<GUID>{CLSID_DwaCodec, CLSID_DwaGen}));
    // Nothing takes the AMR stream.
    EXPECT_TRUE(kel::graph::FilterMapper::matching(0, &kel::graph::MEDIATYPE_Stream, &MEDIASUBTYPE_AmrStream)
                    .empty());

    // One unregistration undoes both registrations, since the second left the store as the first
    // had made it.
    ASSERT_EQ(m_server.unregisterServer(), S_OK);
    EXPECT_EQ(dump(), before);
}

// Both servers share the type library's LIBID: the record names the one registered last, and
// either unregistration leaves the other module's keys as they were.
TEST_F(DwaServerInOwnStore, SharedLibraryRecordNamesTheModuleRegisteredLast) {
    Server kel{KEL_FILTERS_SERVER};
    ASSERT_TRUE(m_server);
    ASSERT_TRUE(kel);
    // Looks by prefix for the default value of a key below the library's 0 branch, since the last
    // part of that key names a platform. The text "none" lacks the s: prefix, so it cannot equal
    // an expected path.
    auto libraryPath = [] {
        for (const auto& [key, value] : dump())
            if (key.starts_with(kTypeLibKey + "\\0\\") && key.ends_with("|")) return value;
        return std::string("none");
    };
    struct Order {
        Server* first;
        Server* second;
    };
    // Both orders are run, so the outcome is tied to who registered last and not to one module.
    // Each pass must end with the store as it began, which gives the second pass the same start.
    for (const Order order : {Order{&kel, &m_server}, Order{&m_server, &kel}}) {
        const Dump empty = dump();
        ASSERT_EQ(order.first->registerServer(), S_OK);
        const Dump firstOnly = dump();
        ASSERT_EQ(order.second->registerServer(), S_OK);
        EXPECT_EQ(libraryPath(), "s:" + order.second->path());
        const Dump both = dump();
        // Each module's interfaces are there.
        EXPECT_TRUE(both.contains(upper("Interface\\{80C0867C-DBA2-4978-B9B9-E1B9F2DFC5EB}|")));
        EXPECT_TRUE(both.contains(upper("CLSID\\{6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}|")));
        EXPECT_TRUE(both.contains(upper("CLSID\\{10DC87D9-57AA-469E-A6E0-3835905F7554}|")));

        ASSERT_EQ(order.second->unregisterServer(), S_OK);
        // The first module's own keys stay as they were written.
        const Dump after = dump();
        // Library keys are left out, as the second module wrote over the shared record. A missing
        // key is compared as "gone", so the failure names it instead of at() throwing.
        for (const auto& [key, value] : firstOnly)
            if (!key.starts_with("TYPELIB\\")) {
                EXPECT_EQ(after.contains(key) ? after.at(key) : "gone", value) << key;
            }
        ASSERT_EQ(order.first->unregisterServer(), S_OK);
        // With both modules unregistered the shared library record must be gone too, whichever of
        // them wrote it last.
        EXPECT_EQ(dump(), empty);
    }
}

TEST_F(DwaServerInOwnStore, EveryClassIsMadeByTheServerAndAnswersItsInterface) {
    ASSERT_TRUE(m_server);
    auto get = m_server.getClassObject();
    kel::com::ComPtr<kel::com::IClassFactory> none;
    // A valid GUID that names no class of the server, so the request for a factory must be
    // refused.
    EXPECT_EQ(get(kel::graph::MEDIATYPE_Audio, kel::com::IClassFactory::kIid, none.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    struct Built {
        const GUID* clsid;
        const GUID* iid;
    };
    for (const Built& b : {Built{&CLSID_DwaParser, &kel::dwafilters::IDwaParser::kIid},
                           Built{&CLSID_DwaCodec, &kel::dwafilters::IDwaCodec::kIid},
                           Built{&CLSID_DwaCodecPropPage, &kel::graph::IPropertyPage::kIid},
                           Built{&CLSID_DwaGen, &kel::dwafilters::IDwaGen::kIid},
                           Built{&CLSID_DwaGen, &kel::graph::IPersistMediaPropertyBag::kIid},
                           Built{&CLSID_DwaGenPropPage, &kel::graph::IPropertyPage::kIid},
                           Built{&CLSID_DwaMixer, &kel::dwafilters::IDwaMixer::kIid},
                           Built{&CLSID_DwaMixerPropPage, &kel::graph::IPropertyPage::kIid},
                           Built{&CLSID_TimeStretch, &kel::dwafilters::ITimeStretch::kIid}}) {
        // Both pointers are released at the end of each pass, while the fixture still holds the
        // module whose code their Release runs.
        kel::com::ComPtr<kel::com::IClassFactory> factory;
        ASSERT_EQ(get(*b.clsid, kel::com::IClassFactory::kIid, factory.putVoid()), S_OK)
            << formatGuid(*b.clsid);
        kel::com::ComPtr<kel::com::IUnknown> object;
        // The null outer object means no aggregation. A COM interface starts with IUnknown's
        // methods, so the pointer asked for with b.iid can be held as an IUnknown.
        ASSERT_EQ(factory->CreateInstance(nullptr, *b.iid, object.putVoid()), S_OK) << formatGuid(*b.clsid);
    }
}

}  // namespace
}  // namespace dwatest
