// What registration leaves in the registry store: the build tree's store, where every
// server was registered by its build, and a scratch store for a round trip.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "SynthTestSupport.h"
#include "base/Registry.h"
#include "com/ServerEntries.h"
#include "testsupport/ScratchDir.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::synth::server;
namespace {

using namespace kel::base;
namespace fs = std::filesystem;

// Runs its tests once per server profile; the helpers build registry paths from the current
// parameter, so the tests spell out no server's GUID or ProgID.
class SynthRegistrationTest : public ::testing::TestWithParam<SynthServerProfile> {
protected:
    const SynthServerProfile& profile() const { return GetParam(); }
    std::string classKey() const { return "CLSID\\" + formatGuid(profile().clsid); }
    std::string progId() const { return std::string(profile().progId); }
    std::string versionIndependentProgId() const { return std::string(profile().versionIndependentProgId); }
};

// Reads the default store without registering anything itself, so the server must have been
// registered before the test runs.
TEST_P(SynthRegistrationTest, RecordsClassProgIdsAndTypeLibrary) {
    auto registry = Registry::openDefault();
    const std::string description(profile().description);
    EXPECT_EQ(registry->getString(classKey(), ""), description);
    // canonical makes the expected path absolute, resolves symlinks and throws if the module does
    // not exist. The registered path has to be in the same form to compare equal.
    EXPECT_EQ(registry->getString(classKey() + "\\InprocServer32", ""), fs::canonical(serverPath(profile())));
    EXPECT_EQ(registry->getString(classKey() + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(registry->getString(classKey() + "\\ProgID", ""), progId());
    EXPECT_EQ(registry->getString(classKey() + "\\VersionIndependentProgID", ""), versionIndependentProgId());
    EXPECT_EQ(registry->getString(classKey() + "\\TypeLib", ""), formatGuid(profile().libid));
    EXPECT_TRUE(registry->keyExists(classKey() + "\\Programmable"));

    EXPECT_EQ(registry->getString(progId(), ""), description);
    EXPECT_EQ(registry->getString(progId() + "\\CLSID", ""), formatGuid(profile().clsid));
    EXPECT_EQ(registry->getString(versionIndependentProgId(), ""), description);
    EXPECT_EQ(registry->getString(versionIndependentProgId() + "\\CLSID", ""), formatGuid(profile().clsid));
    EXPECT_EQ(registry->getString(versionIndependentProgId() + "\\CurVer", ""), progId());

    const std::string library = "TypeLib\\" + formatGuid(profile().libid) + "\\1.0";
    EXPECT_EQ(registry->getString(library, ""), std::string(profile().typeLibraryHelp));
    EXPECT_EQ(registry->getString(library + "\\0\\linux64", ""), fs::canonical(serverPath(profile())));
}

// Loads the module directly and calls its two registration entry points against a scratch store,
// which keeps the round trip away from the build tree's registrations.
TEST_P(SynthRegistrationTest, UnregisteringRemovesTheServerButKeepsSharedKeys) {
    const kel::testsupport::ScratchDir folder("synthcom-" + std::string(profile().serverName));
    const fs::path& scratch = folder.path();
    // A store is refused in a folder that group or others may write, as a group-writable
    // umask of the test run would make it.
    fs::permissions(scratch, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    const fs::path store = scratch / "registry";
    {
        // The variable has to be set before the entry points run, since they are given no path;
        // the block keeps it in force until after dlclose. The checks open the store by its path
        // instead.
        ScopedEnv env("KEL_REGISTRY", store.string());
        // RTLD_NOW makes an unresolved symbol fail here, with dlerror's text, instead of at a
        // later call.
        void* library = dlopen(serverPath(profile()).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto* registerServer =
            reinterpret_cast<kel::com::DllRegisterServerFunction*>(dlsym(library, "DllRegisterServer"));
        auto* unregisterServer =
            reinterpret_cast<kel::com::DllUnregisterServerFunction*>(dlsym(library, "DllUnregisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_NE(unregisterServer, nullptr);

        // A class of another server beside this one.
        Registry::open(store)->setValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "",
                                        std::string("other"));
        EXPECT_EQ(registerServer(), S_OK);
        // Shows that registration really wrote to the scratch store; without it the absence checks
        // at the end would also pass if nothing had been registered there.
        EXPECT_TRUE(Registry::open(store)->keyExists(classKey() + "\\InprocServer32"));
        EXPECT_EQ(unregisterServer(), S_OK);
        dlclose(library);
    }
    auto registry = Registry::open(store);
    EXPECT_FALSE(registry->keyExists(classKey()));
    EXPECT_FALSE(registry->keyExists(progId()));
    EXPECT_FALSE(registry->keyExists(versionIndependentProgId()));
    EXPECT_FALSE(registry->keyExists("TypeLib\\" + formatGuid(profile().libid) + "\\1.0"));
    EXPECT_FALSE(registry->keyExists("Interface\\" + formatGuid(IKELSynth::kIid)));
    // The foreign class sits under the same CLSID parent, so its survival shows that unregistering
    // removes the server's own subkey and not the parent.
    EXPECT_EQ(registry->getString("CLSID\\{00000000-0000-0000-0000-000000000001}", ""), "other");
}

// profileName supplies the test name suffix, which googletest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, SynthRegistrationTest,
                         ::testing::ValuesIn(synthServerProfiles().begin(), synthServerProfiles().end()),
                         profileName);

}  // namespace
}  // namespace kel::synth::test
