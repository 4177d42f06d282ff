#pragma once
// AAC held in an MP4 or 3GP file (ISO/IEC 14496-12, -14) or in an ADIF stream (ISO/IEC 14496-3
// 1.A.2) into an ADTS stream: the first AAC track's access units, or the ADIF raw data blocks,
// unchanged, each behind a header made from the track's AudioSpecificConfig (1.6.2.1) or the ADIF
// program config element.

#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class KelAacConverterClient {
public:
    // Raises std::runtime_error with the converter's description of the failure (errorDescriptionOf);
    // "Unable to create AAC converter instance" for input no converter takes.
    static void convert(std::span<const std::uint8_t> in, Bytes& out);

    // The description of a converter failure: its text, or "(no error information available)" when
    // it gave none.
    static std::string errorDescriptionOf(const std::exception_ptr& failure);

private:
    static void convertContainer(std::span<const std::uint8_t> in, Bytes& out);
};

}  // namespace kel::forge
