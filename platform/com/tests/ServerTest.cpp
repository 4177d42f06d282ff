// The test server end to end: registration with kelregister, creation by CLSID and
// ProgID, aggregation, dispatch, events, unregistration and unloading.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "TestInterfaces.h"
#include "TestSupport.h"
#include "base/DynamicLibrary.h"
#include "base/Process.h"
#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/Bstr.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"
#include "com/ConnectionPoints.h"
#include "com/Module.h"
#include "com/ScopedVariant.h"
#include "com/TypeLibrary.h"

namespace kel::com::testing {
namespace {

using namespace kel::base;
namespace fs = std::filesystem;

const std::string kServer = KEL_TEST_SERVER;
const std::string kGreeterKey = "CLSID\\" + formatGuid(kClsidGreeter);
// The last part is the library version, major.minor, so one LIBID can hold several versions side
// by side.
const std::string kLibraryKey = "TypeLib\\" + formatGuid(kLibId) + "\\1.0";

// Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened yields
// an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RTLD_NOLOAD returns a handle only if the library is already in the process, but that handle
// still counts as a reference. Without the dlclose the probe itself would keep the server loaded
// and spoil the unloading tests.
bool serverLoaded() {
    void* handle = dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

struct ToolRun {
    int exitCode;
    std::string error;
};

// Runs the registration tool as a child process and waits for it to end before taking its error
// text. Because the server is loaded in the child, registering leaves it unloaded in the test
// process.
ToolRun kelregister(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KEL_REGISTER_TOOL);
    auto process = Process::start(arguments, CaptureOutput::Yes);
    const int code = process->wait();
    return {code, process->standardError()};
}

// The interface ID is taken from the pointer type, so the pointer stored in the ComPtr matches the
// interface that was asked for. A non-null outer asks for aggregation.
template <typename I>
HRESULT create(const CLSID& clsid, ComPtr<I>& object, IUnknown* outer = nullptr) {
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, I::kIid, object.putVoid());
}

class ServerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a store
    // without the server's registration.
    void SetUp() override {
        const ToolRun run = kelregister({kServer});
        ASSERT_EQ(run.exitCode, 0) << run.error;
    }
    // The ComPtr locals of the test body are already destroyed at this point, so they no longer
    // hold the server in memory.
    void TearDown() override {
        // The next test starts with the server unloaded.
        CoFreeUnusedLibraries();
    }

    // Opens the store anew on each call, so tests look at what the tool's process wrote and not at
    // a handle opened earlier.
    std::unique_ptr<Registry> store() const { return Registry::open(m_store.path()); }

    // Built before SetUp runs, so the registration lands in it. The test framework makes a new
    // fixture object per test, which gives each test its own store.
    ScopedStore m_store;
};

TEST_F(ServerTest, RegistersClassesProgIdsAppIdAndLibrary) {
    auto registry = store();
    EXPECT_EQ(registry->getString(kGreeterKey, ""), "Kel Test Greeter");
    // The registered path is the canonical one, with symbolic links and relative parts resolved,
    // whatever form the path had on the command line.
    EXPECT_EQ(registry->getString(kGreeterKey + "\\InprocServer32", ""), fs::canonical(kServer).string());
    EXPECT_EQ(registry->getString(kGreeterKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(registry->getString(kGreeterKey, "AppID"), formatGuid(kAppId));
    EXPECT_TRUE(registry->keyExists(kGreeterKey + "\\Programmable"));
    EXPECT_EQ(registry->getString("Kel.Test.Greeter\\CurVer", ""), "Kel.Test.Greeter.1");
    EXPECT_EQ(registry->getString("AppID\\" + formatGuid(kAppId), ""), "Kel Test Server");
    EXPECT_EQ(registry->getString("AppID\\kelcom_testserver.so", "AppID"), formatGuid(kAppId));
    EXPECT_EQ(registry->getString(kLibraryKey, ""), "Kel Test Server 1.0 Type Library");
    EXPECT_EQ(registry->getString(kLibraryKey + "\\0\\linux64", ""), fs::canonical(kServer).string());
    EXPECT_EQ(registry->getString("Interface\\" + formatGuid(IGreeter::kIid) + "\\TypeLib", ""),
              formatGuid(kLibId));
}

TEST_F(ServerTest, RegisteringTwiceLeavesTheSameStore) {
    // Compares the file byte for byte, so repeated registration must neither add entries nor
    // reorder them.
    const std::string once = readFile(m_store.path());
    ASSERT_EQ(kelregister({kServer}).exitCode, 0);
    EXPECT_EQ(readFile(m_store.path()), once);
}

TEST_F(ServerTest, CreatesByClsidAndByProgId) {
    ComPtr<ICounter> byClsid;
    ASSERT_EQ(create(kClsidGreeter, byClsid), S_OK);
    EXPECT_EQ(byClsid->increment(3), S_OK);
    LONG count = 0;
    EXPECT_EQ(byClsid->value(&count), S_OK);
    EXPECT_EQ(count, 3);

    // The list holds the version-independent name, the versioned one and a spelling in other case;
    // all must resolve to the same class.
    for (const char16_t* progId : {kProgId, kVersionedProgId, u"kel.test.GREETER"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, kClsidGreeter);
    }
    ComPtr<IGreeter> byProgId;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
    ASSERT_EQ(create(clsid, byProgId), S_OK);
    // Two objects, each with its own state.
    EXPECT_EQ(byProgId.query<ICounter>()->value(&count), S_OK);
    // count still held 3 from the first object, so a zero here proves that the second object wrote
    // its own value.
    EXPECT_EQ(count, 0);
}

TEST_F(ServerTest, AnswersQueryInterfaceAcrossTheServer) {
    ComPtr<IUnknown> object;
    ASSERT_EQ(create(kClsidGreeter, object), S_OK);
    ComPtr<IGreeter> greeter = object.query<IGreeter>();
    ASSERT_TRUE(greeter);
    EXPECT_TRUE(object.query<IDispatch>());
    EXPECT_TRUE(object.query<IConnectionPointContainer>());
    // COM identity rule: asking any interface of an object for IUnknown must give the same
    // pointer, which is how two references are recognised as one object.
    EXPECT_EQ(greeter.query<IUnknown>(), object);
    for (const IID& iid : {IClassFactory::kIid, IGreeterEvents::kIid, IConnectionPoint::kIid}) {
        // Starts as a non-null dummy so that the check below can tell whether the failing call
        // really cleared the output.
        void* raw = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(object->QueryInterface(iid, &raw), E_NOINTERFACE);
        EXPECT_EQ(raw, nullptr);
    }
}

TEST_F(ServerTest, ReportsWhatIsMissing) {
    // A file that exists and passes the permission checks but is no shared object, so that the
    // failure comes from the loader.
    const fs::path garbage = m_store.folder() / "garbage.so";
    std::ofstream(garbage) << "not a shared object";
    // Else a group-writable umask of the test run would have it refused before the loader sees it.
    fs::permissions(garbage, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    struct Case {
        const char* name;
        std::function<void(Registry&)> setUp;
        CLSID clsid;
        HRESULT expected;
    };
    const CLSID unregistered = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8EFF}");
    const std::string unregisteredKey = "CLSID\\" + formatGuid(unregistered);
    // The inner lambda captures by value because path is a parameter that ends when serverAt
    // returns, while the stored function runs later in the loop.
    auto serverAt = [&](std::string path) {
        return [=](Registry& registry) { registry.setValue(unregisteredKey + "\\InprocServer32", "", path); };
    };
    // The cases go from a missing key to a bad path, then to a loader failure, a missing entry
    // point and finally a loaded server that lacks the class. Each stage has its own result code,
    // so callers can tell them apart.
    const Case cases[] = {
        {"class not registered", [](Registry&) {}, unregistered, REGDB_E_CLASSNOTREG},
        {"class without a server", [&](Registry& r) { r.setValue(unregisteredKey, "", std::string("x")); },
         unregistered, REGDB_E_CLASSNOTREG},
        {"relative path", serverAt("lib/kelcom_testserver.so"), unregistered, CO_E_DLLNOTFOUND},
        {"empty path", serverAt(""), unregistered, CO_E_DLLNOTFOUND},
        {"library missing", serverAt((m_store.folder() / "missing.so").string()), unregistered,
         E_MOD_NOT_FOUND},
        {"not a library", serverAt(garbage.string()), unregistered, CO_E_ERRORINDLL},
        {"library without the entry", serverAt(KEL_NOT_A_SERVER), unregistered, E_PROC_NOT_FOUND},
        {"class not in the server", [](Registry&) {}, kClsidAbsent, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = store();
        // Drops what the previous case wrote. Otherwise an old server path would still be there
        // when a case expects none.
        registry->deleteTree(unregisteredKey);
        c.setUp(*registry);
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.expected);
        EXPECT_EQ(object, nullptr);
    }
    void* object = nullptr;
    // With no context bit set, even a registered class is reported as not registered.
    EXPECT_EQ(CoCreateInstance(kClsidGreeter, nullptr, 0, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kClsidGreeter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object), S_OK)
        << "every context runs in-process";
    // The pointer is raw, so its reference must be given back by hand; a leaked one would keep the
    // server loaded past TearDown.
    static_cast<IUnknown*>(object)->Release();

    // Destroys the store's content, so this has to be the last step. It also shows that lookups
    // read the store again and do not rely on results from the successful calls above.
    std::ofstream(m_store.path(), std::ios::trunc) << "damaged";
    EXPECT_EQ(CoCreateInstance(kClsidGreeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_READREGDB);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), REGDB_E_READREGDB);
}

// The store names the library that is loaded, and a library's start-up code runs as it
// loads: a copy of the test server that another user owns or that group or others may
// write is refused before that, and so is a store that another user owns.
TEST_F(ServerTest, RefusesLibrariesAndStoresThatAnotherUserCouldHaveWritten) {
    constexpr uid_t kNobody = 65534;
    const CLSID unregistered = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8EFF}");
    const std::string serverKey = "CLSID\\" + formatGuid(unregistered) + "\\InprocServer32";
    struct Case {
        const char* name;
        std::optional<uid_t> owner;  // none: this user
        mode_t mode;
        HRESULT expected;
    };
    // The modes differ from 0755 by one bit each: 0775 adds write for the group (020) and 0757
    // adds write for others (002). One such bit is enough for refusal.
    const Case cases[] = {
        {"own", std::nullopt, 0755, CLASS_E_CLASSNOTAVAILABLE},  // loaded, and asked for a class it lacks
        {"other-user", kNobody, 0755, E_ACCESSDENIED},
        {"group-writable", std::nullopt, 0775, E_ACCESSDENIED},
        {"others-writable", std::nullopt, 0757, E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file away needs root, so just this case is passed over and the mode cases still
        // run for an ordinary user.
        if (c.owner && geteuid() != 0) {
            std::cout << "skipped " << c.name << ": needs root to give a file to another user\n";
            continue;
        }
        // Each case gets its own copy under its own name, so the loader cannot answer with a
        // library that is already in the process.
        const fs::path copy = m_store.folder() / (std::string(c.name) + ".so");
        fs::copy_file(kServer, copy);
        if (c.owner) {
            // A group of -1 leaves the group as it is, so only the owner changes.
            ASSERT_EQ(chown(copy.c_str(), *c.owner, static_cast<gid_t>(-1)), 0);
        }
        // Set explicitly because the mode of a copied file may depend on the source; chmod is not
        // filtered by the umask.
        ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
        store()->setValue(serverKey, "", copy.string());
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.expected);
        EXPECT_EQ(object, nullptr);
        // Checks the loader directly, not just the result code: a refused copy must not be in
        // memory, since its start-up code would have run by then. The accepted copy is still
        // loaded because nothing has freed it yet.
        void* probe = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(probe != nullptr, c.expected != E_ACCESSDENIED);
        if (probe != nullptr) dlclose(probe);
        if (c.expected == E_ACCESSDENIED) {
            // The tool must refuse the same file by itself, before calling the registration entry,
            // and name the library in its message.
            const ToolRun run = kelregister({copy.string()});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.error.find("library '" + copy.string() + "' is "), std::string::npos) << run.error;
        }
    }

    // Everything below depends on the change of owner, so the rest of the test is skipped without
    // root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the store to another user";
    ASSERT_EQ(chown(m_store.path().c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kClsidGreeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_READREGDB);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), REGDB_E_READREGDB);
    // With the store refused, the path of the registered server is not acted on, so that library
    // must not have been loaded.
    EXPECT_FALSE(serverLoaded());
}

TEST_F(ServerTest, ResolvesProgIdsThroughTheirCurrentVersion) {
    const CLSID first = makeGuid("{00000000-0000-0000-0000-000000000001}");
    const CLSID second = makeGuid("{00000000-0000-0000-0000-000000000002}");
    {
        auto registry = store();
        registry->edit([&](RegistryTree& tree) {
            // Kel.Multi has a CLSID of its own, but its CurVer names a key with another one: the
            // current version wins, so the lookup gives second.
            tree.setValue("Kel.Multi\\CLSID", "", formatGuid(first));
            tree.setValue("Kel.Multi\\CurVer", "", std::string("Kel.Multi.2"));
            tree.setValue("Kel.Multi.2\\CLSID", "", formatGuid(second));
            // CurVer points at a key that does not exist here, so the lookup falls back to the
            // CLSID of the starting key, first.
            tree.setValue("Kel.Dangling\\CLSID", "", formatGuid(first));
            tree.setValue("Kel.Dangling\\CurVer", "", std::string("Kel.Dangling.9"));
            // Two keys name each other as current version, the way back in lower case. The lookup
            // must notice the circle and still end, with second, the only CLSID on it.
            tree.setValue("Kel.Loop\\CurVer", "", std::string("Kel.Loop.1"));
            tree.setValue("Kel.Loop.1\\CurVer", "", std::string("kel.loop"));
            tree.setValue("Kel.Loop.1\\CLSID", "", formatGuid(second));
            // CurVer holds a path into the CLSID branch instead of a ProgID. It is ignored and the
            // key's own CLSID, second, is used.
            tree.setValue("Kel.Escape\\CurVer", "", std::string("CLSID\\" + formatGuid(first)));
            tree.setValue("Kel.Escape\\CLSID", "", formatGuid(second));
            tree.setValue("Kel.Broken\\CLSID", "", std::string("{not a guid}"));
            tree.setValue("Kel.Empty", "", std::string("no CLSID"));
        });
    }
    struct Case {
        const char16_t* progId;
        HRESULT expected;
        CLSID clsid;
    };
    const Case cases[] = {
        {u"Kel.Multi", S_OK, second},
        {u"Kel.Multi.2", S_OK, second},
        {u"Kel.Dangling", S_OK, first},
        {u"Kel.Loop", S_OK, second},
        {u"Kel.Escape", S_OK, second},  // a CurVer path is not followed into other keys
        {u"Kel.Broken", CO_E_CLASSSTRING, GUID_NULL},
        {u"Kel.Empty", CO_E_CLASSSTRING, GUID_NULL},
        {u"Kel.Nothing", CO_E_CLASSSTRING, GUID_NULL},
        {u"CLSID\\{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01}", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.progId));
        // Starts with a valid class ID so that the failing cases prove the output is reset to
        // GUID_NULL and not left alone.
        CLSID clsid = kClsidGreeter;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected);
        EXPECT_EQ(clsid, c.clsid);
    }
    EXPECT_EQ(CLSIDFromProgID(nullptr, nullptr), E_INVALIDARG);
}

// An object that aggregates the server's greeter.
struct IOuter : IUnknown {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E11}");
    using Base = IUnknown;
    // Hands out the inner object's own IUnknown, which outer.query<IUnknown>() cannot reach
    // because it returns the outer identity.
    virtual HRESULT inner(IUnknown** inner) = 0;
};

// Plays the outer part of COM aggregation: it creates the greeter inside itself, passes on chosen
// interfaces and answers for the identity of the whole.
class Outer : public ComObject<IOuter> {
public:
    explicit Outer(IUnknown* outer) : ComObject(outer) {}
    // Passes owner() as the controlling unknown, so the greeter's interfaces send their
    // QueryInterface and reference calls there. IUnknown is the one interface that may be
    // requested while aggregating; the pointer returned is the inner object's private one.
    HRESULT finalConstruct() {
        return CoCreateInstance(kClsidGreeter, owner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                m_inner.putVoid());
    }
    // Only the three listed interfaces are passed to the inner object. Others go to the base
    // class, which is why the greeter's IConnectionPointContainer cannot be reached from outside.
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        if (iid == ICounter::kIid || iid == IGreeter::kIid || iid == IDispatch::kIid)
            return m_inner->QueryInterface(iid, object);
        return ComObject::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT inner(IUnknown** inner) override {
        *inner = m_inner.get();
        // The caller receives an owning pointer, so it needs a reference of its own beside the one
        // in m_inner.
        m_inner->AddRef();
        return S_OK;
    }

private:
    // The reference that keeps the inner object alive; it is given up when Outer is destroyed, so
    // both objects end together.
    ComPtr<IUnknown> m_inner;
};

TEST_F(ServerTest, AggregatesUnderAnOuterUnknown) {
    ComPtr<IOuter> outer;
    ASSERT_EQ(createInstance<Outer>(nullptr, IOuter::kIid, outer.putVoid()), S_OK);
    ComPtr<IGreeter> greeter = outer.query<IGreeter>();
    ASSERT_TRUE(greeter);
    ComPtr<IUnknown> identity = greeter.query<IUnknown>();
    EXPECT_EQ(identity, outer.query<IUnknown>()) << "the inner object has the outer identity";
    EXPECT_EQ(greeter.query<IOuter>(), outer);
    EXPECT_EQ(greeter.query<IConnectionPointContainer>(), nullptr) << "not exposed by the outer object";

    // The outer object's count covers the inner object's interfaces.
    greeter->AddRef();
    // With a count of n before, the greeter's AddRef makes it n + 1 and this one n + 2. Releasing
    // through the greeter must then return n + 1, which holds only if both pointers share one
    // counter.
    const ULONG outerCount = outer->AddRef();
    EXPECT_EQ(greeter->Release(), outerCount - 1);
    outer->Release();
    ComPtr<IUnknown> inner;
    ASSERT_EQ(outer->inner(inner.put()), S_OK);
    // The private IUnknown differs from the shared identity: it counts references to the inner
    // object alone.
    EXPECT_NE(inner, identity);
    EXPECT_EQ(inner->AddRef(), 3u);  // the outer's reference, ours and this one
    inner->Release();

    // The server refuses what aggregation forbids.
    ComPtr<IUnknown> refused;
    // This class rejects any outer object, although it can be created on its own, as the last case
    // below shows.
    EXPECT_EQ(create<IUnknown>(kClsidSoloGreeter, refused, identity.get()), CLASS_E_NOAGGREGATION);
    ComPtr<ICounter> notUnknown;
    // The greeter does support aggregation; the refusal is for asking for ICounter instead of
    // IUnknown together with an outer object.
    EXPECT_EQ(create<ICounter>(kClsidGreeter, notUnknown, identity.get()), CLASS_E_NOAGGREGATION);
    ComPtr<IUnknown> solo;
    EXPECT_EQ(create<IUnknown>(kClsidSoloGreeter, solo), S_OK);

    // All references must be gone before the unload check. The one in inner counts on the greeter
    // directly, so dropping outer alone would leave that object, and with it the server, in use.
    solo = nullptr;
    inner = nullptr;
    identity = nullptr;
    greeter = nullptr;
    outer = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded()) << "the inner object went with the outer one";
}

// Records the events it receives.
class Sink : public ComObject<IGreeterEvents> {
public:
    explicit Sink(IUnknown* outer) : ComObject(outer) {}
    // The three type and name queries may fail because events arrive through Invoke with an ID
    // that is already known.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // Dispatch arguments are stored last to first, so rgvarg[1] is the first argument, the
        // name, and rgvarg[0] the second, the level. Types are checked before the union members
        // are read; calls that do not fit are ignored with S_OK.
        if (id == kDispidChanged && params->cArgs == 2 && params->rgvarg[1].vt == VT_BSTR &&
            params->rgvarg[0].vt == VT_UI1)
            received.push_back(Bstr(bstrView(params->rgvarg[1].bstrVal)).toUtf8() + "/" +
                               std::to_string(params->rgvarg[0].bVal));
        return S_OK;
    }
    std::vector<std::string> received;
};

TEST_F(ServerTest, AnswersDispatchCallsAndFiresEvents) {
    ComPtr<IDispatch> greeter;
    ASSERT_EQ(create(kClsidGreeter, greeter), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(
        greeter.query<IConnectionPointContainer>()->FindConnectionPoint(IGreeterEvents::kIid, point.put()),
        S_OK);
    ComPtr<IGreeterEvents> sinkInterface;
    ASSERT_EQ(createInstance<Sink>(nullptr, IGreeterEvents::kIid, sinkInterface.putVoid()), S_OK);
    // The cast is valid because the object was created as a Sink just above. The plain pointer
    // owns nothing and relies on sinkInterface to keep the object alive.
    auto* sink = static_cast<Sink*>(sinkInterface.get());
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sinkInterface.get(), &cookie), S_OK);

    // "LEVEL" is in upper case to show that names are matched without regard to case. The casts
    // are needed because the interface takes non-const strings.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"name"), const_cast<OLECHAR*>(u"LEVEL"),
                        const_cast<OLECHAR*>(u"Announce")};
    DISPID ids[3] = {};
    // Names are looked up one at a time because several names in one call mean a member followed
    // by its parameters, not several members.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(greeter->GetIDsOfNames(IID_NULL, &names[i], 1, 0, &ids[i]), S_OK);
    EXPECT_EQ(ids[0], kDispidName);

    // By the dispatch convention the new value of a property is a named argument with this ID.
    // Each put therefore has one argument in total and one named, the "1, 1" below.
    DISPID putId = DISPID_PROPERTYPUT;
    ScopedVariant name = ScopedVariant::utf8("Kel");
    DISPPARAMS putName{name.get(), &putId, 1, 1};
    ASSERT_EQ(greeter->Invoke(ids[0], IID_NULL, 0, DISPATCH_PROPERTYPUT, &putName, nullptr, nullptr, nullptr),
              S_OK);
    // A double is passed although the event carries a byte: the call has to convert 9.0 to 9,
    // which the sink then records as "Kel/9".
    ScopedVariant level = ScopedVariant::r8(9.0);
    DISPPARAMS putLevel{level.get(), &putId, 1, 1};
    ASSERT_EQ(
        greeter->Invoke(ids[1], IID_NULL, 0, DISPATCH_PROPERTYPUT, &putLevel, nullptr, nullptr, nullptr),
        S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(greeter->Invoke(ids[2], IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(sink->received, (std::vector<std::string>{"Kel/9"}));

    ScopedVariant result;
    ASSERT_EQ(
        greeter->Invoke(ids[0], IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr),
        S_OK);
    EXPECT_EQ(bstrView(result.get()->bstrVal), u"Kel");

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // Announcing still succeeds with no listener left, and the sink's list stays at one entry.
    ASSERT_EQ(greeter->Invoke(ids[2], IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(sink->received.size(), 1u);
}

TEST_F(ServerTest, UnloadsOnlyWhenCanUnloadNowAllows) {
    // Holds because registration ran in another process and because the previous test's TearDown
    // freed the server.
    ASSERT_FALSE(serverLoaded());
    ComPtr<ICounter> counter;
    ASSERT_EQ(create(kClsidGreeter, counter), S_OK);
    EXPECT_TRUE(serverLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "an object is alive";

    // Taken while the counter is still alive, so the server is in use without a break until only
    // the class object holds it.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        CoGetClassObject(kClsidGreeter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()),
        S_OK);
    counter = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "a class object is alive";
    // The lock belongs to the server and not to this factory, so it outlasts the release below.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "the server is locked";

    ASSERT_EQ(
        CoGetClassObject(kClsidGreeter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()),
        S_OK);
    // A different factory object takes the lock off again, which works because the lock count is
    // shared by the whole server. Lock and unlock calls must balance, or the server stays loaded.
    ASSERT_EQ(factory->LockServer(0), S_OK);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded());

    // And it loads again when needed.
    ASSERT_EQ(create(kClsidGreeter, counter), S_OK);
    EXPECT_TRUE(serverLoaded());
    counter = nullptr;
}

TEST_F(ServerTest, CreationFromManyThreadsSharesOneLoadedServer) {
    constexpr int kThreads = 4;
    constexpr int kObjectsPerThread = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // No object exists beforehand, so the first creations of the threads compete to load the
    // server. In all 4 * 50 = 200 objects are made and released.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kObjectsPerThread; ++i) {
                ComPtr<ICounter> counter;
                if (create(kClsidGreeter, counter) != S_OK || counter->increment(1) != S_OK) ++failures;
            }
        });
    }
    // All threads must be done before unused libraries are freed, so that no creation is under way
    // at the unload check.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    CoFreeUnusedLibraries();
    // The loader counts each successful dlopen. A second load left over from the race would keep
    // the server in memory after one close.
    EXPECT_FALSE(serverLoaded());
}

TEST_F(ServerTest, UnregistersExactlyItsOwnKeys) {
    {
        auto registry = store();
        // The foreign entries sit under the same parent keys, CLSID and AppID, so removing a
        // parent whole would be noticed.
        registry->setValue("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "",
                           std::string("/opt/other.so"));
        registry->setValue("AppID\\other.so", "AppID", std::string("{other}"));
    }
    const ToolRun run = kelregister({"-u", kServer});
    ASSERT_EQ(run.exitCode, 0) << run.error;

    auto registry = store();
    EXPECT_FALSE(registry->keyExists(kGreeterKey));
    EXPECT_FALSE(registry->keyExists("CLSID\\" + formatGuid(kClsidSoloGreeter)));
    EXPECT_FALSE(registry->keyExists("Kel.Test.Greeter"));
    EXPECT_FALSE(registry->keyExists("Kel.Test.Greeter.1"));
    EXPECT_FALSE(registry->keyExists("AppID\\" + formatGuid(kAppId)));
    EXPECT_FALSE(registry->keyExists("AppID\\kelcom_testserver.so"));
    // The whole library key must go, not just its version 1.0, since no other version is
    // registered under it.
    EXPECT_FALSE(registry->keyExists("TypeLib\\" + formatGuid(kLibId)));
    EXPECT_FALSE(registry->keyExists("Interface\\" + formatGuid(IGreeter::kIid)));
    EXPECT_EQ(registry->getString("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", ""),
              "/opt/other.so");
    EXPECT_EQ(registry->getString("AppID\\other.so", "AppID"), "{other}");

    ComPtr<IUnknown> object;
    // An unregistered class and an unknown ProgID fail with different codes: the first lookup
    // starts from the class ID, the second cannot produce one.
    EXPECT_EQ(create(kClsidGreeter, object), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(kelregister({"-u", kServer}).exitCode, 0) << "unregistering twice is harmless";
}

TEST_F(ServerTest, LibraryRecordFollowsTheLastRegistration) {
    // This program registers the same LIBID as a library of its own.
    const TypeLibrary ours(kLibId, 1, 0, "Another library", {});
    // Registers from within this process, so the record now carries the path of the test program
    // in place of the server's.
    ASSERT_EQ(ours.registerLibrary(), S_OK);
    EXPECT_EQ(store()->getString(kLibraryKey + "\\0\\linux64", ""), modulePath().string());
    ASSERT_EQ(kelregister({kServer}).exitCode, 0);
    EXPECT_EQ(store()->getString(kLibraryKey + "\\0\\linux64", ""), fs::canonical(kServer).string());
    // A module only unregisters the record while it names that module.
    ASSERT_EQ(ours.unregisterLibrary(), S_OK);
    // Unregistering returned S_OK although it removed nothing: the record names the server by now,
    // so it is not this program's to delete.
    EXPECT_EQ(store()->getString(kLibraryKey, ""), "Kel Test Server 1.0 Type Library");
    ASSERT_EQ(kelregister({"-u", kServer}).exitCode, 0);
    EXPECT_FALSE(store()->keyExists("TypeLib\\" + formatGuid(kLibId)));
}

TEST_F(ServerTest, ExportsOnlyTheServerEntries) {
    // Each module needs a lock count of its own. If the server exported that function, the loader
    // could bind calls in one module to the copy in another, and the unload decision would rest on
    // the wrong count.
    auto library = DynamicLibrary::load(kServer);
    ASSERT_NE(library, nullptr);
    for (const char* entry :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(library->symbol(entry), nullptr) << entry;
    // The COM layer inside the server is its own: kel::com::moduleLockCount() is not exported.
    EXPECT_EQ(library->symbol("_ZN3kel3com15moduleLockCountEv"), nullptr);
}

TEST(KelRegisterTest, RefusesBadCommandLines) {
    ScopedStore store;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Exit code 2 means that the command line itself is malformed, while 1 means that it was
    // understood but the library could not be registered. A relative path counts as the second
    // kind.
    const Case cases[] = {
        {{}, 2},
        {{"-u"}, 2},
        {{"-x", kServer}, 2},
        {{kServer, kServer}, 2},
        {{"-u", "-u", kServer}, 2},
        {{"lib/kelcom_testserver.so"}, 1},
        {{(store.folder() / "missing.so").string()}, 1},
        {{KEL_NOT_A_SERVER}, 1},
    };
    for (const Case& c : cases) {
        const ToolRun run = kelregister(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
        EXPECT_FALSE(run.error.empty());
    }
    // No fixture registers the server here, so a store file could only come from one of the
    // refused calls.
    EXPECT_FALSE(fs::exists(store.path())) << "nothing was registered";
}

TEST(KelRegisterTest, ReportsTheServersFailure) {
    ScopedStore store;
    // The library itself is fine and loads; its registration fails on the unreadable store. The
    // tool must pass the server's result code on in its error text, in hex.
    std::ofstream(store.path()) << "damaged";
    const ToolRun run = kelregister({kServer});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find("80040151"), std::string::npos) << run.error;  // REGDB_E_WRITEREGDB
}

}  // namespace
}  // namespace kel::com::testing
