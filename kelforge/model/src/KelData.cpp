#include "kelforgemodel/KelData.h"

#include "kelforgemodel/KelDataAnimation.h"
#include "kelforgemodel/KelDataAnimationFrame.h"
#include "kelforgemodel/KelDataAudio.h"
#include "kelforgemodel/KelDataLED.h"
#include "kelforgemodel/KelDataLoop.h"
#include "kelforgemodel/KelDataPicture.h"
#include "kelforgemodel/KelDataText.h"
#include "kelforgemodel/KelDataVibrate.h"
#include "kelforgemodel/KelDataVorsyn.h"
#include "kelforgemodel/KelDataWipe.h"
#include "kelforgemodel/ModelError.h"

namespace kel::forge {

namespace {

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
    auto data = makeData(KelFieldIo::readInt32(pos, end));
    data->constructContents(pos, end, version);
    return data;
}

}  // namespace kel::forge
