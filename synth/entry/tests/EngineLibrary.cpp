/*
 * Loads an engine library and looks up its two entries; get() needs loaded() to be true, and each
 * object takes the free entry as deleter.
 */
#include "EngineLibrary.h"

namespace kel::synth::test {

EngineLibrary::EngineLibrary(const std::filesystem::path& path)
    : m_library(base::DynamicLibrary::load(path, &m_error)) {
    if (m_library) {
        m_get = m_library->entry<entry::SynthEngineObject*()>(kGetSynthEntryName);
        m_free = m_library->entry<void(entry::SynthEngineObject*)>(kFreeSynthEntryName);
    }
}

EngineLibrary::Object EngineLibrary::get() const {
    return Object(m_get(), Release{m_free});
}

}  // namespace kel::synth::test
