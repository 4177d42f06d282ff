#pragma once
// Class ids of the speech filters and their property pages, the interfaces of the module's type
// library, and the media types of speech files.

#include "base/Guid.h"
#include "dwaformat/CodecIds.h"

namespace kel::dwafilters {

using kel::base::GUID;
using kel::base::makeGuid;

inline constexpr GUID CLSID_DwaParser = makeGuid("{10DC87D9-57AA-469E-A6E0-3835905F7554}");
inline constexpr GUID CLSID_DwaCodec = makeGuid("{83EED857-8078-4E69-9DD2-1FF9706C9B2C}");
inline constexpr GUID CLSID_DwaCodecPropPage = makeGuid("{A75C481D-5FFD-40FB-B9BF-777C229CF7D4}");
inline constexpr GUID CLSID_DwaGen = makeGuid("{968DEC8D-6176-43E6-9443-736642109EE2}");
inline constexpr GUID CLSID_DwaGenPropPage = makeGuid("{C44B3D53-CA36-4FAE-9C45-5857B3BB35CE}");
inline constexpr GUID CLSID_DwaMixer = makeGuid("{167B2ACC-5CC4-4D64-9C36-D865F8E7EBB3}");
inline constexpr GUID CLSID_DwaMixerPropPage = makeGuid("{AA44433D-72DA-406F-B08D-6359949423D8}");
inline constexpr GUID CLSID_TimeStretch = makeGuid("{8E2757F3-998B-46DF-A1BA-6EBA495B52B4}");

// Shared with the Kel filters' library: the module registered last is recorded.
inline constexpr GUID LIBID_DwaFilters = makeGuid("{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}");
inline constexpr GUID APPID_DwaFilters = makeGuid("{4D94AE11-44E6-46CF-AA8F-9095A5DA4D13}");

inline constexpr GUID IID_IDwaParser = makeGuid("{B9C6AB32-C769-4627-B3BF-850EB9E699BF}");
inline constexpr GUID IID_IDwaCodec = makeGuid("{80C0867C-DBA2-4978-B9B9-E1B9F2DFC5EB}");
inline constexpr GUID IID_IEnumDwaCodecs = makeGuid("{141A875E-EAF8-4CF7-BE0E-AF61F9264DF5}");
inline constexpr GUID IID_IEnumDwaCodecModes = makeGuid("{0CAEB467-5238-4B29-B1D1-09950AD6BC9B}");
inline constexpr GUID IID_IDwaGen = makeGuid("{793B2199-23C6-4036-A0F5-AF593885656B}");
inline constexpr GUID IID_IDwaMixer = makeGuid("{44A623A9-702A-4B4D-95A2-E6F0A3EF1589}");
inline constexpr GUID IID_ITimeStretch = makeGuid("{8F813C77-1930-4993-B982-DADA251D649B}");

// Stream subtypes the file source types by their check bytes.
inline constexpr GUID MEDIASUBTYPE_DwaFile = kel::dwaformat::kFileFormatDwa;
inline constexpr GUID MEDIASUBTYPE_AmrStream = makeGuid("{AC137D0C-1083-D74C-B3E2-7E504A155827}");

}  // namespace kel::dwafilters
