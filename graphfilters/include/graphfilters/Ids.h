#pragma once
// Class ids of the filters built on the codecs: the IMA ADPCM decoder and the ADTS parser.

#include "base/Guid.h"

namespace kel::graphfilters {

inline constexpr kel::base::GUID CLSID_ImaAdpcmDecoder =
    kel::base::makeGuid("{49204B4C-35A2-4B56-9F8D-9C90CEEBF213}");
inline constexpr kel::base::GUID CLSID_AdtsParser =
    kel::base::makeGuid("{278364BC-F229-4805-AF0E-837AB2D251E1}");

}  // namespace kel::graphfilters
