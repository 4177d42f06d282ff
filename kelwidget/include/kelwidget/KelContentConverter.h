#pragma once
// Turns MIDI, XMF, Wex and SVG content into a temporary Kel file for playback.
//
// FIXME: the converter itself does not exist yet: this stand-in takes every file for one
// it does not convert, so such content is played from the file that was given.

#include <cstdint>
#include <string>

namespace kel::widget {

class KelContentConverter {
public:
    // The converter's numbering of what it converts; Other for everything else.
    enum Kind : std::int32_t { Other = 0, Midi = 1, Wex = 2, Xmf = 3, Svg = 4 };

    // path UTF-8.
    explicit KelContentConverter(const std::string& path) : m_path(path) {}

    Kind kind() const { return m_kind; }
    // Converts into outputPath, or into a new temporary Kel file when it is empty (its
    // name is then stored there). 0 on success, else an error code.
    std::int32_t convert(std::string& outputPath);

private:
    std::string m_path;
    Kind m_kind = Other;
};

}  // namespace kel::widget
