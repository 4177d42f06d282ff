/*
 * Reads a whole file from bytes into header subchunks, chunks and tracks of events, and makes deep
 * copies of them. The parse moves one position forward through a 13-byte head, the header area,
 * the chunks up to the first "trac" id, and then as many tracks as the head gives. The context
 * passed to each header subchunk's parse is handed on to the event parse, so the header has to
 * come first. The lists own their elements through unique pointers, which is why copying a file or
 * its lists clones each element.
 */
#include "kelmodel/KelFile.h"

#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrFileShortData = 10009;
constexpr std::uint32_t kErrTruncated = 10010;
constexpr std::uint32_t kErrNoTrackId = 10011;

constexpr std::size_t kFileHead = 13;
constexpr std::size_t kLengthEnd = 8;
// The length field counts the bytes after itself, so the rest of the head, 5 bytes, is the least
// it can hold.
constexpr std::size_t kMinLength = kFileHead - kLengthEnd;
constexpr std::size_t kSubchunkHead = 6;
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kClearedTracks = 4;

// Kinds by bit of a class-2 content byte, from bit 0 up.
constexpr int kKindsByBit[7] = {9, 8, 7, 6, 3, 4, 5};

void appendKinds(int contentClass, std::uint8_t kindByte, std::vector<int>& kinds) {
    if (contentClass == 1) {
        if (kindByte == 1 || kindByte == 2) kinds.push_back(kindByte);
    } else if (contentClass == 2) {
        // One byte can name several kinds: 0x05 has bits 0 and 2 set and adds 9, then 7.
        for (int bit = 0; bit < 7; ++bit) {
            if (kindByte & (1 << bit)) kinds.push_back(kKindsByBit[bit]);
        }
    }
}

}  // namespace

KelFile::KelFile(const KelFile& other)
    : contentClass(other.contentClass), contentKinds(other.contentKinds), context(other.context) {
    copyContents(other);
}

KelFile& KelFile::operator=(const KelFile& other) {
    if (this != &other) {
        // The copy is finished before this file changes, so a clone that throws leaves it as it
        // was.
        KelFile copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KelFile::~KelFile() = default;

void KelFile::parse(KelByteSpan data) {
    if (data.size() < kLengthEnd || !kelbytes::idEquals(data, 0, "ludo"))
        throw KelRuntimeError(kErrFileShortData, 0);
    const std::uint64_t length = kelbytes::readBe32(data, 4);
    // The size check above keeps this subtraction from wrapping.
    if (length > data.size() - kLengthEnd) throw KelRuntimeError(kErrTruncated, 4);
    if (length < kMinLength) throw KelRuntimeError(kErrFileShortData, 4);
    // Nothing past the length field's end is part of the file.
    const KelByteSpan file = data.first(kLengthEnd + static_cast<std::size_t>(length));
    const std::size_t end = file.size();

    // The field also counts the class, kind and track count bytes, hence the 3: a field of 19
    // leaves 16 bytes of subchunks.
    const std::size_t areaLength = static_cast<std::uint16_t>(kelbytes::readBe16(file, 8) - 3);
    const std::uint8_t classByte = file[10];
    contentClass = classByte == 1 || classByte == 2 ? classByte : 0;
    appendKinds(contentClass, file[11], contentKinds);
    const std::size_t trackCount = file[12];

    context = KelParseContext{};
    subchunks.clear();

    std::size_t pos = kFileHead;
    const std::size_t areaEnd = kFileHead + areaLength;
    while (pos < areaEnd) {
        // pos stays at or below end throughout, so the unsigned end - pos cannot wrap.
        if (end - pos < kSubchunkHead) throw KelRuntimeError(kErrFileShortData, pos);
        const std::size_t start = pos;
        const std::string_view id(reinterpret_cast<const char*>(file.data() + pos), 4);
        const std::size_t dataLength = kelbytes::readBe16(file, pos + 4);
        pos += kSubchunkHead;
        if (dataLength > end - pos) throw KelRuntimeError(kErrFileShortData, start);
        std::unique_ptr<KelHeaderSubchunk> subchunk;
        try {
            subchunk = KelHeaderSubchunk::parse(id, file, pos, dataLength, context);
        } catch (KelRuntimeError& error) {
            // An error that already carries an offset keeps it; others get the start of the
            // subchunk.
            error.setOffsetIfUnknown(start);
            throw;
        }
        // The step is the declared length, whatever the subchunk's parse made of it; a null result
        // is passed over.
        pos += dataLength;
        if (subchunk) subchunks.push_back(std::move(subchunk));
    }

    // A subchunk may run past the header area; the chunks begin where it ends.
    for (;;) {
        // The loop ends at a "trac" id or by a throw, so one has to be present even where the
        // track count is 0.
        if (end - pos < kChunkHead) throw KelRuntimeError(kErrFileShortData, pos);
        if (kelbytes::idEquals(file, pos, "trac")) break;
        const std::size_t start = pos;
        std::unique_ptr<KelChunk> chunk = KelChunk::parse(file, pos, end);
        // A chunk that did not advance would loop forever, and one past the end would make end -
        // pos wrap.
        if (pos <= start || pos > end) throw KelRuntimeError(kErrFileShortData, start);
        if (chunk) chunks.push_back(std::move(chunk));
    }

    // Most events take three or four bytes.
    KelEvent::expectEvents((end - pos) / 4);
    KelTrackList parsed(trackCount);
    for (KelTrack& track : parsed) {
        if (end - pos < kChunkHead) throw KelRuntimeError(kErrFileShortData, pos);
        if (!kelbytes::idEquals(file, pos, "trac")) throw KelRuntimeError(kErrNoTrackId, pos);
        const std::uint64_t trackLength = kelbytes::readBe32(file, pos + 4);
        pos += kChunkHead;
        // The last event may run past the track's end; the next track starts after it.
        // A track longer than the data is read up to the end of the data, where the
        // event parse reports the missing event.
        const std::uint64_t trackEnd = std::uint64_t{pos} + trackLength;
        while (pos < trackEnd) track.push_back(KelEvent::parse(file, pos, end, context));
    }
    // Reached once every track has been read, so a throw above leaves the old tracks in place.
    clearTracks(tracks);
    tracks = std::move(parsed);
}

void KelFile::copyContents(const KelFile& other) {
    cloneSubchunks(other.subchunks, subchunks);
    setChunks(other.chunks);
    setTracks(other.tracks);
}

void KelFile::cloneSubchunks(std::span<const std::unique_ptr<KelHeaderSubchunk>> source,
                             KelSubchunkList& destination) {
    // All clones are made before the destination is touched, so a throw leaves it alone and the
    // source may be the destination itself. They are appended after what it holds, whereas
    // setChunks and setTracks replace.
    KelSubchunkList clones;
    clones.reserve(source.size());
    for (const auto& subchunk : source) clones.push_back(subchunk->clone());
    for (auto& clone : clones) destination.push_back(std::move(clone));
}

void KelFile::setChunks(const KelChunkList& newChunks) {
    KelChunkList clones;
    clones.reserve(newChunks.size());
    for (const auto& chunk : newChunks) clones.push_back(chunk->clone());
    // Replaced after cloning, so newChunks may be this file's own list.
    chunks = std::move(clones);
}

void KelFile::setTracks(const KelTrackList& newTracks) {
    KelTrackList clones(newTracks.size());
    for (std::size_t index = 0; index < newTracks.size(); ++index) {
        clones[index].reserve(newTracks[index].size());
        for (const auto& event : newTracks[index]) clones[index].push_back(event->clone());
    }
    tracks = std::move(clones);
}

void KelFile::getTracks(KelTrackList& destination) const {
    KelTrackList clones(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        clones[index].reserve(tracks[index].size());
        for (const auto& event : tracks[index]) clones[index].push_back(event->clone());
    }
    // Surplus tracks in the destination are dropped and absent ones added empty. Events already in
    // the tracks that stay are kept, with the clones placed after them.
    destination.resize(clones.size());
    for (std::size_t index = 0; index < clones.size(); ++index) {
        for (auto& clone : clones[index]) destination[index].push_back(std::move(clone));
    }
}

void KelFile::clearTracks(KelTrackList& list) {
    list.clear();
}

void KelFile::clear() {
    subchunks.clear();
    chunks.clear();
    contentKinds.clear();
    clearTracks(tracks);
    // A cleared file has four empty tracks, not none.
    tracks.resize(kClearedTracks);
}

}  // namespace kel::model
