/*
 * Workspaces are built in memory, turned into bytes by KelWorkspaceFile::write and read back, and
 * the result is compared as bytes or field by field. Older layouts cannot come from the current
 * writer, so oldFile joins them by hand with StoredBytes and the reader alone is tested on them.
 * Further tests hold the piecewise and file writers to the bytes of the one-buffer writer, and
 * check what a failed write leaves on disk. Refusals are checked by message id through errorId,
 * where 0 means that nothing was raised.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "EveryKind.h"
#include "StoredBytes.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelFieldIo.h"
#include "kelforge/KelWorkspaceDump.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "testsupport/Tools.h"

namespace kel::forge::test {
namespace {

// The layout checked here is four magic bytes, a 32-bit little-endian count of the bytes after the
// first eight, two 16-bit version numbers, and at the very end the pool's entry count.
TEST(WorkspaceFile, EmptyWorkspaceHeader) {
    const Bytes file = KelWorkspaceFile::write(KelWorkspace{});
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'k', 'f', 'p', 'd'}));
    // The top byte is cast before its shift because a plain byte is promoted to int, where a value
    // of 0x80 or more shifted by 24 would reach the sign bit.
    const std::uint32_t count =
        file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    EXPECT_EQ(count, file.size() - 8);
    // Low byte first, this is major 1 and minor 16, the same pair that oldFile writes with
    // u16(1).u16(minor).
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{1, 0, 16, 0}));
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0, 0, 0, 0})) << "an empty pool ends the file";
}

TEST(WorkspaceFile, RefusesOtherMagicAndShortFiles) {
    Bytes file = KelWorkspaceFile::write(KelWorkspace{});
    KelMakerRegistry registry;
    Bytes other = file;
    other[3] = '?';
    KelWorkspace w;
    EXPECT_EQ(errorId([&] { KelWorkspaceFile::read(other, w, registry); }), msg::kNotWorkspace);
    // The last four bytes are the pool's count, so with one byte gone the read runs out inside
    // that field.
    const Bytes cut(file.begin(), file.end() - 1);
    EXPECT_EQ(errorId([&] { KelWorkspaceFile::read(cut, w, registry); }), msg::kFieldPastEnd);
    // Each shorter length is tried, from no bytes at all to one byte less than the file. The id
    // may differ with the place of the cut, so the test asks only that some model error is raised.
    // Each round has its own workspace, so nothing from a half-finished read carries over.
    for (std::size_t n = 0; n < file.size(); ++n) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        KelWorkspace partial;
        EXPECT_NE(errorId([&] { KelWorkspaceFile::read(part, partial, registry); }), 0u) << n;
    }
}

TEST(WorkspaceFile, WriteReadWriteKeepsEveryByte) {
    KelWorkspace w;
    w.settings.simulatorWidth = 176;
    w.settings.engineLibrary = "orgel41.dll";
    w.settings.majorVersion = 5;
    w.settings.minorVersion = 20;
    // The major version has to be set before this call, because setAudioRate picks rate and block
    // size by it; with major 5 the block size becomes 512, which is checked after the read.
    w.settings.setAudioRate(32000);
    w.timeline = {1250.5, 0.25};
    w.properties.author = "me";
    w.properties.version = "0520";
    w.properties.animationFormat = 2;
    // The entry's id and its key in the pool are kept equal. The ids run from 1 without a gap: two
    // are given by hand, everyKind goes on from 3 and the song takes the next one.
    auto add = [&](std::uint32_t id, std::unique_ptr<KelData> data) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->name = "r" + std::to_string(id);
        e->data = std::move(data);
        w.pool.emplace(id, std::move(e));
    };
    auto audio = std::make_unique<KelDataAudio>();
    audio->encoded = Bytes(1000, 7);
    add(1, std::move(audio));
    auto text = std::make_unique<KelDataText>();
    text->text = "hi";
    add(2, std::move(text));
    std::uint32_t next = 3;
    for (auto& data : everyKind()) add(next++, std::move(data));
    add(next, midiSong());
    const Bytes first = KelWorkspaceFile::write(w);
    KelMakerRegistry registry;
    KelWorkspace read;
    KelWorkspaceFile::read(first, read, registry);
    EXPECT_EQ(read.settings.audioBlockSize, 512);
    EXPECT_EQ(read.timeline.leftEdgeTime, 1250.5);
    // Writing what was read and comparing the bytes covers every stored field at once: one that is
    // dropped or changed on the way shows up without a check of its own.
    EXPECT_EQ(KelWorkspaceFile::write(read), first);
}

// A workspace of every kind, with waves of the given sizes first.
KelWorkspace everyKindWith(const std::vector<std::size_t>& waveSizes) {
    KelWorkspace w;
    w.properties.author = "me";
    std::uint32_t id = 4;  // stored ids are renumbered from 1
    // Each added entry moves the id on by 3, so the ids are 4, 7, 10 and so on. The gaps make the
    // workspace differ from its stored form, where the ids follow one another.
    auto add = [&](std::unique_ptr<KelData> data) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->name = "r" + std::to_string(id);
        e->data = std::move(data);
        w.pool.emplace(id, std::move(e));
        id += 3;
    };
    for (const std::size_t size : waveSizes) {
        auto audio = std::make_unique<KelDataAudio>();
        // The fill byte is the low eight bits of the size: 300000 gives 224, 70000 gives 112 and
        // 100 gives 100. Waves with different fills cannot be swapped without the byte comparison
        // noticing.
        audio->encoded = Bytes(size, static_cast<std::uint8_t>(size));
        add(std::move(audio));
    }
    for (auto& data : everyKind()) add(std::move(data));
    add(midiSong());
    return w;
}

// The writers that hand the file on in pieces are checked against the plain one: every
// entry's stored form made into one buffer after the head.
TEST(WorkspaceFile, PiecesAreTheWholeFileAndLargeDataIsNotCopied) {
    for (const bool withPool : {false, true}) {
        const KelWorkspace w = withPool ? everyKindWith({300000, 100, 70000}) : KelWorkspace{};
        const Bytes whole = KelWorkspaceFile::write(w);
        EXPECT_EQ(whole.capacity(), whole.size()) << "one buffer of the file's size";
        Bytes plainPool;
        KelMakerRegistry::writeResourcePool(plainPool, w.pool);
        // This has to stop the test when it fails, since the next check steps back from the end of
        // whole by the pool's size and would otherwise leave the buffer.
        ASSERT_GE(whole.size(), plainPool.size());
        EXPECT_TRUE(std::equal(plainPool.begin(), plainPool.end(),
                               whole.end() - static_cast<std::ptrdiff_t>(plainPool.size())));

        Bytes joined;
        // Only the start address of each piece is kept, for comparison. The contents are copied
        // into joined during the call itself, so nothing is read through these pointers later.
        std::vector<const std::uint8_t*> handedAsTheyStand;
        KelWorkspaceFile::write(w, [&](std::span<const std::uint8_t> piece) {
            joined.insert(joined.end(), piece.begin(), piece.end());
            handedAsTheyStand.push_back(piece.data());
        });
        EXPECT_EQ(joined, whole);
        for (const auto& [id, entry] : w.pool) {
            const auto* audio = dynamic_cast<const KelDataAudio*>(entry->data.get());
            if (!audio) continue;
            // A piece that starts at the wave's own buffer was passed on without a copy. The check
            // works both ways: data below kDirectRawData must not turn up as a piece of its own,
            // and data of that size or more must.
            const bool handed =
                std::ranges::find(handedAsTheyStand, audio->encoded.data()) != handedAsTheyStand.end();
            EXPECT_EQ(handed, audio->encoded.size() >= KelFieldOut::kDirectRawData) << audio->encoded.size();
        }
    }
}

// A file that cannot be opened gives an empty result, so a missing file shows as a failed
// comparison and not as an exception.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void putFile(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary that is closed at the end of this statement, so the whole text is
    // in the file before the caller goes on. Opening it this way also empties a file that was
    // there before.
    std::ofstream(path, std::ios::binary) << text;
}

// Sizes around the file writer's buffer: less than one, several, and data larger than it.
TEST(WorkspaceFile, FileWritersWriteTheSameBytes) {
    const kel::base::ScratchFolder folder(std::filesystem::temp_directory_path() / "kelforge-workspace-test");
    // 262144 and 262145 lie on either side of a one-byte step. In the last set each wave has
    // 261644 bytes, just under 262144, while the two together have 523288, so the second one
    // crosses that mark.
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{
             {}, {100}, {70000, 262144, 262145}, {1 << 20, 5}, {262144 - 500, 262144 - 500}}) {
        const KelWorkspace w = everyKindWith(sizes);
        const Bytes whole = KelWorkspaceFile::write(w);
        const auto plain = folder.path() / "plain.kfp";
        {
            // The same name is used for every set of sizes, so O_TRUNC is needed: without it a
            // shorter file would keep the tail of the longer one before it. The descriptor's scope
            // ends before the file is read back.
            const kel::base::FileDescriptor file(
                ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            ASSERT_TRUE(file.valid());
            KelWorkspaceFile::write(w, file);
        }
        EXPECT_EQ(fileBytes(plain), whole) << sizes.size();
        const auto replaced = folder.path() / "replaced.kfp";
        putFile(replaced, "an older file, longer than nothing");
        KelWorkspaceFile::writeFile(w, replaced);
        EXPECT_EQ(fileBytes(replaced), whole) << sizes.size();
    }
}

// Stored forms that fail on their second making: the size pass goes through, the write
// stops halfway.
class FailsOnSecondWrite : public KelData {
public:
    KelDataType type() const override { return KelDataType::LED; }
    // The clone is a new object whose count starts at 0 again, so making a copy neither uses up
    // nor passes on the writes counted here.
    std::unique_ptr<KelData> clone() const override { return std::make_unique<FailsOnSecondWrite>(); }
    bool hasFixedLength() const override { return false; }
    void constructContents(BytePtr&, BytePtr, std::uint32_t) override {}

protected:
    void writeFields(KelFieldOut out) const override {
        // The first call writes four bytes, which gives the size pass a length to work with. Only
        // the second call throws; a third would write again.
        if (++m_writes == 2) throw KelModelError(msg::kFieldTooLong);
        KelFieldIo::writeInt32(out, 0);
    }

private:
    // Mutable because writeFields is const and still has to count its calls.
    mutable int m_writes = 0;
};

TEST(WorkspaceFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const kel::base::ScratchFolder folder(std::filesystem::temp_directory_path() / "kelforge-workspace-test");
    KelWorkspace w = everyKindWith({1 << 20, 600000});
    auto failing = std::make_unique<KelResourceInfo>();
    failing->id = 1000;
    failing->data = std::make_unique<FailsOnSecondWrite>();
    // std::move is only a cast here, so failing->id can still be read as the other argument. The
    // entry is taken over inside emplace and the object that holds the id lives on.
    w.pool.emplace(failing->id, std::move(failing));
    const auto target = folder.path() / "kept.kfp";
    putFile(target, "the old workspace");
    // The error raised inside writeFields has to come out of writeFile with its own id, not
    // replaced by one about the file.
    EXPECT_EQ(errorId([&] { KelWorkspaceFile::writeFile(w, target); }), msg::kFieldTooLong);
    EXPECT_EQ(fileBytes(target), Bytes(std::string_view("the old workspace").begin(),
                                       std::string_view("the old workspace").end()));
    // The one entry expected is kept.kfp itself; a temporary left beside it would make two.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 1u) << "the temporary file is gone";

    // A folder that does not exist: nothing is made, the error says which step failed.
    try {
        KelWorkspaceFile::writeFile(KelWorkspace{}, folder.path() / "missing" / "w.kfp");
        FAIL() << "wrote into a missing folder";
    } catch (const kel::base::FileReplaceError& error) {
        EXPECT_EQ(error.step(), kel::base::FileReplaceError::Step::Create);
    }
}

// A header, the given settings block and, from 1.2 on, a timeline block; then
// the current properties and an empty pool.
Bytes oldFile(std::uint32_t minor, const Bytes& settings, const Bytes& properties) {
    // The count covers the body only, which starts with the version pair. With the 16-byte
    // settings of 1.0 and the 46 bytes of properties9, the body is 4 + 16 + 46 + 4 = 70 bytes and
    // the file 78.
    StoredBytes body;
    body.u16(1).u16(minor).bytes(settings);
    // These sixteen zero bytes read as a timeline whose scale is 0.0, which lets a test tell a
    // block that was read from one that was absent.
    if (minor >= 2) body.bytes(Bytes(16, 0));
    body.bytes(properties).i32(0);
    StoredBytes file;
    file.bytes({'k', 'f', 'p', 'd'}).i32(static_cast<std::int64_t>(body.get().size())).bytes(body.get());
    return file.get();
}

// The nine fields common to all the old files built here. Later versions add to the end: the
// version string is there in 1.7, one more integer in 1.9 and two in 1.12, so the callers append
// to these bytes.
Bytes properties9() {
    StoredBytes p;
    p.str("a").str("t").str("").str("").str("").str("Percent").i32(1).str("c").i32(3);
    return p.get();
}

TEST(WorkspaceFile, OldSettingsBlocks) {
    KelMakerRegistry registry;
    {
        KelWorkspace w;
        // Set to a value other than the expected 5, so the check shows that the reader puts 5
        // there for a file that does not store it. The 99 in the settings is a field whose value
        // reaches none of the checked members.
        w.settings.framesPerSecond = 9;
        KelWorkspaceFile::read(oldFile(0, StoredBytes().i32(2).i32(99).i32(100).i32(80).get(), properties9()),
                               w, registry);
        EXPECT_EQ(std::tie(w.settings.bitmapEncoding, w.settings.simulatorWidth, w.settings.simulatorHeight),
                  std::make_tuple(2, 100, 80));
        EXPECT_EQ(w.settings.framesPerSecond, 5);
        EXPECT_EQ(w.properties.version, "0300");
    }
    for (std::uint32_t minor : {1u, 2u}) {
        KelWorkspace w;
        // The 1.1 file has no timeline, so this value must survive the read; in the 1.2 file the
        // zero block replaces it.
        w.timeline.scale = 3.0;
        KelWorkspaceFile::read(
            oldFile(minor, StoredBytes().i32(2).i32(0).i32(100).i32(80).i32(30).byte(1).get(), properties9()),
            w, registry);
        EXPECT_EQ(w.settings.charsPerLine, 30);
        EXPECT_TRUE(w.settings.clearImage);
        EXPECT_EQ(w.timeline.scale, minor == 1 ? 3.0 : 0.0) << "1.2 has a timeline block";
    }
    {
        KelWorkspace w;
        // The 1.9 settings end with rate and block size and hold no version pair. The reader must
        // put 3.0 in place of this 5, yet keep the stored rate of 16000, although setAudioRate
        // would give 8000 for major 3.
        w.settings.majorVersion = 5;
        const auto settings = StoredBytes()
                                  .i32(2)
                                  .i32(100)
                                  .i32(80)
                                  .i32(30)
                                  .i32(6)
                                  .byte(0)
                                  .byte(1)
                                  .str("orgel30.dll")
                                  .i32(16000)
                                  .i32(256)
                                  .get();
        KelWorkspaceFile::read(
            oldFile(9, settings, StoredBytes().bytes(properties9()).str("0300").i32(0).get()), w, registry);
        EXPECT_EQ(std::tie(w.settings.majorVersion, w.settings.minorVersion), std::make_tuple(3, 0));
        EXPECT_EQ(w.settings.engineLibrary, "orgel30.dll");
        EXPECT_EQ(w.settings.audioRate, 16000);
    }
}

TEST(WorkspaceFile, PropertiesByVersion) {
    KelMakerRegistry registry;
    const auto settings =
        StoredBytes().i32(2).i32(0).i32(100).i32(80).i32(30).i32(5).byte(1).byte(0).str("orgel22.dll").get();
    KelWorkspace w6;
    // Fields that a file lacks are treated in two ways. A missing polyphonyMode or animationFormat
    // keeps what the workspace had, here 4 and below 6, while a missing waveFormat is set to 0 and
    // a missing version to "0300".
    w6.properties.polyphonyMode = 4;
    KelWorkspaceFile::read(oldFile(6, settings, properties9()), w6, registry);
    EXPECT_EQ(w6.properties.version, "0300");
    EXPECT_EQ(w6.properties.positionUnits, "Percent");
    EXPECT_EQ(w6.properties.polyphonyMode, 4);

    // Unlike the settings above, this form has no second integer before the width, and it goes on
    // after the library name with rate, block size and two more integers.
    const auto settings11 = StoredBytes()
                                .i32(2)
                                .i32(100)
                                .i32(80)
                                .i32(30)
                                .i32(5)
                                .byte(1)
                                .byte(0)
                                .str("orgel22.dll")
                                .i32(8000)
                                .i32(256)
                                .i32(4)
                                .i32(1)
                                .get();
    KelWorkspace w7;
    w7.properties.waveFormat = 2;
    KelWorkspaceFile::read(oldFile(7, settings, StoredBytes().bytes(properties9()).str("0401").get()), w7,
                           registry);
    EXPECT_EQ(w7.properties.version, "0401");
    EXPECT_EQ(w7.properties.waveFormat, 0);

    KelWorkspace w12;
    w12.properties.animationFormat = 6;
    KelWorkspaceFile::read(
        oldFile(12, settings11, StoredBytes().bytes(properties9()).str("0401").i32(1).i32(3).get()), w12,
        registry);
    EXPECT_EQ(
        std::tie(w12.properties.waveFormat, w12.properties.polyphonyMode, w12.properties.animationFormat),
        std::make_tuple(1, 3, 6));
}

TEST(WorkspaceFile, StoredRateAndEngineAreChecked) {
    struct Case {
        int major;
        int rate;
        std::string library;
        int wantRate;
        int wantBlock;
        std::string wantLibrary;
    };
    // A rate that does not suit the major version is replaced together with its block size: major
    // 4 with 11025 ends as 16000 and 256. An engine name that is not accepted gives way to one
    // chosen by major version, orgel22.dll for 3 and orgel40.dll for 5, while orgel41.dll is kept.
    const Case cases[] = {
        {4, 11025, "orgel30.dll", 16000, 256, "orgel30.dll"},
        {5, 0, "orgel41.dll", 32000, 512, "orgel41.dll"},
        {3, 44100, "../../evil.so", 8000, 256, "orgel22.dll"},
        {5, 32000, "other.dll", 32000, 512, "orgel40.dll"},
    };
    for (const Case& c : cases) {
        KelWorkspace w;
        w.settings.majorVersion = c.major;
        // The fields are set directly, because setAudioRate would correct the rate before it was
        // written. The block size of 512 is wrong for majors 3 and 4, so the 256 expected there
        // shows that it was changed too.
        w.settings.audioRate = c.rate;
        w.settings.audioBlockSize = 512;
        w.settings.engineLibrary = c.library;
        KelMakerRegistry registry;
        KelWorkspace read;
        KelWorkspaceFile::read(KelWorkspaceFile::write(w), read, registry);
        EXPECT_EQ(read.settings.audioRate, c.wantRate);
        EXPECT_EQ(read.settings.audioBlockSize, c.wantBlock);
        EXPECT_EQ(read.settings.engineLibrary, c.wantLibrary);
    }
}

TEST(WorkspaceSettings, AudioRateRules) {
    KelWorkspaceSettings s;
    for (const auto& [major, rate, block] :
         {std::tuple{4, 16000, 256}, std::tuple{5, 32000, 512}, std::tuple{3, 8000, 256}}) {
        s.majorVersion = major;
        // 11025 is none of the expected rates, so each result can come only from the major
        // version.
        s.setAudioRate(11025);
        EXPECT_EQ(std::make_pair(s.audioRate, s.audioBlockSize), std::make_pair(rate, block));
    }
    // The last round left major 3 with 8000 and 256, so 32000 and 512 must come from the argument
    // and not from the stored major version.
    s.setAudioRateForMajor(5);
    EXPECT_EQ(std::make_pair(s.audioRate, s.audioBlockSize), std::make_pair(32000, 512));
}

// The struct-only reader beside these tests reads our file field for field as our dump shows it.
TEST(WorkspaceFile, IndependentReaderDumpsTheSameFields) {
    const std::string python = kel::testsupport::findProgram("python3");
    ASSERT_FALSE(python.empty());
    KelWorkspace w;
    w.timeline = {1250.5, 0.25};
    w.properties.title = "dump";
    for (std::uint32_t id : {3u, 8u}) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->name = "n" + std::to_string(id);
        auto text = std::make_unique<KelDataText>();
        text->text = "t";
        e->data = std::move(text);
        w.pool.emplace(id, std::move(e));
    }
    std::uint32_t id = 20;
    auto kinds = everyKind();
    kinds.push_back(midiSong());
    for (auto& data : kinds) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->channel = 2;
        e->start = 100;
        e->placed = true;
        e->data = std::move(data);
        w.pool.emplace(id++, std::move(e));
    }
    const Bytes file = KelWorkspaceFile::write(w);
    const auto path = std::filesystem::path(KEL_BINARY_DIR) / "kelforgemodel-tests" / "dump.kfp";
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the Python program opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    KelMakerRegistry registry;
    KelWorkspace read;
    KelWorkspaceFile::read(file, read, registry);
    const auto result = kel::testsupport::runTool(
        {python, (std::filesystem::path(KEL_SOURCE_DIR) / "kelforge/model/tests/dump_workspace.py").string(),
         path.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The dump is made from the workspace that was read, not from w: writing renumbers the ids
    // from 1, so w still has 3, 8, 20 and on where the file has 1, 2, 3.
    EXPECT_EQ(result.output, dumpWorkspace(read));
}

// Lengths, counts and strings are 32-bit fields: one past that is refused with its id
// instead of being written with its low bits (a wrong count, the rest unreadable).
TEST(WorkspaceFile, LengthsPastThirtyTwoBitsAreRefused) {
    // The largest length that fits must pass unchanged. Calling fieldLength with bare numbers
    // tests the limit without a buffer of 4 GiB.
    EXPECT_EQ(KelFieldIo::fieldLength(0xFFFFFFFFull), 0xFFFFFFFFu);
    try {
        // This is 4294967296, one more than fits, and its low 32 bits are all zero. The message
        // must name the full number, so it has to be formatted from the value before any
        // narrowing.
        KelFieldIo::fieldLength(0x100000000ull);
        FAIL() << "a 4 GiB length was taken";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kFieldTooLong);
        EXPECT_NE(std::string(e.what()).find("4294967296"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kel::forge::test
