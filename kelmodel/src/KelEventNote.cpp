#include "kelmodel/KelEventNote.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrNoteShortData = 10000;
constexpr std::uint32_t kErrNoteBadValue = 10197;

// Octave shifts by their 2-bit code.
constexpr std::int8_t kOctaveShifts[4] = {0, 1, -2, -1};

std::uint8_t octaveCode(int shift) {
    switch (shift) {
        case 1:
            return 1;
        case -2:
            return 2;
        case -1:
            return 3;
        default:
            return 0;
    }
}

template <typename Field>
int replace(Field& field, int value, int low, int high) {
    if (value < low || value > high) throw KelLogicError(kErrNoteBadValue);
    const int previous = field;
    field = static_cast<Field>(value);
    return previous;
}

}  // namespace

KelEventNote::KelEventNote(KelNoteForm form) : m_form(form) {}

KelEventNote::KelEventNote(KelByteSpan bytes)
    : KelEvent(bytes, 3), m_form(bytes.size() >= 4 ? KelNoteForm::FourBytes : KelNoteForm::ThreeBytes) {
    m_channel = static_cast<std::uint8_t>(bytes[1] >> 6);
    m_key = static_cast<std::uint8_t>(bytes[1] & 0x3F);
    // Such bytes are an extension event, and a note holding them could not be
    // written back as a note.
    if (m_key == 0x3F) throw KelRuntimeError(kErrNoteShortData);
    m_gate = bytes[2];
    if (isFourByteForm()) {
        m_velocity = static_cast<std::uint8_t>(bytes[3] >> 2);
        m_octaveShift = kOctaveShifts[bytes[3] & 0x03];
    }
}

std::unique_ptr<KelEvent> KelEventNote::clone() const {
    return std::make_unique<KelEventNote>(*this);
}

void KelEventNote::getData(KelBytes& out) const {
    out.clear();
    out.push_back(static_cast<std::uint8_t>(getDeltaTime()));
    out.push_back(static_cast<std::uint8_t>(m_channel << 6 | m_key));
    out.push_back(static_cast<std::uint8_t>(m_gate));
    if (isFourByteForm())
        out.push_back(static_cast<std::uint8_t>(m_velocity << 2 | octaveCode(m_octaveShift)));
}

std::uint32_t KelEventNote::getDuration() const {
    return static_cast<std::uint32_t>(m_gate) + 250;
}

int KelEventNote::setChannel(int channel) {
    return replace(m_channel, channel, 0, 3);
}
int KelEventNote::setKey(int key) {
    return replace(m_key, key, 0, 62);
}
int KelEventNote::setVelocity(int velocity) {
    return replace(m_velocity, velocity, 0, 63);
}
int KelEventNote::setGate(int gate) {
    return replace(m_gate, gate, 0, 255);
}

}  // namespace kel::model
