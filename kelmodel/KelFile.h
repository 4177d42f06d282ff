#pragma once
// A Kel file held as objects: content class and kinds, header subchunks, the
// parse context they set up, non-track chunks and tracks of timed events. The
// attributes are open: creators fill them before writing, readers take them
// from a parsed file.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "KelBytes.h"
#include "KelChunk.h"
#include "KelEvent.h"
#include "KelHeaderSubchunk.h"
#include "KelParseContext.h"

using KelTrack = std::vector<std::unique_ptr<KelEvent>>;
using KelTrackList = std::vector<KelTrack>;
using KelSubchunkList = std::vector<std::unique_ptr<KelHeaderSubchunk>>;
using KelChunkList = std::vector<std::unique_ptr<KelChunk>>;

class KelFile {
public:
    // Content class 0, nothing held, the context at its start values.
    KelFile() = default;
    KelFile(const KelFile& other);
    KelFile& operator=(const KelFile& other);
    KelFile(KelFile&&) noexcept = default;
    KelFile& operator=(KelFile&&) noexcept = default;
    ~KelFile();

    // Fills this newly constructed file from the bytes of a whole file. Raises
    // 10009, 10010, 10011 and the errors of the subchunk, chunk and event
    // factories; a file whose parse failed is to be discarded.
    void parse(KelByteSpan data);

    // Fills the empty lists with clones of the other file's contents.
    void copyContents(const KelFile& other);
    // Appends a clone of each subchunk of source to destination.
    static void cloneSubchunks(std::span<const std::unique_ptr<KelHeaderSubchunk>> source,
                               KelSubchunkList& destination);
    // Replaces the chunks held by clones of the given ones.
    void setChunks(const KelChunkList& chunks);
    // Replaces the tracks by clones of the given tracks.
    void setTracks(const KelTrackList& tracks);
    // Makes the caller's list as long as the track list and appends clones of
    // each track's events to the caller's track.
    void getTracks(KelTrackList& tracks) const;
    // Deletes every event of the list and empties it.
    static void clearTracks(KelTrackList& tracks);
    // Deletes all subchunks, chunks and events and the content kinds, and
    // leaves four empty tracks; content class and context stay.
    void clear();

    int contentClass = 0;
    std::vector<int> contentKinds;
    KelSubchunkList subchunks;
    KelTrackList tracks;
    KelParseContext context;
    KelChunkList chunks;
};
