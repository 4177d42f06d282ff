#pragma once
// Class ids and subtypes of the test-kit server's filters: a parser of a test file type
// giving Audio/A, converters A->B, B->C (normal merit), A->C (do not use), B->X
// (preferred, a dead end) and a sink of C.

#include "base/Guid.h"

namespace kel::graph::testkit {

inline constexpr kel::base::GUID SUBTYPE_TestFile =
    kel::base::makeGuid("{523ABE87-F772-4EBA-A8CB-79C94A650D56}");
inline constexpr kel::base::GUID SUBTYPE_TestA =
    kel::base::makeGuid("{1670B281-6156-4176-9083-7339CC8F8CA4}");
inline constexpr kel::base::GUID SUBTYPE_TestB =
    kel::base::makeGuid("{7E8EAD06-A9F3-420A-853C-9711377D0B65}");
inline constexpr kel::base::GUID SUBTYPE_TestC =
    kel::base::makeGuid("{898055C2-CEDF-4F58-96BB-041CED7CD019}");
inline constexpr kel::base::GUID SUBTYPE_TestX =
    kel::base::makeGuid("{FE40DB59-99A2-4A51-9336-35E0123BFD45}");

inline constexpr kel::base::GUID CLSID_TestParser =
    kel::base::makeGuid("{5E16E3CE-043F-42E6-957A-9013024E8366}");
inline constexpr kel::base::GUID CLSID_ConvertAB =
    kel::base::makeGuid("{DE7627EC-6B5B-4FF1-98B7-F1886C49B98C}");
inline constexpr kel::base::GUID CLSID_ConvertBC =
    kel::base::makeGuid("{9C447AC0-E268-4914-8693-2BCA8D33CF65}");
inline constexpr kel::base::GUID CLSID_ConvertAC =
    kel::base::makeGuid("{FF8497C2-1876-4ECE-A933-33F58941D3F2}");
inline constexpr kel::base::GUID CLSID_ConvertBX =
    kel::base::makeGuid("{00D43015-96CC-46A1-8768-F85950231316}");
inline constexpr kel::base::GUID CLSID_TestSinkC =
    kel::base::makeGuid("{52942622-A658-4F12-90DF-054FB1382B13}");

}  // namespace kel::graph::testkit
