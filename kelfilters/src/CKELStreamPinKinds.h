#pragma once
// The parser's stream pins by kind; each returns null for a kind that is not its own.

#include <memory>

#include "CKELStreamPin.h"

namespace kel::filters {

// Video Mixer, Image, Animation and Text.
std::unique_ptr<CKELStreamPin> createVisualStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind);
// Audio Mixer, Synth and LEDVIB.
std::unique_ptr<CKELStreamPin> createEventStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind);
// Dwa, ADPCM and AAC.
std::unique_ptr<CKELStreamPin> createWaveStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind);

}  // namespace kel::filters
