/*
 * Loads the plug-in and looks up its two entries, then hands out coders whose deleter calls the
 * plug-in's own freeCoder.
 */
#include "CoderLibrary.h"

namespace kel::wavepack {

using namespace kel::wavepack;

CoderLibrary::CoderLibrary() {
    m_library = kel::base::DynamicLibrary::load(path(), &m_error);
    if (m_library == nullptr) return;
    m_alloc = reinterpret_cast<AllocCoderEntry>(m_library->symbol(kAllocCoderEntryName));
    m_free = reinterpret_cast<FreeCoderEntry>(m_library->symbol(kFreeCoderEntryName));
    if (!loaded()) m_error = "entry missing in " + path();
}

std::string CoderLibrary::path() {
    return std::string(KEL_BINARY_DIR) + "/lib/libwavepack.so";
}

CoderLibrary::Coder CoderLibrary::alloc() const {
    // unique_ptr does not call its deleter for a null pointer, so m_free may be null here.
    if (!loaded()) return Coder(nullptr, Release{m_free});
    return Coder(m_alloc(), Release{m_free});
}

}  // namespace kel::wavepack
