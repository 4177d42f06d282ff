/*
 * Runs registration scripts through a Registrar and reads the resulting store back, or checks that
 * a failure left it unchanged. The registrar is never given a path: ScopedStore must be set up
 * first, so that the registrar and the test use the same store.
 */
#include "com/Registrar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "base/Registry.h"
#include "com/Module.h"

namespace kel::com::testing {
namespace {

using namespace kel::base;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Covers both removal rules: NoRemove keeps the shared CLSID key when the script is unregistered,
// while {AB} goes with all it contains.
constexpr const char* kScript =
    "HKCR { NoRemove CLSID { ForceRemove {AB} = s 'Thing' { InprocServer32 = s '%MODULE%' val AppID = s "
    "'%APPID%' "
    "} } }";

TEST(RegistrarTest, RunsScriptsAgainstTheStoreOfTheEnvironment) {
    ScopedStore store;
    Registrar registrar;
    registrar.addReplacement("APPID", "{APP}");
    ASSERT_EQ(registrar.registerScript(kScript), S_OK);
    auto registry = Registry::open(store.path());
    // %MODULE% is this program, the module the registrar is linked into.
    EXPECT_EQ(registry->getString("CLSID\\{AB}\\InprocServer32", ""), modulePath().string());
    EXPECT_EQ(registry->getString("CLSID\\{AB}", "AppID"), "{APP}");
    ASSERT_EQ(registrar.unregisterScript(kScript), S_OK);
    EXPECT_FALSE(registry->keyExists("CLSID\\{AB}"));
    EXPECT_TRUE(registry->keyExists("CLSID"));
}

TEST(RegistrarTest, ReplacementOverridesTheModule) {
    ScopedStore store;
    Registrar registrar;
    registrar.addReplacement("APPID", "{APP}");
    // Lower case on purpose: it still replaces %MODULE%, so names match without regard to case and
    // an added value wins over the built-in path.
    registrar.addReplacement("module", "/opt/kel/lib/other.so");
    ASSERT_EQ(registrar.registerScript(kScript), S_OK);
    EXPECT_EQ(Registry::open(store.path())->getString("CLSID\\{AB}\\InprocServer32", ""),
              "/opt/kel/lib/other.so");
}

TEST(RegistrarTest, MalformedScriptLeavesTheStoreAsItWas) {
    ScopedStore store;
    Registrar registrar;
    // The first root is well formed; nothing of it may be written.
    EXPECT_EQ(registrar.registerScript("HKCR { Kel.Thing = s 'x' } HKLM { }"), E_INVALIDARG);
    // A placeholder without a replacement makes the whole script invalid, so not even the CLSID
    // key is created.
    EXPECT_EQ(registrar.registerScript(kScript), E_INVALIDARG) << "no APPID replacement";
    EXPECT_FALSE(Registry::open(store.path())->keyExists("Kel.Thing"));
    EXPECT_FALSE(Registry::open(store.path())->keyExists("CLSID"));
}

TEST(RegistrarTest, DamagedStoreIsReportedAndKept) {
    ScopedStore store;
    {
        std::ofstream out(store.path(), std::ios::binary);
        out << "not a registry store";
    }
    Registrar registrar;
    EXPECT_EQ(registrar.registerScript("HKCR { Kel.Thing = s 'x' }"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(registrar.unregisterScript("HKCR { Kel.Thing = s 'x' }"), REGDB_E_WRITEREGDB);
    // Neither attempt may replace a file it cannot read with a fresh store.
    EXPECT_EQ(readFile(store.path()), "not a registry store");
}

}  // namespace
}  // namespace kel::com::testing
