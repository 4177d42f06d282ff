// The workspace through the document: saved with its Kel file beside it and opened again,
// the failures of both, Kel export and import, the insert commands and the size estimate.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "base/Process.h"
#include "base/TempFile.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelWorkspaceDump.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "testsupport/Tools.h"

namespace kel::forge::doc::test {
namespace {

using H = HintCode;
namespace fs = std::filesystem;

// A file that can't be opened gives empty bytes and no error, so comparing a missing file with
// real contents fails as a plain mismatch.
Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// disk when the next call opens it. What the file held before is truncated away.
void writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The timeline hints a view received: origin and zoom of each hint 16 that was no query.
struct TimelineView : View {
    // The same hint runs both ways. With query set, the view answers by filling in its own origin
    // and zoom; otherwise the hint tells the view what to show, and the pair is kept in order of
    // arrival. The cast to a reference throws when the code comes with another kind of hint.
    void onUpdate(View*, HintCode code, KelHint* hint) override {
        if (code != H::HINT_TIMELINE_INFO) return;
        auto& info = dynamic_cast<KelHintTimelineInfo&>(*hint);
        if (info.query) {
            info.origin = origin;
            info.zoom = zoom;
        } else {
            received.push_back({info.origin, info.zoom});
        }
    }
    double origin = 0;
    double zoom = 0;
    std::vector<std::pair<double, double>> received;
};

// A second of 16-bit mono PCM at 8000 Hz, a tone.
Bytes waveFile() {
    // The result is 44 bytes of header and 16000 bytes of samples, 16044 in all. The first count
    // is the file less its first eight bytes: 36 + 16000 = 16036.
    const std::uint32_t samples = 8000;
    Bytes out;
    const auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    // Shifting the bytes out puts the lowest first, as RIFF wants, whatever the byte order of the
    // machine.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    text("RIFF");
    u32(36 + samples * 2);
    text("WAVE");
    text("fmt ");
    u32(16);
    // The format fields in order: PCM, one channel, 8000 samples a second, 8000 * 2 = 16000 bytes
    // a second, 2 bytes for a sample frame and 16 bits for a sample. They must agree with each
    // other and with the data below.
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    text("data");
    u32(samples * 2);
    // Ten samples up and ten down make a period of 20, a square wave of 8000 / 20 = 400 Hz. The
    // cast keeps the two's complement bits: -8000 becomes 0xE0C0, stored as C0 E0.
    for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 20 < 10) ? 8000 : -8000));
    return out;
}

// A document with a song, a text, two waves at 10 ms on channels 0 and 1 and a placed text,
// saved in its own folder.
struct SavedFixture : DocFixture {
    // The constructor only fills the document. The tests do the saving themselves, to names they
    // take from path().
    SavedFixture() : dir("forgeworkspace") {
        insertSong();
        insertText("hello");
        place(1, 0);
        place(2, 500);
        // Both waves have the same name, data and start, so the channel is what sets their
        // placements apart.
        for (const std::int32_t channel : {0, 1}) {
            KelPlacementRecord record;
            record.flags =
                KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
            record.name = "tone.wav";
            record.type = static_cast<int>(KelLayoutType::Wave);
            record.data = waveFile();
            std::vector<std::uint32_t> ids;
            doc->addResources(record, ids);
            EXPECT_EQ(ids.size(), 1u);
            // An EXPECT doesn't stop the constructor, so this keeps front() from being called on
            // an empty vector.
            if (ids.empty()) continue;
            // The placement runs for the length the pool worked out for the wave. The channel flag
            // is then added with |=, which keeps the flags at() has already set.
            KelPlacementRecord where = at(ids.front(), 10, doc->layout().findPoolEntry(ids.front()).length);
            where.flags |= KelPlacementRecord::kChannelSet;
            where.channel = channel;
            EXPECT_TRUE(doc->placeResources({where}, 0));
        }
        // The view joins after the inserts. Its origin and zoom are what a query during the save
        // picks up, so 1500 and 0.25 are the values to look for in a reopened workspace.
        doc->addView(timeline);
        timeline.origin = 1500;
        timeline.zoom = 0.25;
    }
    fs::path path(const std::string& name) const { return dir.path() / name; }

    kel::testsupport::ScratchDir dir;
    TimelineView timeline;
};

// A full round trip: f saves, the bytes on disk are checked by themselves, then a separate
// document g opens them and is compared with f field by field. Since g shares no state with f,
// what matches must have come through the file.
TEST(WorkspaceFileTest, ASavedWorkspaceOpensWithTheSameSettingsTimelinePropertiesAndPool) {
    SavedFixture f;
    f.doc->settings().simulatorWidth = 200;
    f.doc->setTitle("Song title");
    const fs::path file = f.path("song.kfp");
    ASSERT_TRUE(f.doc->doSave(file.string()));
    EXPECT_FALSE(f.doc->isModified());
    // Saving keeps the history.
    EXPECT_FALSE(f.doc->layout().undoHistory().empty());

    const Bytes bytes = readAll(file);
    // An ASSERT, because the reads below go up to byte 12 and would run past the end of a shorter
    // file.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "kfpd");
    std::uint32_t count = 0;
    // The count covers what follows the first eight bytes, so a file of 1000 bytes holds 992.
    // After it come two 16-bit version words, low byte first: 1 and 0x10.
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_EQ(count, bytes.size() - 8);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{1, 0, 0x10, 0}));
    // An independent reader sees what the model reads.
    const std::string python = kel::testsupport::findProgram("python3");
    // Without Python this comparison is skipped and the rest of the test still runs.
    if (!python.empty()) {
        const auto dumped = kel::testsupport::runTool(
            {python, (fs::path(KEL_SOURCE_DIR) / "kelforge/model/tests/dump_workspace.py").string(),
             file.string()});
        ASSERT_EQ(dumped.exitCode, 0) << dumped.errors;
        KelWorkspace read;
        // The model reads the same bytes into a fresh workspace, and its dump must equal the
        // script's output character for character. A change to either dump's format has to be made
        // in both.
        KelWorkspaceFile::read(bytes, read, f.registry);
        EXPECT_EQ(dumped.output, dumpWorkspace(read));
    }
    // The Kel file beside it is the one the workspace generates.
    Bytes kel;
    f.doc->layout().generateKelFile(kel);
    EXPECT_EQ(readAll(f.path("song.jiv")), kel);

    DocFixture g;
    TimelineView timeline;
    // The view must be there before the open, or it would miss the one timeline hint that is
    // checked below.
    g.doc->addView(timeline);
    ASSERT_TRUE(g.doc->openDocument(file.string()));
    EXPECT_EQ(g.doc->pathName(), file.string());
    EXPECT_FALSE(g.doc->isModified());
    EXPECT_EQ(g.doc->settings().simulatorWidth, 200);
    EXPECT_EQ(g.doc->getTitle(), "Song title");
    EXPECT_EQ(timeline.received, (std::vector<std::pair<double, double>>{{1500, 0.25}}));
    const auto& a = f.doc->getResourcePool();
    const auto& b = g.doc->getResourcePool();
    // The loop below walks both pools in step and tests only the first for its end, so unequal
    // sizes must stop the test here. The ids themselves are not compared, only the entries in
    // their order.
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        SCOPED_TRACE(i->second->name);
        EXPECT_EQ(i->second->name, j->second->name);
        EXPECT_EQ(i->second->type, j->second->type);
        EXPECT_EQ(i->second->placed, j->second->placed);
        EXPECT_EQ(i->second->start, j->second->start);
        EXPECT_EQ(i->second->length, j->second->length);
        EXPECT_EQ(i->second->channel, j->second->channel);
    }
    // Comparing the pools pairwise would also pass if both had lost the starts. This pins the real
    // value, 10 ms for both waves.
    std::vector<std::uint32_t> waveStarts;
    for (const auto& [id, entry] : b)
        if (entry->type == static_cast<int>(KelLayoutType::Wave)) waveStarts.push_back(entry->start);
    EXPECT_EQ(waveStarts, (std::vector<std::uint32_t>{10, 10}));
    // The Kel file beside it is what exporting the opened workspace writes.
    Bytes exported;
    g.doc->layout().generateKelFile(exported);
    EXPECT_EQ(exported, readAll(f.path("song.jiv")));
    // The hints of the open: the timeline, then the pool, its tracks, its placements and the settings.
    std::vector<H> codes;
    // The whole sequence is compared, so an extra, missing or reordered hint fails the test. A
    // change to the order in which opening tells its views has to be made here too.
    for (const auto& r : g.view.received) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<H>{H::HINT_CONTENTS_CLEARED, H::HINT_SETTINGS_CHANGED,
                                     H::HINT_TIMELINE_INFO, H::HINT_RESOURCES_ADDED, H::HINT_TRACKS_ADDED,
                                     H::HINT_PLACEMENTS_ADDED, H::HINT_SETTINGS_CHANGED}));
}

// A workspace of an older version with an empty pool, its version words and settings by hand.
Bytes oldWorkspace(std::uint16_t minor, double zoom = 0.5) {
    // The count is left at zero until the length is known. The minor version fills just the low
    // byte of its word, so it has to stay below 256.
    Bytes out = {'k', 'f', 'p', 'd', 0, 0, 0, 0, 1, 0, static_cast<std::uint8_t>(minor), 0};
    const auto int32 = [&](std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    };
    // Copying the bytes carries NaN and infinity into the file unchanged. They land in the
    // machine's own order, which matches the format on a little-endian machine.
    const auto real = [&](double v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        out.insert(out.end(), b, b + 8);
    };
    // The third of these, 100, is what the tests read back as simulatorWidth.
    int32(4);
    int32(0);
    int32(100);
    int32(90);
    // Later minor versions add fields in the middle, not at the end, so a reader has to go by the
    // version to find what follows. The file is 68 bytes long for 1.0, 73 for 1.1 and 89 for 1.2.
    if (minor >= 1) {
        int32(30);
        out.push_back(1);
    }
    if (minor >= 2) {
        real(250);
        real(zoom);
    }
    for (int i = 0; i < 6; ++i) int32(0);  // author, title, day, month, year, units
    int32(0);                              // copyright type
    int32(0);                              // copyright
    int32(1);                              // character set
    int32(0);                              // pool
    // The eight bytes of magic and count are left out: an 89-byte 1.2 file gets the count 81.
    const std::uint32_t count = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &count, 4);
    return out;
}

// Versions before 1.2 hold no timeline, so opening them sends the view no such hint. With an
// unusable zoom the origin is given up too: the file says 250, yet the view gets 0 together with
// the zoom 0.06.
TEST(WorkspaceFileTest, TheTimelineOfOlderVersionsAndZoomsOfNoUse) {
    struct Case {
        std::string name;
        Bytes file;
        std::vector<std::pair<double, double>> hints;
    };
    // NaN needs a case of its own because it compares false with everything: a test such as zoom
    // <= 0 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"1.0", oldWorkspace(0), {}},
        {"1.1", oldWorkspace(1), {}},
        {"1.2", oldWorkspace(2), {{250, 0.5}}},
        {"zoom 0", oldWorkspace(2, 0), {{0, 0.06}}},
        {"zoom NaN", oldWorkspace(2, nan), {{0, 0.06}}},
        {"zoom -1", oldWorkspace(2, -1), {{0, 0.06}}},
        {"zoom infinite", oldWorkspace(2, std::numeric_limits<double>::infinity()), {{0, 0.06}}},
    };
    kel::testsupport::ScratchDir dir("forgeworkspace");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document and view for each case, so that hints and settings of one file can't be
        // taken for those of the next.
        DocFixture f;
        TimelineView timeline;
        f.doc->addView(timeline);
        const fs::path file = dir.path() / "old.kfp";
        writeAll(file, c.file);
        ASSERT_TRUE(f.doc->openDocument(file.string()));
        EXPECT_TRUE(f.ui.boxes.empty());
        EXPECT_EQ(timeline.received, c.hints);
        EXPECT_EQ(f.doc->settings().simulatorWidth, 100);
        // The 1.0 file holds no 5 in its settings, so this value has to come from the program and
        // not from the file.
        if (c.name == "1.0") {
            EXPECT_EQ(f.doc->settings().framesPerSecond, 5);
        }
    }
}

// A failed open shows one box, empties the pool and keeps the path name the document had. The text
// inserted first is there to show that the old contents really go.
TEST(WorkspaceFileTest, AFileThatDoesNotOpenShowsItsErrorAndLeavesAnEmptyWorkspace) {
    struct Case {
        std::string name;
        Bytes file;
        std::uint32_t id;
        std::string text;
    };
    // The last six bytes are the pool's four and two of the character set's. The count still
    // promises 81 bytes after the head, but 75 are left.
    Bytes cut = oldWorkspace(2);
    cut.resize(cut.size() - 6);
    // The file is named, and the reason is in words, not in the names of the code that read it.
    const std::vector<Case> cases = {
        {"another magic",
         {'k', 'f', 'p', 'x', 0, 0, 0, 0},
         txt::kErrorLoadingData,
         "Not a Kel Workspace File"},
        {"shorter than its count", cut, txt::kErrorLoadingData,
         "invalid workspace file, read past end of file"},
        {"empty", {}, txt::kErrorLoadingData, ""},
    };
    kel::testsupport::ScratchDir dir("forgeworkspace");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.insertText("before");
        f.doc->setPathName("/elsewhere/before.kfp");
        const fs::path file = dir.path() / "bad.kfp";
        writeAll(file, c.file);
        EXPECT_FALSE(f.doc->openDocument(file.string()));
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(f.ui.boxes[0].id, c.id);
        const std::string named = "Error loading data: '" + file.string() + "': ";
        // rfind with position 0 tests for a prefix: the text must begin with the file's name,
        // whatever reason follows.
        EXPECT_EQ(f.ui.boxes[0].text.rfind(named, 0), 0u) << f.ui.boxes[0].text;
        // A double colon would mean that a qualified C++ name had slipped into the text shown to
        // the person.
        EXPECT_EQ(f.ui.boxes[0].text.find("::"), std::string::npos) << f.ui.boxes[0].text;
        // For the empty file the reason is left open, and the checks above cover just the
        // beginning of the text.
        if (!c.text.empty()) {
            EXPECT_EQ(f.ui.boxes[0].text, named + c.text);
        }
        EXPECT_EQ(f.ui.boxes[0].icon, MessageIcon::Error);
        EXPECT_TRUE(f.doc->getResourcePool().empty());
        EXPECT_EQ(f.doc->pathName(), "/elsewhere/before.kfp");
        // Usable afterwards.
        f.insertText("after");
        EXPECT_EQ(f.doc->getResourcePool().size(), 1u);
    }
}

// Fails the workspace's replacement in its prepare step.
class FailingSaveDoc : public KelMixerDoc {
public:
    using KelMixerDoc::KelMixerDoc;

protected:
    // The save asks this virtual method for its options. The exception thrown from prepare breaks
    // off the replacement, and its text turns up as the reason at the end of the error box.
    kel::base::FileReplaceOptions workspaceReplaceOptions() const override {
        kel::base::FileReplaceOptions options;
        options.prepare = [](int) { throw std::runtime_error("disk full"); };
        return options;
    }
};

TEST(WorkspaceFileTest, AFailedSaveLeavesTheOldFileAndTheDocumentModified) {
    kel::testsupport::ScratchDir dir("forgeworkspace");
    // Set before the document and its profile are made, so that they look for settings in the
    // scratch folder and not in the person's own.
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    ScriptedUi ui;
    // The box script and the registry are declared before the document that is given them, so they
    // are destroyed after it.
    KelMakerRegistry registry{registerResourceMakers};
    FailingSaveDoc doc(ui, SettingsProfile(), registry);
    const fs::path file = dir.path() / "kept.kfp";
    const Bytes old = oldWorkspace(2);
    writeAll(file, old);
    doc.setModified(true);

    EXPECT_FALSE(doc.doSave(file.string()));
    EXPECT_EQ(readAll(file), old);
    EXPECT_TRUE(doc.isModified());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].id, txt::kErrorStoringData);
    EXPECT_EQ(ui.boxes[0].text, "Error storing data: '" + file.string() + "': disk full");

    // Save As onto the same file: still there.
    ui.saveName = file.string();
    // An empty path makes doSave ask for a name, which the script answers with the same file.
    EXPECT_FALSE(doc.doSave(""));
    EXPECT_EQ(readAll(file), old);
    EXPECT_TRUE(doc.isModified());
}

// The saved files are the person's documents: new ones get the mode the umask leaves, replaced
// ones keep theirs (the private temporary's mode does not survive the rename).
TEST(WorkspaceFileTest, SavedAndExportedFilesHaveTheUmasksModeOrKeepTheirOwn) {
    // Two rounds over the same three files: the first creates them under a known umask, the second
    // replaces them after their modes were changed.
    SavedFixture f;
    const auto modeOf = [](const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits. If stat fails, the zeroed struct gives mode 0.
        return info.st_mode & 07777;
    };
    // The umask belongs to the whole process. The result is kept in a variable and asserted after
    // the old umask is back, since a failing ASSERT returns at once and would leave 022 to the
    // tests that follow. New files then get 0666 without 022, which is 0644.
    const mode_t before = ::umask(022);
    const bool saved = f.doc->doSave(f.path("new.kfp").string());
    f.ui.saveName = f.path("out.jiv").string();
    f.doc->routeCommand(cmd::kExportKelFile);
    ::umask(before);
    ASSERT_TRUE(saved);
    EXPECT_EQ(modeOf(f.path("new.kfp")), 0644u);
    EXPECT_EQ(modeOf(f.path("new.jiv")), 0644u);
    EXPECT_EQ(modeOf(f.path("out.jiv")), 0644u);

    // 0640 differs from the 0644 of the first round, so a replacement that simply made the files
    // as before would be noticed.
    for (const char* name : {"new.kfp", "new.jiv", "out.jiv"}) ::chmod(f.path(name).c_str(), 0640);
    ASSERT_TRUE(f.doc->doSave(f.path("new.kfp").string()));
    f.doc->routeCommand(cmd::kExportKelFile);
    for (const char* name : {"new.kfp", "new.jiv", "out.jiv"}) EXPECT_EQ(modeOf(f.path(name)), 0640u) << name;
    EXPECT_TRUE(f.ui.boxes.empty());
}

// Saving where no file can be made (a folder that is gone, one the person may not write): each
// box names its file and says what failed in the system's words; the workspace stays modified.
TEST(WorkspaceFileTest, SavingWhereNoFileCanBeMadeNamesTheFilesAndTheReason) {
    struct Case {
        const char* name;
        mode_t mode;  // 0: the folder is not there
        const char* reason;
    };
    std::vector<Case> cases = {{"gone", 0, "No such file or directory"}};
    // Root writes into any folder.
    if (::geteuid() != 0) cases.push_back({"locked", 0555, "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedFixture f;
        const fs::path folder = f.path(c.name);
        if (c.mode != 0) {
            fs::create_directory(folder);
            ::chmod(folder.c_str(), c.mode);
        }
        const bool saved = f.doc->doSave((folder / "song.kfp").string());
        // The folder is made writable again before the checks, because a failing ASSERT leaves the
        // test and the locked folder would stay behind.
        if (c.mode != 0) ::chmod(folder.c_str(), 0755);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(f.doc->isModified());
        // Two boxes in this order: the Kel file is tried first, and its failure doesn't keep the
        // workspace from being tried as well.
        ASSERT_EQ(f.ui.boxes.size(), 2u);
        EXPECT_EQ(f.ui.boxes[0].id, txt::kErrorOpeningFile);
        EXPECT_EQ(f.ui.boxes[0].text, "Error opening file: '" + (folder / "song.jiv").string() +
                                          "' cannot be created in its folder: " + c.reason);
        EXPECT_EQ(f.ui.boxes[1].id, txt::kErrorStoringData);
        EXPECT_EQ(f.ui.boxes[1].text, "Error storing data: '" + (folder / "song.kfp").string() +
                                          "' cannot be created in its folder: " + c.reason);
        // A folder that is still empty shows that no temporary file was left in it.
        if (c.mode != 0) {
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}

// The answer No concerns the Kel file alone: the workspace is saved in both rounds, and doSave
// returns true.
TEST(WorkspaceFileTest, AKelFileBesideTheSaveIsReplacedOnlyWhenThisDocumentWroteItOrThePersonSaysSo) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        SavedFixture f;
        const Bytes theirs = {'m', 'i', 'n', 'e'};
        writeAll(f.path("a.jiv"), theirs);
        f.ui.answer = yes;
        ASSERT_TRUE(f.doc->doSave(f.path("a.kfp").string()));
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(f.ui.boxes[0].id, txt::kReplaceKelFile);
        EXPECT_TRUE(fs::exists(f.path("a.kfp")));
        // With No the file still equals theirs, with Yes it doesn't, so the comparison must come
        // out as the opposite of the answer.
        EXPECT_EQ(readAll(f.path("a.jiv")) == theirs, !yes);
        // The next save asks no more.
        ASSERT_TRUE(f.doc->doSave(f.path("a.kfp").string()));
        // The count stays at 1 after a second save. After No this also means that the foreign file
        // is left alone again, without a new question.
        EXPECT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(readAll(f.path("a.jiv")) == theirs, !yes);
    }
    // No Kel file there: written without a question, and again on the next save.
    SavedFixture f;
    ASSERT_TRUE(f.doc->doSave(f.path("b.kfp").string()));
    // The new text changes what is generated, so the comparison at the end can hold only if the
    // second save wrote the Kel file anew.
    f.insertText("more");
    ASSERT_TRUE(f.doc->doSave(f.path("b.kfp").string()));
    EXPECT_TRUE(f.ui.boxes.empty());
    Bytes kel;
    f.doc->layout().generateKelFile(kel);
    EXPECT_EQ(readAll(f.path("b.jiv")), kel);
}

// The Kel file a save wrote is this workspace's own when the workspace is opened again, also
// on another day (an undated workspace's file is dated with the day of its save): the next save
// replaces it without a question. One that somebody else wrote, or changed, is still asked about.
TEST(WorkspaceFileTest, TheKelFileASaveWroteIsRecognisedWhenTheWorkspaceIsOpenedAgain) {
    SavedFixture f;
    ASSERT_TRUE(f.doc->doSave(f.path("a.kfp").string()));
    const Bytes ours = readAll(f.path("a.jiv"));
    // The same save made on an earlier day.
    Bytes earlier;
    f.doc->layout().generateKelFile(earlier, KelLayout::Day{2001, 2, 3});
    // If the day didn't change the bytes, the case of the earlier day would merely repeat today's.
    ASSERT_NE(earlier, ours);
    Bytes changed = ours;
    // Flipping one bit of the last byte keeps the length, so a check by size alone would miss the
    // change.
    changed.back() ^= 1;
    struct Case {
        const char* what;
        Bytes kel;
        bool asked;
    };
    for (const Case& c :
         {Case{"today's save", ours, false}, Case{"an earlier day's save", earlier, false},
          Case{"changed since", changed, true}, Case{"somebody else's", Bytes{'m', 'i', 'n', 'e'}, true}}) {
        SCOPED_TRACE(c.what);
        writeAll(f.path("a.jiv"), c.kel);
        // A new document in each round remembers no earlier save and can recognise the Kel file
        // only from what lies on disk.
        DocFixture g;
        ASSERT_TRUE(g.doc->openDocument(f.path("a.kfp").string()));
        // With Yes, the rounds that ask also end with the file replaced, so the last comparison
        // holds for all four cases.
        g.ui.answer = true;
        ASSERT_TRUE(g.doc->doSave(f.path("a.kfp").string()));
        EXPECT_EQ(g.ui.boxes.size(), c.asked ? 1u : 0u);
        if (!g.ui.boxes.empty()) {
            EXPECT_EQ(g.ui.boxes[0].id, txt::kReplaceKelFile);
        }
        Bytes now;
        g.doc->layout().generateKelFile(now);
        EXPECT_EQ(readAll(f.path("a.jiv")), now);
    }
}

// The person types b.txt, but the save goes to b.kfp, and that is the name the question must show.
// Unlike No for a Kel file, No here stops the whole save: doSave returns false and the old bytes
// stay.
TEST(WorkspaceFileTest, AnExistingWorkspaceIsAskedAboutUnderTheNameTheSaveEndsUpWith) {
    SavedFixture f;
    const Bytes old = oldWorkspace(2);
    writeAll(f.path("b.kfp"), old);
    f.ui.saveName = f.path("b.txt").string();
    f.ui.answer = false;
    EXPECT_FALSE(f.doc->doSave(""));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, txt::kReplaceWorkspace);
    EXPECT_NE(f.ui.boxes[0].text.find(f.path("b.kfp").string()), std::string::npos);
    EXPECT_EQ(readAll(f.path("b.kfp")), old);
    f.ui.answer = true;
    EXPECT_TRUE(f.doc->doSave(""));
    EXPECT_NE(readAll(f.path("b.kfp")), old);
}

// Two documents on one workspace: A saves after B opened it, and B's save asks before it
// replaces A's work; told No it keeps the file and its own changes. A file that only changed
// its time, or that this document saved itself, is saved over without a question.
TEST(WorkspaceFileTest, ASaveOverAWorkspaceAnotherChangedAsksFirst) {
    SavedFixture a;
    const fs::path file = a.path("shared.kfp");
    ASSERT_TRUE(a.doc->doSave(file.string()));
    DocFixture b;
    ASSERT_TRUE(b.doc->openDocument(file.string()));

    a.insertText("a wave of A's");
    ASSERT_TRUE(a.doc->doSave(file.string()));
    const Bytes savedByA = readAll(file);
    b.insertText("a song of B's");
    b.ui.answer = false;
    EXPECT_FALSE(b.doc->doSave(file.string()));
    // Just this one question: once it is answered No, the Kel file isn't asked about any more.
    ASSERT_EQ(b.ui.boxes.size(), 1u);
    EXPECT_EQ(b.ui.boxes[0].id, txt::kWorkspaceChangedOnDisk);
    EXPECT_EQ(b.ui.boxes[0].text, file.string() + " changed on disk since it was opened - replace it?");
    EXPECT_EQ(readAll(file), savedByA);
    EXPECT_TRUE(b.doc->isModified());

    b.ui.answer = true;
    b.ui.boxes.clear();
    EXPECT_TRUE(b.doc->doSave(file.string()));
    // The number of boxes is left open, since A's save rewrote the Kel file too and a question
    // about that may follow. What counts is that the workspace's question comes first.
    ASSERT_FALSE(b.ui.boxes.empty());
    EXPECT_EQ(b.ui.boxes[0].id, txt::kWorkspaceChangedOnDisk);
    const Bytes savedByB = readAll(file);
    EXPECT_NE(savedByB, savedByA);

    // B's next save is over its own file: no question. Touched (a new time, the same bytes):
    // none either.
    b.ui.boxes.clear();
    b.insertText("more of B's");
    EXPECT_TRUE(b.doc->doSave(file.string()));
    // The time moves by five seconds while the bytes stay the same, so a check by time alone would
    // ask here without need.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    b.insertText("still more");
    EXPECT_TRUE(b.doc->doSave(file.string()));
    EXPECT_TRUE(b.ui.boxes.empty());

    // A, told No, keeps B's file.
    a.ui.answer = false;
    a.ui.boxes.clear();
    a.insertText("late");
    // Read before A tries, so that the comparison below shows B's last save untouched.
    const Bytes lastOfB = readAll(file);
    EXPECT_FALSE(a.doc->doSave(file.string()));
    ASSERT_EQ(a.ui.boxes.size(), 1u);
    EXPECT_EQ(a.ui.boxes[0].id, txt::kWorkspaceChangedOnDisk);
    EXPECT_EQ(readAll(file), lastOfB);
}

// A workspace past the programs' limit (a valid head, then 1.5 GiB of nothing) is refused by its
// size before anything is read.
TEST(WorkspaceFileTest, AWorkspacePastTheLimitIsRefusedUnread) {
    DocFixture f;
    kel::testsupport::ScratchDir dir("forgeworkspace");
    const fs::path file = dir.path() / "big.kfp";
    writeAll(file, oldWorkspace(2));
    // This moves the end of the file to 3 * 2^29 = 1610612736 bytes. The head stays that of a
    // valid workspace, so the size is what is left to refuse it for.
    fs::resize_file(file, std::uintmax_t{3} << 29);
    EXPECT_FALSE(f.doc->openDocument(file.string()));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, txt::kErrorLoadingData);
    EXPECT_EQ(f.ui.boxes[0].text, "Error loading data: '" + file.string() + "' is larger than " +
                                      std::to_string(KelWorkspaceFile::kMaxFileBytes) + " bytes");
}

TEST(WorkspaceFileTest, ImportReplacesTheWorkspaceOnlyWhenTheFileImports) {
    SavedFixture source;
    const fs::path kel = source.path("in.jiv");
    ASSERT_TRUE(source.doc->writeKelFile(kel.string()));
    const fs::path junk = source.path("junk.jiv");
    writeAll(junk, textBytes("not a Kel file"));

    DocFixture f;
    f.insertText("mine");
    // Clears the hints of the insert, so that the list below holds those of the failed import
    // alone.
    f.view.received.clear();
    f.ui.openName = junk.string();
    f.doc->routeCommand(cmd::kImportKelFile);
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, txt::kErrorOpeningFile);
    EXPECT_EQ(f.ui.boxes[0].text.rfind("Error opening file: ", 0), 0u);
    EXPECT_EQ(f.doc->getResourcePool().size(), 1u);
    // The imported mark and the hint follow the attempt, not its success: both are there although
    // the file was refused and the pool kept its one entry. The list of recent files, in contrast,
    // takes in only a file that was imported.
    EXPECT_TRUE(f.doc->isImported());
    EXPECT_EQ(f.view.received, std::vector<Received>{bare(H::HINT_IMPORT_DONE)});
    EXPECT_TRUE(f.ui.recentFiles.empty());

    f.ui.openName = kel.string();
    f.doc->routeCommand(cmd::kImportKelFile);
    // Still the one box of the failed attempt, so the second import brought neither an error nor a
    // question.
    EXPECT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.doc->getResourcePool().size(), source.doc->getResourcePool().size());
    EXPECT_EQ(f.ui.recentFiles, std::vector<std::string>{kel.string()});
    EXPECT_EQ(f.ui.openPrompts.back(), (std::pair<std::uint32_t, std::string>{
                                           cmd::kImportKelFile, "Kel files (*.jiv);;All Files (*)"}));
    // Opening a Kel file through the document imports it the same way.
    DocFixture g;
    ASSERT_TRUE(g.doc->openDocument(kel.string()));
    EXPECT_EQ(g.doc->getResourcePool().size(), source.doc->getResourcePool().size());
}

TEST(WorkspaceFileTest, ExportWritesWhatTheEstimateCounts) {
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        SavedFixture f;
        // Even an empty workspace has a Kel file of some size, and the estimate has to agree with
        // it.
        if (empty) f.doc->deleteContents();
        f.doc->setDocumentTitle("song.kfp");
        f.ui.saveName = f.path("out.jiv").string();
        f.doc->routeCommand(cmd::kExportKelFile);
        EXPECT_EQ(f.ui.proposals, std::vector<std::string>{"song.jiv"});
        EXPECT_EQ(f.ui.prompts, std::vector<SavePrompt>{SavePrompt::ExportKel});
        f.doc->routeCommand(cmd::kEstimateSize);
        // Asked twice to show that estimating changes nothing that a second estimate would count.
        f.doc->routeCommand(cmd::kEstimateSize);
        const std::size_t size = fs::file_size(f.path("out.jiv"));
        EXPECT_GT(size, 0u);
        EXPECT_EQ(f.ui.estimates, (std::vector<std::size_t>{size, size}));
    }
}

TEST(WorkspaceFileTest, ProposedNamesAndInsertFilters) {
    // Only the last extension is exchanged, so a.b.kfp keeps its inner dot. A name without an
    // extension gets one added.
    EXPECT_EQ(KelMixerDoc::proposeKelName("song.kfp"), "song.jiv");
    EXPECT_EQ(KelMixerDoc::proposeKelName("a.b.kfp"), "a.b.jiv");
    EXPECT_EQ(KelMixerDoc::proposeKelName("KelMix"), "KelMix.jiv");
    struct Case {
        std::uint32_t command;
        int major;
        int minor;
        std::string filter;
    };
    const std::string allMidi =
        "All Files (*.mid *.xmf *.mxmf);;MIDI Files (*.mid);;XMF Files (*.xmf *.mxmf)";
    // The MIDI filter widens at 5.30 and the wave filter at 5.20. The rows 6.0 and 4.40 show that
    // the major number decides first: 6.0 has the wide filter despite its minor 0, and 4.40 the
    // narrow one despite its 40.
    const std::vector<Case> cases = {
        {cmd::kInsertMidi, 5, 10, "All Files (*.mid)"},
        {cmd::kInsertMidi, 5, 20, "All Files (*.mid)"},
        {cmd::kInsertMidi, 5, 30, allMidi},
        {cmd::kInsertMidi, 6, 0, allMidi},
        {cmd::kInsertWave, 5, 10, "Audio files (*.wav *.dwa)"},
        {cmd::kInsertWave, 5, 20, "Audio files (*.wav *.dwa *.aac *.mp4)"},
        {cmd::kInsertWave, 5, 30, "Audio files (*.wav *.dwa *.aac *.mp4)"},
        {cmd::kInsertWave, 4, 40, "Audio files (*.wav *.dwa)"},
        {cmd::kInsertImage, 5, 10, "Image files (*.png *.jpg *.bmp *.gif)"},
        {cmd::kInsertAnimation, 5, 10, "Animation files (*.wpj *.mor *.wex)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KelMixerDoc::insertFilter(c.command, c.major, c.minor), c.filter)
            << c.command << " " << c.major << "." << c.minor;
}

TEST(WorkspaceFileTest, InsertCommandsReadTheChosenFileAndShowWhatFails) {
    kel::testsupport::ScratchDir dir("forgeworkspace");
    const fs::path song = dir.path() / "tune.mid";
    writeAll(song, smallSong());
    const fs::path notAPicture = dir.path() / "x.png";
    writeAll(notAPicture, textBytes("no picture"));

    DocFixture f;
    f.ui.openName = song.string();
    f.doc->routeCommand(cmd::kInsertMidi);
    EXPECT_TRUE(f.ui.boxes.empty());
    ASSERT_EQ(f.doc->getResourcePool().size(), 1u);
    // Only the beginning is pinned: the entry is named after the file.
    EXPECT_EQ(f.doc->getResourcePool().begin()->second->name.rfind("tune", 0), 0u);
    EXPECT_TRUE(f.doc->isModified());

    struct Case {
        std::uint32_t command;
        fs::path file;
    };
    for (const Case& c : {Case{cmd::kInsertImage, notAPicture}, Case{cmd::kInsertWave, notAPicture},
                          Case{cmd::kInsertWave, dir.path() / "missing.wav"}}) {
        SCOPED_TRACE(c.command);
        f.ui.boxes.clear();
        // The insert before has set the flag, so it is cleared here; otherwise a refused file that
        // marks the document as modified would go unnoticed.
        f.doc->setModified(false);
        f.ui.openName = c.file.string();
        f.doc->routeCommand(c.command);
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(f.ui.boxes[0].id, txt::kErrorOpeningFile);
        // Refused: nothing entered the pool, so there is nothing to save.
        EXPECT_EQ(f.doc->getResourcePool().size(), 1u);
        EXPECT_FALSE(f.doc->isModified());
    }
    // Cancelled: nothing changes.
    f.doc->setModified(false);
    // An empty optional is how the script says that the person closed the file dialog without
    // choosing.
    f.ui.openName.reset();
    f.doc->routeCommand(cmd::kInsertWave);
    EXPECT_FALSE(f.doc->isModified());

    f.ui.text = "words";
    f.doc->routeCommand(cmd::kInsertText);
    EXPECT_EQ(f.doc->getResourcePool().size(), 2u);

    // An empty text still goes to the makers, which make a text of it.
    f.ui.boxes.clear();
    f.doc->setModified(false);
    f.ui.text = "";
    f.doc->routeCommand(cmd::kInsertText);
    EXPECT_TRUE(f.ui.boxes.empty());
    EXPECT_EQ(f.doc->getResourcePool().size(), 3u);
    EXPECT_TRUE(f.doc->isModified());
}

// The outputs are read after wait(), when the tool has ended. A failing exit code is reported with
// the tool's error text, but the output is still returned, so the caller's checks run too.
std::string runTool(const std::vector<std::string>& argv, std::string* bytes = nullptr) {
    auto child = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
    EXPECT_EQ(child->wait(), 0) << argv[0] << ": " << child->standardError();
    if (bytes) *bytes = child->standardOutput();
    return child->standardOutput();
}

TEST(WorkspaceFileTest, APastedPictureBecomesA24BitBmpThatIsGoneAfterwards) {
    if (!fs::exists("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick is not installed";
    kel::testsupport::ScratchDir dir("forgeworkspace");
    kel::testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    // The small odd width is useful: a row takes 3 * 3 = 9 bytes in 24 bits, which BMP pads to 12,
    // so a writer that forgets the padding shifts the second row.
    kel::imagecodec::KelImage picture(32, 3, 2);
    const std::vector<std::uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    // Index 4 lands at column 1 of row 1. The top byte 0xAB is no part of the colour and must be
    // gone from the 24-bit file.
    for (std::uint32_t i = 0; i < 6; ++i) picture.setPixel(i % 3, i / 3, colours[i] | 0xAB000000);

    const fs::path kept = dir.path() / "kept.bmp";
    writeAll(kept, KelMixerDoc::bmpFileBytes(picture));
    EXPECT_EQ(runTool({"/usr/bin/identify", "-format", "%w %h", kept.string()}), "3 2");
    const Bytes bmp = readAll(kept);
    ASSERT_GT(bmp.size(), 30u);
    // Byte 28 is the low byte of BMP's bits per pixel: 14 bytes of file header and 14 more into
    // the header that follows.
    EXPECT_EQ(bmp[28], 24);
    std::string rgb;
    runTool({"/usr/local/bin/convert", kept.string(), "rgb:-"}, &rgb);
    // Raw RGB has no header and no padding: 3 * 2 pixels of 3 bytes make 18. Its rows run from the
    // top, so the loop also checks that BMP's bottom-up rows and its blue-first bytes were written
    // the right way round.
    ASSERT_EQ(rgb.size(), 18u);
    for (std::size_t i = 0; i < 6; ++i) {
        // The cast to an unsigned byte comes before the shift, because char may be signed and 0xFF
        // would otherwise spread ones over the higher bits.
        const std::uint32_t got = static_cast<std::uint8_t>(rgb[3 * i]) << 16 |
                                  static_cast<std::uint8_t>(rgb[3 * i + 1]) << 8 |
                                  static_cast<std::uint8_t>(rgb[3 * i + 2]);
        EXPECT_EQ(got, colours[i]) << i;
    }

    // Pasted: the makers read the file by its name, which is gone afterwards.
    DocFixture f;
    EXPECT_TRUE(f.doc->insertBitmap(picture));
    EXPECT_TRUE(f.ui.boxes.empty());
    ASSERT_EQ(f.doc->getResourcePool().size(), 1u);
    EXPECT_EQ(f.doc->getResourcePool().begin()->second->type, static_cast<int>(KelLayoutType::Image));
    // The folder is looked through after the insert has returned, when a temporary file beginning
    // with "bmp." must already have been removed. The kept.bmp written above doesn't match, since
    // the test is for a prefix.
    const fs::path folder = kel::base::TempFile::directory();
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind("bmp.", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace kel::forge::doc::test
