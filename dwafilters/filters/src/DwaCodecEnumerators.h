#pragma once
// Enumerators over private copies of the codec table's codecs and of one codec's packet modes.
// Each record that Next hands out is a deep copy the caller frees.

#include "dwafilters/DwaInterfaces.h"

namespace kel::dwafilters {

// E_POINTER for a null out pointer; E_INVALIDARG when the codec table has no such codec.
HRESULT createCodecEnumerator(IEnumDwaCodecs** out);
HRESULT createCodecModeEnumerator(const GUID& codec, IEnumDwaCodecModes** out);

}  // namespace kel::dwafilters
