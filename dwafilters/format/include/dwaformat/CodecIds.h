#pragma once
// Identifiers of the speech codecs, their packet modes, the Dwa file format and the codec interfaces.

#include "base/Guid.h"

namespace kel::dwaformat {

using kel::base::GUID;
using kel::base::makeGuid;

// Codecs (also the media subtypes of packet streams).
inline constexpr GUID kCodecVocxVexlon = makeGuid("{5E7F6D41-B115-11D0-BA91-00805FB4B97E}");
inline constexpr GUID kCodecVocxThrift = makeGuid("{5E7F6D42-B115-11D0-BA91-00805FB4B97E}");
inline constexpr GUID kCodecMuLaw = makeGuid("{421CB995-141F-4042-97A1-045BDB0884F8}");
inline constexpr GUID kCodecPcm16 = makeGuid("{18F9DD19-E0AC-0543-98EF-2C6CA6C8B614}");

inline constexpr GUID kFileFormatDwa = makeGuid("{B942A5D8-A4CE-194B-8314-2A08C5D3EB7B}");

// Packet modes (also the media format types of packet streams).
inline constexpr GUID kModeVariable = makeGuid("{4EF94E9F-D4A3-094D-BEFF-165AAF6FEF47}");
inline constexpr GUID kModeVariablePadded = makeGuid("{B42BFEAC-E3F1-7043-9BC5-D33239BA4F3F}");
inline constexpr GUID kModeHalfMax = makeGuid("{C563AC6C-3FD8-6D40-9698-DC69FA7B78BA}");
inline constexpr GUID kModeHalfMaxPadded = makeGuid("{66F04A99-4D66-3041-A28F-3622DC3312B6}");
inline constexpr GUID kModeFixedFull = makeGuid("{FBA4719E-9CE1-3348-826C-5C584F784DF0}");
inline constexpr GUID kModeFixedFullNoRate = makeGuid("{C8281DC0-6D9E-9C43-A41F-6B71B1155558}");
inline constexpr GUID kModeFixedHalf = makeGuid("{86B74354-DD4D-BE4A-8A3C-E5525CCC0CB4}");
inline constexpr GUID kModeFixedHalfNoRate = makeGuid("{C9197904-076E-E141-A110-C126DB334272}");
inline constexpr GUID kModeNative = makeGuid("{26FFE26A-BD8F-094F-84F9-3F4E8B9B9E0B}");

// Interfaces of the codec objects.
inline constexpr GUID kIidCodecObject = makeGuid("{85001034-6B8D-D34C-8305-ED5692543C9C}");
inline constexpr GUID kIidCodecError = makeGuid("{446E9052-DC65-AA4D-A380-40C4798DB060}");
inline constexpr GUID kIidFrameCodec = makeGuid("{3D51E9E6-C346-2842-B266-B8E798665FEC}");
inline constexpr GUID kIidPacketCodec = makeGuid("{31E65ADB-D5FA-4C91-A555-374C9845028A}");

}  // namespace kel::dwaformat
