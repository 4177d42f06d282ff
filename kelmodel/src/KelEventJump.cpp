/*
 * Models a jump event packed into one value byte: direction in bit 6, id in bits 5-4 and repeat
 * count in bits 3-0. A count of 15 means endless repetition, so the count and the infinite flag
 * share the same bits and their setters affect each other.
 */
#include "kelmodel/KelEventJump.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrJumpBadValue = 10197;
constexpr std::uint8_t kJumpClassByte = 0xD1;
constexpr int kForever = 0x0F;

}  // namespace

KelEventJump::KelEventJump() : KelEventExtensionB(kJumpClassByte, 0) {}

KelEventJump::KelEventJump(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // A value byte of 0x63 reads as a jump back with id 2 and 3 repeats.
    m_jumpBack = (m_valueByte & 0x40) != 0;
    m_jumpId = (m_valueByte >> 4) & 0x03;
    m_repeatCount = m_valueByte & 0x0F;
    m_infinite = m_repeatCount == kForever;
}

std::unique_ptr<KelEvent> KelEventJump::clone() const {
    return std::make_unique<KelEventJump>(*this);
}

bool KelEventJump::setJumpBack(bool jumpBack) {
    const bool previous = m_jumpBack;
    m_jumpBack = jumpBack;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & ~0x40) | (jumpBack ? 0x40 : 0));
    return previous;
}

int KelEventJump::setJumpId(int jumpId) {
    if (jumpId < 0 || jumpId > 3) throw KelLogicError(kErrJumpBadValue);
    const int previous = m_jumpId;
    m_jumpId = jumpId;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & ~0x30) | jumpId << 4);
    return previous;
}

int KelEventJump::setRepeatCount(int repeatCount) {
    if (repeatCount < 0 || repeatCount > 15) throw KelLogicError(kErrJumpBadValue);
    const int previous = m_repeatCount;
    m_repeatCount = repeatCount;
    // A count of 15 turns the flag on, and any lower count turns it off.
    m_infinite = repeatCount == kForever;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & ~0x0F) | repeatCount);
    return previous;
}

bool KelEventJump::setInfinite(bool infinite) {
    const bool previous = m_infinite;
    // m_repeatCount is left alone, so with a count of 3, turning the flag on writes 15 and turning
    // it off writes 3 again. If the count itself is 15, the event stays infinite.
    const int bits = infinite ? kForever : m_repeatCount;
    m_infinite = bits == kForever;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & ~0x0F) | bits);
    return previous;
}

}  // namespace kel::model
