/*
 * Checks that parsing and writing undo each other: bytes are parsed into a KelFile, written
 * without preparation, then parsed and written once more so that two writings can be compared. The
 * parameterised tests run once for each entry of corpus(), while the later ones walk .jiv files in
 * folders below KEL_SOURCE_DIR. Malformed files go through the same round trip, and the id of the
 * error they raise is compared with the one in their file name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelFile.h"
#include "testsupport/KelCorpus.h"

namespace kelmodel_round_trip_test {

using namespace kel::model;

using keltest::dataOf;

namespace {

using Bytes = KelBytes;
using kel::testsupport::corpus;
using kel::testsupport::CorpusFile;

// Prepare::No leaves out the passes that place fillers and reset delta times, so a difference
// comes from parsing or writing alone. The reference is not const because writing can update the
// events.
Bytes written(KelFile& file) {
    Bytes out;
    file.getData(out, KelFile::Prepare::No);
    return out;
}

class RoundTrip : public testing::TestWithParam<CorpusFile> {};

TEST_P(RoundTrip, WrittenFileReadsBackToTheSameFile) {
    KelFile first;
    first.parse(GetParam().bytes);
    const Bytes once = written(first);
    KelFile second;
    second.parse(once);
    EXPECT_EQ(written(second), once);

    // Every written event reads back with the same kind and bytes; the first
    // track may have gained the default timing event.
    ASSERT_LE(second.tracks.size(), first.tracks.size());
    for (std::size_t track = 0; track < second.tracks.size(); ++track) {
        const KelTrack& before = first.tracks[track];
        const KelTrack& after = second.tracks[track];
        // The subtraction is unsigned: a track that came back shorter wraps to a huge skip, which
        // the next assertion refuses before it is used as an index.
        const std::size_t skip = after.size() - before.size();
        ASSERT_LE(skip, track == 0 ? 1u : 0u) << "track " << track;
        for (std::size_t index = 0; index < before.size(); ++index) {
            EXPECT_EQ(after[index + skip]->getType(), before[index]->getType()) << track << ":" << index;
            EXPECT_EQ(dataOf(*after[index + skip]), dataOf(*before[index])) << track << ":" << index;
        }
    }
    // A track may be missing from the second file only if it held nothing but its end marker.
    for (std::size_t track = second.tracks.size(); track < first.tracks.size(); ++track) {
        EXPECT_EQ(first.tracks[track].size(), 1u);
        EXPECT_EQ(first.tracks[track][0]->getType(), KelEvent::kTypeEndOfTrack);
    }
    EXPECT_EQ(second.context.noteForm, first.context.noteForm);
    EXPECT_EQ(second.context.versionMajor, first.context.versionMajor);
    EXPECT_EQ(second.context.versionMinor, first.context.versionMinor);
    // From major version 4 on, exst must read back as 0 whatever the first file held.
    EXPECT_EQ(second.context.exst, first.context.versionMajor < 4 ? first.context.exst : 0);
    if (first.context.versionAtLeast(5, 30)) {
        // Animation chunks without a type hold nothing and are not written.
        std::vector<Bytes> expected;
        for (const auto& chunk : first.chunks) {
            const auto* animation = dynamic_cast<const KelChunkAnimation*>(chunk.get());
            // The cast gives null for other kinds of chunk, so those stay in the comparison.
            if (animation && animation->getAnimationType() == 0) continue;
            chunk->getData(expected.emplace_back());
        }
        std::vector<Bytes> actual;
        for (const auto& chunk : second.chunks) chunk->getData(actual.emplace_back());
        EXPECT_EQ(actual, expected);
    }
}

TEST_P(RoundTrip, EventTimesWorkedOutAsideEqualThoseSetOnTheEvents) {
    KelFile file;
    file.parse(GetParam().bytes);
    KelEventTimes aside;
    // The times aside are worked out first, before computeEventTimes overwrites those on the
    // events.
    const std::uint32_t asideTotal = KelFile::eventTimesOf(file.tracks, aside);
    EXPECT_EQ(asideTotal, KelFile::computeEventTimes(file.tracks));
    ASSERT_EQ(aside.size(), file.tracks.size());
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        ASSERT_EQ(aside[t].size(), file.tracks[t].size());
        for (std::size_t i = 0; i < aside[t].size(); ++i)
            EXPECT_EQ(aside[t][i], file.tracks[t][i]->getTime()) << t << ":" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(KelRoundTrip, RoundTrip, testing::ValuesIn(corpus()),
                         [](const auto& info) { return info.param.name; });

TEST(KelRoundTrip, CorpusHoldsEveryEventKind) {
    std::set<int> kinds;
    for (const CorpusFile& file : corpus()) {
        KelFile parsed;
        parsed.parse(file.bytes);
        for (const KelTrack& track : parsed.tracks) {
            for (const auto& event : track) kinds.insert(event->getType());
        }
    }
    std::set<int> every;
    // This relies on the kinds being numbered without gaps. The comparison fails for a kind
    // outside the range as well as for a missing one.
    for (int kind = KelEvent::kTypeNote; kind <= KelEvent::kTypeMasterBalance; ++kind) every.insert(kind);
    EXPECT_EQ(kinds, every);
}

TEST(KelRoundTrip, ChainDistancesAreRecomputed) {
    // The sample's stored distances are zero or wrong; the written ones link
    // each chained packet to the one before it.
    const CorpusFile file = corpus().back();
    KelFile parsed;
    parsed.parse(file.bytes);
    // Called for its effect on parsed: writing stores the new distances in the events, where the
    // loop below reads them.
    written(parsed);
    std::vector<std::uint32_t> distances;
    for (const auto& event : parsed.tracks[0]) {
        if (event->getType() == KelEvent::kTypeWavePkt) distances.push_back(dataOf(*event)[10]);
    }
    EXPECT_EQ(distances, (std::vector<std::uint32_t>{13, 13, 0, 13, 0}));
}

// --- Files kept in the repository ---------------------------------------------------

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
    // array instead of an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, hence the sort. The extension is matched exactly, dot included,
// and subfolders are not entered.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, std::string_view extension) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == extension) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(KelRoundTrip, ExamplesParseAndRewriteToTheirOwnBytes) {
    const auto paths = filesIn(std::filesystem::path(KEL_SOURCE_DIR) / "examples", ".jiv");
    // The minimum keeps the test from passing on an empty folder.
    EXPECT_GE(paths.size(), 5u);
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const Bytes bytes = readFile(path);
        KelFile file;
        ASSERT_NO_THROW(file.parse(bytes));
        EXPECT_EQ(written(file), bytes);
    }
}

// Each file in tests/malformed is named after the message id it must fail
// with ("10009-short-head.jiv"), or "ok-" when it must parse and write cleanly.
TEST(KelRoundTrip, MalformedFilesFailCleanlyWithTheirMessage) {
    const auto paths = filesIn(std::filesystem::path(KEL_SOURCE_DIR) / "kelmodel/tests/malformed", ".jiv");
    EXPECT_FALSE(paths.empty());
    for (const auto& path : paths) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const Bytes bytes = readFile(path);
        // Zero means that no error was raised. The try block also covers writing and the second
        // parse, so an error from either counts as the file's failure.
        std::uint32_t failure = 0;
        try {
            KelFile file;
            file.parse(bytes);
            Bytes out = written(file);
            KelFile again;
            again.parse(out);
            EXPECT_EQ(written(again), out);
        } catch (const KelError& error) {
            failure = error.messageId();
        }
        // "10009-short-head.jiv" gives "10009". A name without a hyphen is compared whole,
        // extension included, and so matches nothing.
        const std::string expected = name.substr(0, name.find('-'));
        EXPECT_EQ(failure == 0 ? std::string("ok") : std::to_string(failure), expected);
    }
}

}  // namespace

}  // namespace kelmodel_round_trip_test
