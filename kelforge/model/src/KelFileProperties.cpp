/*
 * Holds a workspace's descriptive fields and carries them to and from bytes in one fixed order.
 * The write method puts out the full set, while read takes the same order and stops early for some
 * file versions. A field added or moved in one must therefore follow in the other.
 */
#include "kelforge/KelFileProperties.h"

#include <cstdio>

#include "kelforge/KelData.h"

namespace kel::forge {

using namespace KelFieldIo;

KelFileProperties::KelFileProperties(int major, int minor)
    : version(versionIdentifier(major, minor)), m_defaultVersion(version) {}

std::string KelFileProperties::versionIdentifier(int major, int minor) {
    char text[24];
    // Versions 3 and 1 give "0301"; two numbers of ten digits each still fit the buffer.
    std::snprintf(text, sizeof text, "%02u%02u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return text;
}

void KelFileProperties::clear() {
    // The assignment below replaces the whole object, so what must survive is copied out first.
    const int keptAnimation = animationFormat;
    const std::string keptDefault = m_defaultVersion;
    *this = KelFileProperties();
    m_defaultVersion = keptDefault;
    version = keptDefault;
    animationFormat = keptAnimation;
}

void KelFileProperties::write(KelFieldOut out) const {
    writeString(out, author);
    writeString(out, title);
    writeString(out, day);
    writeString(out, month);
    writeString(out, year);
    writeString(out, positionUnits);
    writeInt32(out, copyrightKind);
    writeString(out, copyright);
    writeInt32(out, charSet);
    writeString(out, version);
    writeInt32(out, waveFormat);
    writeInt32(out, polyphonyMode);
    writeInt32(out, animationFormat);
}

void KelFileProperties::read(BytePtr& pos, BytePtr end, std::uint32_t fileVersion) {
    const auto v = [](std::uint32_t minor) { return workspaceVersion(1, minor); };
    // Below 1.0 reads every field.
    const bool all = fileVersion < v(0) || fileVersion >= v(14);
    readString(author, pos, end);
    readString(title, pos, end);
    readString(day, pos, end);
    readString(month, pos, end);
    readString(year, pos, end);
    readString(positionUnits, pos, end);
    copyrightKind = readInt32(pos, end);
    readString(copyright, pos, end);
    charSet = readInt32(pos, end);
    // Files 1.0 to 1.6 end here, 1.7 ends after the version and 1.8 to 1.11 after the wave format.
    if (!all && fileVersion <= v(6)) {
        version = "0300";
        return;
    }
    readString(version, pos, end);
    if (!all && fileVersion == v(7)) {
        waveFormat = 0;
        return;
    }
    waveFormat = readInt32(pos, end);
    if (!all && fileVersion <= v(11)) {
        polyphonyMode = 7;
        return;
    }
    polyphonyMode = readInt32(pos, end);
    // Files 1.12 and 1.13 carry no animation format, so the member keeps its earlier value.
    if (!all) return;
    animationFormat = readInt32(pos, end);
}

}  // namespace kel::forge
