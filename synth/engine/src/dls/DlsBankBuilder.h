#pragma once
// Reads a DLS Level 1 or 2 bank image into a DlsBank: the instruments of its "lins" list with
// their regions, articulation and waves from the wave pool. Every chunk is checked against its
// parent and the image before it is read.

#include <memory>

#include "synthengine/dls/DlsBank.h"
#include "synthengine/dls/DlsLoadResult.h"
#include "synthengine/dls/RiffChunk.h"

namespace kel::synth::engine {

struct DlsBankBuild {
    DlsLoadResult result = DlsLoadResult::Malformed;
    std::shared_ptr<DlsBank> bank;  // sealed; null when the image added no instrument
};

// Instruments whose slot is in `occupied`, or taken by an earlier instrument of the image, are
// skipped (the slot's first instrument stays).
DlsBankBuild buildDlsBank(RiffBytes image, const DlsSlotSet& occupied);

}  // namespace kel::synth::engine
