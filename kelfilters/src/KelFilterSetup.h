#pragma once
// The registration data of the module's seven filters: merit, pins and the media types
// they register.

#include "graph/FilterMapper.h"

namespace kel::filters {

extern const kel::graph::FilterSetup kParserSetup;
extern const kel::graph::FilterSetup kTextDecoderSetup;
extern const kel::graph::FilterSetup kImageDecoderSetup;
extern const kel::graph::FilterSetup kVideoMixerSetup;
extern const kel::graph::FilterSetup kAudioMixerSetup;
extern const kel::graph::FilterSetup kAnimationFilterSetup;
extern const kel::graph::FilterSetup kSynthFilterSetup;

}  // namespace kel::filters
