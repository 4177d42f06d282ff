#pragma once
// AAC held in an MP4 or 3GP file (ISO/IEC 14496-12, -14) into an ADTS stream: the first AAC
// track's access units unchanged, each behind a header made from the track's
// AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1, 1.A.2).

#include <cstdint>
#include <span>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class KelAacConverterClient {
public:
    // Raises std::runtime_error with the reason; "Unable to create AAC converter instance"
    // for input no converter takes (ADIF among it).
    static void convert(std::span<const std::uint8_t> in, Bytes& out);
};

}  // namespace kel::forge
