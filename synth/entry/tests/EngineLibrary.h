#pragma once
// An engine library loaded the way hosts load it: by absolute path, entries looked up by name.
// Objects handed out here go back to freeSynth; destroy them before the library.

#include <filesystem>
#include <memory>
#include <string>

#include "base/DynamicLibrary.h"
#include "synthentry/SynthEngineObject.h"

namespace kel::synth::test {

class EngineLibrary {
public:
    struct Release {
        FreeSynthEntry freeSynth = nullptr;
        void operator()(entry::SynthEngineObject* object) const { freeSynth(object); }
    };
    using Object = std::unique_ptr<entry::SynthEngineObject, Release>;

    explicit EngineLibrary(const std::filesystem::path& path);

    bool loaded() const { return m_get != nullptr && m_free != nullptr; }
    const std::string& error() const { return m_error; }
    Object get() const;

private:
    std::unique_ptr<base::DynamicLibrary> m_library;
    GetSynthEntry m_get = nullptr;
    FreeSynthEntry m_free = nullptr;
    std::string m_error;
};

}  // namespace kel::synth::test
