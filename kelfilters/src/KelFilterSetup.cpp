/*
 * Builds, as static tables, the data that registration reads for each filter. The tables form
 * layers linked by pointers: media type tables refer to GUIDs, pin tables refer to media type
 * tables, and each FilterSetup refers to a pin table. Because pointers are stored, the tables need
 * static storage. Array lengths are written by hand as counts beside those pointers and must
 * change together with the arrays.
 */
#include "KelFilterSetup.h"

#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

using namespace kel::graph;

namespace {

// The type tables store GUID addresses, so the null GUID is kept as a named object; in a
// registered media type it stands for any type or subtype.
constexpr GUID kNull = kel::base::GUID_NULL;

constexpr PinTypes kParserIn[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_KelFile}};
constexpr PinTypes kParserOut[] = {{&MEDIATYPE_Audio, &kNull}};
constexpr PinTypes kTextIn[] = {{&MEDIATYPE_KelText, &MEDIASUBTYPE_KelTextEvents}};
constexpr PinTypes kTextOut[] = {{&MEDIATYPE_KelText, &MEDIASUBTYPE_KelTimedText}};
constexpr PinTypes kImageIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_KelImage}};
constexpr PinTypes kArgbOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}};
constexpr PinTypes kVideoMixIn[] = {{&MEDIATYPE_KelMix, &MEDIASUBTYPE_KelVideoMix}};
constexpr PinTypes kVideoMixOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
// Two input types are accepted, the mix stream and plain PCM, so the row in kAudioMixerPins must
// give the count 2.
constexpr PinTypes kAudioMixIn[] = {{&MEDIATYPE_KelMix, &MEDIASUBTYPE_KelAudioMix},
                                    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
constexpr PinTypes kPcmOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
constexpr PinTypes kAnimationIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_KelAnimation}};
constexpr PinTypes kSynthIn[] = {{&MEDIATYPE_KelSynth, &kNull}};
constexpr PinTypes kSynthOut[] = {{&kNull, &kNull}};

// The third field is 1 for an output pin and 0 for an input. The class pointer names the filter
// expected at the other end, here the file reader; the other pins leave it null.
constexpr PinSetup kParserPins[] = {
    {u"Input", 0, 0, 0, 0, &CLSID_AsyncReader, 1, kParserIn},
    {u"Output", 0, 1, 0, 0, nullptr, 1, kParserOut},
};
constexpr PinSetup kTextPins[] = {{u"Input", 0, 0, 0, 0, nullptr, 1, kTextIn},
                                  {u"Output", 0, 1, 0, 0, nullptr, 1, kTextOut}};
constexpr PinSetup kImagePins[] = {{u"Input", 0, 0, 0, 0, nullptr, 1, kImageIn},
                                   {u"Output", 0, 1, 0, 0, nullptr, 1, kArgbOut}};
constexpr PinSetup kVideoMixerPins[] = {{u"Input", 0, 0, 0, 0, nullptr, 1, kVideoMixIn},
                                        {u"Output", 0, 1, 0, 0, nullptr, 1, kVideoMixOut}};
constexpr PinSetup kAudioMixerPins[] = {{u"Input", 0, 0, 0, 0, nullptr, 2, kAudioMixIn},
                                        {u"Output", 0, 1, 0, 0, nullptr, 1, kPcmOut}};
constexpr PinSetup kAnimationPins[] = {{u"Input", 0, 0, 0, 0, nullptr, 1, kAnimationIn},
                                       {u"Output", 0, 1, 0, 0, nullptr, 1, kArgbOut}};
constexpr PinSetup kSynthPins[] = {{u"Input", 0, 0, 0, 0, nullptr, 1, kSynthIn},
                                   {u"Output", 0, 1, 0, 0, nullptr, 1, kSynthOut}};

}  // namespace

// The extern declarations in the header give these const objects external linkage; without that
// include they would be local to this file and the template table could not link to them.
const FilterSetup kParserSetup = {&CLSID_KELFileParser, u"KEL File Parser Filter", MERIT_NORMAL, 2,
                                  kParserPins};
const FilterSetup kTextDecoderSetup = {&CLSID_KELTextDecoder, u"KEL Text Decoder", MERIT_NORMAL, 2,
                                       kTextPins};
const FilterSetup kImageDecoderSetup = {&CLSID_KELImageDecoder, u"KEL Image Decoder", MERIT_NORMAL, 2,
                                        kImagePins};
const FilterSetup kVideoMixerSetup = {&CLSID_KELVideoMixer, u"KEL Video Mixer Filter", MERIT_NORMAL, 2,
                                      kVideoMixerPins};
const FilterSetup kAudioMixerSetup = {&CLSID_KELAudioMixer, u"KEL Audio Mixer Filter", MERIT_NORMAL, 2,
                                      kAudioMixerPins};
const FilterSetup kAnimationFilterSetup = {&CLSID_KELAnimationFilter, u"KEL Animation Filter", MERIT_NORMAL,
                                           2, kAnimationPins};
const FilterSetup kSynthFilterSetup = {&CLSID_KELSynthFilter, u"KEL Synth Filter", MERIT_NORMAL, 2,
                                       kSynthPins};

}  // namespace kel::filters
