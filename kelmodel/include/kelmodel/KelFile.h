#pragma once
// A Kel file held as objects: content class and kinds, header subchunks, the
// parse context they set up, non-track chunks and tracks of timed events. The
// attributes are open: creators fill them before writing, readers take them
// from a parsed file.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "KelBytes.h"
#include "KelChunk.h"
#include "KelEvent.h"
#include "KelHeaderSubchunk.h"
#include "KelParseContext.h"

namespace kel::model {

class KelByteSink;

using KelTrack = std::vector<std::unique_ptr<KelEvent>>;
using KelTrackList = std::vector<KelTrack>;
using KelSubchunkList = std::vector<std::unique_ptr<KelHeaderSubchunk>>;
using KelChunkList = std::vector<std::unique_ptr<KelChunk>>;
// The time (ms) of each event of each track, indexed as the tracks are.
using KelEventTimes = std::vector<std::vector<std::uint32_t>>;

// The events of a file's tracks made again each time the writer asks for them, for a file too
// large to hold its events whole: each track as it is written, ordered, ended and with its delta
// times set (fillers in place), the same events every time.
class KelTrackSource {
public:
    virtual ~KelTrackSource() = default;
    virtual std::size_t trackCount() const = 0;
    // How many events the track holds.
    virtual std::size_t eventCount(std::size_t track) const = 0;
    // Hands each event of the track, in order, to onEvent.
    virtual void forEachEvent(std::size_t track, const std::function<void(KelEvent&)>& onEvent) const = 0;
};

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

    // Retimed: the events are first timed from their delta times, as computeEventTimes does,
    // and then prepared as with Yes.
    enum class Prepare { No, Yes, Retimed };
    // Replaces out with the file's bytes. Prepare::Yes first runs the three
    // track passes on this file's tracks. Drops trailing tracks that hold only
    // their end marker, synthesises the subchunks that steer decoding, sets the
    // offset of every written event and links chained wave packets. Raises
    // 10188-10194 and 10196 for what the layout cannot hold and the errors of the
    // subchunks, chunks, events and passes; out is unchanged then.
    void getData(KelBytes& out, Prepare prepare);
    // The same bytes handed to out as they are laid out, a step at a time, so that the whole file
    // is never held at once. Raises what the other form raises; what was handed to out before is
    // then no file (a caller discards it).
    void getData(KelByteSink& out, Prepare prepare);
    // The same bytes as getData with Prepare::No would hand over were this file's tracks those of
    // source (which holds no wave packets: their chain distances would need the events kept).
    // Raises what that raises.
    void getData(KelByteSink& out, const KelTrackSource& source) const;

    // Track passes, also run by callers on their own track lists.
    // Re-places the fillers that precede vibration controls, cue ends,
    // unchained wave packets and jumps back.
    static void placeNopMarkers(KelTrackList& tracks);
    // Sets every event's time (ms) from the delta times, all tracks together;
    // returns the total time. Raises 10070 past 2^32 ticks or milliseconds, leaving the
    // events' times as they were.
    static std::uint32_t computeEventTimes(KelTrackList& tracks);
    // The times computeEventTimes would set, worked out without touching the events:
    // times[t][i] is the time of tracks[t][i]. Returns the total time; raises 10070 as
    // computeEventTimes does, leaving times unspecified then.
    static std::uint32_t eventTimesOf(const KelTrackList& tracks, KelEventTimes& times);
    // Orders each track by time, ends it with an end marker and sets the delta
    // times from the times, bridging long gaps with fillers of 255 ticks.
    static void requantizeDeltaTimes(KelTrackList& tracks);
    // True where getData with Prepare::Retimed (or Prepare::Yes) would leave every event and
    // delta time of the tracks as they stand (it still sets the times): tracks ended, without
    // fillers to place or close up, that keep their order when timed from their delta times.
    // False does not say that it would change them. Raises what computeEventTimes raises where
    // the events alone leave the answer open.
    static bool retimingKeepsTracks(const KelTrackList& tracks);
    // True where computeEventTimes followed by requantizeDeltaTimes would leave every event and
    // delta time of the tracks as they stand, as a checker that reads the file back does: tracks
    // ended and in order, delta times of at most 255, each event on the tick nearest its time.
    // False does not say that they would change. Raises what computeEventTimes raises.
    static bool requantizingKeepsTracks(const KelTrackList& tracks);
    // Orders a track stably by time, events of one time by KelEvent::lessByTime;
    // an event moves only past events it comes strictly before.
    static void sortByTime(KelTrack& track);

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

private:
    void layOut(class KelFileOutput& output, Prepare prepare);
};

}  // namespace kel::model
