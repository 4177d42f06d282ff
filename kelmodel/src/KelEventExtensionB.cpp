/*
 * Models extension events with class bytes 0x80-0xEF, which carry exactly one value byte. Derived
 * classes decode that byte into members and patch it in their setters, so getData needs no
 * knowledge of them.
 */
#include "kelmodel/KelEventExtensionB.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrExtensionBBadValue = 10197;

std::uint8_t checkedClassByteB(int classByte) {
    if (classByte < 0x80 || classByte > 0xEF) throw KelLogicError(kErrExtensionBBadValue);
    return static_cast<std::uint8_t>(classByte);
}

}  // namespace

KelEventExtensionB::KelEventExtensionB(int classByte)
    : KelEventExtension(4), m_classByte(checkedClassByteB(classByte)), m_valueByte(0) {}

// The minimum of 4 covers the value byte, so derived constructors can use m_valueByte without a
// size check.
KelEventExtensionB::KelEventExtensionB(KelByteSpan bytes)
    : KelEventExtension(bytes, 4), m_classByte(bytes[2]), m_valueByte(bytes[3]) {}

// Takes the class byte unchecked, which lets derived classes start with 0 until their type is set.
KelEventExtensionB::KelEventExtensionB(std::uint8_t classByte, std::uint8_t valueByte)
    : KelEventExtension(4), m_classByte(classByte), m_valueByte(valueByte) {}

std::unique_ptr<KelEvent> KelEventExtensionB::clone() const {
    return std::make_unique<KelEventExtensionB>(*this);
}

void KelEventExtensionB::getData(KelBytes& out) const {
    out.clear();
    appendHead(out, m_classByte);
    out.push_back(m_valueByte);
}

}  // namespace kel::model
