#pragma once
// An extension-A event: class byte 0x00-0x7F followed by a payload whose
// length the parse context gives.

#include "KelEventExtension.h"

namespace kel::model {

class KelEventExtensionA : public KelEventExtension {
public:
    // Extension channel 4, the class byte (0x00-0x7F, else a logic error), no payload.
    explicit KelEventExtensionA(int classByte = 0);
    // Decodes a whole event: delta, extension channel, class byte, payload.
    explicit KelEventExtensionA(KelByteSpan bytes);
    KelEventExtensionA(const KelEventExtensionA&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeExtensionA; }
    void getData(KelBytes& out) const override;

    int getClassByte() const { return m_classByte; }
    const KelBytes& getPayload() const { return m_payload; }

protected:
    std::uint8_t m_classByte;
    KelBytes m_payload;
};

}  // namespace kel::model
