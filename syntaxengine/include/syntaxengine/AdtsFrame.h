#pragma once
// One ADTS frame as the reader saw it.

#include <cstdint>
#include <vector>

#include "syntaxengine/AdtsHeader.h"

namespace kel::syntaxengine {

struct AdtsFrame {
    std::vector<std::uint8_t> bytes;  // the whole frame, filled only when asked for
    AdtsFixedHeader fixedHeader;
    AdtsVariableHeader variableHeader;
    double durationMs = 0.0;

    int length() const { return variableHeader.frameLength; }
};

}  // namespace kel::syntaxengine
