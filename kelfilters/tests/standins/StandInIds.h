#pragma once
// The class id of the stand-in server's renderer of the mixers' outputs.

#include "base/Guid.h"

namespace keltest {

inline constexpr kel::base::GUID CLSID_StandInOutputSink =
    kel::base::makeGuid("{3C6E0F0A-52B1-4E0E-9A57-7D2C41F9B8E4}");

}  // namespace keltest
