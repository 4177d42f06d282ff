// The stored forms of the LED, vibration, wipe, loop and text resources.

#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/ModelError.h"

namespace kel::forge {

using namespace KelFieldIo;

void KelDataLED::writeFields(KelFieldOut out) const {
    writeInt32(out, color);
}

// The layout is the same in all versions, so the version argument is ignored; the vibration, wipe
// and loop readers do likewise.
void KelDataLED::constructContents(BytePtr& pos, BytePtr end, std::uint32_t) {
    color = readInt32(pos, end);
}

void KelDataVibrate::writeFields(KelFieldOut out) const {
    writeInt32(out, pattern);
}

void KelDataVibrate::constructContents(BytePtr& pos, BytePtr end, std::uint32_t) {
    pattern = readInt32(pos, end);
}

void KelDataWipe::writeFields(KelFieldOut out) const {
    writeInt32(out, byteCount);
}

void KelDataWipe::constructContents(BytePtr& pos, BytePtr end, std::uint32_t) {
    byteCount = readInt32(pos, end);
}

void KelDataLoop::writeFields(KelFieldOut out) const {
    writeInt32(out, count);
    writeByte(out, infinite ? 1 : 0);
}

// Both fields are read every time, so count keeps its stored value even when infinite is set.
void KelDataLoop::constructContents(BytePtr& pos, BytePtr end, std::uint32_t) {
    count = readInt32(pos, end);
    // The message id makes a cut-off field report the loop setting instead of the general error.
    infinite = readByte(pos, end, msg::kLoopSettingPastEnd) != 0;
}

void KelDataText::writeFields(KelFieldOut out) const {
    writeInt32(out, hAlign);
    writeInt32(out, vAlign);
    writeByte(out, append ? 1 : 0);
    writeString(out, text);
    writeByte(out, clearAtEnd ? 1 : 0);
}

// Reads in the order of writeFields; the last byte depends on the version.
void KelDataText::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    hAlign = readInt32(pos, end);
    vAlign = readInt32(pos, end);
    append = readByte(pos, end, msg::kTextSettingPastEnd) != 0;
    readString(text, pos, end);
    // From 1.10 on the byte means what it says, so 1 is true. From 1.5 to 1.9 a 1 gives false, and
    // older data has no byte to read, so pos must not move for it.
    if (version >= workspaceVersion(1, 10))
        clearAtEnd = readByte(pos, end) != 0;
    else if (version >= workspaceVersion(1, 5))
        clearAtEnd = readByte(pos, end) == 0;  // these versions stored the opposite
    else
        clearAtEnd = true;
}

}  // namespace kel::forge
