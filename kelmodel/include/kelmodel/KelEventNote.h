#pragma once
// A note: channel and key in byte 1, gate in byte 2 and, in the four-byte
// form, velocity and octave shift in byte 3.

#include <cstdint>

#include "KelEvent.h"

namespace kel::model {

enum class KelNoteForm : std::uint8_t { ThreeBytes, FourBytes };

class KelEventNote : public KelEvent {
public:
    // Gate 255, channel 0, key 15, velocity 63, octave shift 0.
    explicit KelEventNote(KelNoteForm form = KelNoteForm::ThreeBytes);
    // Decodes 3 or 4 bytes; the size selects the form.
    explicit KelEventNote(KelByteSpan bytes);
    KelEventNote(const KelEventNote&) = default;
    KelEventNote& operator=(const KelEventNote&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeNote; }
    void getData(KelBytes& out) const override;
    std::uint32_t getDuration() const override;

    int getGate() const { return m_gate; }
    int getChannel() const { return m_channel; }
    int getKey() const { return m_key; }
    int getVelocity() const { return m_velocity; }
    // 0, +1, -2 or -1.
    int getOctaveShift() const { return m_octaveShift; }
    bool isFourByteForm() const { return m_form == KelNoteForm::FourBytes; }

    // Ranges: channel 0-3, key 0-62 (63 marks an extension event), velocity
    // 0-63, gate 0-255; others raise a logic error.
    int setChannel(int channel);
    int setKey(int key);
    int setVelocity(int velocity);
    int setGate(int gate);

private:
    // Bytes: a song holds many notes.
    std::uint8_t m_gate = 255;
    std::uint8_t m_channel = 0;
    std::uint8_t m_key = 15;
    std::uint8_t m_velocity = 63;
    std::int8_t m_octaveShift = 0;
    KelNoteForm m_form;
};

}  // namespace kel::model
