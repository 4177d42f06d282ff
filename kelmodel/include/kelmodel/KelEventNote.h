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
    int getChannel() const { return m_channelKey >> 6; }
    int getKey() const { return m_channelKey & 0x3F; }
    int getVelocity() const { return m_velocityShift >> 2; }
    // 0, +1, -2 or -1.
    int getOctaveShift() const;
    bool isFourByteForm() const { return m_form == KelNoteForm::FourBytes; }

    // Ranges: channel 0-3, key 0-62 (63 marks an extension event), velocity
    // 0-63, gate 0-255; others raise a logic error.
    int setChannel(int channel);
    int setKey(int key);
    int setVelocity(int velocity);
    int setGate(int gate);

private:
    // A song holds many notes: the fields are kept as the bytes they are written as, four in all,
    // which fit in the tail of the event's own fields (a note takes 24 bytes, not 32).
    std::uint8_t m_gate = 255;
    std::uint8_t m_channelKey = 15;          // channel << 6 | key
    std::uint8_t m_velocityShift = 63 << 2;  // velocity << 2 | octave shift code
    KelNoteForm m_form;
};

}  // namespace kel::model
