#pragma once
// The file-properties block: the texts and choices that go into the header of the
// Kel file the workspace produces.

#include <string>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class KelFileProperties {
public:
    KelFileProperties() = default;
    // The defaults, with the version identifier of the given Kel version ("0300").
    KelFileProperties(int major, int minor);

    static std::string versionIdentifier(int major, int minor);
    // Fields 1-12 back to their defaults; the animation format stays.
    void clear();

    void write(KelFieldOut out) const;
    void read(BytePtr& pos, BytePtr end, std::uint32_t version);

    std::string author;  // written as the protection text
    std::string title;
    std::string day;
    std::string month;
    std::string year;
    std::string positionUnits = "Pixel";
    int copyrightKind = 0;
    std::string copyright;
    int charSet = 1;
    std::string version = "0300";
    int waveFormat = 0;
    int polyphonyMode = 7;
    int animationFormat = 0;

private:
    std::string m_defaultVersion = "0300";
};

}  // namespace kel::forge
