// The control's server: its registration into a store of the test's own, and creation by
// class id and by ProgID. No Qt application exists until a test makes one.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/AsciiCase.h"
#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "com/ScopedVariant.h"
#include "com/ServerEntries.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/IKelPlayCtlHost.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::widget;

// Flattens a key and everything below it into one map. A key is stored under its lower-case path,
// a value under that path, "|" and its name, so a default value ends in a bare "|". Value names
// keep their case, and a value that is not a string is stored as empty text.
void dumpKey(const Registry& registry, const std::string& key, std::map<std::string, std::string>& out) {
    // The index alone creates the entry with empty text, so a key without values still shows in
    // comparisons.
    out[toAsciiLower(key)];
    for (const std::string& name : registry.valueNames(key)) {
        const auto value = registry.getValue(key, name);
        std::string text;
        if (value)
            if (const auto* s = std::get_if<std::string>(&*value)) text = *s;
        out[toAsciiLower(key) + "|" + name] = text;
    }
    // The root's path is empty, so its children start without a backslash: "clsid", not "\clsid".
    for (const std::string& sub : registry.subkeys(key))
        dumpKey(registry, key.empty() ? sub : key + "\\" + sub, out);
}

std::map<std::string, std::string> dump() {
    std::map<std::string, std::string> out;
    dumpKey(*Registry::openDefault(), "", out);
    return out;
}

// The members depend on their order: the folder exists before the variable that points into it,
// and the variable is set before the server is loaded. They go in reverse, the server first and
// the folder last.
class PlayCtlServer : public ::testing::Test {
protected:
    kel::testsupport::ScratchDir dir{"kelwidget-server"};
    kel::testsupport::ScopedEnv store{"KEL_REGISTRY", (dir.path() / "registry").string()};
    // Null when the library can't be loaded, so a test asserts it before it calls one of the two
    // helpers, which use it unchecked.
    std::unique_ptr<DynamicLibrary> server = DynamicLibrary::load(KEL_WIDGET_SERVER);

    HRESULT registerServer() {
        return server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")();
    }
    HRESULT unregisterServer() {
        return server->entry<kel::com::DllUnregisterServerFunction>("DllUnregisterServer")();
    }
};

// Compares four dumps of the store: before registration, after it, after a second one and after
// removal. Whole maps are compared, so a surplus key fails the test just as a missing one does.
TEST_F(PlayCtlServer, RegistersExactlyItsKeysOnceAndRemovesThem) {
    ASSERT_TRUE(server);
    const auto before = dump();
    ASSERT_EQ(registerServer(), S_OK);
    const auto once = dump();
    const std::string module = std::filesystem::path(KEL_WIDGET_SERVER).string();
    // Written in lower case because dumpKey lowers paths. The same ids appear in upper case below
    // where they are data, which the dump leaves as it was written.
    const std::string clsid = "clsid\\{5ff4304d-bdcd-4321-b821-9353b845b759}";
    const std::string progId = "norvane.kel.kelplaycontrol.kelplayctl";
    const std::string libid = "typelib\\{5687409c-866d-4210-a9db-be807c1fa7cc}";
    const std::map<std::string, std::string> expected = {
        {"appid", ""},
        {"appid\\{d24d6b87-4f17-4fa9-9515-cb86e167f80c}", ""},
        {"appid\\{d24d6b87-4f17-4fa9-9515-cb86e167f80c}|", "Norvane.kel.KELPlayControl"},
        {"appid\\kelplaycontrol.ax", ""},
        {"appid\\kelplaycontrol.ax|AppID", "{D24D6B87-4F17-4FA9-9515-CB86E167F80C}"},
        {progId + ".1", ""},
        {progId + ".1|", "KELPlayCtl Class"},
        {progId + ".1\\clsid", ""},
        {progId + ".1\\clsid|", "{5FF4304D-BDCD-4321-B821-9353B845B759}"},
        {progId + ".1\\insertable", ""},
        {progId, ""},
        {progId + "|", "KELPlayCtl Class"},
        {progId + "\\clsid", ""},
        {progId + "\\clsid|", "{5FF4304D-BDCD-4321-B821-9353B845B759}"},
        {progId + "\\curver", ""},
        {progId + "\\curver|", "Norvane.kel.KELPlayControl.KELPlayCtl.1"},
        {"clsid", ""},
        {clsid, ""},
        {clsid + "|", "KELPlayCtl Class"},
        {clsid + "|AppID", "{D24D6B87-4F17-4FA9-9515-CB86E167F80C}"},
        {clsid + "\\progid", ""},
        {clsid + "\\progid|", "Norvane.kel.KELPlayControl.KELPlayCtl.1"},
        {clsid + "\\versionindependentprogid", ""},
        {clsid + "\\versionindependentprogid|", "Norvane.kel.KELPlayControl.KELPlayCtl"},
        {clsid + "\\programmable", ""},
        {clsid + "\\inprocserver32", ""},
        {clsid + "\\inprocserver32|", module},
        {clsid + "\\inprocserver32|ThreadingModel", "Apartment"},
        {clsid + "\\control", ""},
        {clsid + "\\insertable", ""},
        {clsid + "\\toolboxbitmap32", ""},
        {clsid + "\\toolboxbitmap32|", module + ", 102"},
        {clsid + "\\miscstatus", ""},
        {clsid + "\\miscstatus|", "0"},
        {clsid + "\\miscstatus\\1", ""},
        {clsid + "\\miscstatus\\1|", "131473"},
        {clsid + "\\typelib", ""},
        {clsid + "\\typelib|", "{5687409C-866D-4210-A9DB-BE807C1FA7CC}"},
        {clsid + "\\version", ""},
        {clsid + "\\version|", "1.0"},
    };
    // Holds what registration added, without the "typelib" and "interface" roots, of which three
    // entries are picked out below. The typelib key under the class id stays in, as its path
    // starts with "clsid".
    std::map<std::string, std::string> added;
    for (const auto& [key, value] : once)
        if (!before.contains(key) && !key.starts_with("typelib") && !key.starts_with("interface"))
            added[key] = value;
    EXPECT_EQ(added, expected);
    // A missing entry makes at() throw, which fails the test.
    EXPECT_EQ(once.at(libid + "\\1.0|"), "KELPlayControl 1.0 Type Library");
    EXPECT_EQ(once.at("interface\\{0342eae1-5e91-4a3b-ad88-1f1b57eea9c4}\\typelib|"),
              "{5687409C-866D-4210-A9DB-BE807C1FA7CC}");
    EXPECT_EQ(once.at("interface\\{37ca2c2b-019b-4b75-9312-3b4741be6a46}\\typelib|"),
              "{5687409C-866D-4210-A9DB-BE807C1FA7CC}");

    // Registering again must neither add a key nor change a value.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(dump(), once);
    ASSERT_EQ(unregisterServer(), S_OK);
    // The shared roots stay, empty.
    auto after = dump();
    // Removes just the root's own entry. A key left below one of the roots would stay in the map
    // and make the comparison with the first dump fail.
    for (const char* root : {"appid", "clsid", "interface", "typelib"})
        EXPECT_EQ(after.erase(root), 1u) << root;
    EXPECT_EQ(after, before);
}

TEST_F(PlayCtlServer, CreatesByClassIdAndProgIdOnlyWithAQtApplication) {
    ASSERT_TRUE(server);
    ASSERT_EQ(registerServer(), S_OK);
    kel::com::ComPtr<IKELPlayCtl> control;
    // No application object exists yet, so creation has to fail and leave the pointer empty. This
    // attempt must come before the application is made below.
    EXPECT_EQ(kel::com::CoCreateInstance(CLSID_KELPlayCtl, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         IKELPlayCtl::kIid, control.putVoid()),
              E_UNEXPECTED);
    EXPECT_FALSE(control);

    int argc = 1;
    char name[] = "kelwidget-server";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps a reference to argc and uses argv, so both are declared before it and
    // outlive it. The objects created below are declared after it and are therefore released while
    // it still exists.
    QCoreApplication app(argc, argv);
    // Both names have to lead to the same class id, and an object is created from the id that was
    // looked up.
    for (const char16_t* progId : {kPlayCtlProgId, kPlayCtlVersionedProgId}) {
        kel::com::CLSID clsid{};
        ASSERT_EQ(kel::com::CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_KELPlayCtl);
        kel::com::ComPtr<kel::com::IDispatch> dispatch;
        ASSERT_EQ(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                             kel::com::IID_IDispatch, dispatch.putVoid()),
                  S_OK);
        kel::com::ComPtr<IKelPlayCtlHost> host;
        EXPECT_EQ(dispatch.queryInterface(host), S_OK);
        kel::com::ScopedVariant height;
        // A property read takes no arguments, so the parameter block is empty. The value comes
        // back in the variant, which is read as a long.
        kel::com::DISPPARAMS none{nullptr, nullptr, 0, 0};
        kel::com::UINT bad = 0;
        ASSERT_EQ(dispatch->Invoke(kDispidDialogHeight, GUID{}, 0x400, kel::com::DISPATCH_PROPERTYGET, &none,
                                   height.put(), nullptr, &bad),
                  S_OK);
        EXPECT_EQ(height.get()->lVal, 960);
    }
    // Aggregation is refused.
    kel::com::ComPtr<kel::com::IUnknown> inner;
    // An ordinary object made first, to serve as the outer one. The second call asks for IUnknown,
    // the interface COM requires for aggregation, so the refusal is not about the interface id.
    kel::com::ComPtr<kel::com::IUnknown> outer;
    ASSERT_EQ(kel::com::CoCreateInstance(CLSID_KELPlayCtl, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                         kel::com::IID_IUnknown, outer.putVoid()),
              S_OK);
    EXPECT_EQ(kel::com::CoCreateInstance(CLSID_KELPlayCtl, outer.get(), kel::com::CLSCTX_INPROC_SERVER,
                                         kel::com::IID_IUnknown, inner.putVoid()),
              CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace keltest
