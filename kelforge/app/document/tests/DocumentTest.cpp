// The document's lifecycle: the modified flag after each operation, undo and redo through
// their commands, the enable and check rules, the first show and new documents, and the
// names a workspace is saved under.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/SaveName.h"

namespace kel::forge::doc::test {
namespace {

using H = HintCode;

// One row of the table below. The flag is cleared just before action runs, so modified set to
// false means the action left it alone or cleared it itself.
struct ModifiedCase {
    std::string name;
    std::function<void(DocFixture&)> action;
    bool modified;
};

TEST(DocumentTest, EveryChangeOfTheWorkspaceMarksItModified) {
    const std::vector<ModifiedCase> cases = {
        {"add", [](DocFixture& f) { f.insertText("three"); }, true},
        {"add one",
         [](DocFixture& f) {
             KelPlacementRecord record;
             // The flags name the fields that are filled in, so the type and the data below each
             // need their bit.
             record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
             record.type = static_cast<int>(KelLayoutType::Text);
             record.data = textBytes("x");
             f.doc->addResource(record);
         },
         true},
        {"place", [](DocFixture& f) { f.place(2, 4000); }, true},
        {"move", [](DocFixture& f) { f.move(1, 3000); }, true},
        {"remove from the pool", [](DocFixture& f) { f.doc->removeFromPool(std::vector<std::uint32_t>{2}); },
         true},
        {"remove from the layout",
         [](DocFixture& f) { f.doc->removeFromLayout(std::vector<std::uint32_t>{1}); }, true},
        {"select", [](DocFixture& f) { f.doc->selectResource(nullptr, 1); }, false},
        {"clear the selection", [](DocFixture& f) { f.doc->notifyTimelineChange(); }, false},
        {"undo", [](DocFixture& f) { f.doc->undo(); }, true},
        {"undo and redo",
         [](DocFixture& f) {
             // The flag is cleared between the two steps because undo sets it as well; without
             // that the row would pass even if redo never marked the document.
             f.doc->undo();
             f.doc->setModified(false);
             f.doc->redo();
         },
         true},
        {"polyphony mode", [](DocFixture& f) { EXPECT_TRUE(f.doc->setPolyphonyMode(3)); }, true},
        {"polyphony mode -1", [](DocFixture& f) { EXPECT_FALSE(f.doc->setPolyphonyMode(-1)); }, false},
        {"title", [](DocFixture& f) { EXPECT_TRUE(f.doc->setTitle("Song")); }, true},
        {"creation date", [](DocFixture& f) { EXPECT_TRUE(f.doc->setCreationDate(2006, 2, 3)); }, true},
        {"refused date", [](DocFixture& f) { EXPECT_FALSE(f.doc->setCreationDate(2006, 13, 3)); }, false},
        {"simulator size", [](DocFixture& f) { EXPECT_TRUE(f.doc->setSimulatorSize(100, 100)); }, true},
        {"refused simulator size", [](DocFixture& f) { EXPECT_FALSE(f.doc->setSimulatorSize(321, 100)); },
         false},
        {"audio rate", [](DocFixture& f) { EXPECT_TRUE(f.doc->setAudioRateIndex(1)); }, true},
        {"the same audio rate", [](DocFixture& f) { EXPECT_TRUE(f.doc->setAudioRateIndex(0)); }, false},
        {"getters",
         [](DocFixture& f) {
             int a = 0, b = 0, c = 0;
             f.doc->getCreationDate(a, b, c);
             f.doc->getSimulatorSize(a, b);
             f.doc->getKelFileSize();
             f.doc->getPoolEntry(1);
             f.doc->hasAudioConflict(false);
         },
         false},
        {"new document",
         [](DocFixture& f) {
             // Marked first, so that the expected false proves onNewDocument clears the flag. The
             // loop has already cleared it, and the row would otherwise show nothing.
             f.doc->setModified(true);
             f.doc->onNewDocument();
         },
         false},
    };
    // Each row gets its own document. The two inserts take pool ids 1 and 2, which the rows use as
    // plain numbers: 1 is placed at 0 and can be moved, removed or undone, while 2 stays unplaced
    // for the "place" row.
    for (const ModifiedCase& c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.insertText("one");
        f.insertText("two");
        ASSERT_TRUE(f.place(1, 0));
        // Inserting and placing mark the document themselves, as the "add" and "place" rows show,
        // so the setup has to be wiped before the action is measured.
        f.doc->setModified(false);
        c.action(f);
        EXPECT_EQ(f.doc->isModified(), c.modified);
    }
}

TEST(DocumentTest, UndoAndRedoFollowTheirHistories) {
    DocFixture f;
    EXPECT_EQ(f.doc->commandState(cmd::kUndo), CommandState{});
    EXPECT_EQ(f.doc->commandState(cmd::kRedo), CommandState{});
    // With both histories empty the command is refused as well as disabled: routeCommand returns
    // false instead of undoing nothing and reporting success.
    EXPECT_FALSE(f.doc->routeCommand(cmd::kUndo));

    f.insertText();
    EXPECT_TRUE(f.doc->commandState(cmd::kUndo).enabled);
    EXPECT_FALSE(f.doc->commandState(cmd::kRedo).enabled);

    // Undoing the only step empties the pool and moves that step to the redo history, so the two
    // commands swap their enabled states. The redo below swaps them back and brings the resource
    // back.
    EXPECT_TRUE(f.doc->routeCommand(cmd::kUndo));
    EXPECT_TRUE(f.doc->getResourcePool().empty());
    EXPECT_FALSE(f.doc->commandState(cmd::kUndo).enabled);
    EXPECT_TRUE(f.doc->commandState(cmd::kRedo).enabled);

    EXPECT_TRUE(f.doc->routeCommand(cmd::kRedo));
    EXPECT_EQ(f.doc->getResourcePool().size(), 1u);
    EXPECT_TRUE(f.doc->commandState(cmd::kUndo).enabled);
    EXPECT_FALSE(f.doc->commandState(cmd::kRedo).enabled);
}

// A view that takes Undo itself.
class UndoTakingView : public RecordingView {
public:
    // The && stops at any other id, so only Undo is counted. The count starts at 0, which makes
    // ++taken > 0 true, and the view reports the command as handled.
    bool onCommand(std::uint32_t id) override { return id == cmd::kUndo && ++taken > 0; }
    bool onUpdateCommand(std::uint32_t id, CommandState& state) override {
        // Returning false leaves the state untouched and passes the question on to the document,
        // which the Redo check in the next test relies on.
        if (id != cmd::kUndo) return false;
        state = {true, true};
        return true;
    }
    int taken = 0;
};

TEST(DocumentTest, CommandsGoToTheActiveViewFirst) {
    DocFixture f;
    UndoTakingView active;
    f.doc->addView(active);
    // Gives the document a step it could undo itself. The pool still holding one resource after
    // the command then proves that the view kept it from the document.
    f.insertText();
    EXPECT_TRUE(f.doc->routeCommand(cmd::kUndo, &active));
    EXPECT_EQ(active.taken, 1);
    EXPECT_EQ(f.doc->getResourcePool().size(), 1u);
    EXPECT_EQ(f.doc->commandState(cmd::kUndo, &active), (CommandState{true, true}));
    // Redo is not the view's: the document decides.
    EXPECT_EQ(f.doc->commandState(cmd::kRedo, &active), CommandState{});
}

// The state is written as enabled, then checked. Both depend on the major version: wave format 1
// at major 3 gives neither, and at major 4 it gives both. Wave format 2 at major 5 leaves the
// command enabled but unchecked.
TEST(DocumentTest, ConvertToAdpcmIsEnabledFromMajorFourAndCheckedAtWaveFormatOne) {
    struct Case {
        int major;
        int waveFormat;
        CommandState state;
    };
    const std::vector<Case> cases = {
        {3, 0, {false, false}}, {3, 1, {false, false}}, {4, 0, {true, false}},
        {4, 1, {true, true}},   {5, 1, {true, true}},   {5, 2, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " wave format " << c.waveFormat);
        DocFixture f;
        EXPECT_EQ(f.doc->menuText(cmd::kConvertAudioToAdpcm), "&Convert Audio to ADPCM\tAlt+C");
        // Until its handler is installed the command stays disabled.
        EXPECT_EQ(f.doc->commandState(cmd::kConvertAudioToAdpcm), CommandState{});
        // An empty handler is enough, because only the command's state is examined here and the
        // command is never routed.
        f.doc->setCommandHandler(cmd::kConvertAudioToAdpcm, [] {});
        KelFileProperties properties = f.doc->layout().getFileProperties();
        // The major version is kept in the file properties and again in the settings, so the case
        // writes the same number to both.
        properties.version = KelFileProperties::versionIdentifier(c.major, 0);
        properties.waveFormat = c.waveFormat;
        f.doc->layout().setFileProperties(properties);
        f.doc->settings().majorVersion = c.major;
        EXPECT_EQ(f.doc->commandState(cmd::kConvertAudioToAdpcm), c.state);
    }
}

TEST(DocumentTest, CommandsOfLaterPartsAreRegisteredButDisabled) {
    DocFixture f;
    for (const std::uint32_t id : {cmd::kFileProperties, cmd::kWorkspaceSettings, cmd::kViewReadme}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(f.doc->hasCommand(id));
        EXPECT_EQ(f.doc->commandState(id), CommandState{});
        // Registered is not the same as usable: hasCommand is true for these ids, yet routing them
        // is refused while they are disabled.
        EXPECT_FALSE(f.doc->routeCommand(id));
    }
    // The Simulator menu is the document's own.
    for (const std::uint32_t id : {cmd::kStart, cmd::kPause, cmd::kStop, cmd::kPlayCuePoints})
        EXPECT_EQ(f.doc->commandState(id), (CommandState{true, false})) << id;
    EXPECT_EQ(f.doc->commandState(cmd::kLoopPlayback), (CommandState{true, false}));
    EXPECT_EQ(f.doc->menuText(cmd::kUndo), "&Undo\tCtrl+Z");
    EXPECT_EQ(f.doc->menuText(cmd::kStop), "S&top");
    // Installing a handler for a command that is already enabled changes neither its enabled state
    // nor its check mark.
    f.doc->setCommandHandler(cmd::kLoopPlayback, [] {});
    EXPECT_EQ(f.doc->commandState(cmd::kLoopPlayback), (CommandState{true, false}));
}

TEST(DocumentTest, PlayerNoticesBecomeHints) {
    DocFixture f;
    // Set before any command is routed, since the position hint carries the value held at that
    // moment. It sends no hint of its own, or the full list compared below would be longer.
    f.doc->setPlayPosition(1234);
    struct PositionView : View {
        // The code is tested before the cast because the cast is to a reference, which throws
        // std::bad_cast when the hint is of another class.
        void onUpdate(View*, HintCode code, KelHint* hint) override {
            if (code == HintCode::HINT_PLAY_POSITION)
                position = dynamic_cast<KelHintPlayPosition&>(*hint).position;
        }
        // Starts at -1 so that a hint that never arrived cannot be mistaken for a real position.
        std::int32_t position = -1;
    } positionView;
    f.doc->addView(positionView);
    for (const std::uint32_t id :
         {cmd::kPlayerNotice102, cmd::kPlayerPosition, cmd::kPlayerNotice103, cmd::kPlayerNotice104})
        EXPECT_TRUE(f.doc->routeCommand(id));
    // The whole list is compared, so the order counts too: one hint for each command, in the order
    // the commands were routed.
    EXPECT_EQ(f.view.received, (std::vector<Received>{bare(H::HINT_PEER_102), bare(H::HINT_PLAY_POSITION),
                                                      bare(H::HINT_PEER_103), bare(H::HINT_PEER_104)}));
    EXPECT_EQ(positionView.position, 1234);
}

TEST(DocumentTest, FirstShowRunsTheVersionSelectionOnceThenEveryNewDocumentDoes) {
    DocFixture f;
    int dialogs = 0;
    // The dialog changes only the file properties. The major version of 4 found in the settings
    // after the first show therefore has to be taken over from "0400" by the document.
    f.doc->setFormatVersionDialog([&](KelWorkspaceSettings&, KelFileProperties& properties) {
        ++dialogs;
        properties.version = "0400";
    });
    // Before the first show a new document asks nothing.
    f.doc->onNewDocument();
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(f.doc->isInitialised());

    // Cleared because the new document above may already have sent hints, and the list below must
    // hold only those of the first show.
    f.view.received.clear();
    EXPECT_TRUE(f.doc->routeCommand(cmd::kFirstShow));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(f.doc->isInitialised());
    EXPECT_EQ(f.doc->settings().majorVersion, 4);
    EXPECT_EQ(f.view.received, std::vector<Received>{bare(H::HINT_SETTINGS_CHANGED)});

    f.view.received.clear();
    f.doc->onNewDocument();
    EXPECT_EQ(dialogs, 2);
    // The first show sent a single settings hint. A new document after it sends the cleared hint
    // first and then two settings hints, so a view sees the empty contents before the new
    // settings.
    EXPECT_EQ(f.view.received,
              (std::vector<Received>{bare(H::HINT_CONTENTS_CLEARED), bare(H::HINT_SETTINGS_CHANGED),
                                     bare(H::HINT_SETTINGS_CHANGED)}));

    // With the setting off the dialog is not shown.
    f.doc->settings().showVersionDialog = false;
    f.doc->onNewDocument();
    EXPECT_EQ(dialogs, 2);
}

TEST(DocumentTest, SaveNames) {
    struct Case {
        std::string given;
        std::string saved;
    };
    // The proposal is the title up to the first character that cuts it, here a space, '#', '%', a
    // slash or a backslash, followed by the extension. "a%b;c" already ends at the '%', which
    // leaves "a".
    EXPECT_EQ(proposeSaveName("My Song"), "My.kfp");
    EXPECT_EQ(proposeSaveName("a#b"), "a.kfp");
    EXPECT_EQ(proposeSaveName("a%b;c"), "a.kfp");
    EXPECT_EQ(proposeSaveName("dir/name"), "dir.kfp");
    EXPECT_EQ(proposeSaveName("back\\slash"), "back.kfp");
    EXPECT_EQ(proposeSaveName("Untitled"), "Untitled.kfp");
    // Only the last extension of the file name is replaced, so "b.song.wav" keeps "b.song". The
    // dot in "/tmp/x.d/b" belongs to the directory and does not count, and an extension that
    // matches in another case is kept as typed.
    const std::vector<Case> cases = {
        {"/tmp/x/b.txt", "/tmp/x/b.kfp"}, {"/tmp/x/b", "/tmp/x/b.kfp"},
        {"/tmp/x/b.KFP", "/tmp/x/b.KFP"}, {"/tmp/x/b.kfp", "/tmp/x/b.kfp"},
        {"/tmp/x.d/b", "/tmp/x.d/b.kfp"}, {"/tmp/x/b.song.wav", "/tmp/x/b.song.kfp"},
    };
    for (const Case& c : cases) EXPECT_EQ(withWorkspaceExtension(c.given), c.saved) << c.given;
}

// Writes a few bytes, then fails when told to.
class SavingDoc : public KelMixerDoc {
public:
    using KelMixerDoc::KelMixerDoc;
    bool succeed = true;
    std::vector<std::string> written;

protected:
    // The path is recorded before the outcome is known, so failed attempts are listed too. The
    // temporary stream closes at the end of its statement, which leaves a real file on disk even
    // when false is returned.
    bool writeDocumentFile(const std::string& path) override {
        written.push_back(path);
        std::ofstream(path) << "kfpd";
        return succeed;
    }
};

TEST(DocumentTest, SavingANewDocumentAsksWithTheProposalAndSavesAKfpFile) {
    kel::testsupport::ScratchDir dir("forgedoc");
    // Set before the document is built, so that whatever it looks up under the user's
    // configuration directory comes from the scratch directory.
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    SavingDoc doc(ui, SettingsProfile(), registry);
    doc.setDocumentTitle("My Song");
    doc.setModified(true);

    ui.saveName = (dir.path() / "b.txt").string();
    // An empty path makes doSave ask for a name. The title "My Song" is proposed as "My.kfp", the
    // answer is b.txt, and the extension rule turns that into b.kfp before anything is written.
    ASSERT_TRUE(doc.doSave(""));
    EXPECT_EQ(ui.proposals, std::vector<std::string>{"My.kfp"});
    EXPECT_EQ(ui.prompts, std::vector<SavePrompt>{SavePrompt::SaveAs});
    const std::string saved = (dir.path() / "b.kfp").string();
    EXPECT_EQ(doc.written, std::vector<std::string>{saved});
    EXPECT_EQ(doc.pathName(), saved);
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.txt"));
    // The wait cursor is switched on once and off once, so a save must not leave it on.
    EXPECT_EQ(ui.waitCursorChanges, (std::vector<bool>{true, false}));

    // A copy keeps the document's name.
    ui.saveName = (dir.path() / "copy").string();
    // With false as the second argument the same path through the prompt writes a copy: the prompt
    // kind changes and the extension is still added, but pathName stays with the first file.
    ASSERT_TRUE(doc.doSave("", false));
    EXPECT_EQ(ui.prompts.back(), SavePrompt::SaveCopy);
    EXPECT_EQ(doc.written.back(), (dir.path() / "copy.kfp").string());
    EXPECT_EQ(doc.pathName(), saved);

    // Cancelled: nothing written.
    ui.saveName.reset();
    EXPECT_FALSE(doc.doSave(""));
    // The two entries are the save and the copy above; the cancelled prompt must return before
    // writeDocumentFile is reached.
    EXPECT_EQ(doc.written.size(), 2u);
}

TEST(DocumentTest, AFailedSaveUnderANewNameLeavesNoFileAndKeepsTheMark) {
    kel::testsupport::ScratchDir dir("forgedoc");
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    SavingDoc doc(ui, SettingsProfile(), registry);
    doc.setModified(true);
    doc.succeed = false;
    ui.saveName = (dir.path() / "new").string();
    EXPECT_FALSE(doc.doSave(""));
    // SavingDoc did create this file before reporting failure, so its absence shows that doSave
    // removed it. The empty pathName below shows that the new name was not adopted either.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.kfp"));
    EXPECT_TRUE(doc.isModified());
    EXPECT_TRUE(doc.pathName().empty());

    // A given name is the file the person already has: it stays.
    const std::string given = (dir.path() / "kept.kfp").string();
    EXPECT_FALSE(doc.doSave(given));
    EXPECT_TRUE(std::filesystem::exists(given));
}

TEST(DocumentTest, AForcedPlacementLetsAFrameMoveAndTheHeadersAreKept) {
    DocFixture f;
    // A lone frame that the fit would move from where it was asked for.
    const std::uint32_t frame = f.insertText("frame");
    // The type is changed directly in the pool entry, so the text resource is treated as a frame
    // without animation data having to be made.
    f.doc->layout().findPoolEntry(frame).type = static_cast<int>(KelLayoutType::AnimationFrame);
    // Builds fresh records for each call, so the second attempt does not depend on what the
    // refused one did to its list.
    const auto request = [&] { return std::vector<KelPlacementRecord>{f.at(frame, 5, 300)}; };
    // Without the third argument the request is refused by an exception, and the entry must still
    // be unplaced afterwards. Passing true accepts the same request.
    EXPECT_THROW(f.doc->placeResources(request(), 0), std::runtime_error);
    EXPECT_FALSE(f.doc->layout().findPoolEntry(frame).placed);
    EXPECT_TRUE(f.doc->placeResources(request(), 0, true));
    EXPECT_TRUE(f.doc->layout().findPoolEntry(frame).placed);

    EXPECT_TRUE(f.doc->mediaControls().empty());
    const std::vector<KelMediaControl> controls = {{3, 0, "Text", true}, {8, 0, "Animation", false}};
    f.doc->setMediaControls(controls);
    EXPECT_EQ(f.doc->mediaControls(), controls);
}

}  // namespace
}  // namespace kel::forge::doc::test
