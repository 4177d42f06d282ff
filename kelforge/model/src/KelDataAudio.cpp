#include "kelforgemodel/KelDataAudio.h"

namespace kel::forge {

using namespace KelFieldIo;

void KelDataAudio::writeFields(Bytes& out) const {
    writeInt32(out, volume);
    writeInt32(out, balance);
    writeInt32(out, format);
    writeInt32(out, rate);
    writeInt32(out, blockAlign);
    writeRawData(out, encoded);
}

void KelDataAudio::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    volume = readInt32(pos, end);
    balance = readInt32(pos, end);
    format = readInt32(pos, end);
    rate = 0;
    blockAlign = 0;
    if (version >= workspaceVersion(1, 9)) {
        rate = readInt32(pos, end);
        blockAlign = readInt32(pos, end);
    }
    readRawData(encoded, pos, end);
}

}  // namespace kel::forge
