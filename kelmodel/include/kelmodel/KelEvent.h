#pragma once
// A timed event of a Kel track. Every event begins with its delta time; the
// factory tells the event classes apart by bytes 1 and 2 and the parse context.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KelBytes.h"
#include "KelParseContext.h"

namespace kel::model {

class KelEvent {
public:
    // Kind codes answered by getType.
    static constexpr int kTypeNote = 1;
    static constexpr int kTypeExtensionA = 2;
    static constexpr int kTypeExtensionB = 3;
    static constexpr int kTypeExtensionInfo = 4;
    static constexpr int kTypeFinePitchBend = 5;
    static constexpr int kTypeMasterVolume = 6;
    static constexpr int kTypeMasterTune = 7;
    static constexpr int kTypePartConfig = 8;
    static constexpr int kTypePlayCtrl1 = 9;
    static constexpr int kTypePlayCtrl2 = 10;
    static constexpr int kTypePlayCtrl3 = 11;
    static constexpr int kTypeTiming = 12;
    static constexpr int kTypeCuePoint = 13;
    static constexpr int kTypeJump = 14;
    static constexpr int kTypeFiller = 15;
    static constexpr int kTypeEndOfTrack = 16;
    static constexpr int kTypeChannelChange1 = 17;  // up to 23 for change types 1-7
    static constexpr int kTypeWaveCtrl1 = 24;
    static constexpr int kTypeWaveCtrl2 = 25;
    static constexpr int kTypeTextCtrl = 26;
    static constexpr int kTypePictureCtrl = 27;
    static constexpr int kTypeLedCtrl = 28;
    static constexpr int kTypeVibCtrl = 29;
    static constexpr int kTypeAnimCtrl = 30;
    static constexpr int kTypeWavePkt = 31;
    static constexpr int kTypeTextPkt = 32;
    static constexpr int kTypePicturePkt = 33;
    static constexpr int kTypeAnimPkt1 = 34;  // up to 37 for packet types 1-4
    static constexpr int kTypeMasterBalance = 38;

    virtual ~KelEvent() = default;
    // Events are carved from large blocks the model keeps: fewer, denser pages than one heap
    // object each.
    static void* operator new(std::size_t size);
    static void operator delete(void* event, std::size_t size) noexcept;
    // About count events are to be made (a song being imported): many of them go on large pages
    // from the start, one first-touch fault per 2 MiB; a few stay on small pages, resident only
    // as far as they are used.
    static void expectEvents(std::size_t count);

    virtual std::unique_ptr<KelEvent> clone() const = 0;
    virtual int getType() const = 0;
    // Replaces out with the bytes of the event as stored in a track.
    virtual void getData(KelBytes& out) const = 0;
    // Milliseconds the event takes to play or to prepare.
    virtual std::uint32_t getDuration() const { return 10; }

    // Decodes the event at pos, reading no further than limit (the end of the
    // file data, not of the track), and moves pos past it. Nothing is consumed
    // when an error is raised; errors carry the event's offset.
    static std::unique_ptr<KelEvent> parse(KelByteSpan file, std::size_t& pos, std::size_t limit,
                                           const KelParseContext& context);

    int getDeltaTime() const { return m_deltaTime; }
    std::uint32_t getOffset() const { return m_offset; }
    std::uint32_t getTime() const { return m_time; }
    // Any tick count 0 to 2^31-1 is held (negative ones raise a logic error);
    // a written file takes 0-255, which the track passes bring them to.
    int setDeltaTime(int deltaTime);
    std::uint32_t setOffset(std::uint32_t offset);
    std::uint32_t setTime(std::uint32_t time);

    // Order of events for the track passes: true when a is to come before b
    // (earlier time; at one time cue starts, jumps and picture controls first,
    // cue ends last). It is not a strict weak ordering: two start cue points of
    // one time each come before the other, so it must not be handed to std::sort.
    static bool lessByTime(const KelEvent& a, const KelEvent& b);
    static bool greaterByTime(const KelEvent& a, const KelEvent& b);
    // True when a ends (time + duration, modulo 2^32) before b ends.
    static bool lessByEndTime(const KelEvent& a, const KelEvent& b);

protected:
    KelEvent() = default;
    // Checks that bytes holds at least minSize bytes and takes the delta time.
    KelEvent(KelByteSpan bytes, std::size_t minSize);
    KelEvent(const KelEvent&) = default;
    KelEvent& operator=(const KelEvent&) = default;

private:
    int m_deltaTime = 0;
    std::uint32_t m_offset = 0;
    std::uint32_t m_time = 0;
};

}  // namespace kel::model
