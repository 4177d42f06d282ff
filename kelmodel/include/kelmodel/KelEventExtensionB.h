#pragma once
// A 4-byte control event: class byte 0x80-0xEF and a value byte. Subclasses
// decode both bytes into attributes and their setters write them back.

#include "KelEventExtension.h"

namespace kel::model {

class KelEventExtensionB : public KelEventExtension {
public:
    // Extension channel 4, the class byte (0x80-0xEF, else a logic error), value 0.
    explicit KelEventExtensionB(int classByte);
    // Decodes the 4 bytes of an event.
    explicit KelEventExtensionB(KelByteSpan bytes);
    KelEventExtensionB(const KelEventExtensionB&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeExtensionB; }
    void getData(KelBytes& out) const override;

    int getClassByte() const { return m_classByte; }
    int getValueByte() const { return m_valueByte; }

protected:
    // For subclasses, which keep the bytes valid themselves.
    KelEventExtensionB(std::uint8_t classByte, std::uint8_t valueByte);
    KelEventExtensionB& operator=(const KelEventExtensionB&) = default;

    std::uint8_t m_classByte;
    std::uint8_t m_valueByte;
};

}  // namespace kel::model
