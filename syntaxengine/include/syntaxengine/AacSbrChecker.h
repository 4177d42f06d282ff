#pragma once
// Finds SBR (HE-AAC) extension data in an ADTS frame by parsing it with the AAC syntax text.

#include <cstdint>
#include <memory>

#include "syntaxengine/BitSource.h"
#include "syntaxengine/CompileSyntax.h"

namespace kel::syntaxengine {

class AacSbrChecker {
public:
    // The AAC syntax, compiled at the first call in the process and shared read-only by
    // every checker on every thread after it. Throws std::runtime_error
    // "ERROR: unable to compile AAC syntax!" when the syntax does not compile.
    static const DefinitionTable& syntax();

    // Takes the first ADTS frame of the bytes. Throws std::runtime_error
    // "Error: Invalid AAC-ADTS file." without a whole frame there and the text of syntax()
    // when the syntax does not compile.
    void init(const std::uint8_t* bytes, std::uint64_t length);
    // Whether a fill element of the frame's first raw data block carries an extension payload
    // of type 13 or 14 (SBR data without or with CRC). Throws std::runtime_error
    // "ERROR: unable to parse AAC bitstream!" when the frame does not parse and
    // "ERROR: unable to find AAC frame raw_data_block!" when it has no raw data block.
    bool findSbr();

private:
    std::unique_ptr<BitSource> m_source;
};

}  // namespace kel::syntaxengine
