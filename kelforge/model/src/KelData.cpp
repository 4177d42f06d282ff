/*
 * Saves and restores one piece of data as a 32-bit type code followed by the fields of the
 * concrete type. Writing puts the code first because reading needs it to pick the class to create;
 * the new object then reads its own fields from where the code ended.
 */
#include "kelforge/KelData.h"

#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/ModelError.h"

namespace kel::forge {

namespace {

// Gives back a default-constructed object whose fields are still to be read. A new type needs a
// case here, or its code is rejected on reading although writeContents can write it.
std::unique_ptr<KelData> makeData(std::int32_t code) {
    switch (static_cast<KelDataType>(code)) {
        case KelDataType::Animation:
            return std::make_unique<KelDataAnimation>();
        case KelDataType::AnimationFrame:
            return std::make_unique<KelDataAnimationFrame>();
        case KelDataType::Audio:
            return std::make_unique<KelDataAudio>();
        case KelDataType::Vorsyn:
            return std::make_unique<KelDataVorsyn>();
        case KelDataType::LED:
            return std::make_unique<KelDataLED>();
        case KelDataType::Picture:
            return std::make_unique<KelDataPicture>();
        case KelDataType::Text:
            return std::make_unique<KelDataText>();
        case KelDataType::Vibrate:
            return std::make_unique<KelDataVibrate>();
        case KelDataType::Wipe:
            return std::make_unique<KelDataWipe>();
        case KelDataType::Loop:
            return std::make_unique<KelDataLoop>();
    }
    throw KelModelError(msg::kUnknownDataType);
}

}  // namespace

void KelData::writeContents(KelFieldOut out, const KelIdMap*) const {
    KelFieldIo::writeInt32(out, static_cast<std::int32_t>(type()));
    writeFields(out);
}

std::unique_ptr<KelData> KelData::construct(BytePtr& pos, BytePtr end, std::uint32_t version) {
    // The read moves pos past the code, so constructContents starts at the first field. If that
    // throws, the unique_ptr frees the half-read object, but pos stays advanced.
    auto data = makeData(KelFieldIo::readInt32(pos, end));
    data->constructContents(pos, end, version);
    return data;
}

}  // namespace kel::forge
