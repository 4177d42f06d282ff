/*
 * Turns CLSIDs and ProgIDs into class objects and instances by reading the registry store and
 * calling into the server library recorded there. CoCreateInstance goes through CoGetClassObject,
 * which reads the InprocServer32 path, takes the library from a process-wide cache and calls its
 * DllGetClassObject. The cache counts the calls under way, so CoFreeUnusedLibraries cannot unmap a
 * library while such a call runs in it. A registry failure becomes REGDB_E_READREGDB, and its
 * message is kept per thread for lastRegistryFault.
 */
#include "com/Activation.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AsciiCase.h"
#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/ComPtr.h"
#include "com/Guarded.h"
#include "com/ServerEntries.h"

namespace kel::com {

using namespace kel::base;

namespace {

// CurVer chains longer than this are not followed further.
constexpr int kMaxCurVerHops = 8;

struct LoadedServer {
    std::unique_ptr<DynamicLibrary> library;
    DllGetClassObjectFunction* getClassObject = nullptr;
    DllCanUnloadNowFunction* canUnloadNow = nullptr;  // none: never unloaded
    int callsUnderWay = 0;                            // DllGetClassObject calls not yet returned
};

// Servers are keyed by the exact path text from the registry, so two spellings of one path make
// two entries. Each entry sits behind a unique_ptr, so a LoadedServer handed out keeps its address
// while the map changes, and its call count keeps freeUnused from erasing it.
class ServerCache {
public:
    ServerCache() = default;
    ServerCache(const ServerCache&) = delete;
    ServerCache& operator=(const ServerCache&) = delete;

    // At exit objects of these libraries may still be alive in other modules' static
    // data, so every library stays mapped until the process ends.
    ~ServerCache() {
        // RTLD_NOLOAD gives a handle only for a library that is still mapped, and RTLD_NODELETE
        // marks it to stay mapped. The dlclose drops just the reference taken here.
        for (auto& [path, server] : m_servers) {
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
        }
    }

    // The server at path, loaded when needed, with a call counted as under way.
    HRESULT acquire(const std::string& path, LoadedServer*& server) {
        std::lock_guard lock(m_mutex);
        auto it = m_servers.find(path);
        if (it == m_servers.end()) {
            const std::filesystem::path file(path);
            // A relative path would depend on the working directory, so it is refused before the
            // disk is looked at.
            if (!file.is_absolute()) return CO_E_DLLNOTFOUND;
            std::error_code ignored;
            // The error_code overload does not throw for a path that cannot be examined; it
            // returns false, and the path counts as not found.
            if (!std::filesystem::exists(file, ignored)) return E_MOD_NOT_FOUND;
            auto loaded = std::make_unique<LoadedServer>();
            // Loader is the starting value, so a failure for which no reason is set ends as
            // CO_E_ERRORINDLL.
            DynamicLibrary::LoadFailure failure = DynamicLibrary::LoadFailure::Loader;
            loaded->library = DynamicLibrary::load(file, nullptr, &failure);
            if (!loaded->library)
                return failure == DynamicLibrary::LoadFailure::Untrusted ? E_ACCESSDENIED : CO_E_ERRORINDLL;
            loaded->getClassObject = loaded->library->entry<DllGetClassObjectFunction>("DllGetClassObject");
            // Returning here drops the library without caching it, so the next request for this
            // path tries the load again.
            if (loaded->getClassObject == nullptr) return E_PROC_NOT_FOUND;
            loaded->canUnloadNow = loaded->library->entry<DllCanUnloadNowFunction>("DllCanUnloadNow");
            it = m_servers.emplace(path, std::move(loaded)).first;
        }
        // Counted under the same lock as the lookup, so freeUnused cannot erase the entry before
        // the caller uses it.
        ++it->second->callsUnderWay;
        server = it->second.get();
        return S_OK;
    }

    void finished(LoadedServer& server) {
        std::lock_guard lock(m_mutex);
        --server.callsUnderWay;
    }

    void freeUnused() {
        std::lock_guard lock(m_mutex);
        for (auto it = m_servers.begin(); it != m_servers.end();) {
            const LoadedServer& server = *it->second;
            // The call count is tested first. During DllGetClassObject the server may not have
            // counted its new object yet, and its answer could be S_OK too early.
            if (server.callsUnderWay == 0 && server.canUnloadNow != nullptr && server.canUnloadNow() == S_OK)
                it = m_servers.erase(it);
            else
                ++it;
        }
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<LoadedServer>> m_servers;
};

ServerCache& serverCache() {
    static ServerCache cache;
    return cache;
}

// The store at Registry::defaultPath(), opened again when that path changes.
class StoreReader {
public:
    // The path is compared on each read, so a changed default path takes effect at the next
    // lookup. If opening throws, the old registry stays in place and the next read tries again.
    // The reader runs under a mutex that is not recursive, so it must not call read itself.
    template <typename Read>
    auto read(Read&& reader) {
        std::lock_guard lock(m_mutex);
        std::filesystem::path path = Registry::defaultPath();
        if (!m_registry || m_registry->path() != path) m_registry = Registry::open(std::move(path));
        // The plain auto return type passes the result by value, so no reference into the registry
        // outlives the lock.
        return reader(*m_registry);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<Registry> m_registry;
};

StoreReader& store() {
    static StoreReader reader;
    return reader;
}

std::optional<std::string> readString(const std::string& key) {
    return store().read([&](const Registry& registry) { return registry.getString(key, ""); });
}

// Keys match without regard to ASCII case.
std::string lowerCase(std::string text) {
    return toAsciiLower(std::move(text));
}

// A ProgID becomes one segment of a registry key, and a backslash would make it address a
// different key. The limit of 255 counts UTF-8 bytes, not characters.
bool validProgId(std::string_view progId) {
    return !progId.empty() && progId.size() <= 255 && progId.find('\\') == std::string_view::npos &&
           progId.find('\0') == std::string_view::npos;
}

// Cleared when a lookup starts, so after a success it is empty rather than holding an older
// message.
thread_local std::string g_registryFault;

HRESULT classObject(const CLSID& clsid, const IID& iid, void** object) {
    std::optional<std::string> path;
    try {
        path = readString("CLSID\\" + formatGuid(clsid) + "\\InprocServer32");
    } catch (const RegistryError& error) {
        g_registryFault = error.what();
        return REGDB_E_READREGDB;
    }
    if (!path) return REGDB_E_CLASSNOTREG;
    ServerCache& cache = serverCache();
    LoadedServer* server = nullptr;
    if (HRESULT hr = cache.acquire(*path, server); FAILED(hr)) return hr;
    // Ends the counted call on every way out, including an exception. It is set up only after
    // acquire succeeds, because a failed acquire has counted nothing.
    struct Finish {
        ServerCache& cache;
        LoadedServer& server;
        ~Finish() { cache.finished(server); }
    } finish{cache, *server};
    // The cache lock is not held here, so the server may activate other classes from within this
    // call.
    return server->getClassObject(clsid, iid, object);
}

}  // namespace

HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void*, const IID& iid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // CLSCTX_ALL is 0x17, so a context of 0x10 alone is accepted and still served in-process,
    // while 0 or 0x8 matches nothing.
    if ((context & CLSCTX_ALL) == 0) return REGDB_E_CLASSNOTREG;
    g_registryFault.clear();
    return guarded([&] { return classObject(clsid, iid, object); });
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid,
                         void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
        FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) noexcept {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    *clsid = GUID_NULL;
    g_registryFault.clear();
    return guarded([&]() -> HRESULT {
        const std::string name = utf16ToUtf8(progId);
        if (!validProgId(name)) return CO_E_CLASSSTRING;
        try {
            // The ProgID and the versions its CurVer chain names, newest last.
            std::vector<std::string> names{name};
            // Lower-case names stop a chain that loops: with App naming App.2 and App.2 naming
            // APP, the walk ends with two names.
            std::set<std::string> seen{lowerCase(name)};
            for (int hop = 0; hop < kMaxCurVerHops; ++hop) {
                auto current = readString(names.back() + "\\CurVer");
                if (!current || !validProgId(*current) || !seen.insert(lowerCase(*current)).second) break;
                names.push_back(std::move(*current));
            }
            // The newest version is tried first and the older names are fallbacks. If App names
            // App.2 but App.2 has no CLSID, the CLSID of App is used.
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                if (auto text = readString(*it + "\\CLSID")) {
                    auto parsed = parseGuid(*text);
                    // A CLSID that is present but malformed ends the search; older names are not
                    // tried in its place.
                    if (!parsed) return CO_E_CLASSSTRING;
                    *clsid = *parsed;
                    return S_OK;
                }
            }
            return CO_E_CLASSSTRING;
        } catch (const RegistryError& error) {
            g_registryFault = error.what();
            return REGDB_E_READREGDB;
        }
    });
}

std::string lastRegistryFault() {
    return g_registryFault;
}

void CoFreeUnusedLibraries() noexcept {
    try {
        serverCache().freeUnused();
    } catch (...) {
        // Nothing to report: the libraries stay loaded.
    }
}

}  // namespace kel::com
