/*
 * Models a master volume event whose value byte is the volume itself, from 0 to 127.
 */
#include "kelmodel/KelEventMasterVolume.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrMasterVolumeBadValue = 10022;
constexpr std::uint8_t kMasterVolumeClassByte = 0xB0;

}  // namespace

KelEventMasterVolume::KelEventMasterVolume() : KelEventExtensionB(kMasterVolumeClassByte, 0) {}

KelEventMasterVolume::KelEventMasterVolume(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // Checked before m_volume is set, so an event built from bytes never holds a volume that
    // setVolume would refuse.
    if (m_valueByte >= 0x80) throw KelRuntimeError(kErrMasterVolumeBadValue);
    m_volume = m_valueByte;
}

std::unique_ptr<KelEvent> KelEventMasterVolume::clone() const {
    return std::make_unique<KelEventMasterVolume>(*this);
}

int KelEventMasterVolume::setVolume(int volume) {
    // Throws before either the member or the byte changes, so a refused volume leaves the event as
    // it was.
    if (volume < 0 || volume > 0x7F) throw KelLogicError(kErrMasterVolumeBadValue);
    const int previous = m_volume;
    m_volume = volume;
    m_valueByte = static_cast<std::uint8_t>(volume);
    return previous;
}

}  // namespace kel::model
