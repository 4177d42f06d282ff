/*
 * Models a master tune event whose value byte stores a signed tune from -12 to 12, offset by 64.
 */
#include "kelmodel/KelEventMasterTune.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrBadTune = 10021;
constexpr std::uint8_t kMasterTuneClassByte = 0xB3;
constexpr int kZero = 64;
constexpr int kRange = 12;

}  // namespace

// A value byte of 0 would read as tune -64, which the reader refuses.
KelEventMasterTune::KelEventMasterTune() : KelEventExtensionB(kMasterTuneClassByte, kZero) {}

KelEventMasterTune::KelEventMasterTune(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    m_tune = m_valueByte - kZero;
    // Only value bytes 52-76 pass; 77 would be tune 13 and is refused.
    if (m_tune < -kRange || m_tune > kRange) throw KelRuntimeError(kErrBadTune);
}

std::unique_ptr<KelEvent> KelEventMasterTune::clone() const {
    return std::make_unique<KelEventMasterTune>(*this);
}

int KelEventMasterTune::setTune(int tune) {
    if (tune < -kRange || tune > kRange) throw KelLogicError(kErrBadTune);
    const int previous = m_tune;
    m_tune = tune;
    // Adding the offset keeps the byte positive: tune -5 is stored as 59 and reads back as 59 - 64
    // = -5.
    m_valueByte = static_cast<std::uint8_t>(tune + kZero);
    return previous;
}

}  // namespace kel::model
