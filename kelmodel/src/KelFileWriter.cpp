// KelFile::getData: lays out a file's objects as Kel bytes.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KelTrackPasses.h"
#include "base/LargePages.h"
#include "kelmodel/KelByteSink.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventExtensionA.h"
#include "kelmodel/KelEventExtensionInfo.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrNoTrack = 10188;
constexpr std::uint32_t kErrTooManyTracks = 10189;
constexpr std::uint32_t kErrHeaderTooLong = 10190;
constexpr std::uint32_t kErrWriterSubchunkTooLong = 10191;
constexpr std::uint32_t kErrTrackTooLong = 10192;
constexpr std::uint32_t kErrFileTooLong = 10193;
constexpr std::uint32_t kErrEventForm = 10194;
constexpr std::uint32_t kErrPacketTooLong = 10196;
constexpr std::uint32_t kErrDeltaTooLong = 10198;
constexpr int kMaxWrittenDelta = 0xFF;

constexpr std::size_t kFileWriterFileHead = 13;
constexpr std::size_t kFileWriterLengthEnd = 8;
constexpr std::size_t kTrackHead = 8;
constexpr std::size_t kMaxTracks = 255;
constexpr std::size_t kMaxSubchunkData = 0xFFFF;
constexpr std::size_t kMaxHeaderArea = 0xFFFF - 3;
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
// Payload bytes before the chain distance: delta, channel, class, length.
constexpr std::size_t kChainDistancePos = 5 + 2;
constexpr int kWriterAnimPacketClass = 0xF4;

// What the scan of the written tracks found.
struct Contents {
    bool led = false;
    bool vib = false;
    bool song = false;
    bool wave = false;
    bool text = false;
    bool picture = false;
    bool anim = false;
    bool timing = false;
    bool cue = false;
};

// What the writer notes of a track before writing it: its last cue point and its wave packets
// (indexes), then where they begin (the cue point from the track's first event, the packets in
// the file).
struct TrackMarks {
    std::optional<std::size_t> lastCue;
    std::vector<std::size_t> waves;
    std::optional<std::uint64_t> lastCueStart;
    std::vector<std::uint64_t> waveStarts;
};

// Extension-A payload length that a reader takes from the header.
std::size_t extensionALength(int extChannel, const KelParseContext& context) {
    if (context.versionMajor <= 3) return context.exst;
    switch (extChannel) {
        case 1:
            return context.exsa;
        case 2:
            return context.exsb;
        case 3:
            return context.exsc;
        default:
            return context.exsn;
    }
}

// An event whose size the reader would take differently from the header
// would shift every event after it.
void checkEventForm(const KelEvent& event, int kind, const KelParseContext& context) {
    // A delta time has one byte; a longer gap needs the fillers the passes place.
    if (event.getDeltaTime() > kMaxWrittenDelta) throw KelRuntimeError(kErrDeltaTooLong);
    // Notes, most of a song, are told by their kind alone: only KelEventNote has it.
    if (kind == KelEvent::kTypeNote) {
        if (static_cast<const KelEventNote&>(event).isFourByteForm() != context.noteForm)
            throw KelRuntimeError(kErrEventForm);
        return;
    }
    // A packet of 64 KiB or more is written with a zero 16-bit length; only an
    // animation packet that holds its whole length in p0-p3 reads back.
    if (const auto* packet = dynamic_cast<const KelEventExtensionInfo*>(&event)) {
        const KelBytes& payload = packet->getPayload();
        if (payload.size() >= KelEventExtensionInfo::kLongPayload &&
            (packet->getClassByte() != kWriterAnimPacketClass ||
             kelbytes::readBe32(payload, 0) != payload.size())) {
            throw KelRuntimeError(kErrPacketTooLong);
        }
        return;
    }
    if (kind == KelEvent::kTypeExtensionA || kind == KelEvent::kTypeFinePitchBend) {
        const auto* extension = dynamic_cast<const KelEventExtensionA*>(&event);
        if (extension &&
            extension->getPayload().size() != extensionALength(extension->getExtChannel(), context)) {
            throw KelRuntimeError(kErrEventForm);
        }
    }
}

void noteContents(int kind, Contents& contents) {
    switch (kind) {
        case KelEvent::kTypeLedCtrl:
            contents.led = true;
            break;
        case KelEvent::kTypeVibCtrl:
            contents.vib = true;
            break;
        case KelEvent::kTypeNote:
            contents.song = true;
            break;
        case KelEvent::kTypeWavePkt:
            contents.wave = true;
            break;
        case KelEvent::kTypeTextPkt:
            contents.text = true;
            break;
        case KelEvent::kTypePicturePkt:
            contents.picture = true;
            break;
        case KelEvent::kTypeAnimPkt1:
            contents.anim = true;
            break;
        case KelEvent::kTypeTiming:
            contents.timing = true;
            break;
        case KelEvent::kTypeCuePoint:
            contents.cue = true;
            break;
        default:
            break;
    }
}

std::string contentNames(const Contents& contents) {
    const std::pair<bool, std::string_view> names[] = {
        {contents.led, "LED"},   {contents.vib, "VIB"},      {contents.song, "SONG"}, {contents.wave, "WAVE"},
        {contents.text, "TEXT"}, {contents.picture, "PICT"}, {contents.anim, "ANIM"},
    };
    std::string joined;
    for (const auto& [present, name] : names) {
        if (!present) continue;
        if (!joined.empty()) joined += ';';
        joined += name;
    }
    return joined;
}

std::uint8_t contentByte(const std::vector<int>& kinds, const Contents& contents) {
    std::uint8_t bits = 0;
    const auto add = [&bits](int kind) {
        switch (kind) {
            case 1:
            case 9:
                bits |= 0x01;
                break;
            case 2:
            case 8:
                bits |= 0x02;
                break;
            case 7:
                bits |= 0x04;
                break;
            case 6:
                bits |= 0x08;
                break;
            case 3:
                bits |= 0x10;
                break;
            case 4:
                bits |= 0x20;
                break;
            case 5:
                bits |= 0x40;
                break;
            default:
                break;
        }
    };
    for (int kind : kinds) add(kind);
    if (contents.picture) add(6);
    if (contents.text) add(7);
    if (contents.wave) add(8);
    if (contents.song) add(9);
    return bits;
}

KelBytes u16Bytes(std::uint16_t value) {
    KelBytes out;
    kelbytes::appendBe16(out, value);
    return out;
}

void appendSubchunk(KelBytes& area, std::string_view id, KelByteSpan data) {
    if (data.size() > kMaxSubchunkData) throw KelRuntimeError(kErrWriterSubchunkTooLong);
    kelbytes::appendId(area, id);
    kelbytes::appendBe16(area, static_cast<std::uint16_t>(data.size()));
    area.insert(area.end(), data.begin(), data.end());
}

// An animation chunk without a type holds no data and would be written with
// length 0, which no reader accepts; it is left out.
bool isWrittenChunk(const KelChunk& chunk) {
    const auto* animation = dynamic_cast<const KelChunkAnimation*>(&chunk);
    return !animation || animation->getAnimationType() == kAnimationTypeWex ||
           animation->getAnimationType() == kAnimationTypeSvg;
}

bool isWrittenSubchunk(const KelHeaderSubchunk& subchunk, const KelParseContext& context) {
    switch (subchunk.getType()) {
        case KelHeaderSubchunk::kTypeInformational:
            return false;
        case KelHeaderSubchunk::kTypeWave:
            return !context.versionIs(2, 0);
        case KelHeaderSubchunk::kTypePoly:
            return context.versionMajor >= 5;
        default:
            return true;
    }
}

}  // namespace

// The bytes of a file being written: all of them in one buffer, or, given a sink, the latest step
// of them, handed to the sink each time the buffer holds a step. Offsets count from the file's
// start either way.
class KelFileOutput {
public:
    static constexpr std::size_t kStep = std::size_t{64} << 10;

    explicit KelFileOutput(KelByteSink* sink) : m_sink(sink) {}

    // The bytes not handed over yet.
    KelBytes& bytes() { return m_bytes; }
    std::uint64_t size() const { return m_handed + m_bytes.size(); }
    // Room for a file of about expected bytes, faulted in at once: the whole file, or a step.
    void expect(std::size_t expected) {
        m_bytes.reserve(m_sink ? std::min(expected, 2 * kStep) : expected);
        kel::base::populatePages(m_bytes.data(), m_bytes.capacity());
    }
    // Called after each event: a buffer of a step or more goes to the sink.
    void stepDone() {
        if (m_sink && m_bytes.size() >= kStep) handOver();
    }
    void writeBe32(std::uint64_t at, std::uint32_t value) {
        if (at >= m_handed) {
            kel::base::writeBe32(m_bytes, static_cast<std::size_t>(at - m_handed), value);
            return;
        }
        std::uint8_t field[4];
        kel::base::writeBe32(field, value);
        const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(4, m_handed - at));
        m_sink->overwrite(at, KelByteSpan(field, before));
        std::copy(field + before, field + 4, m_bytes.begin());
    }
    // Hands the rest to the sink, or gives the whole file.
    void finish(KelBytes& out) {
        if (!m_sink)
            out = std::move(m_bytes);
        else if (!m_bytes.empty())
            handOver();
    }

private:
    void handOver() {
        m_sink->append(m_bytes);
        m_handed += m_bytes.size();
        m_bytes.clear();
    }

    KelByteSink* m_sink;
    KelBytes m_bytes;
    std::uint64_t m_handed = 0;
};

void KelFile::getData(KelBytes& out, Prepare prepare) {
    KelFileOutput output(nullptr);
    layOut(output, prepare);
    output.finish(out);
}

void KelFile::getData(KelByteSink& out, Prepare prepare) {
    KelFileOutput output(&out);
    layOut(output, prepare);
    KelBytes none;
    output.finish(none);
}

namespace {

// The tracks the writer lays out: a file's own lists.
class HeldTracks {
public:
    explicit HeldTracks(KelTrackList& tracks) : m_tracks(tracks) {}
    std::size_t count() const { return m_tracks.size(); }
    std::size_t size(std::size_t track) const { return m_tracks[track].size(); }
    bool onlyEnd(std::size_t track) const {
        return m_tracks[track].size() == 1 && m_tracks[track].front()->getType() == KelEvent::kTypeEndOfTrack;
    }
    template <typename OnEvent>
    void forEach(std::size_t track, OnEvent&& onEvent) {
        const KelTrack& events = m_tracks[track];
        for (std::size_t index = 0; index < events.size(); ++index) onEvent(index, *events[index]);
    }
    KelEventWavePkt* wavePacket(std::size_t track, std::size_t index) {
        return dynamic_cast<KelEventWavePkt*>(m_tracks[track][index].get());
    }

private:
    KelTrackList& m_tracks;
};

// The tracks the writer lays out: made by a source each time they are walked.
class SourceTracks {
public:
    explicit SourceTracks(const KelTrackSource& source) : m_source(source) {}
    std::size_t count() const { return m_source.trackCount(); }
    std::size_t size(std::size_t track) const { return m_source.eventCount(track); }
    bool onlyEnd(std::size_t track) const {
        if (m_source.eventCount(track) != 1) return false;
        bool end = false;
        m_source.forEachEvent(
            track, [&end](KelEvent& event) { end = event.getType() == KelEvent::kTypeEndOfTrack; });
        return end;
    }
    template <typename OnEvent>
    void forEach(std::size_t track, OnEvent&& onEvent) {
        std::size_t index = 0;
        m_source.forEachEvent(track, [&](KelEvent& event) { onEvent(index++, event); });
    }
    // A source's events are not kept: a packet's chain distance could not be set in it.
    KelEventWavePkt* wavePacket(std::size_t, std::size_t) {
        throw std::logic_error("a track source holds a wave packet");
    }

private:
    const KelTrackSource& m_source;
};

template <typename Tracks>
void layOutTracks(const KelFile& model, Tracks& tracks, KelFileOutput& output) {
    if (tracks.count() == 0) throw KelRuntimeError(kErrNoTrack);

    // Trailing tracks that hold nothing but their end marker carry nothing.
    std::size_t trackCount = tracks.count();
    while (trackCount > 1 && tracks.onlyEnd(trackCount - 1)) --trackCount;
    if (trackCount > kMaxTracks) throw KelRuntimeError(kErrTooManyTracks);

    Contents contents;
    std::vector<TrackMarks> marks(trackCount);
    for (std::size_t track = 0; track < trackCount; ++track) {
        tracks.forEach(track, [&](std::size_t index, const KelEvent& event) {
            const int kind = event.getType();
            checkEventForm(event, kind, model.context);
            noteContents(kind, contents);
            if (kind == KelEvent::kTypeCuePoint) marks[track].lastCue = index;
            if (kind == KelEvent::kTypeWavePkt) marks[track].waves.push_back(index);
        });
    }
    const bool withChunks = model.context.versionAtLeast(5, 30);
    if (withChunks) {
        for (const auto& chunk : model.chunks) {
            if (chunk->getType() == KelChunk::kTypeAnimation && isWrittenChunk(*chunk)) contents.anim = true;
        }
    }

    // The header area and the chunks go first and the events of each track straight after them,
    // into the one buffer of the file: the distances to the last cue points (a field of fixed
    // size) are filled in once the tracks are written. A fault of the header is raised after
    // those of the tracks, as the tracks come first in the file's own order of checks.
    KelBytes area;
    KelBytes chunkArea;
    std::size_t cuePointsAt = 0;
    std::exception_ptr headerFault;
    try {
        KelBytes data;
        for (const auto& subchunk : model.subchunks) {
            if (!isWrittenSubchunk(*subchunk, model.context)) continue;
            subchunk->getData(data);
            appendSubchunk(area, subchunk->getId(), data);
        }
        appendSubchunk(area, "note",
                       KelBytes{0x00, static_cast<std::uint8_t>(model.context.noteForm ? 1 : 0)});
        if (model.context.versionMajor < 4) {
            appendSubchunk(area, "exst", u16Bytes(model.context.exst));
        } else {
            appendSubchunk(area, "exsn", u16Bytes(model.context.exsn));
            appendSubchunk(area, "exsa", u16Bytes(model.context.exsa));
            appendSubchunk(area, "exsb", u16Bytes(model.context.exsb));
            appendSubchunk(area, "exsc", u16Bytes(model.context.exsc));
        }
        if (contents.cue) {
            // Distance from the first event the track holds, the default timing event
            // included, to its last cue point: filled in below.
            appendSubchunk(area, "cuep", KelBytes(4 * trackCount));
            cuePointsAt = area.size() - 4 * trackCount;
        }
        if (model.context.versionMajor >= 3 || model.context.versionIs(2, 1)) {
            appendSubchunk(area, "pcpi",
                           KelBytes{static_cast<std::uint8_t>(model.context.picturePacketInfo ? 1 : 0)});
        }
        const std::string names = contentNames(contents);
        appendSubchunk(area, "cnts",
                       KelByteSpan(reinterpret_cast<const std::uint8_t*>(names.data()), names.size()));
        if (area.size() > kMaxHeaderArea) throw KelRuntimeError(kErrHeaderTooLong);
        if (withChunks) {
            for (const auto& chunk : model.chunks) {
                if (!isWrittenChunk(*chunk)) continue;
                chunk->getData(data);
                chunkArea.insert(chunkArea.end(), data.begin(), data.end());
            }
        }
    } catch (...) {
        headerFault = std::current_exception();
    }

    KelBytes eventBytes;
    KelBytes& file = output.bytes();
    if (!headerFault) {
        // Most events take three or four bytes.
        std::size_t expected = kFileWriterFileHead + area.size() + chunkArea.size();
        for (std::size_t track = 0; track < trackCount; ++track)
            expected += kTrackHead + 4 * tracks.size(track);
        output.expect(expected);
        kelbytes::appendId(file, "ludo");
        kelbytes::appendBe32(file, 0);  // the length, filled in at the end
        kelbytes::appendBe16(file, static_cast<std::uint16_t>(area.size() + 3));
        file.push_back(static_cast<std::uint8_t>(
            model.contentClass == 1 || model.contentClass == 2 ? model.contentClass : 0));
        file.push_back(contentByte(model.contentKinds, contents));
        file.push_back(static_cast<std::uint8_t>(trackCount));
        file.insert(file.end(), area.begin(), area.end());
        file.insert(file.end(), chunkArea.begin(), chunkArea.end());
    }
    // Event offsets count as if the chunk area were empty; only their differences within a
    // track are used.
    const std::size_t offsetBase = chunkArea.size();
    for (std::size_t track = 0; track < trackCount; ++track) {
        TrackMarks& mark = marks[track];
        // Without a header the bytes are made for their faults alone.
        std::uint64_t head = 0;
        std::uint64_t first = 0;
        if (!headerFault) {
            head = output.size();
            kelbytes::appendId(file, "trac");
            kelbytes::appendBe32(file, 0);  // the length, filled in below
            first = output.size();
        }
        if (track == 0 && !contents.timing) {
            // Files whose tracks set no timing start with the default one.
            KelEventTiming::songDefault().getData(eventBytes);
            if (!headerFault) file.insert(file.end(), eventBytes.begin(), eventBytes.end());
        }
        std::uint64_t length = headerFault ? eventBytes.size() : output.size() - first;
        std::size_t wave = 0;
        tracks.forEach(track, [&](std::size_t index, KelEvent& event) {
            event.getData(eventBytes);
            if (headerFault) {
                length += eventBytes.size();
            } else {
                const std::uint64_t at = output.size();
                event.setOffset(static_cast<std::uint32_t>(at - offsetBase));
                if (mark.lastCue == index) mark.lastCueStart = at - first;
                if (wave < mark.waves.size() && mark.waves[wave] == index)
                    mark.waveStarts.push_back(at), ++wave;
                file.insert(file.end(), eventBytes.begin(), eventBytes.end());
                length = output.size() - first;
                output.stepDone();
            }
            if (length > kMaxLength) throw KelRuntimeError(kErrTrackTooLong);
        });
        if (headerFault) continue;
        output.writeBe32(head + 4, static_cast<std::uint32_t>(length));
        // Each wave packet points at the next one of its track when that one continues it.
        const KelEventWavePkt* following = nullptr;
        std::uint64_t followingStart = 0;
        for (std::size_t n = mark.waves.size(); n-- > 0;) {
            auto* packet = tracks.wavePacket(track, mark.waves[n]);
            if (!packet) continue;
            const std::uint64_t start = mark.waveStarts[n];
            const auto distance =
                following && following->isChained() ? static_cast<std::uint32_t>(followingStart - start) : 0;
            packet->setChainDistance(distance);
            output.writeBe32(start + kChainDistancePos, distance);
            following = packet;
            followingStart = start;
        }
    }
    if (headerFault) std::rethrow_exception(headerFault);
    if (contents.cue) {
        for (std::size_t track = 0; track < trackCount; ++track) {
            const std::uint64_t distance = marks[track].lastCueStart.value_or(kMaxLength);
            output.writeBe32(kFileWriterFileHead + cuePointsAt + 4 * track,
                             static_cast<std::uint32_t>(distance));
        }
    }
    const std::uint64_t total = output.size();
    if (total > kMaxLength) throw KelRuntimeError(kErrFileTooLong);
    output.writeBe32(4, static_cast<std::uint32_t>(total - kFileWriterLengthEnd));
}

}  // namespace

void KelFile::layOut(KelFileOutput& output, Prepare prepare) {
    if (prepare != Prepare::No)
        prepareTracksForWriting(tracks,
                                prepare == Prepare::Retimed ? Timing::FromDeltas : Timing::AsTheyStand);
    HeldTracks held(tracks);
    layOutTracks(*this, held, output);
}

void KelFile::getData(KelByteSink& out, const KelTrackSource& source) const {
    KelFileOutput output(&out);
    SourceTracks made(source);
    layOutTracks(*this, made, output);
    KelBytes none;
    output.finish(none);
}

}  // namespace kel::model
