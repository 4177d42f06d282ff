#pragma once
// A packet: class byte 0xF0-0xFF, a 16-bit payload length and the payload.
// Subclasses decode the head of the payload and their setters write it back.

#include "KelEventExtension.h"

namespace kel::model {

class KelEventExtensionInfo : public KelEventExtension {
public:
    // Payloads of this size or more are written with a zero 16-bit length;
    // only the animation packet's 32-bit length reads them back.
    static constexpr std::size_t kLongPayload = 0x10000;

    // Extension channel 4, the class byte (0xF0-0xFF, else a logic error), no payload.
    explicit KelEventExtensionInfo(int classByte);
    // Decodes a whole packet; the payload is everything after byte 4.
    explicit KelEventExtensionInfo(KelByteSpan bytes);
    KelEventExtensionInfo(const KelEventExtensionInfo&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeExtensionInfo; }
    void getData(KelBytes& out) const override;

    int getClassByte() const { return m_classByte; }
    const KelBytes& getPayload() const { return m_payload; }

protected:
    // For subclasses, which keep the payload valid themselves.
    KelEventExtensionInfo(std::uint8_t classByte, KelBytes payload);
    KelEventExtensionInfo& operator=(const KelEventExtensionInfo&) = default;

    std::uint8_t m_classByte;
    KelBytes m_payload;
};

}  // namespace kel::model
