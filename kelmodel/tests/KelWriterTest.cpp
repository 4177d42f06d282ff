/*
 * Builds files in memory event by event, has KelFile::getData write them, and checks the bytes
 * that come out or the refusal. written() turns a file into bytes; headerOf() and the helpers
 * built on it read the header back without the parser, while parsed() closes the round trip
 * through KelFile::parse. Writing also stores offsets and chain distances in the events, and
 * preparing changes the tracks themselves, so tests look at events only after written(), and those
 * that compare two ways of writing build the same tracks twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelByteSink.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventExtensionA.h"
#include "kelmodel/KelEventExtensionInfo.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderInformational.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_writer_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

using keltest::logicError;
using keltest::Outcome;
using keltest::outcomeOf;
using keltest::runtimeError;

namespace {

// --- Building files -------------------------------------------------------------

KelBytes textBytes(std::string_view text) {
    return KelBytes(text.begin(), text.end());
}

// A file of the given version, with its "vers" subchunk when stored is set.
KelFile fileOfVersion(unsigned major, unsigned minor, bool stored = true) {
    KelFile file;
    // The writer goes by these two context fields, not by a stored "vers" subchunk: the animation
    // chunk cases further down set only the fields, and what gets written changes with them.
    file.context.versionMajor = major;
    file.context.versionMinor = minor;
    if (stored) {
        // Adding 100 and cutting the first character pads each number to two digits: 4 and 90 give
        // "104" and "190", hence "0490". This holds for numbers up to 99.
        const std::string digits =
            std::to_string(100 + major).substr(1) + std::to_string(100 + minor).substr(1);
        file.subchunks.push_back(
            std::make_unique<KelHeaderString>(KelHeaderSubchunk::kTypeVersion, textBytes(digits)));
    }
    return file;
}

// The event keeps the three-byte form, one byte of delta time and two more, and the distances
// expected in the tests count on that size. A delta above 255 can be set here; it is refused only
// when the file is written without the passes.
std::unique_ptr<KelEvent> note(int delta = 0, int key = 15) {
    auto event = std::make_unique<KelEventNote>();
    event->setKey(key);
    event->setDeltaTime(delta);
    return event;
}

// The control type has to be set: an event of this class left without one is refused with a logic
// error when written, as the EventWithoutType case shows.
std::unique_ptr<KelEvent> playCtrl(int ctrlType, int delta = 0) {
    auto event = std::make_unique<KelEventPlayCtrl>();
    event->setCtrlType(ctrlType);
    event->setDeltaTime(delta);
    return event;
}

std::unique_ptr<KelEvent> endOfTrack() {
    return playCtrl(KelEventPlayCtrl::kEndOfTrack);
}

// Timebase 48 and tempo 125 make a tick of 60000 / (48 * 125) = 10 ms, the same timing the writer
// puts in by default. A file that holds this event gets no default one, so event indexes are the
// same in memory and after parsing.
std::unique_ptr<KelEvent> timing() {
    auto event = std::make_unique<KelEventTiming>();
    event->setTimebase(48);
    event->setTempo(125);
    return event;
}

// A cue point takes four bytes in the track, one more than a note, which matters for the distances
// checked below.
std::unique_ptr<KelEvent> cue(bool start) {
    auto event = std::make_unique<KelEventCuePoint>();
    event->setStart(start);
    return event;
}

// With three bytes of audio the packet takes 15 bytes in the track. The chained flag belongs to
// the later packet of a pair: it makes the wave packet before it in the track point here, and says
// nothing about the packet that follows.
std::unique_ptr<KelEventWavePkt> wave(bool chained) {
    auto event = std::make_unique<KelEventWavePkt>();
    event->setAudioData(KelBytes{1, 2, 3});
    event->setChained(chained);
    return event;
}

// Events are move-only, so an initializer list could not hand them over. The fold over the comma
// operator moves them in from left to right, which keeps the track in argument order, and a
// pointer to a derived event converts on the way in.
template <typename... Events>
KelTrack trackOf(Events... events) {
    KelTrack track;
    (track.push_back(std::move(events)), ...);
    return track;
}

// The file is taken by non-const reference because writing leaves its mark on it: events learn
// their offsets and chain distances, and any Prepare value but No may change delta times and add
// events.
KelBytes written(KelFile& file, KelFile::Prepare prepare = KelFile::Prepare::No) {
    KelBytes out;
    file.getData(out, prepare);
    return out;
}

// A sink that keeps what it is handed, and the size of each step.
class KeptSink : public KelByteSink {
public:
    void append(KelByteSpan bytes) override {
        file.insert(file.end(), bytes.begin(), bytes.end());
        // The sizes let a test tell a file handed over piece by piece from one handed over in a
        // single block.
        steps.push_back(bytes.size());
    }
    void overwrite(std::uint64_t at, KelByteSpan bytes) override {
        // Only bytes already appended may be filled in. The check returns before the copy, which
        // would otherwise run past the end of the vector.
        ASSERT_LE(at + bytes.size(), file.size());
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }

    KelBytes file;
    std::vector<std::size_t> steps;
};

KelFile parsed(const KelBytes& bytes) {
    KelFile file;
    file.parse(bytes);
    return file;
}

// --- Reading written files back --------------------------------------------------

struct Subchunk {
    std::string id;
    KelBytes data;
};

// Walks the subchunks by their own length fields: four bytes of id, two of big-endian length, then
// the data. Lengths are taken as they stand, so the input has to be a complete file from the
// writer. Duplicates and file order are kept.
std::vector<Subchunk> headerOf(const KelBytes& file) {
    std::vector<Subchunk> out;
    // The length at byte 8 also counts the three bytes at 10 to 12 (content class, content byte,
    // track count) that precede the first subchunk at 13. With a length of 20 the subchunks end at
    // 13 + 20 - 3 = 30.
    const std::size_t end = 13 + kelbytes::readBe16(file, 8) - 3;
    for (std::size_t pos = 13; pos < end;) {
        const std::size_t length = kelbytes::readBe16(file, pos + 4);
        out.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                   file.begin() + static_cast<std::ptrdiff_t>(pos + 4)),
                       KelBytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 6),
                                file.begin() + static_cast<std::ptrdiff_t>(pos + 6 + length))});
        pos += 6 + length;
    }
    return out;
}

std::vector<std::string> idsOf(const KelBytes& file) {
    std::vector<std::string> ids;
    for (const Subchunk& subchunk : headerOf(file)) ids.push_back(subchunk.id);
    return ids;
}

// Gives the first subchunk with this id. When there is none the test is marked as failed but goes
// on, so a comparison with an empty value cannot pass unnoticed.
KelBytes subchunkData(const KelBytes& file, std::string_view id) {
    for (const Subchunk& subchunk : headerOf(file)) {
        if (subchunk.id == id) return subchunk.data;
    }
    ADD_FAILURE() << "no subchunk " << id;
    return {};
}

std::string cntsOf(const KelBytes& file) {
    const KelBytes data = subchunkData(file, "cnts");
    return std::string(data.begin(), data.end());
}

// Where the first track's events begin.
std::size_t firstTrackEvents(const KelBytes& file, std::size_t chunkArea = 0) {
    // The last 8 steps over the id and the four-byte length of the track chunk, so that length
    // sits 4 bytes before the result. With chunkArea at 0 the result is in the same terms as
    // getOffset(), which does not count the bytes of chunks between header and tracks.
    return 13 + kelbytes::readBe16(file, 8) - 3 + chunkArea + 8;
}

// --- Byte-exact layouts ------------------------------------------------------------

// The head and header a version-3.00 file of notes gets from the writer, its first track begun.
KelFixture versionThreeSong() {
    // The track is left open: callers append the events they expect and then take bytes(). There
    // is no "vers" subchunk here, so it only matches files that do not store one.
    KelFixture file;
    file.contentClass(0, 0x01)
        .subchunk("note", KelFixture::u16(0))
        .subchunk("exst", KelFixture::u16(0))
        .subchunk("pcpi", {0})
        .subchunk("cnts", KelFixture::text("SONG"))
        .track();
    return file;
}

TEST(KelWriter, WritesOneNoteFileWithSynthesisedHeaderAndDefaultTiming) {
    KelFile file;
    // No timing event is given, so the expected track starts with the four bytes of the default
    // one, 0x7D being tempo 125, and the note comes after it.
    file.tracks.push_back(trackOf(note(0, 60)));
    const KelBytes expected =
        versionThreeSong().rawEvent({0x00, 0xFF, 0xC3, 0x7D}).note(0, 0, 60, 255).bytes();
    const KelBytes bytes = written(file);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes[11], 0x01);
    // Byte 12 holds the number of tracks written, in one byte.
    EXPECT_EQ(bytes[12], 1);
    // The note follows the default timing event.
    EXPECT_EQ(file.tracks[0][0]->getOffset(), firstTrackEvents(bytes) + 4);
}

struct HeaderCase {
    std::string name;
    unsigned major;
    unsigned minor;
    std::vector<std::string> ids;
};

class WriterHeader : public testing::TestWithParam<HeaderCase> {};

// Gives the file more than any one version takes, then checks which subchunks survive and in which
// order. Stored subchunks come first, and the ones made from the context follow.
TEST_P(WriterHeader, WritesSubchunksTheVersionAllows) {
    const HeaderCase& c = GetParam();
    KelFile file = fileOfVersion(c.major, c.minor);
    auto waveHeader = std::make_unique<KelHeaderWave>();
    waveHeader->setFormat(1);
    file.subchunks.push_back(std::move(waveHeader));
    auto poly = std::make_unique<KelHeaderPoly>();
    poly->setMode(7);
    file.subchunks.push_back(std::move(poly));
    // This stored value disagrees with the context, where noteForm is unset. The expected {0, 0}
    // shows that "note" is made anew from the context and not copied from here.
    file.subchunks.push_back(std::make_unique<KelHeaderInformational>("note", KelBytes{0, 1}));
    // Each length gets two different bytes, so a swapped byte order or a mix-up between two fields
    // would show in the values compared below.
    file.context.exst = 0x0102;
    file.context.exsn = 0x0304;
    file.context.exsa = 0x0506;
    file.context.exsb = 0x0708;
    file.context.exsc = 0x090A;
    file.context.picturePacketInfo = true;
    file.tracks.push_back(trackOf(timing()));
    const KelBytes bytes = written(file);
    EXPECT_EQ(idsOf(bytes), c.ids);
    const std::map<std::string, KelBytes> values = {{"note", {0, 0}}, {"exst", {1, 2}}, {"exsn", {3, 4}},
                                                    {"exsa", {5, 6}}, {"exsb", {7, 8}}, {"exsc", {9, 10}},
                                                    {"pcpi", {1}}};
    // Ids without an entry in the map are passed over here; that they are present and in order has
    // been checked through idsOf() already.
    for (const Subchunk& subchunk : headerOf(bytes)) {
        const auto value = values.find(subchunk.id);
        if (value != values.end()) {
            EXPECT_EQ(subchunk.data, value->second) << subchunk.id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KelWriter, WriterHeader,
    testing::Values(
        HeaderCase{"Version200", 2, 0, {"vers", "note", "exst", "cnts"}},
        HeaderCase{"Version201", 2, 1, {"vers", "wave", "note", "exst", "pcpi", "cnts"}},
        HeaderCase{"Version300", 3, 0, {"vers", "wave", "note", "exst", "pcpi", "cnts"}},
        HeaderCase{
            "Version490", 4, 90, {"vers", "wave", "note", "exsn", "exsa", "exsb", "exsc", "pcpi", "cnts"}},
        HeaderCase{"Version500",
                   5,
                   0,
                   {"vers", "wave", "poly", "note", "exsn", "exsa", "exsb", "exsc", "pcpi", "cnts"}}),
    [](const auto& info) { return info.param.name; });

TEST(KelWriter, FourByteNotesAreAnnounced) {
    KelFile file;
    // The context has to agree with the form of the notes: the same note without this flag is
    // refused, as the FourByteNoteInThreeByteFile case shows.
    file.context.noteForm = true;
    file.tracks.push_back(trackOf(std::make_unique<KelEventNote>(KelNoteForm::FourBytes)));
    const KelBytes bytes = written(file);
    EXPECT_EQ(subchunkData(bytes, "note"), (KelBytes{0, 1}));
    // Index 1, because the default timing event is at index 0 once the file is read back.
    EXPECT_EQ(parsed(bytes).tracks[0][1]->getType(), KelEvent::kTypeNote);
}

// --- Tracks written --------------------------------------------------------------

struct TrackCase {
    std::string name;
    std::vector<std::vector<int>> tracks;  // kinds: 1 note, 16 end marker
    std::size_t expected;
};

class WriterTracks : public testing::TestWithParam<TrackCase> {};

TEST_P(WriterTracks, DropsTrailingTracksHoldingOnlyTheirEndMarker) {
    KelFile file;
    for (const auto& kinds : GetParam().tracks) {
        KelTrack& track = file.tracks.emplace_back();
        // Only the note kind is told apart; whatever else a case lists becomes an end marker.
        for (int kind : kinds) track.push_back(kind == KelEvent::kTypeNote ? note() : endOfTrack());
    }
    const KelBytes bytes = written(file);
    EXPECT_EQ(bytes[12], GetParam().expected);
    const KelFile back = parsed(bytes);
    ASSERT_EQ(back.tracks.size(), GetParam().expected);
    // Starts at 1 because the first track gains the default timing event when written, so its size
    // differs from the one given.
    for (std::size_t index = 1; index < back.tracks.size(); ++index) {
        EXPECT_EQ(back.tracks[index].size(), GetParam().tracks[index].size());
    }
}

// Dropping works from the back and stops at the first track that is not a lone end marker. In {1,
// 1}, {}, {16} the last track goes, and the empty one stays because it lacks even an end marker,
// leaving 2. In {1}, {16}, {1} the last track holds a note, so the lone end marker before it stays
// as well.
INSTANTIATE_TEST_SUITE_P(KelWriter, WriterTracks,
                         testing::Values(TrackCase{"TwoEndMarkerTracks", {{1, 16}, {16}, {16}}, 1},
                                         TrackCase{"EmptyTrackKept", {{1, 1}, {}, {16}}, 2},
                                         TrackCase{"OneNoteTrackKept", {{1}, {1}}, 2},
                                         TrackCase{"FirstTrackAlwaysWritten", {{16}, {16}}, 1},
                                         TrackCase{"MiddleEndMarkerTrackKept", {{1}, {16}, {1}}, 3}),
                         [](const auto& info) { return info.param.name; });

TEST(KelWriter, TimingEventAnywhereSuppressesDefaultTiming) {
    KelFile file;
    file.tracks.push_back(trackOf(note(0, 20)));
    // The timing event is neither in the first track nor first in its own, yet it is enough to
    // keep the default one out.
    file.tracks.push_back(trackOf(note(), timing(), endOfTrack()));
    const KelBytes bytes = written(file);
    // The first track is 3 bytes long, just its note; with a default timing event ahead of it the
    // length would be 7.
    EXPECT_EQ(kelbytes::readBe32(bytes, firstTrackEvents(bytes) - 4), 3u);
    EXPECT_EQ(bytes[firstTrackEvents(bytes) + 1], 20);
}

// --- Cue points, contents, chunks ---------------------------------------------------

TEST(KelWriter, CuePointsGiveDistanceFromFirstEventPerTrack) {
    KelFile file;
    file.tracks.push_back(trackOf(timing(), note()));
    // In the second track the cue points lie at 3 (after one note) and at 3 + 4 + 3 = 10. The
    // value expected is 10, so the later cue point is the one that counts.
    file.tracks.push_back(trackOf(note(), cue(true), note(), cue(false), note()));
    const KelBytes bytes = written(file);
    // Each track has four bytes. The first holds no cue point and gets all bits set, which keeps
    // it distinct from a cue point at distance 0.
    EXPECT_EQ(subchunkData(bytes, "cuep"), (KelBytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 10}));
    EXPECT_EQ(file.tracks[1][3]->getOffset() - file.tracks[1][0]->getOffset(), 10u);
}

TEST(KelWriter, CueDistanceCountsDefaultTimingEvent) {
    // The distance is measured in the track as written, so that rewriting
    // the file gives the same value.
    KelFile file;
    file.tracks.push_back(trackOf(note(), cue(true)));
    const KelBytes bytes = written(file);
    // 4 bytes of default timing and 3 of the note make 7, although the track in memory has only
    // the note ahead of the cue point.
    EXPECT_EQ(subchunkData(bytes, "cuep"), (KelBytes{0, 0, 0, 7}));
    // Read back, the timing event is an ordinary event of the track, so the second writing adds
    // none and the distance stays 7.
    KelFile back = parsed(bytes);
    EXPECT_EQ(written(back), bytes);
}

struct ContentsCase {
    std::string name;
    std::function<void(KelFile&)> build;
    std::string cnts;
    std::uint8_t contentByte;
};

class WriterContents : public testing::TestWithParam<ContentsCase> {};

TEST_P(WriterContents, NamesContentsAndSetsContentByte) {
    KelFile file;
    // Each case starts from a first track holding only a timing event, which adds nothing to the
    // contents. The build functions rely on tracks[0] being there.
    file.tracks.emplace_back().push_back(timing());
    GetParam().build(file);
    // Writing merges this list into the content byte, so the copy is there to show that the
    // caller's list comes out unchanged.
    const std::vector<int> kinds = file.contentKinds;
    const KelBytes bytes = written(file);
    EXPECT_EQ(cntsOf(bytes), GetParam().cnts);
    EXPECT_EQ(bytes[11], GetParam().contentByte);
    EXPECT_EQ(file.contentKinds, kinds);
}

std::unique_ptr<KelEvent> anim(int packetType, unsigned major = 3) {
    auto event = std::make_unique<KelEventAnimPkt>(major);
    event->setPacketType(packetType);
    return event;
}

INSTANTIATE_TEST_SUITE_P(
    KelWriter, WriterContents,
    testing::Values(ContentsCase{"LedAndType2AnimationOnly",
                                 [](KelFile& f) {
                                     f.tracks[0].push_back(std::make_unique<KelEventLedCtrl>());
                                     // An animation packet of type 2 does not count as "ANIM",
                                     // while type 1 does in the next case. Neither it nor the LED
                                     // event adds anything to the content byte.
                                     f.tracks[0].push_back(anim(2));
                                 },
                                 "LED", 0x00},
                    ContentsCase{"EveryContentInOrder",
                                 [](KelFile& f) {
                                     // The events go in roughly opposite to the order of the names
                                     // expected, and over two tracks, so the order must come from
                                     // the writer and not from where the events lie.
                                     f.tracks[0].push_back(anim(1));
                                     f.tracks[0].push_back(std::make_unique<KelEventPicturePkt>());
                                     f.tracks[0].push_back(std::make_unique<KelEventTextPkt>());
                                     f.tracks.emplace_back().push_back(wave(false));
                                     f.tracks[1].push_back(note());
                                     f.tracks[1].push_back(std::make_unique<KelEventVibCtrl>());
                                     f.tracks[1].push_back(std::make_unique<KelEventLedCtrl>());
                                 },
                                 "LED;VIB;SONG;WAVE;TEXT;PICT;ANIM", 0x0F},
                    ContentsCase{"KindsOfListMerged",
                                 [](KelFile& f) {
                                     f.contentClass = 2;
                                     // The text names only what the tracks hold, here "PICT",
                                     // while the byte takes in both sources: every content at once
                                     // gives 0x0F, so the upper half of 0x59 can only come from
                                     // this list.
                                     f.contentKinds = {3, 5, 9};
                                     f.tracks[0].push_back(std::make_unique<KelEventPicturePkt>());
                                 },
                                 "PICT", 0x59},
                    ContentsCase{"AnimationChunkFrom530",
                                 [](KelFile& f) {
                                     f.context.versionMajor = 5;
                                     f.context.versionMinor = 30;
                                     f.chunks.push_back(
                                         std::make_unique<KelChunkAnimation>(1, 1, KelBytes{1}));
                                 },
                                 "ANIM", 0x00},
                    ContentsCase{"AnimationChunkIgnoredBefore530",
                                 [](KelFile& f) {
                                     f.context.versionMajor = 5;
                                     f.context.versionMinor = 20;
                                     f.chunks.push_back(
                                         std::make_unique<KelChunkAnimation>(1, 1, KelBytes{1}));
                                 },
                                 "", 0x00}),
    [](const auto& info) { return info.param.name; });

TEST(KelWriter, ContentClassOtherThan1Or2IsWrittenAs0) {
    KelFile file;
    file.tracks.push_back(trackOf(timing()));
    // The file is written three times over, with only the class changed in between. The value 7
    // would fit in the byte, yet 0 is written in its place.
    for (const auto& [contentClass, expected] : {std::pair{1, 1}, {2, 2}, {7, 0}}) {
        file.contentClass = contentClass;
        EXPECT_EQ(written(file)[10], expected);
    }
}

TEST(KelWriter, ChunksWrittenFromVersion530WithoutMovingOffsets) {
    const KelBytes bank = {'R', 'I', 'F', 'F', 1, 2};
    std::vector<std::uint32_t> offsets;
    // The same file on both sides of the limit: 5.30 writes the chunk and 5.20 leaves it out.
    for (unsigned minor : {30u, 20u}) {
        KelFile file = fileOfVersion(5, minor);
        auto dls = std::make_unique<KelChunkDLS>();
        dls->setData(bank);
        file.chunks.push_back(std::move(dls));
        file.tracks.push_back(trackOf(timing(), note()));
        const KelBytes bytes = written(file);
        const std::size_t headerEnd = 13 + kelbytes::readBe16(bytes, 8) - 3;
        // A chunk is framed with a four-byte id and a four-byte big-endian length that counts the
        // data alone: 6 bytes of data, 14 in all.
        const KelBytes framed = {'D', 'L', 'S', ' ', 0, 0, 0, 6, 'R', 'I', 'F', 'F', 1, 2};
        if (minor == 30) {
            EXPECT_EQ(KelBytes(bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd),
                               bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd + 14)),
                      framed);
            EXPECT_EQ(parsed(bytes).chunks.size(), 1u);
        } else {
            // Without the chunk the first track follows the header directly.
            EXPECT_TRUE(kelbytes::idEquals(bytes, headerEnd, "trac"));
        }
        offsets.push_back(file.tracks[0][1]->getOffset());
    }
    // The offsets agree although the note lies 14 bytes further on in the 5.30 file. Whoever needs
    // its position in the file has to add the bytes of the chunks.
    EXPECT_EQ(offsets[0], offsets[1]);
}

TEST(KelWriter, AnimationChunkWithoutTypeIsLeftOut) {
    // Written, it would be an empty chunk, which no reader accepts.
    KelFile file = fileOfVersion(5, 30);
    // The second argument is the type, and 0 stands for none. Such a chunk adds neither bytes nor
    // "ANIM" to the contents.
    file.chunks.push_back(std::make_unique<KelChunkAnimation>(3, 0, KelBytes{}));
    file.tracks.push_back(trackOf(timing()));
    KelBytes bytes = written(file);
    EXPECT_EQ(cntsOf(bytes), "");
    EXPECT_TRUE(parsed(bytes).chunks.empty());
    // The chunk without a type is still in the list, so the one chunk read back shows that it is
    // passed over without holding back those after it.
    file.chunks.push_back(std::make_unique<KelChunkAnimation>(2, 1, KelBytes{7}));
    bytes = written(file);
    EXPECT_EQ(cntsOf(bytes), "ANIM");
    EXPECT_EQ(parsed(bytes).chunks.size(), 1u);
}

// --- Wave chains ---------------------------------------------------------------

TEST(KelWriter, ChainedWavePacketsPointAtTheirSuccessor) {
    for (const bool chained : {true, false}) {
        SCOPED_TRACE(chained);
        KelFile file;
        // Three packets at indexes 1, 3 and 4, and only the one at 3 may be chained. The note
        // between the first two shows that the distance spans other events as well.
        file.tracks.push_back(trackOf(timing(), wave(false), note(), wave(chained), wave(false)));
        const KelBytes bytes = written(file);
        const auto& track = file.tracks[0];
        const std::uint32_t distance = chained ? track[3]->getOffset() - track[1]->getOffset() : 0;
        // From the start of the first packet to the start of the next: 15 bytes of packet and 3 of
        // note.
        EXPECT_EQ(distance, chained ? 15u + 3u : 0u);
        const KelFile back = parsed(bytes);
        // Only the packet at 1 gets a distance. The one at 3 keeps 0 even when it is chained
        // itself, because its successor is not.
        for (std::size_t index : {1, 3, 4}) {
            const auto& original = static_cast<const KelEventWavePkt&>(*track[index]);
            const auto& read = static_cast<const KelEventWavePkt&>(*back.tracks[0][index]);
            EXPECT_EQ(original.getChainDistance(), index == 1 ? distance : 0u) << index;
            EXPECT_EQ(read.getChainDistance(), original.getChainDistance()) << index;
        }
    }
}

// --- Written to a sink -----------------------------------------------------------

// Large tracks of notes with cue points and chained wave packets all along: the fields filled in
// once known (track lengths, cue distances, chain distances, the file's length) lie in bytes
// handed over already.
TEST(KelWriter, SinkTakesTheSameBytesInSteps) {
    for (const KelFile::Prepare prepare : {KelFile::Prepare::No, KelFile::Prepare::Yes}) {
        SCOPED_TRACE(static_cast<int>(prepare));
        const auto make = [] {
            KelFile file;
            for (int track = 0; track < 3; ++track) {
                KelTrack events;
                if (track == 0) events.push_back(timing());
                events.push_back(cue(true));
                // Tracks of 20000, 25000 and 30000 notes make the file large enough to be handed
                // over in many steps. The deltas of 1 stay within one byte, so the run without
                // passes is accepted too.
                for (int index = 0; index < 20000 + 5000 * track; ++index) {
                    events.push_back(note(1, index % 60));
                    // As 997 is odd, the packets alternate between chained and not: index 0 is
                    // chained, 997 is not, 1994 is. Index 0 has no packet before it that could
                    // point to it.
                    if (index % 997 == 0) events.push_back(wave(index % 2 == 0));
                }
                events.push_back(cue(false));
                events.push_back(endOfTrack());
                file.tracks.push_back(std::move(events));
            }
            return file;
        };
        // Two files, because the first writing already changes the events and, when preparing, the
        // tracks; the second way has to start from the same state.
        KelFile whole = make();
        KelFile stepped = make();
        const KelBytes expected = written(whole, prepare);
        KeptSink sink;
        stepped.getData(sink, prepare);
        EXPECT_EQ(sink.file, expected);
        ASSERT_GT(sink.steps.size(), 2u);
        // A writer that collected the file and passed it on in one block would fail here, even
        // with the right bytes.
        EXPECT_LT(*std::max_element(sink.steps.begin(), sink.steps.end()), expected.size() / 2);
        // The events learn the same offsets and chain distances.
        for (std::size_t track = 0; track < whole.tracks.size(); ++track) {
            ASSERT_EQ(stepped.tracks[track].size(), whole.tracks[track].size());
            for (std::size_t index = 0; index < whole.tracks[track].size(); ++index) {
                const KelEvent& a = *whole.tracks[track][index];
                const KelEvent& b = *stepped.tracks[track][index];
                ASSERT_EQ(b.getOffset(), a.getOffset()) << track << " " << index;
                if (a.getType() == KelEvent::kTypeWavePkt) {
                    ASSERT_EQ(static_cast<const KelEventWavePkt&>(b).getChainDistance(),
                              static_cast<const KelEventWavePkt&>(a).getChainDistance());
                }
            }
        }
    }
}

// A source that hands over the events of tracks it holds, counting its walks.
class HeldSource : public KelTrackSource {
public:
    // Only a reference is kept, so the tracks have to outlive the source.
    explicit HeldSource(const KelTrackList& tracks) : m_tracks(tracks) {}
    std::size_t trackCount() const override { return m_tracks.size(); }
    std::size_t eventCount(std::size_t track) const override { return m_tracks[track].size(); }
    void forEachEvent(std::size_t track, const std::function<void(KelEvent&)>& onEvent) const override {
        ++walks;
        // The list is const but the events behind its pointers are not, so the writer can be given
        // each one as non-const.
        for (const auto& event : m_tracks[track]) onEvent(*event);
    }
    mutable std::size_t walks = 0;

private:
    const KelTrackList& m_tracks;
};

// A file's header and chunks with the tracks a source makes: the bytes of its own tracks, cue
// distances, trailing end-only tracks and faults included; each track walked for the scan and
// the write only.
TEST(KelWriter, SourceTracksAreWrittenAsHeldTracks) {
    struct Case {
        const char* name;
        std::function<KelTrackList()> tracks;
    };
    const Case cases[] = {
        {"notes and cue points",
         [] {
             KelTrackList tracks;
             // Of these four tracks the last two hold only an end marker and are dropped, a
             // decision that must come before the track count is written into the header.
             tracks.push_back(trackOf(timing(), cue(true), note(1, 3), note(2, 4), cue(false), endOfTrack()));
             tracks.push_back(trackOf(note(5, 6), cue(true), endOfTrack()));
             tracks.push_back(trackOf(endOfTrack()));
             tracks.push_back(trackOf(endOfTrack()));
             return tracks;
         }},
        {"no timing",
         [] {
             KelTrackList tracks;
             for (int track = 0; track < 3; ++track) {
                 KelTrack events;
                 // The deltas run from 0 to 199 and so fit in one byte. No track has a timing
                 // event, so the default one has to be put ahead of events that come from the
                 // source.
                 for (int index = 0; index < 30000; ++index) events.push_back(note(index % 200, index % 60));
                 events.push_back(endOfTrack());
                 tracks.push_back(std::move(events));
             }
             return tracks;
         }},
        {"a delta past 255",
         [] {
             KelTrackList tracks;
             tracks.push_back(trackOf(note(300), endOfTrack()));
             return tracks;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelFile held;
        held.contentClass = 2;
        held.tracks = c.tracks();
        KelBytes expected;
        std::string fault;
        try {
            // The held file goes first and sets what is expected, either its bytes or the text of
            // its error.
            expected = written(held);
        } catch (const KelRuntimeError& error) {
            fault = error.what();
        }
        // Fresh tracks, so that the source does not start from events the first writing has
        // already touched.
        const KelTrackList tracks = c.tracks();
        HeldSource source(tracks);
        KelFile header;
        header.contentClass = 2;
        KeptSink sink;
        try {
            header.getData(sink, source);
            EXPECT_TRUE(fault.empty());
            EXPECT_EQ(sink.file, expected);
        } catch (const KelRuntimeError& error) {
            // When only the source fails, fault is empty and differs from the text here; when only
            // the held file failed, the check after getData reports it.
            EXPECT_EQ(error.what(), fault);
        }
        if (fault.empty()) {
            // Each track walked twice, and the trailing one asked whether it holds its end alone.
            EXPECT_LE(source.walks, 2 * tracks.size() + 1);
        }
    }
    // A wave packet's chain distance would need the event kept.
    KelTrackList waves;
    waves.push_back(trackOf(wave(false), endOfTrack()));
    HeldSource source(waves);
    KeptSink sink;
    EXPECT_THROW(KelFile().getData(sink, source), std::logic_error);
}

// --- Preparing -------------------------------------------------------------------

TEST(KelWriter, PrepareRunsPassesOnTheFilesTracks) {
    KelFile file;
    file.tracks.push_back(trackOf(note(), std::make_unique<KelEventVibCtrl>(), note(10)));
    // The 5 ticks ahead of the vibration are divided between the filler and the event itself, as 4
    // + 1, so the vibration keeps its time.
    file.tracks[0][1]->setDeltaTime(5);
    const KelBytes bytes = written(file, KelFile::Prepare::Yes);
    // A filler ahead of the vibration, and an end marker 505 ms after the last note.
    ASSERT_EQ(file.tracks[0].size(), 5u);
    std::vector<int> kinds;
    std::vector<int> deltas;
    const KelFile back = parsed(bytes);
    for (const auto& event : back.tracks[0]) {
        kinds.push_back(event->getType());
        deltas.push_back(event->getDeltaTime());
    }
    EXPECT_EQ(kinds,
              (std::vector<int>{KelEvent::kTypeTiming, KelEvent::kTypeNote, KelEvent::kTypeFiller,
                                KelEvent::kTypeVibCtrl, KelEvent::kTypeNote, KelEvent::kTypeEndOfTrack}));
    // At the default 10 ms a tick, 505 ms are 50.5 ticks, which come out as 51. The leading 0
    // belongs to the timing event found when reading back.
    EXPECT_EQ(deltas, (std::vector<int>{0, 0, 4, 1, 10, 51}));
}

TEST(KelWriter, PrepareBridgesDeltaTimesAbove255) {
    // Counts beyond one byte are held until the passes split them with fillers.
    KelFile file;
    file.tracks.push_back(trackOf(timing(), note(), note()));
    // 600 ticks exceed two full bytes (2 * 255 = 510), so at least two fillers are needed ahead of
    // the note.
    file.tracks[0][2]->setDeltaTime(600);
    const KelFile back = parsed(written(file, KelFile::Prepare::Yes));
    const auto& track = back.tracks[0];
    ASSERT_GE(track.size(), 4u);
    EXPECT_EQ(track[1]->getType(), KelEvent::kTypeNote);
    int ticks = 0;
    std::size_t index = 2;
    // Adds up the fillers and the first event after them, whose own delta holds the rest. The sum
    // comes before the break so that this rest is counted.
    for (; index < track.size(); ++index) {
        EXPECT_LE(track[index]->getDeltaTime(), 255);
        ticks += track[index]->getDeltaTime();
        if (track[index]->getType() != KelEvent::kTypeFiller) break;
    }
    ASSERT_LT(index, track.size());
    EXPECT_EQ(track[index]->getType(), KelEvent::kTypeNote);
    EXPECT_EQ(ticks, 600);
}

// Neither parameter has a default, so calls without arguments still reach the other overload and
// its fixed timing.
std::unique_ptr<KelEvent> timing(int timebase, int tempo) {
    auto event = std::make_unique<KelEventTiming>();
    event->setTimebase(timebase);
    event->setTempo(tempo);
    return event;
}

std::unique_ptr<KelEvent> endOfTrack(int delta) {
    return playCtrl(KelEventPlayCtrl::kEndOfTrack, delta);
}

TEST(KelWriter, PrepareRoundsEachTimeToTheNearestTickOfTheTempoInForce) {
    // Ticks of 62.5 ms (timebase 48, tempo 20), then 1.25 ms (480, 100), then 0.5 ms (480, 250).
    // Timed from the delta times given here, the events fall at these ticks and milliseconds:
    //   track 0: 0 (0), 1 (62.5: 63), 1 (63), 4 (66.25: 66), 4 (66), 5 (66.75: 67),
    //            6 (67.25: 67), 9 (68.75: 69), 11 (69.75: 70)
    //   track 1: 5 (66.75: 67), 8 (68.25: 68), 9 (68.75: 69)
    // Quantized again, all tracks merged by time (ties by track), the clock on the new ticks:
    //   63 ms: (63 - 0) / 62.5 = 1.008 -> 1, clock 62.5; the timing at 63 ms: 0
    //   66 ms: (66 - 62.5) / 1.25 = 2.8 -> 3, clock 66.25; the timing at 66 ms: -0.2 -> 0
    //   67 ms: (67 - 66.25) / 0.5 = 1.5 -> 2, clock 67.25; the next events at 67 ms: -0.5 -> none
    //   68 ms: 1.5 -> 2, clock 68.25; 69 ms: 1.5 -> 2, clock 69.25, then -0.5 -> none;
    //   70 ms: 1.5 -> 2.
    KelFile file = fileOfVersion(3, 0, false);
    file.tracks.push_back(trackOf(timing(48, 20), note(1), timing(480, 100), note(3), timing(480, 250),
                                  note(1), note(1), note(3), endOfTrack(2)));
    file.tracks.push_back(trackOf(note(5), note(3), endOfTrack(1)));
    // A delta is the difference between the merged ticks of two events of one track. The notes of
    // track 0 fall at 1, 4, 6, 6 and 10, since tick 8 belongs to the 68 ms note of track 1 and the
    // 69 ms events come 2 later; hence the delta of 4. Track 1 lies at 6, 8 and 10, giving 6, 2
    // and 2.
    const KelBytes expected = versionThreeSong()
                                  .control(0, 4, 0xC3, 20)
                                  .note(1, 0, 15, 255)
                                  .control(0, 4, 0xCD, 100)
                                  .note(3, 0, 15, 255)
                                  .control(0, 4, 0xCD, 250)
                                  .note(2, 0, 15, 255)
                                  .note(0, 0, 15, 255)
                                  .note(4, 0, 15, 255)
                                  .control(2, 4, 0xDF, 0)
                                  .track()
                                  .note(6, 0, 15, 255)
                                  .note(2, 0, 15, 255)
                                  .control(2, 4, 0xDF, 0)
                                  .bytes();
    EXPECT_EQ(written(file, KelFile::Prepare::Yes), expected);
    // Written so, the file keeps its delta times when it is prepared again.
    EXPECT_EQ(written(file, KelFile::Prepare::Retimed), expected);
}

// --- What cannot be written ------------------------------------------------------

struct RefusalCase {
    std::string name;
    std::function<void(KelFile&)> build;
    Outcome outcome;
};

class WriterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefusal, RefusesWhatTheLayoutCannotHold) {
    KelFile file;
    GetParam().build(file);
    // Filled beforehand, so that a failed writing that cleared the buffer or left part of a file
    // in it would be noticed.
    KelBytes out = {1, 2, 3};
    EXPECT_EQ(outcomeOf([&] { file.getData(out, KelFile::Prepare::No); }), GetParam().outcome);
    EXPECT_EQ(out, (KelBytes{1, 2, 3}));
    // Written to a sink, the file is refused before any of it is handed over.
    KeptSink sink;
    // The same file is used again, so the first refusal must not change what the second one
    // reports.
    EXPECT_EQ(outcomeOf([&] { file.getData(sink, KelFile::Prepare::No); }), GetParam().outcome);
    EXPECT_TRUE(sink.steps.empty());
}

void title(KelFile& file, std::size_t length) {
    file.subchunks.push_back(
        std::make_unique<KelHeaderString>(KelHeaderSubchunk::kTypeTitle, KelBytes(length, 'x')));
}

INSTANTIATE_TEST_SUITE_P(
    KelWriter, WriterRefusal,
    testing::Values(RefusalCase{"NoTrack", [](KelFile&) {}, runtimeError(10188)},
                    RefusalCase{"Track256",
                                [](KelFile& f) {
                                    // A note in each track keeps the tracks from being dropped as
                                    // empty ends, so 256 of them really reach the one-byte count.
                                    for (int index = 0; index < 256; ++index)
                                        f.tracks.push_back(trackOf(note()));
                                },
                                runtimeError(10189)},
                    RefusalCase{"HeaderAreaOver65532",
                                [](KelFile& f) {
                                    f.tracks.push_back(trackOf(timing()));
                                    // The terms are what the other bytes of the header area take:
                                    // 6 for the frame of the title, 6 + 2 for "note", 6 + 2 for
                                    // "exst", 6 + 1 for "pcpi" and 6 for an empty "cnts". The
                                    // title of 65498 bytes fills the area to 65533; with the three
                                    // bytes counted along, the length would be 65536, one more
                                    // than 16 bits hold.
                                    title(f, 65533 - 6 - 6 - 2 - 6 - 2 - 6 - 1 - 6);
                                },
                                runtimeError(10190)},
                    RefusalCase{"SubchunkOver65535",
                                [](KelFile& f) {
                                    f.tracks.push_back(trackOf(timing()));
                                    // This title would overflow the header area as well, but the
                                    // error for the single subchunk is the one reported.
                                    title(f, 65536);
                                },
                                runtimeError(10191)},
                    RefusalCase{"FourByteNoteInThreeByteFile",
                                [](KelFile& f) {
                                    f.tracks.push_back(
                                        trackOf(std::make_unique<KelEventNote>(KelNoteForm::FourBytes)));
                                },
                                runtimeError(10194)},
                    RefusalCase{"ExtensionPayloadOtherThanHeaderLength",
                                [](KelFile& f) {
                                    // The header announces a length of 1 for this kind of
                                    // extension event, and the event's payload does not match it.
                                    f.context.exst = 1;
                                    f.tracks.push_back(trackOf(std::make_unique<KelEventExtensionA>(0x12)));
                                },
                                runtimeError(10194)},
                    RefusalCase{"PacketOver64KiBWithoutLongLength",
                                [](KelFile& f) {
                                    // Five leading bytes and then 70000 of payload, more than the
                                    // 65535 a two-byte length can count.
                                    KelBytes bytes(5 + 70000, 0);
                                    bytes[1] = 0xFF;
                                    bytes[2] = 0xF7;
                                    f.tracks.push_back(
                                        trackOf(std::make_unique<KelEventExtensionInfo>(KelByteSpan(bytes))));
                                },
                                runtimeError(10196)},
                    RefusalCase{"DeltaTimeAbove255WithoutPasses",
                                [](KelFile& f) {
                                    f.tracks.push_back(trackOf(note(), note()));
                                    // One past what the byte holds. With the passes turned on,
                                    // fillers would take up such a gap instead.
                                    f.tracks[0][1]->setDeltaTime(256);
                                },
                                runtimeError(10198)},
                    RefusalCase{"EventWithoutType",
                                [](KelFile& f) {
                                    // The control type is never set, and this counts as a logic
                                    // error where the other cases here give runtime errors.
                                    f.tracks.push_back(trackOf(note(), std::make_unique<KelEventPlayCtrl>()));
                                },
                                logicError(10031)},
                    RefusalCase{"SubchunkWithoutValue",
                                [](KelFile& f) {
                                    // The format is never set, and the subchunk is refused rather
                                    // than written with a made-up value.
                                    f.subchunks.push_back(std::make_unique<KelHeaderWave>());
                                    f.tracks.push_back(trackOf(note()));
                                },
                                runtimeError(10127)}),
    [](const auto& info) { return info.param.name; });

TEST(KelWriter, WritesAtMost255TracksAfterDroppingEmptyEnds) {
    KelFile file;
    for (int index = 0; index < 255; ++index) file.tracks.push_back(trackOf(note()));
    // The 256th track holds only its end marker. It is dropped before the limit is checked, so the
    // file is accepted.
    file.tracks.push_back(trackOf(endOfTrack()));
    const KelBytes bytes = written(file);
    EXPECT_EQ(bytes[12], 255);
    EXPECT_EQ(parsed(bytes).tracks.size(), 255u);
}

TEST(KelWriter, HeaderAreaOf65532BytesFits) {
    KelFile file;
    file.tracks.push_back(trackOf(timing()));
    // One byte less than in the HeaderAreaOver65532 case, so the two tests together pin down the
    // exact limit: 65532 + 3 = 65535.
    title(file, 65532 - 6 - 6 - 2 - 6 - 2 - 6 - 1 - 6);
    const KelBytes bytes = written(file);
    EXPECT_EQ(kelbytes::readBe16(bytes, 8), 65535);
    // The title and the four the writer adds: "note", "exst", "pcpi" and "cnts".
    EXPECT_EQ(parsed(bytes).subchunks.size(), 5u);
}

}  // namespace

}  // namespace kelmodel_writer_test
