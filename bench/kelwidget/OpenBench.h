#pragma once
// What the open benchmarks share: the generated song (Kel notes of about `bytes` bytes, chords
// of 64 notes every 10 ms) and a sink that counts the control's FileChanged events.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "com/ComObject.h"
#include "kelwidget/IKELPlayCtl.h"
#include "testsupport/KelFixture.h"

namespace kel::widget::bench {

// Writes the song to path; false when it cannot be written.
inline bool writeBenchSong(const std::string& path, long bytes) {
    auto song = kel::testsupport::KelFixture::placed(5, 0);
    // A note is about four bytes with its delta; chords of 64 every 10 ms keep the song short
    // enough to render.
    for (long i = 0; i < bytes / 4; ++i)
        song.noteAt(static_cast<std::uint32_t>(i / 64 * 10), static_cast<int>(i % 4),
                    static_cast<int>(i % 60), 8);
    const auto data = song.bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

using namespace kel::com;

// Counts FileChanged events and notes when the first one came.
class FileChangedCounter : public kel::com::ComObject<_IKELPlayCtlEvents> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return kel::base::S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return kel::base::E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override {
        return kel::base::E_NOTIMPL;
    }
    HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (member == kDispidFileChanged && ++changes == 1) firstChange = std::chrono::steady_clock::now();
        return kel::base::S_OK;
    }
    int changes = 0;
    std::chrono::steady_clock::time_point firstChange;
};

}  // namespace kel::widget::bench
