#include "kelmodel/KelEventNote.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrNoteShortData = 10000;
constexpr std::uint32_t kErrNoteBadValue = 10197;

// Octave shifts by their 2-bit code.
constexpr std::int8_t kOctaveShifts[4] = {0, 1, -2, -1};

// Replaces the bits of field under mask (shifted by shift) with value, in low-high; returns the
// value they held.
int replace(std::uint8_t& field, int shift, int mask, int value, int low, int high) {
    if (value < low || value > high) throw KelLogicError(kErrNoteBadValue);
    const int previous = field >> shift & mask;
    field = static_cast<std::uint8_t>((field & ~(mask << shift)) | value << shift);
    return previous;
}

}  // namespace

static_assert(sizeof(KelEventNote) <= 24, "a note fits a slot of 24 bytes");

KelEventNote::KelEventNote(KelNoteForm form) : m_form(form) {}

KelEventNote::KelEventNote(KelByteSpan bytes)
    : KelEvent(bytes, 3), m_form(bytes.size() >= 4 ? KelNoteForm::FourBytes : KelNoteForm::ThreeBytes) {
    m_channelKey = bytes[1];
    // Such bytes are an extension event, and a note holding them could not be
    // written back as a note.
    if (getKey() == 0x3F) throw KelRuntimeError(kErrNoteShortData);
    m_gate = bytes[2];
    if (isFourByteForm()) m_velocityShift = bytes[3];
}

std::unique_ptr<KelEvent> KelEventNote::clone() const {
    return std::make_unique<KelEventNote>(*this);
}

void KelEventNote::getData(KelBytes& out) const {
    out.clear();
    out.push_back(static_cast<std::uint8_t>(getDeltaTime()));
    out.push_back(m_channelKey);
    out.push_back(m_gate);
    if (isFourByteForm()) out.push_back(m_velocityShift);
}

int KelEventNote::getOctaveShift() const {
    return kOctaveShifts[m_velocityShift & 0x03];
}

std::uint32_t KelEventNote::getDuration() const {
    return static_cast<std::uint32_t>(m_gate) + 250;
}

int KelEventNote::setChannel(int channel) {
    return replace(m_channelKey, 6, 0x03, channel, 0, 3);
}
int KelEventNote::setKey(int key) {
    return replace(m_channelKey, 0, 0x3F, key, 0, 62);
}
int KelEventNote::setVelocity(int velocity) {
    return replace(m_velocityShift, 2, 0x3F, velocity, 0, 63);
}
int KelEventNote::setGate(int gate) {
    return replace(m_gate, 0, 0xFF, gate, 0, 255);
}

}  // namespace kel::model
