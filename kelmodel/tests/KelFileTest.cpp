/*
 * Checks how KelFile::parse turns bytes into header context, subchunks, chunks and tracks, and how
 * the result is copied, replaced and cleared. KelFixture builds a well-formed file, and its
 * setters then falsify single fields such as a length or a track count. The failure table pairs
 * each damaged file with the error id and byte offset that parse must report. The remaining tests
 * read valid or tolerated files and compare the public members of KelFile, with events compared by
 * the bytes they write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelChunk.h"
#include "kelmodel/KelEventExtensionA.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderSubchunk.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_file_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

using keltest::dataOf;
using keltest::Outcome;
using keltest::outcomeOf;
using keltest::runtimeError;

namespace {

// The file takes 24 bytes: 13 up to the first chunk, 8 for the track's id and length, 3 for the
// note. Its length field therefore holds 16. The offsets in parseFailures build on these sizes.
KelFixture oneNoteFile() {
    return std::move(KelFixture().track().note(0, 0, 60, 10));
}

// The offset counts from the start of the file, not from the chunk or track that failed.
struct ParseFailure {
    std::string name;
    KelBytes bytes;
    std::uint32_t id;
    std::size_t offset;
};

// Each entry breaks one rule of the format, and the offset shows which element is blamed. A bad
// length field gives 4, a missing or wrong second track gives the place where it should start, 13
// + 11 = 24, and a failed event gives its own first byte.
std::vector<ParseFailure> parseFailures() {
    const KelBytes valid = oneNoteFile().bytes();
    KelBytes wrongMagic = valid;
    wrongMagic[0] = 'L';
    KelBytes r0 = valid;
    // The length is stored high byte first and is 16 here, so clearing the last byte makes the
    // whole field 0.
    r0[7] = 0;
    KelBytes r4 = valid;
    // One less than the 5 fixed bytes that must follow the length field.
    r4[7] = 4;
    // 4 bytes of magic, 4 of file length, then 5 fixed bytes that begin with the header length.
    const std::size_t afterHead = 13;
    // Some offsets worked out: NoTrackChunk fails at the end of its data, 13 + 10 for the version
    // subchunk + 9 for the DLS chunk = 32. LengthBeyondBuffer claims 24 - 7 = 17 bytes where 16
    // follow. EventCutByFileEnd ends the data at 8 + 15 = 23, inside the note that starts at 21.
    // SecondTrackWithOtherId gets an error of its own, 10011, because a foreign chunk is skipped
    // before the first track but not in place of a later one.
    return {
        {"SevenBytes", KelBytes(valid.begin(), valid.begin() + 7), 10009, 0},
        {"WrongMagic", wrongMagic, 10009, 0},
        {"LengthBeyondBuffer", oneNoteFile().fileLength(static_cast<std::uint32_t>(valid.size() - 7)).bytes(),
         10010, 4},
        {"LengthZero", r0, 10009, 4},
        {"LengthFour", r4, 10009, 4},
        {"NoTrackChunk", KelFixture().version(3, 0).chunk("DLS ", {1}).bytes(), 10009, 32},
        {"SecondTrackMissing", oneNoteFile().trackCount(2).bytes(), 10009, afterHead + 11},
        {"SecondTrackBeyondFileLength",
         oneNoteFile().trackCount(2).trailing(KelFixture().track().bytes()).bytes(), 10009, afterHead + 11},
        {"SecondTrackWithOtherId", oneNoteFile().track().note(0, 0, 1, 1).trackId(1, "trak").bytes(), 10011,
         afterHead + 11},
        // A track longer than the data is read up to the end of the data; the event that
        // would follow there is missing.
        {"TrackLongerThanFile", oneNoteFile().trackLength(0, 12).bytes(), 10000, afterHead + 11},
        {"TrackLengthNear4GiB", oneNoteFile().trackLength(0, 0xFFFFFFFF).bytes(), 10000, afterHead + 11},
        {"TrackLongerThanFileEndsInsideAnEvent",
         oneNoteFile().control(0, 4, 0xC3, 125).trackLength(0, 40).fileLength(5 + 8 + 3 + 2).bytes(), 10000,
         afterHead + 11},
        {"TrackLongerThanFileReadsItsEvents",
         oneNoteFile().control(0, 4, 0xC7, 120).trackLength(0, 40).bytes(), 10037, afterHead + 11},
        {"SecondTrackLongerThanFile", oneNoteFile().track().note(0, 0, 1, 1).trackLength(1, 1000).bytes(),
         10000, afterHead + 22},
        {"SubchunkLongerThanFile", KelFixture().headerBytes({'t', 'i', 't', 'l', 0xFF, 0xFF}).track().bytes(),
         10009, afterHead},
        // The track head is read as a subchunk of length 0; 5 bytes are left after it.
        {"HeaderAreaBeyondFile", oneNoteFile().headerLength(0x100).bytes(), 10009, afterHead + 6},
        {"HeaderLengthBelow3WrapsToLargeArea", oneNoteFile().headerLength(2).bytes(), 10009, afterHead + 6},
        {"ShortSubchunkHead", KelFixture().headerBytes({'t', 'i', 't'}).bytes(), 10009, afterHead},
        {"EventErrorCarriesEventOffset", oneNoteFile().control(0, 4, 0xC7, 120).bytes(), 10037,
         afterHead + 11},
        {"EventCutByFileEnd", oneNoteFile().trackLength(0, 2).fileLength(5 + 8 + 2).bytes(), 10000,
         afterHead + 8},
        {"SubchunkErrorCarriesDataOffset", KelFixture().subchunk("vers", {'0', '5'}).track().bytes(), 10001,
         afterHead + 6},
    };
}

}  // namespace

TEST(KelFile, RefusesDamagedFilesWithTheirErrorAndOffset) {
    for (const ParseFailure& failure : parseFailures()) {
        SCOPED_TRACE(failure.name);
        KelFile file;
        std::optional<std::size_t> offset;
        // The inner handler only picks up the offset and throws on, so that outcomeOf still sees
        // the error and can tell its kind and id. If parse does not throw, offset stays empty and
        // the comparison below fails too.
        const Outcome outcome = outcomeOf([&] {
            try {
                file.parse(failure.bytes);
            } catch (const KelRuntimeError& error) {
                offset = error.offset();
                throw;
            }
        });
        EXPECT_EQ(outcome, runtimeError(failure.id));
        EXPECT_EQ(offset, std::optional<std::size_t>(failure.offset));
    }
}

// The length field may equal the bytes that follow it or be smaller. One byte more is refused, as
// the LengthBeyondBuffer case shows.
TEST(KelFile, LengthFieldBoundsTheFileData) {
    // Exactly the buffer: the whole buffer is read.
    KelFile whole;
    whole.parse(oneNoteFile().bytes());
    ASSERT_EQ(whole.tracks.size(), 1u);
    EXPECT_EQ(whole.tracks[0].size(), 1u);

    // Bytes after 8 + R are not part of the file, even when they would make a valid track.
    KelFile trailing;
    trailing.parse(oneNoteFile().trailing({0xFF, 0xFF, 0xFF}).bytes());
    EXPECT_EQ(trailing.tracks[0].size(), 1u);
}

TEST(KelFile, EmptyHeaderLeavesContextAtStartValues) {
    KelFile file;
    // Values that differ from the start values, so the checks below show that parse resets the
    // context even when no subchunk sets it.
    file.context.versionMajor = 9;
    file.context.noteForm = true;
    file.parse(oneNoteFile().bytes());
    EXPECT_TRUE(file.subchunks.empty());
    EXPECT_EQ(file.context.versionMajor, 3u);
    EXPECT_EQ(file.context.versionMinor, 0u);
    EXPECT_FALSE(file.context.noteForm);
    EXPECT_EQ(file.context.exsn, 1);
}

// For class 2 the kind byte is a set of bits, listed from the lowest: bits 0 to 6 stand for kinds
// 9, 8, 7, 6, 3, 4, 5, and bit 7 adds none. So 0x41 has bits 0 and 6 and gives {9, 5}, and 0x12
// has bits 1 and 4 and gives {8, 3}. For class 1 the byte is a plain number, of which 1 and 2 name
// a kind and 3 gives none. The other classes tried become 0 with no kinds.
TEST(KelFile, MapsContentClassAndKindByte) {
    struct Case {
        int classByte, kindByte, contentClass;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {2, 0x41, 2, {9, 5}}, {2, 0xFF, 2, {9, 8, 7, 6, 3, 4, 5}},
        {2, 0x80, 2, {}},     {2, 0x12, 2, {8, 3}},
        {1, 1, 1, {1}},       {1, 2, 1, {2}},
        {1, 3, 1, {}},        {7, 0x41, 0, {}},
        {0, 0x41, 0, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.classByte << "/" << testCase.kindByte);
        KelFile file;
        file.parse(oneNoteFile().contentClass(testCase.classByte, testCase.kindByte).bytes());
        EXPECT_EQ(file.contentClass, testCase.contentClass);
        EXPECT_EQ(file.contentKinds, testCase.kinds);
    }
}

// The track count in the head decides, not the chunks present: the track here is left unread
// although the file contains it.
TEST(KelFile, ZeroTracksReadsNoTrackChunk) {
    KelFile file;
    file.parse(KelFixture().track().rawEvent({0xFF}).trackCount(0).bytes());
    EXPECT_TRUE(file.tracks.empty());
}

TEST(KelFile, ReadsDlsAndAnimationChunksAndSkipsOthers) {
    KelFile file;
    file.parse(KelFixture()
                   .chunk("LIST", KelBytes(10, 0xEE))
                   .chunk("DLS ", {1, 2, 3})
                   .chunk("ANIM", {0x2B, 7})
                   .track()
                   .note(0, 0, 1, 1)
                   .tail({'D', 'L', 'S', ' ', 0, 0, 0, 0})
                   .bytes());
    // LIST is stepped over by its length, and the DLS head behind the last track is not read,
    // which leaves DLS and ANIM in file order.
    ASSERT_EQ(file.chunks.size(), 2u);
    EXPECT_EQ(file.chunks[0]->getType(), KelChunk::kTypeDLS);
    EXPECT_EQ(file.chunks[1]->getType(), KelChunk::kTypeAnimation);
}

// The events can be decoded only with what the header said: the note has the four-byte form, and
// the extension event carries two payload bytes because exsa is 2. A wrong size for either would
// shift the start of the events after it.
TEST(KelFile, HeaderSubchunksSteerEventDecoding) {
    KelFile file;
    file.parse(KelFixture()
                   .version(4, 0)
                   .fourByteNotes()
                   .subchunk("exsa", KelFixture::u16(2))
                   .subchunk("cuep", KelFixture::u32(0))
                   .track()
                   .note4(0, 1, 2, 3, 4, 1)
                   .ext(0, 1, 0x10, {5, 6})
                   .control(0, 4, 0xC4, 125)
                   .bytes());
    EXPECT_EQ(file.context.versionMajor, 4u);
    EXPECT_TRUE(file.context.noteForm);
    EXPECT_EQ(file.context.exsa, 2);
    ASSERT_EQ(file.subchunks.size(), 4u);
    EXPECT_EQ(file.subchunks[3]->getType(), KelHeaderSubchunk::kTypeInformational);
    ASSERT_EQ(file.tracks[0].size(), 3u);
    EXPECT_EQ(file.tracks[0][0]->getType(), KelEvent::kTypeNote);
    // The casts to references throw when the event has another class, so a wrong kind fails the
    // test here.
    EXPECT_EQ(dynamic_cast<KelEventExtensionA&>(*file.tracks[0][1]).getPayload(), (KelBytes{5, 6}));
    EXPECT_EQ(dynamic_cast<KelEventTiming&>(*file.tracks[0][2]).getTimebase(), 96);
}

TEST(KelFile, SubchunkMayRunPastHeaderArea) {
    // H covers two bytes of the area, the subchunk takes eight.
    KelFile file;
    file.parse(
        KelFixture().subchunk("titl", {'a', 'b'}).headerLength(3 + 2).track().note(0, 0, 1, 1).bytes());
    // Reading goes on behind the subchunk, at 13 + 8 = 21, and not where the header area ends, at
    // 15. The track is found only from there.
    EXPECT_EQ(file.subchunks.size(), 1u);
    EXPECT_EQ(file.tracks[0].size(), 1u);
}

// A track length says when to stop starting new events; it does not cut the last one. The end of
// the file data does: an event that crosses it fails with 10000, as in EventCutByFileEnd.
TEST(KelFile, EventsMayRunPastTheirTrackLength) {
    // The first track claims 2 bytes; its control event is read whole and the
    // second track follows right after it.
    KelFile file;
    file.parse(KelFixture()
                   .track()
                   .control(0, 4, 0xDF, 0)
                   .trackLength(0, 2)
                   .track()
                   .note(0, 0, 1, 1)
                   .note(0, 0, 2, 1)
                   .bytes());
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.tracks[0].size(), 1u);
    EXPECT_EQ(file.tracks[1].size(), 2u);
}

TEST(KelFile, ParsesEveryEventKindOfTheSampleFile) {
    KelFile file;
    const KelBytes bytes = KelFixture::everyEventKind().bytes();
    file.parse(bytes);
    ASSERT_EQ(file.tracks.size(), 3u);
    std::vector<int> kinds;
    for (const KelTrack& track : file.tracks) {
        for (const auto& event : track) kinds.push_back(event->getType());
    }
    // The kinds of the three tracks joined in file order. An event read with the wrong length
    // would shift those after it, so a decoding mistake tends to show as a mismatch from that
    // place on.
    const std::vector<int> expected = {12, 6,  38, 7,  8,  13, 1,  2,  5,  17, 22, 3,  14, 13, 15, 16,
                                       31, 31, 24, 32, 26, 33, 27, 35, 34, 30, 4,  16, 28, 29, 16};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(file.chunks.size(), 2u);
}

namespace {

// The empty entry after each track keeps track borders visible. Events a and b in one track
// followed by an empty track give a, b, {}, {}, while one event in each gives a, {}, b, {}, so an
// event in the wrong track makes the lists differ.
std::vector<KelBytes> eventBytes(const KelTrackList& tracks) {
    std::vector<KelBytes> out;
    for (const KelTrack& track : tracks) {
        for (const auto& event : track) out.push_back(dataOf(*event));
        out.push_back({});  // track separator
    }
    return out;
}

}  // namespace

TEST(KelFile, CopyIsDeepAndComplete) {
    KelFile original;
    original.parse(KelFixture::everyEventKind().bytes());
    // Set by hand after the parse, so that the copy has to carry over a time that did not come
    // from the file.
    original.tracks[0][0]->setTime(500);

    KelFile copy(original);
    EXPECT_EQ(copy.contentClass, original.contentClass);
    EXPECT_EQ(copy.contentKinds, original.contentKinds);
    EXPECT_EQ(copy.context.versionMinor, 30u);
    EXPECT_TRUE(copy.context.noteForm);
    ASSERT_EQ(copy.subchunks.size(), original.subchunks.size());
    for (std::size_t index = 0; index < copy.subchunks.size(); ++index) {
        // Different pointers with equal ids show that the copy owns objects of its own instead of
        // sharing them.
        EXPECT_NE(copy.subchunks[index].get(), original.subchunks[index].get());
        EXPECT_EQ(copy.subchunks[index]->getId(), original.subchunks[index]->getId());
    }
    ASSERT_EQ(copy.chunks.size(), 2u);
    EXPECT_NE(copy.chunks[0].get(), original.chunks[0].get());
    EXPECT_EQ(eventBytes(copy.tracks), eventBytes(original.tracks));
    EXPECT_EQ(copy.tracks[0][0]->getTime(), 500u);

    // A change to the copy must not reach the original. The delta time is separate from the time
    // set above: the original still reads 0 here although its time is 500.
    copy.tracks[0][0]->setDeltaTime(99);
    EXPECT_EQ(original.tracks[0][0]->getDeltaTime(), 0);

    KelFile assigned;
    // The target already holds a track, so equal results below mean that assignment replaces the
    // old content and does not add to it.
    assigned.parse(oneNoteFile().bytes());
    assigned = original;
    EXPECT_EQ(eventBytes(assigned.tracks), eventBytes(original.tracks));
    EXPECT_EQ(assigned.subchunks.size(), original.subchunks.size());
}

// getTracks appends to the caller's list, while setTracks and setChunks replace what the file
// holds. Each hands over clones, so both sides keep their own events.
TEST(KelFile, TrackListOperationsCloneAndClear) {
    KelFile file;
    file.parse(KelFixture::everyEventKind().bytes());
    const auto before = eventBytes(file.tracks);

    KelTrackList mine;
    file.getTracks(mine);
    file.getTracks(mine);  // appends a second clone of each event
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[2].size(), 2 * file.tracks[2].size());
    EXPECT_NE(mine[0][0].get(), file.tracks[0][0].get());

    KelFile other;
    other.setTracks(file.tracks);
    EXPECT_EQ(eventBytes(other.tracks), before);
    // Source and target are the same list here. Clearing the target before cloning would destroy
    // the events still to be cloned, so setTracks and setChunks must cope with their own members
    // as arguments.
    other.setTracks(other.tracks);  // from its own list
    EXPECT_EQ(eventBytes(other.tracks), before);
    other.setChunks(file.chunks);
    other.setChunks(other.chunks);
    EXPECT_EQ(other.chunks.size(), 2u);

    // Takes the elements at 1 and 2, so the first clone has the id of the source's second
    // subchunk.
    KelFile::cloneSubchunks(std::span(file.subchunks).subspan(1, 2), other.subchunks);
    ASSERT_EQ(other.subchunks.size(), 2u);
    EXPECT_EQ(other.subchunks[0]->getId(), file.subchunks[1]->getId());

    KelFile::clearTracks(mine);
    EXPECT_TRUE(mine.empty());

    // A cleared file is not an empty one: it has four tracks without events, content class 2 and
    // major version 5. These differ from what parse assumes for an empty header, where the version
    // is 3.0.
    file.clear();
    EXPECT_EQ(file.tracks.size(), 4u);
    for (const KelTrack& track : file.tracks) EXPECT_TRUE(track.empty());
    EXPECT_TRUE(file.subchunks.empty());
    EXPECT_TRUE(file.chunks.empty());
    EXPECT_TRUE(file.contentKinds.empty());
    EXPECT_EQ(file.contentClass, 2);
    EXPECT_EQ(file.context.versionMajor, 5u);
}

// Parsing twice into one file adds up content kinds and chunks but replaces the tracks. Starting
// from {1}, kind byte 0x01 appends 9 and 0x02 appends 8. A caller that wants only the new file's
// content has to call clear first or use a fresh KelFile.
TEST(KelFile, ParseAppendsKindsAndChunksToWhatTheFileHolds) {
    KelFile file;
    file.contentKinds = {1};
    file.parse(KelFixture().contentClass(2, 0x01).chunk("DLS ", {}).track().bytes());
    file.parse(KelFixture().contentClass(2, 0x02).chunk("DLS ", {}).track().bytes());
    EXPECT_EQ(file.contentKinds, (std::vector<int>{1, 9, 8}));
    EXPECT_EQ(file.chunks.size(), 2u);
    EXPECT_EQ(file.tracks.size(), 1u);
}

}  // namespace kelmodel_file_test
