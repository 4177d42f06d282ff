#pragma once
// The generated song of the open benchmarks: Kel notes of about `bytes` bytes, chords of 64
// notes every 10 ms.

#include <cstdint>
#include <fstream>
#include <string>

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

}  // namespace kel::widget::bench
