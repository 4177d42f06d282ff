/*
 * Decodes one event of a Kel file into an object of the matching class. parse finds the family and
 * size from the second and third bytes and the parse context, checks that the whole event lies
 * before the limit, and hands exactly its bytes to a constructor. pos moves on only after success,
 * so after an error it still marks the event's start. Storage for events comes from KelEventPool
 * through the class's own new and delete.
 */
#include "kelmodel/KelEvent.h"

#include "KelEventPool.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventAnimCtrl.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventExtensionA.h"
#include "kelmodel/KelEventExtensionB.h"
#include "kelmodel/KelEventExtensionInfo.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPartConfig.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelEventWavePkt.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrEventShortData = 10000;
constexpr std::uint32_t kErrBadValue = 10197;

// A second byte with its low six bits all set means that the event is not a note, and a class byte
// follows.
constexpr std::uint8_t kExtensionMarker = 0x3F;
// Class bytes below this are extension A, those up to 0xEF control events, and those from 0xF0
// packets.
constexpr std::uint8_t kFirstControlClass = 0x80;
constexpr std::uint8_t kFirstPacketClass = 0xF0;
constexpr std::uint8_t kAnimPacketClass = 0xF4;
// Delta time, marker byte, class byte and the 16-bit length.
constexpr std::size_t kPacketHead = 5;
constexpr std::size_t kLongLengthSize = 4;

// Payload length of an extension-A event: one length up to version 3, then
// one per extension channel.
std::size_t extensionALength(std::uint8_t byte1, const KelParseContext& context) {
    // These lengths come from the header subchunks, not from the event, so a wrong context shifts
    // the start of each event that follows.
    if (context.versionMajor <= 3) return context.exst;
    switch (byte1) {
        case 0x3F:
            return context.exsa;
        case 0x7F:
            return context.exsb;
        case 0xBF:
            return context.exsc;
        // Within parse this is 0xFF, the one other value with the low six bits set.
        default:
            return context.exsn;
    }
}

// Reads the class byte unchecked; parse passes 4 bytes. A class byte with no case of its own, such
// as 0xB2, becomes an extension-B event, so none is refused here.
std::unique_ptr<KelEvent> makeControl(KelByteSpan bytes) {
    const std::uint8_t classByte = bytes[2];
    switch (classByte) {
        case 0xB0:
            return std::make_unique<KelEventMasterVolume>(bytes);
        case 0xB1:
            return std::make_unique<KelEventMasterBalance>(bytes);
        case 0xB3:
            return std::make_unique<KelEventMasterTune>(bytes);
        case 0xB9:
            return std::make_unique<KelEventPartConfig>(bytes);
        case 0xBD:
        case 0xBE:
        case 0xBF:
        case 0xDE:
        case 0xDF:
            return std::make_unique<KelEventPlayCtrl>(bytes);
        case 0xD0:
            return std::make_unique<KelEventCuePoint>(bytes);
        case 0xD1:
            return std::make_unique<KelEventJump>(bytes);
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE4:
        case 0xE5:
        case 0xE7:
            return std::make_unique<KelEventChannelChange>(bytes);
        case 0xE8:
        case 0xE9:
            return std::make_unique<KelEventWaveCtrl>(bytes);
        case 0xEB:
            return std::make_unique<KelEventTextCtrl>(bytes);
        case 0xEC:
            return std::make_unique<KelEventPictureCtrl>(bytes);
        case 0xED:
            return std::make_unique<KelEventLedCtrl>(bytes);
        case 0xEE:
            return std::make_unique<KelEventVibCtrl>(bytes);
        case 0xEF:
            return std::make_unique<KelEventAnimCtrl>(bytes);
        default:
            if (classByte >= 0xC0 && classByte <= 0xCF) return std::make_unique<KelEventTiming>(bytes);
            return std::make_unique<KelEventExtensionB>(bytes);
    }
}

std::unique_ptr<KelEvent> makePacket(KelByteSpan bytes, const KelParseContext& context) {
    // Version 2.00 has no wave or animation packets of its own.
    const bool version200 = context.versionIs(2, 0);
    switch (bytes[2]) {
        case 0xF1:
            if (version200) break;
            return std::make_unique<KelEventWavePkt>(bytes);
        case 0xF2:
            return std::make_unique<KelEventTextPkt>(bytes);
        case 0xF3:
            return std::make_unique<KelEventPicturePkt>(bytes, context);
        case kAnimPacketClass:
            if (version200) break;
            return std::make_unique<KelEventAnimPkt>(bytes, context.versionMajor);
        default:
            break;
    }
    // Packets without a class of their own, such as 0xF5, and those that version 2.00 lacks end up
    // here, so they are kept instead of raising an error.
    return std::make_unique<KelEventExtensionInfo>(bytes);
}

// Size of the packet at file[pos]; n bytes are left before the limit.
std::uint64_t packetSize(KelByteSpan file, std::size_t pos, std::size_t n) {
    if (n < kPacketHead) throw KelRuntimeError(kErrEventShortData, pos);
    const std::uint64_t length = kelbytes::readBe16(file, pos + 3);
    // Only an animation packet takes a zero length as the sign of a long length; in the other
    // classes zero means an empty packet of 5 bytes.
    if (length != 0 || file[pos + 2] != kAnimPacketClass) return kPacketHead + length;
    if (n < kPacketHead + kLongLengthSize) throw KelRuntimeError(kErrEventShortData, pos);
    const std::uint64_t longLength = kelbytes::readBe32(file, pos + kPacketHead);
    // The long length counts itself; a smaller one would end the packet inside it.
    if (longLength < kLongLengthSize) throw KelRuntimeError(kErrEventShortData, pos);
    // With 6 data bytes the long length is 10 and the packet 5 + 10 = 15 bytes. The 64-bit sum
    // cannot wrap.
    return kPacketHead + longLength;
}

}  // namespace

static_assert(alignof(KelEvent) <= 8, "the pool carves slots at 8-byte steps");

// Inherited by the event classes, so make_unique on a subclass takes its storage from the pool
// too, with the size of that subclass.
void* KelEvent::operator new(std::size_t size) {
    return KelEventPool::allocate(size);
}

void KelEvent::expectEvents(std::size_t count) {
    // Most events of a song are notes.
    constexpr std::size_t kSize = sizeof(KelEventNote);
    // Caps the product at SIZE_MAX, as a wrapped one would announce far too little. The figure is
    // an estimate, because other event classes can differ in size.
    KelEventPool::expect(count > SIZE_MAX / kSize ? SIZE_MAX : count * kSize);
}

// The size must be the one the slot was allocated with; a delete through a base pointer passes the
// right one only if the destructor is virtual.
void KelEvent::operator delete(void* event, std::size_t size) noexcept {
    KelEventPool::release(event, size);
}

KelEvent::KelEvent(KelByteSpan bytes, std::size_t minSize) {
    // The test for empty keeps bytes[0] valid even when minSize is 0. The error has no offset,
    // since only parse knows the file position.
    if (bytes.empty() || bytes.size() < minSize) throw KelRuntimeError(kErrEventShortData);
    m_deltaTime = bytes[0];
}

// Returns the previous value. A negative one throws before anything is changed.
int KelEvent::setDeltaTime(int deltaTime) {
    if (deltaTime < 0) throw KelLogicError(kErrBadValue);
    const int previous = m_deltaTime;
    m_deltaTime = deltaTime;
    return previous;
}

std::uint32_t KelEvent::setOffset(std::uint32_t offset) {
    const std::uint32_t previous = m_offset;
    m_offset = offset;
    return previous;
}

std::uint32_t KelEvent::setTime(std::uint32_t time) {
    const std::uint32_t previous = m_time;
    m_time = time;
    return previous;
}

std::unique_ptr<KelEvent> KelEvent::parse(KelByteSpan file, std::size_t& pos, std::size_t limit,
                                          const KelParseContext& context) {
    const std::size_t end = limit < file.size() ? limit : file.size();
    const std::size_t start = pos;
    // Zero when pos is at or past the end, so the subtraction cannot wrap.
    const std::size_t n = start < end ? end - start : 0;
    if (n < 2) throw KelRuntimeError(kErrEventShortData, start);

    const std::uint8_t byte1 = file[start + 1];
    std::uint64_t size = 0;
    enum class Family { Note, ExtensionA, Control, Packet } family;
    if ((byte1 & kExtensionMarker) != kExtensionMarker) {
        family = Family::Note;
        size = context.noteForm ? 4 : 3;
    } else {
        // Asked for only now, because a note has no class byte; the size check below covers notes.
        if (n < 3) throw KelRuntimeError(kErrEventShortData, start);
        const std::uint8_t classByte = file[start + 2];
        if (classByte < kFirstControlClass) {
            family = Family::ExtensionA;
            // The payload follows delta time, marker and class byte: a length of 2 makes an event
            // of 5 bytes.
            size = 3 + static_cast<std::uint64_t>(extensionALength(byte1, context));
        } else if (classByte >= kFirstPacketClass) {
            family = Family::Packet;
            size = packetSize(file, start, n);
        } else {
            family = Family::Control;
            size = 4;
        }
    }
    // Made before the span is cut, in 64 bits, so that a long packet length is compared whole;
    // after it, size is known to fit std::size_t.
    if (n < size) throw KelRuntimeError(kErrEventShortData, start);

    const KelByteSpan bytes = file.subspan(start, static_cast<std::size_t>(size));
    std::unique_ptr<KelEvent> event;
    try {
        switch (family) {
            case Family::Note:
                event = std::make_unique<KelEventNote>(bytes);
                break;
            case Family::ExtensionA:
                // From version 4 on, this marker carries fine pitch bends. The size was still
                // taken from exsn, so the constructor has to check that its bytes are there.
                if (context.versionMajor >= 4 && byte1 == 0xFF) {
                    event = std::make_unique<KelEventFinePitchBend>(bytes);
                } else {
                    event = std::make_unique<KelEventExtensionA>(bytes);
                }
                break;
            case Family::Control:
                event = makeControl(bytes);
                break;
            case Family::Packet:
                event = makePacket(bytes, context);
                break;
        }
    } catch (KelRuntimeError& error) {
        // The constructors see only the event's own bytes and cannot tell where in the file it
        // starts.
        error.setOffsetIfUnknown(start);
        throw;
    }
    pos = start + bytes.size();
    return event;
}

}  // namespace kel::model
