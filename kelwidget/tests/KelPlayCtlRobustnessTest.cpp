// Every kind of damaged content opens or gives a message, never a crash; a second open
// while the first plays and the control's end while it plays leave nothing behind.

#include <algorithm>

#include "PlayCtlHarness.h"
#include "base/TempFile.h"
#include "testsupport/KelCorpus.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace keltest {
namespace {

using namespace kel::widget;

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using Bytes = std::vector<std::uint8_t>;

struct Named {
    std::string name;
    Bytes bytes;
};

// Corpus entries come first under names that start with "corpus ", the prefix replacesPins needs
// for its match. The files of two folders follow, then ten shortened copies of each .jiv example.
std::vector<Named> damagedFiles() {
    std::vector<Named> files;
    for (auto& file : kel::testsupport::corpus())
        files.push_back({"corpus " + file.name, std::move(file.bytes)});
    const std::filesystem::path source(KEL_SOURCE_DIR);
    for (const auto& folder :
         {source / "kelmodel/tests/malformed", source / "build/fuzz/seeds/fuzz_parser_load"}) {
        // A folder that does not exist adds nothing, so the count check in the first test is what
        // notices a list that came out too short. The examples folder has no such check:
        // directory_iterator throws when it is missing.
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back({entry.path().string(), fileBytes(entry.path())});
    }
    for (const auto& entry : std::filesystem::directory_iterator(source / "examples")) {
        if (entry.path().extension() != ".jiv") continue;
        const Bytes whole = fileBytes(entry.path());
        for (std::size_t part = 0; part < 10; ++part) {
            // Ten lengths spread over the file, each moved on by its part number: 1000 bytes give
            // 0, 101, 202 and so on up to 909. In a file of 5 bytes part 9 asks for 13, so min
            // stops the cut at the end while the name still says 13.
            const std::size_t length = whole.size() * part / 10 + part;
            files.push_back({entry.path().filename().string() + " cut at " + std::to_string(length),
                             Bytes(whole.begin(), whole.begin() + std::min(length, whole.size()))});
        }
    }
    return files;
}

// Files whose parser replaces its output pins while the graph is built: the graph once
// released a pin of the old set after the parser had let it go.
const char* const kPinReplacingFiles[] = {"corpus Version530EveryKindSample",
                                          "corpus Version200PacketsWithoutClasses",
                                          "corpus Version300AllControlsAndPackets"};

bool replacesPins(const std::string& name) {
    return std::find(std::begin(kPinReplacingFiles), std::end(kPinReplacingFiles), name) !=
           std::end(kPinReplacingFiles);
}

int plyrFiles() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kel::base::TempFile::directory()))
        if (entry.path().filename().string().starts_with("plyr")) ++count;
    return count;
}

class PlayCtlRobustness : public ::testing::Test {
protected:
    // A skip here ends this SetUp and keeps the test body from running. A derived SetUp that
    // called it still goes on, so it has to ask IsSkipped before it builds anything.
    void SetUp() override {
#ifndef KEL_SYNTH_SERVERS_BUILT
        GTEST_SKIP() << "kelfilters or the synthesizer servers are not built";
#endif
    }
    kel::testsupport::ScratchDir dir{"kelwidget-robust"};
    // A temporary folder of the test's own: tests running side by side make "plyr" files too.
    kel::testsupport::TempFolder tmp{"kelwidget-robust-tmp"};
    // The control is given a plain pointer to this, so it has to outlive the control. It does: a
    // test's local control and a derived fixture's member are both destroyed before the members
    // here.
    RecordingPresenter presenter;
};

TEST_F(PlayCtlRobustness, DamagedContentOpensOrGivesAMessage) {
    auto control = makeControl();
    control->setPresenter(&presenter);
    const auto files = damagedFiles();
    ASSERT_GT(files.size(), 70u);
    int opened = 0;
    for (const Named& file : files) {
        SCOPED_TRACE(file.name);
        // One path and one control serve the whole list, so each open also replaces whatever the
        // file before it left open.
        const auto path = dir.path() / "content.jiv";
        writeFile(path, file.bytes);
        presenter.shown.clear();
        const hr::HRESULT result = put(*control, kDispidFileName, text(path.string()));
        if (hr::SUCCEEDED(result)) {
            ++opened;
            EXPECT_TRUE(presenter.shown.empty());
            continue;
        }
        // Refused content must give exactly one message. Id 216 is accepted just for files under
        // four bytes, such as the empty cut of part 0; a longer file has to end in 101 or 208.
        ASSERT_EQ(presenter.shown.size(), 1u);
        const std::uint32_t id = presenter.shown[0].id;
        EXPECT_TRUE(id == 101 || id == 208 || (id == 216 && file.bytes.size() < 4)) << id;
    }
    // Without a lower bound the loop would also pass if the control refused everything.
    EXPECT_GE(opened, 5);
    // Open content keeps a "plyr" file, so the control has to go before the folder is counted.
    control.reset();
    EXPECT_EQ(plyrFiles(), 0);
}

TEST_F(PlayCtlRobustness, FilesWhoseParserReplacesItsPinsBuildTheirGraph) {
    auto control = makeControl();
    control->setPresenter(&presenter);
    std::size_t found = 0;
    for (const Named& file : damagedFiles()) {
        if (!replacesPins(file.name)) continue;
        ++found;
        SCOPED_TRACE(file.name);
        const auto path = dir.path() / "content.jiv";
        writeFile(path, file.bytes);
        EXPECT_EQ(put(*control, kDispidFileName, text(path.string())), hr::S_OK);
    }
    // Every file named above is in the corpus: a renamed entry must not leave the test empty.
    EXPECT_EQ(found, std::size(kPinReplacingFiles));
}

class PlayCtlWhilePlaying : public PlayCtlRobustness {
protected:
    void SetUp() override {
        PlayCtlRobustness::SetUp();
        if (IsSkipped()) return;
        control = makeControl();
        control->setPresenter(&presenter);
        // Counts changes of the time display alone, so that a test can tell whether a player still
        // reports after its content was replaced.
        control->viewState().setListener([this](KelViewField field) {
            if (field == KelViewField::TimeDisplay) ++timeChanges;
        });
        ASSERT_EQ(put(*control, kDispidFileName, text(example("song.jiv"))), hr::S_OK);
        ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
        // Waits until the player has moved the display past zero. From here on its reports are
        // known to arrive, which gives their later absence a meaning.
        ASSERT_TRUE(pumpUntil([&] { return control->viewState().timeDisplay() > 0; }));
    }
    static std::string example(const char* name) {
        return (std::filesystem::path(KEL_SOURCE_DIR) / "examples" / name).string();
    }
    ComPtr<CKELPlayCtl> control;
    int timeChanges = 0;
};

TEST_F(PlayCtlWhilePlaying, ASecondOpenDropsTheFirstPlayersReports) {
    ASSERT_EQ(put(*control, kDispidFileName, text(example("tune-with-waves.jiv"))), hr::S_OK);
    EXPECT_EQ(control->viewState().timeDisplay(), 0);
    // Taken after the open, because setting the display back to 0 may itself count as a change.
    // Whatever is added during the next 300 ms would come from the first player.
    const int before = timeChanges;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(timeChanges, before);
    EXPECT_EQ(control->viewState().timeDisplay(), 0);
    // The one file left belongs to the second content; a count of 2 would mean the first one's was
    // kept.
    EXPECT_EQ(plyrFiles(), 1);
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(PlayCtlWhilePlaying, EndingTheControlWhilePlayingLeavesNothingBehind) {
    // Playback is still running when the last reference held here goes. The events served for the
    // next 200 ms give late reports the chance to arrive at the ended control.
    control.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(plyrFiles(), 0);
    EXPECT_TRUE(presenter.shown.empty());
}

}  // namespace
}  // namespace keltest
