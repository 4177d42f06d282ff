// The simulator link against a stand-in player named kelstage that records its arguments
// and the messages it gets, and speaks as the player when told to.

#include "SimulatorTestSupport.h"
#include "base/Process.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"

namespace kel::forge::doc::test::simulator_link_test {
namespace {

namespace fs = std::filesystem;
using namespace kel::peer;

std::vector<std::string> expectedArguments(const fs::path& program, const fs::path& file,
                                           const std::string& size, const std::string& loop,
                                           const std::string& media, const std::string& library) {
    return {program.string(),
            "-f",
            file.string(),
            "-d",
            size,
            "-peer",
            std::to_string(link().mainWindow),
            "-loop",
            loop,
            "-m",
            media,
            "-synth_dll",
            library,
            "-play"};
}

TEST(SimulatorLinkTest, StartLaunchesThePlayerAndTalksToItOnceAttached) {
    SimulatorFixture f;
    ASSERT_TRUE(f.doc->setSimulatorSize(120, 160));
    f.doc->settings().engineLibrary = "libengine.so --with blank";
    ASSERT_TRUE(f.place(f.insertText("first"), 0));

    // The first Start makes the file and launches the player with the arguments one by one.
    ASSERT_TRUE(f.doc->routeCommand(cmd::kStart));
    const fs::path file = f.doc->simulator().temporaryFile();
    EXPECT_EQ(file.filename().string().rfind("kel", 0), 0u) << file;
    EXPECT_NE(file.string().find("run dir"), std::string::npos) << file;
    EXPECT_EQ(fileText(file), kelBytes(*f.doc));
    EXPECT_TRUE(f.doc->simulator().playPending());
    ASSERT_TRUE(f.waitFor([](const Record& r) { return !r.windows.empty(); }));
    ASSERT_EQ(f.record().launches.size(), 1u);
    EXPECT_EQ(f.record().launches[0], expectedArguments(link().playerFolder / "kelstage", file, "120x160",
                                                        "0", "", "libengine.so --with blank"));
    const WindowHandle player = f.record().windows[0];
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->simulator().playerWindow() == player; }));
    EXPECT_TRUE(f.ui.boxes.empty());

    // A second Start rewrites the same file and tells the attached player to play it.
    ASSERT_TRUE(f.place(f.insertText("second"), 3000));
    f.doc->setMediaControls({{0, 0, "MIDI", true}, {3, 0, "Text", false}, {2, 0, "Wave", true}});
    ASSERT_TRUE(f.doc->routeCommand(cmd::kStart));
    EXPECT_EQ(f.doc->simulator().temporaryFile(), file);
    EXPECT_EQ(fileText(file), kelBytes(*f.doc));
    ASSERT_TRUE(f.waitFor([](const Record& r) { return r.has("message 105 0 0"); }));
    EXPECT_EQ(f.record().messages,
              (std::vector<std::string>{"copydata 1 [MIDI-Wave-]", "copydata 2 [libengine.so --with blank]",
                                        "message 105 0 0"}));

    // Another program of the same user speaking as a player changes nothing.
    {
        kel::testsupport::ScopedEnv otherRecord("KEL_STANDIN_RECORD",
                                                (f.config.path() / "other.txt").string());
        auto other = base::Process::start(
            {(link().playerFolder / "kelstage").string(), "-peer", std::to_string(link().mainWindow)});
        const int before = link().foreignMessages;
        ASSERT_TRUE(link().pumpUntil([&] { return link().foreignMessages > before; }));
        const Record otherSays = Record::read(f.config.path() / "other.txt");
        ASSERT_EQ(otherSays.windows.size(), 1u);
        link().bus->post(otherSays.windows[0], 0, kRelay, WM_KEL_POSITION, 9999);
        link().bus->post(otherSays.windows[0], 0, kRelay, WM_KEL_RELOAD_REQUEST, 0);
        ASSERT_TRUE(link().pumpUntil([&] { return link().foreignMessages > before + 2; }));
        EXPECT_EQ(f.doc->simulator().playerWindow(), player);
        EXPECT_EQ(f.doc->playPosition(), 0);
        link().bus->post(otherSays.windows[0], 0, WM_KEL_DOCUMENT_CLOSED, 0, 0);
        EXPECT_EQ(other->wait(), 0);
    }

    // The player's reload request rewrites the file and replays the range; the position
    // reaches the views as hint 10.
    ASSERT_TRUE(f.place(f.insertText("third"), 6000));
    f.view.received.clear();
    link().bus->post(player, 0, kRelay, WM_KEL_RELOAD_REQUEST, 0);
    link().bus->post(player, 0, kRelay, WM_KEL_POSITION, 5000);
    ASSERT_TRUE(f.waitFor([](const Record& r) { return r.has("message 110 0 0"); }));
    EXPECT_EQ(fileText(file), kelBytes(*f.doc));
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->playPosition() == 5000; }));
    ASSERT_TRUE(link().pumpUntil([&] {
        return std::any_of(f.view.received.begin(), f.view.received.end(),
                           [](const Received& r) { return r.code == HintCode::HINT_PLAY_POSITION; });
    }));

    // Pause, Stop and Loop Playback post their messages.
    for (const auto id : {cmd::kPause, cmd::kStop, cmd::kLoopPlayback}) ASSERT_TRUE(f.doc->routeCommand(id));
    ASSERT_TRUE(f.waitFor([](const Record& r) { return r.has("message 111 1 0"); }));
    EXPECT_TRUE(f.record().has("message 106 0 0"));
    EXPECT_TRUE(f.record().has("message 107 0 0"));
    EXPECT_EQ(f.doc->commandState(cmd::kLoopPlayback), (CommandState{true, true}));

    // The document's end tells the player to close and removes the file.
    f.doc.reset();
    link().document = nullptr;
    EXPECT_TRUE(f.record().has("message 108 0 0"));
    EXPECT_TRUE(f.record().has("closing with its file"));
    EXPECT_FALSE(fs::exists(file));
}

TEST(SimulatorLinkTest, AGonePlayerIsForgottenAndTheNextStartLaunchesAgain) {
    SimulatorFixture f;
    // Loop toggled with no player changes only the flag; the launch passes it.
    ASSERT_TRUE(f.doc->routeCommand(cmd::kLoopPlayback));
    EXPECT_TRUE(f.doc->loopFlag());
    EXPECT_EQ(f.doc->simulator().player(), nullptr);
    // The first folder holds a kelstage that cannot run, the second one we may not run: the
    // person is asked, and the folder of the file chosen is used.
    const fs::path broken = f.config.path() / "broken";
    const fs::path closed = f.config.path() / "closed";
    fs::create_directories(broken);
    fs::create_directories(closed);
    std::ofstream(broken / "kelstage") << "not a program\n";
    fs::permissions(broken / "kelstage", fs::perms::owner_all);
    std::ofstream(closed / "kelstage") << "#!/bin/sh\n";
    fs::permissions(closed / "kelstage", fs::perms::owner_read | fs::perms::owner_write);
    f.doc->simulator().setPlayerFolders({broken, closed});
    f.ui.openName = (link().playerFolder / "chosen-name").string();

    ASSERT_TRUE(f.doc->routeCommand(cmd::kStart));
    EXPECT_EQ(f.ui.openPrompts.size(), 1u);
    EXPECT_TRUE(f.ui.boxes.empty());
    ASSERT_TRUE(f.waitFor([](const Record& r) { return !r.windows.empty(); }));
    const auto first = f.record();
    ASSERT_EQ(first.launches.size(), 1u);
    ASSERT_EQ(first.launches[0].size(), 14u);
    EXPECT_EQ(first.launches[0][0], (link().playerFolder / "kelstage").string());
    EXPECT_EQ(first.launches[0][8], "1");
    EXPECT_EQ(first.launches[0][10], "");
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->simulator().playerWindow() == first.windows[0]; }));

    // +100 plays what is pending.
    link().bus->post(first.windows[0], 0, kRelay, WM_USER + 100, 0);
    ASSERT_TRUE(f.waitFor([](const Record& r) { return r.has("message 105 0 0"); }));
    EXPECT_FALSE(f.doc->simulator().playPending());

    // The player says it closes: Pause and Stop post nothing, the next Start launches anew.
    link().bus->post(first.windows[0], 0, kRelay, WM_KEL_PLAYER_WINDOW, 0);
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->simulator().playerWindow() == 0; }));
    ASSERT_TRUE(f.doc->routeCommand(cmd::kPause));
    ASSERT_TRUE(f.doc->routeCommand(cmd::kStop));
    link().bus->post(first.windows[0], 0, WM_KEL_DOCUMENT_CLOSED, 0, 0);
    EXPECT_EQ(f.doc->simulator().player()->wait(), 0);
    EXPECT_FALSE(f.record().has("message 106 0 0"));
    EXPECT_FALSE(f.record().has("message 107 0 0"));

    // A window the document still holds for a player that has gone: the first post forgets it.
    f.doc->simulator().setPlayerWindow(first.windows[0]);
    ASSERT_TRUE(f.doc->routeCommand(cmd::kStop));
    EXPECT_EQ(f.doc->simulator().playerWindow(), 0u);

    f.doc->simulator().setPlayerFolders({link().playerFolder});
    ASSERT_TRUE(f.doc->routeCommand(cmd::kStart));
    ASSERT_TRUE(f.waitFor([](const Record& r) { return r.windows.size() == 2; }));
    EXPECT_EQ(f.record().launches.size(), 2u);
    EXPECT_EQ(f.ui.openPrompts.size(), 1u);
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->simulator().playerWindow() == f.record().windows[1]; }));
}

// Without a player to start: no process, 61219, and play pending stays clear.
struct NoPlayerFixture : SimulatorFixture {
    NoPlayerFixture() { doc->simulator().setPlayerFolders({config.path() / "nowhere"}); }
};

TEST(SimulatorLinkTest, PlayCuePointsPlaysBetweenTheFirstCuePointsFound) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::int32_t>> cues;  // per song, in pool order, 10 s apart from 2 s on
        KelSimulator::Range range;
        std::vector<std::uint32_t> boxes;
    };
    const std::vector<Case> cases = {
        {"two", {{500, 1500}}, {2500, 3500}, {txt::kPlayerNotFound}},
        {"three before two",
         {{100, 200, 300}, {500, 1500}},
         {0, 0},
         {txt::kNoCuePoints, txt::kPlayerNotFound}},
        {"none", {{}}, {0, 0}, {txt::kNoCuePoints, txt::kPlayerNotFound}},
        {"empty then two", {{}, {500, 1500}}, {12500, 13500}, {txt::kPlayerNotFound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoPlayerFixture f;
        std::uint32_t start = 2000;
        for (const auto& cues : c.cues) {
            const std::uint32_t id = f.insertSong();
            ASSERT_TRUE(f.place(id, start));
            start += 10000;
            auto* song = dynamic_cast<KelDataVorsyn*>(f.doc->layout().findPoolEntry(id).data.get());
            ASSERT_NE(song, nullptr);
            song->cueTimes = cues;
        }
        ASSERT_TRUE(f.doc->routeCommand(cmd::kPlayCuePoints));
        EXPECT_EQ(f.doc->simulator().playRange(), c.range);
        EXPECT_EQ(f.boxIds(), c.boxes);
        EXPECT_FALSE(f.doc->simulator().playPending());
        EXPECT_EQ(f.doc->simulator().player(), nullptr);
        EXPECT_EQ(f.ui.openPrompts.size(), 1u);
        EXPECT_EQ(fileText(f.doc->simulator().temporaryFile()), kelBytes(*f.doc));
    }
}

TEST(SimulatorLinkTest, AFileThatCannotBeWrittenEndsStartCuePointsAndReload) {
    NoPlayerFixture f;
    const std::uint32_t id = f.insertSong();
    ASSERT_TRUE(f.place(id, 2000));
    dynamic_cast<KelDataVorsyn&>(*f.doc->layout().findPoolEntry(id).data).cueTimes = {500, 1500};
    ASSERT_TRUE(f.doc->routeCommand(cmd::kPlayCuePoints));
    const fs::path file = f.doc->simulator().temporaryFile();
    // A folder where the file was: the rename over it fails, even for root.
    fs::remove(file);
    fs::create_directory(file);
    f.ui.boxes.clear();
    f.ui.openPrompts.clear();
    for (const auto command : {cmd::kStart, cmd::kPlayCuePoints, cmd::kPlayerReload}) {
        ASSERT_TRUE(f.doc->routeCommand(command));
        ASSERT_EQ(f.boxIds(), std::vector<std::uint32_t>{txt::kTemporaryFileFailed}) << command;
        EXPECT_EQ(f.ui.boxes[0].text.rfind("Error exporting to temporary file " + file.string() + ": ", 0),
                  0u)
            << f.ui.boxes[0].text;
        EXPECT_EQ(f.ui.boxes[0].icon, MessageIcon::Error);
        f.ui.boxes.clear();
        EXPECT_TRUE(f.ui.openPrompts.empty());
        EXPECT_EQ(f.doc->simulator().playRange(), (KelSimulator::Range{2500, 3500}));
    }
    f.doc.reset();
    fs::remove(file);
}

}  // namespace
}  // namespace kel::forge::doc::test::simulator_link_test
