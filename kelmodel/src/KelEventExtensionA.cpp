/*
 * Models extension events with class bytes 0x00-0x7F, which carry their data straight after the
 * class byte with no length field.
 */
#include "kelmodel/KelEventExtensionA.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrExtensionABadValue = 10197;

std::uint8_t checkedClassByteA(int classByte) {
    // Checked while still an int, since narrowing would turn 0x105 into a valid-looking 0x05.
    if (classByte < 0 || classByte > 0x7F) throw KelLogicError(kErrExtensionABadValue);
    return static_cast<std::uint8_t>(classByte);
}

}  // namespace

KelEventExtensionA::KelEventExtensionA(int classByte)
    : KelEventExtension(4), m_classByte(checkedClassByteA(classByte)) {}

// Everything after the third byte becomes the payload, which may be empty, so derived classes must
// check before indexing it.
KelEventExtensionA::KelEventExtensionA(KelByteSpan bytes)
    : KelEventExtension(bytes, 3), m_classByte(bytes[2]), m_payload(bytes.begin() + 3, bytes.end()) {}

std::unique_ptr<KelEvent> KelEventExtensionA::clone() const {
    return std::make_unique<KelEventExtensionA>(*this);
}

void KelEventExtensionA::getData(KelBytes& out) const {
    out.clear();
    appendHead(out, m_classByte);
    out.insert(out.end(), m_payload.begin(), m_payload.end());
}

}  // namespace kel::model
