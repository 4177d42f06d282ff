#include "CoderLibrary.h"

#include <dlfcn.h>

CoderLibrary::CoderLibrary() {
    m_handle = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        m_error = dlerror();
        return;
    }
    m_alloc = reinterpret_cast<AllocCoderEntry>(dlsym(m_handle, kAllocCoderEntryName));
    m_free = reinterpret_cast<FreeCoderEntry>(dlsym(m_handle, kFreeCoderEntryName));
    if (!loaded()) m_error = "entry missing in " + path();
}

CoderLibrary::~CoderLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
}

std::string CoderLibrary::path() {
    return std::string(KEL_BINARY_DIR) + "/lib/libwavepack.so";
}

CoderLibrary::Coder CoderLibrary::alloc() const {
    if (!loaded()) return Coder(nullptr, Release{m_free});
    return Coder(m_alloc(), Release{m_free});
}
