#pragma once
// The parse context of the Kel files the project model writes: four-byte notes and the
// extension lengths every handset reads (exst 0, exsn 1, exsa 0, exsb 0, exsc 0).

#include "kelmodel/KelParseContext.h"

namespace kel::forge {

inline void setWrittenContext(kel::model::KelParseContext& context, bool pixelPositions) {
    context.noteForm = true;
    context.exst = 0;
    context.exsn = 1;
    context.exsa = 0;
    context.exsb = 0;
    context.exsc = 0;
    context.picturePacketInfo = pixelPositions;
}

}  // namespace kel::forge
