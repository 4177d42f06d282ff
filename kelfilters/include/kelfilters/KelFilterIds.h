/*
 * Gives the filters and the code that connects them one set of compile-time identities, so that
 * both sides of a connection compare the same values. The constants are inline, which lets many
 * source files include them without duplicate definitions. A media type combines three of these
 * groups: a major type, a subtype and a format type that tells how the format block is laid out.
 * The values are a contract with whatever was registered or built with them, so changing one
 * breaks the match without a compile error.
 */
#pragma once
// Class ids of the Kel filters, the media types and format blocks of the parser's pins,
// and the kinds of its output pins.

#include "base/Guid.h"
#include "base/HResult.h"

namespace kel::filters {

using kel::base::GUID;
using kel::base::HRESULT;
using kel::base::makeGuid;

// COM creates a filter by its class id, so each filter must be registered under exactly the value
// given here.
inline constexpr GUID CLSID_KELFileParser = makeGuid("{6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}");
inline constexpr GUID CLSID_KELTextDecoder = makeGuid("{FB1CA9D6-ABB4-44C3-9404-C0744BD0483B}");
inline constexpr GUID CLSID_KELImageDecoder = makeGuid("{A615CE2C-E120-451F-9971-83D0304CA414}");
inline constexpr GUID CLSID_KELVideoMixer = makeGuid("{1091CBC2-EC30-42E2-BFD5-A7BDF8047E63}");
inline constexpr GUID CLSID_KELAudioMixer = makeGuid("{6B57FD7C-D127-468D-B8C4-455B58752ED9}");
inline constexpr GUID CLSID_KELAnimationFilter = makeGuid("{696CB3F4-B0CA-45FE-9931-BBF86B57425B}");
inline constexpr GUID CLSID_KELSynthFilter = makeGuid("{D12DBBC7-609B-4C43-B2DF-16C573D99147}");
inline constexpr GUID CLSID_KELLedVibSink = makeGuid("{2F7BB8A4-2936-4E6D-8831-F160CBA329DF}");
// The asynchronous file source the parser's input pin takes its file from.
inline constexpr GUID CLSID_AsyncReader = makeGuid("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");

// The type library and the application have ids of their own, registered apart from the class ids;
// neither can be used to create a filter.
inline constexpr GUID LIBID_KELFileParser = makeGuid("{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}");
inline constexpr GUID APPID_KELFilters = makeGuid("{EFAA2565-6795-4F65-B581-74BA3CAAFE10}");

// MEDIATYPE names go in the major type and MEDIASUBTYPE names in the subtype. Both have the same
// C++ type, so the compiler does not notice when they are swapped.
inline constexpr GUID MEDIASUBTYPE_KelFile = makeGuid("{329A4541-808F-42DE-A5F6-DBF11304227D}");
inline constexpr GUID MEDIATYPE_KelText = makeGuid("{9C07778B-B764-49DA-824E-79AB7AA652A0}");
inline constexpr GUID MEDIASUBTYPE_KelTextEvents = makeGuid("{A951ADCD-E215-4790-B279-698731B0A516}");
inline constexpr GUID MEDIASUBTYPE_KelTimedText = makeGuid("{8C5C2359-ADED-45D7-8F7E-B71414B91D34}");
inline constexpr GUID MEDIASUBTYPE_KelImage = makeGuid("{8085532F-F425-4291-B32F-91F77E27C16E}");
inline constexpr GUID MEDIATYPE_KelMix = makeGuid("{796461F6-76C1-489F-A903-96635D14BBF7}");
inline constexpr GUID MEDIASUBTYPE_KelVideoMix = makeGuid("{E9F5C6DB-660F-4A89-BCD7-25E847777A51}");
inline constexpr GUID MEDIASUBTYPE_KelAudioMix = makeGuid("{5E9E3C76-2A4D-4FBB-873F-7BA7E1BB01FF}");
inline constexpr GUID MEDIASUBTYPE_KelAnimation = makeGuid("{01946DF7-4288-4AD9-A3CB-7242BC246247}");
inline constexpr GUID MEDIATYPE_KelSynth = makeGuid("{F6ABFA04-3A3B-4C6E-B0DF-FA9C7E3FB6F3}");
inline constexpr GUID MEDIATYPE_KelLedVib = makeGuid("{B52845FD-E933-4C77-B72A-C739BD69EBB9}");
// This id and the next follow the DirectShow pattern for audio subtypes: the first field is the
// wave format tag and the rest is a fixed tail. Here the tag is 0xFF; in the next it is 0x11,
// which is 17.
inline constexpr GUID MEDIASUBTYPE_KelAac = makeGuid("{000000FF-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_KelImaAdpcm = makeGuid("{00000011-0000-0010-8000-00AA00389B71}");
// Does not follow the tag pattern, so it cannot be derived from a wave format tag and has to be
// compared as a whole.
inline constexpr GUID MEDIASUBTYPE_Vocx13k = makeGuid("{5E7F6D41-B115-11D0-BA91-00805FB4B97E}");

// A reader must check the format type before it interprets the block's bytes, since the bytes
// alone do not tell which layout they have.
inline constexpr GUID FORMAT_KelFrame = makeGuid("{4DFF1D53-965E-4036-9FC8-25C40EE740FE}");
inline constexpr GUID FORMAT_KelText = makeGuid("{68AE8BEC-6884-4EAC-B718-F74F6E9F21A3}");
inline constexpr GUID FORMAT_KelAudioMix = makeGuid("{1C5B8F93-CB07-4029-AE3B-1478BBD3E5C1}");
inline constexpr GUID FORMAT_Vocx13kMode2 = makeGuid("{4EF94E9F-D4A3-094D-BEFF-165AAF6FEF47}");
inline constexpr GUID FORMAT_KelSynth = makeGuid("{1FDB26CD-3F06-4BA4-B57A-FF2F264B951A}");
inline constexpr GUID FORMAT_KelSynthDls = makeGuid("{8541EEBC-F0A0-4A7E-90E6-A14B844F1AB5}");

// The synthesizer servers the Synth pin names by format version.
inline constexpr GUID CLSID_Tonalis22 = makeGuid("{8A606DC1-E44D-4956-BDB9-33F3173E2478}");
inline constexpr GUID CLSID_Tonalis30 = makeGuid("{8203EB38-5D21-4011-B637-D6FBF1FCFA25}");
inline constexpr GUID CLSID_Tonalis40 = makeGuid("{FFAA7C37-8694-4323-A5E3-FD6B2FCE1533}");
inline constexpr GUID CLSID_Tonalis41 = makeGuid("{B108E529-2DBA-4F98-A72E-E5E80B9EC93E}");
inline constexpr GUID CLSID_Tonalis44 = makeGuid("{EAA28F32-FC18-4463-A7A5-545AF91559CD}");

// KEL_PIN_KIND of the parser's output pins.
enum KEL_PIN_KIND : int {
    // The values are written out so that a new kind does not renumber the others. Zero is a real
    // kind, so a zeroed variable reads as the video mixer and not as unset.
    KEL_PIN_VIDEO_MIXER = 0,
    KEL_PIN_IMAGE = 1,
    KEL_PIN_ANIMATION = 2,
    KEL_PIN_TEXT = 3,
    KEL_PIN_AUDIO_MIXER = 4,
    KEL_PIN_AAC = 5,
    KEL_PIN_ADPCM = 6,
    KEL_PIN_DWA = 7,
    KEL_PIN_SYNTH = 8,
    KEL_PIN_LEDVIB = 9,
};

}  // namespace kel::filters
