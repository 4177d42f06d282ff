/*
 * Maps a codec GUID to a new codec object and hands it out through the interface asked for.
 */
#include "MuLawCodec.h"
#include "Vocx13kCodec.h"
#include "dwaformat/CodecObject.h"

namespace kel::dwaformat {

void* createCodec(const GUID& codec, const GUID& iid) {
    const bool anyInterface =
        iid == kIidCodecObject || iid == kIidCodecError || iid == kIidFrameCodec || iid == kIidPacketCodec;
    // Ids are checked before `new`: a refused queryInterface would leave an object nobody can
    // release.
    if ((codec == kCodecVocxVexlon || codec == kCodecVocxThrift) && anyInterface) {
        auto* object = new Vocx13kCodec(codec == kCodecVocxThrift);
        return object->queryInterface(iid);
    }
    if (codec == kCodecMuLaw && anyInterface && iid != kIidPacketCodec) {
        auto* object = new MuLawCodec();
        return object->queryInterface(iid);
    }
    return nullptr;
}

}  // namespace kel::dwaformat
