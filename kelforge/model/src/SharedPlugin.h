#pragma once
// A plug-in library shared by every caller in the process, with a use count: loaded and its
// object made on the first use, the object given back and the library unloaded when the last
// use ends. Unlocked: the decoders that use it run on the user-interface thread.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/DynamicLibrary.h"

namespace kel::forge {

template <class Object>
class SharedPlugin {
public:
    // Takes one use. On the first, loads `file` (null: `loadFailed()` is thrown) and makes the
    // object with `make(library)`, which throws when it cannot; either way the use is given back
    // and the library unloaded before the exception leaves.
    template <class Make, class LoadFailed>
    void acquire(const std::filesystem::path& file, Make make, LoadFailed loadFailed) {
        if (m_uses++ != 0) return;
        try {
            m_library = kel::base::DynamicLibrary::load(file);
            if (m_library == nullptr) loadFailed();
            m_object = make(*m_library);
        } catch (...) {
            m_object = nullptr;
            m_library.reset();
            --m_uses;
            throw;
        }
    }
    // Gives one use back; the last hands the object to `free(library, object)`, then unloads.
    template <class Free>
    void release(Free free) {
        if (m_uses <= 0 || --m_uses != 0) return;
        free(*m_library, m_object);
        m_object = nullptr;
        m_library.reset();
    }
    Object* object() const { return m_object; }
    std::int32_t uses() const { return m_uses; }
    bool loaded() const { return m_library != nullptr; }

private:
    std::int32_t m_uses = 0;
    std::unique_ptr<kel::base::DynamicLibrary> m_library;
    Object* m_object = nullptr;
};

}  // namespace kel::forge
