#pragma once
// The plug-in loaded the way hosts load it: by absolute path from the build tree, entries looked up by
// name. Coders handed out here go back to freeCoder; destroy them before the library.

#include <memory>
#include <string>

#include "base/DynamicLibrary.h"
#include "wavepack/WavePack.h"

namespace kel::wavepack {

class CoderLibrary {
public:
    struct Release {
        FreeCoderEntry freeCoder = nullptr;
        void operator()(IAdpcmCoder* coder) const { freeCoder(coder); }
    };
    using Coder = std::unique_ptr<IAdpcmCoder, Release>;

    CoderLibrary();
    CoderLibrary(const CoderLibrary&) = delete;
    CoderLibrary& operator=(const CoderLibrary&) = delete;

    static std::string path();
    bool loaded() const { return m_alloc != nullptr && m_free != nullptr; }
    const std::string& error() const { return m_error; }
    Coder alloc() const;

private:
    std::unique_ptr<kel::base::DynamicLibrary> m_library;
    AllocCoderEntry m_alloc = nullptr;
    FreeCoderEntry m_free = nullptr;
    std::string m_error;
};

}  // namespace kel::wavepack
