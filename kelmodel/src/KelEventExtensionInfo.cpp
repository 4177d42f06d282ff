/*
 * Models extension events with class bytes 0xF0-0xFF, which carry a 16-bit length and a payload of
 * varying size. Derived packets keep their packed fields in the payload, and getData adds the head
 * and the length around it.
 */
#include "kelmodel/KelEventExtensionInfo.h"

#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrExtensionInfoBadValue = 10197;

std::uint8_t checkedInfoClassByte(int classByte) {
    if (classByte < 0xF0 || classByte > 0xFF) throw KelLogicError(kErrExtensionInfoBadValue);
    return static_cast<std::uint8_t>(classByte);
}

}  // namespace

KelEventExtensionInfo::KelEventExtensionInfo(int classByte)
    : KelEventExtension(4), m_classByte(checkedInfoClassByte(classByte)) {}

// The payload runs to the end of the given bytes; the length in bytes 3-4 is not consulted, so the
// caller must pass exactly one event.
KelEventExtensionInfo::KelEventExtensionInfo(KelByteSpan bytes)
    : KelEventExtension(bytes, 5), m_classByte(bytes[2]), m_payload(bytes.begin() + 5, bytes.end()) {}

KelEventExtensionInfo::KelEventExtensionInfo(std::uint8_t classByte, KelBytes payload)
    : KelEventExtension(4), m_classByte(classByte), m_payload(std::move(payload)) {}

std::unique_ptr<KelEvent> KelEventExtensionInfo::clone() const {
    return std::make_unique<KelEventExtensionInfo>(*this);
}

void KelEventExtensionInfo::getData(KelBytes& out) const {
    out.clear();
    out.reserve(5 + m_payload.size());
    appendHead(out, m_classByte);
    kelbytes::appendBe16(out,
                         m_payload.size() < kLongPayload ? static_cast<std::uint16_t>(m_payload.size()) : 0);
    out.insert(out.end(), m_payload.begin(), m_payload.end());
}

}  // namespace kel::model
