#pragma once
// The class id of the stand-in server's renderer of the mixers' outputs.

#include "base/Guid.h"

namespace keltest {

inline constexpr kel::base::GUID CLSID_StandInOutputSink =
    kel::base::makeGuid("{3C6E0F0A-52B1-4E0E-9A57-7D2C41F9B8E4}");
// glyphfilter's text render filter, whose stand-in keeps the timed-text samples it is given.
inline constexpr kel::base::GUID CLSID_GlyphTextRender =
    kel::base::makeGuid("{BA1627DB-DA91-4FA5-ABEA-E2ACFB638283}");

}  // namespace keltest

#include <string>
#include <vector>

#include "com/Unknown.h"

namespace keltest {

// The stand-in server's synthesizer under the tonalis44 class id logs every call, with
// the number of frames it had rendered when the call came; its rate and frame size come
// from KEL_MOCK_SYNTH_RATE and KEL_MOCK_SYNTH_FRAME (8000 and 80 without them). While a
// note sounds every value it renders is 1000 x 32. The log, shared by all its
// instances, is read through this class.
inline constexpr kel::base::GUID CLSID_MockSynthLog =
    kel::base::makeGuid("{9B0F4E1C-6A2D-4C8B-8E51-2F7A3D90C6B4}");

struct IMockSynthLog : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{5D2C8A71-0E3B-4F69-9A4C-B18E72D35F06}");
    using Base = kel::com::IUnknown;
    virtual void read(std::vector<std::string>* log) = 0;
    virtual void clear() = 0;
};

}  // namespace keltest
