// The playing rules: buttons, play ranges, the end of the content, LED and vibration, with
// a bus window of the test as the peer and a scripted playback object.

#include "PlayCtlHarness.h"
#include "kelwidget/PeerBusPoster.h"
#include "peer/PeerMessages.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/WaveFile.h"

namespace keltest::playctl_playing_test {
namespace {

using namespace kel::widget;
using namespace kel::peer;

::testing::Environment* const qtEnvironment = qtEnvironmentOfBinary();

// Just the message number and wParam are kept, so the expected lists below say nothing about the
// rest of a message.
struct Posted {
    std::uint32_t message;
    std::uint64_t wParam;
    bool operator==(const Posted&) const = default;
};

// Runs the control without a window or real playback. Commands go in through properties and button
// handlers, playback reports through the sink, and results are read from the player's recorded
// calls, the messages posted to the peer, the presenter's boxes and the view state.
class PlayCtlPlaying : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PeerBus>(dir.path() / "peer");
        // Runs when the bus is dispatched, so posted stays empty until takePosted() is called.
        peer = bus->registerWindow([this](const Message& m) {
            posted.push_back({m.message, m.wParam});
            return 0;
        });
        poster = std::make_unique<PeerBusPoster>(*bus, 0);
        control = makeControl();
        control->setPresenter(&presenter);
        control->setPeerPoster(poster.get());
        // An hour keeps the timer from firing during a test; the vibration test makes the ticks by
        // hand.
        control->setVibrationPeriod(std::chrono::hours(1));
        // Each open that builds a player comes through here. The players share one record, so
        // calls are logged in one list across reopenings, and made tells how many players there
        // have been.
        control->setPlayerFactory([this](KelFileKind) {
            ++made;
            return std::make_unique<ScriptedPlayer>(script, record);
        });
        wave = writeTone(dir.path());
        // Loops are enabled on purpose: the play range test checks that this part is taken out
        // again.
        put(*control, kDispidEnabledMedia, text("MIDI-Loops-Wave"));
        // This open builds the first player, so made is 1 when a test body starts. The calls it
        // caused are then discarded.
        ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK);
        record->take();
    }
    void withPeer() { put(*control, kDispidPeerWnd, ScopedVariant::i4(static_cast<LONG>(peer))); }
    // Plays from StartTime start with LoopStatus 1 and a peer; the calls and posts so far are taken.
    void playLoopingFrom(double start) {
        put(*control, kDispidStartTime, ScopedVariant::r8(start));
        put(*control, kDispidLoopStatus, ScopedVariant::ui1(1));
        withPeer();
        // A failed ASSERT in a helper leaves just the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
        record->take();
        takePosted();
    }
    std::vector<Posted> takePosted() {
        // Queued reports are handled first, since they can cause posts; then the bus delivers to
        // the test's window. The list is emptied on return, so each call gives just what is new
        // since the last.
        pump();
        bus->dispatch();
        return std::exchange(posted, {});
    }
    // A report from another thread, as the playback objects make them.
    void report(const std::function<void(IKelPlayerSink&)>& what) {
        IKelPlayerSink* sink = record->sink;
        // The join means the reports have been made, in order, when this returns. The control acts
        // on them later, in pump(), which lets a test change things in between.
        std::thread([&] { what(*sink); }).join();
    }

    kel::testsupport::ScratchDir dir{"kelwidget-playing"};
    // The control's graph and converted files go to a folder of the test's own.
    kel::testsupport::TempFolder tmp{"kelwidget-playing-tmp"};
    std::unique_ptr<PeerBus> bus;
    WindowHandle peer = 0;
    std::vector<Posted> posted;
    std::unique_ptr<PeerBusPoster> poster;
    std::filesystem::path wave;
    RecordingPresenter presenter;
    ScriptedPlayer::Script script;
    // Shared ownership keeps the record valid when the control replaces or drops a player.
    std::shared_ptr<ScriptedPlayer::Record> record = std::make_shared<ScriptedPlayer::Record>();
    int made = 0;
    ComPtr<CKELPlayCtl> control;
};

using Calls = std::vector<std::string>;

TEST_F(PlayCtlPlaying, WithoutAPeerPlayStopPlayPlaysAtOnce) {
    control->OnPlayButton();
    control->OnStopButton();
    control->OnPlayButton();
    // Play gives "seek 0", "run"; stop gives "stop", "seek 0". The two seeks in a row are the
    // stop's rewind and the next play's own seek.
    EXPECT_EQ(record->take(), (Calls{"seek 0", "run", "stop", "seek 0", "seek 0", "run"}));
    EXPECT_EQ(record->state, 2);
    EXPECT_TRUE(takePosted().empty());
    // The stop's mark stays set although play has started again; without a peer it does not hold
    // play back.
    EXPECT_TRUE(control->peerStopped());
}

TEST_F(PlayCtlPlaying, WithAPeerPlayWaitsForTheReplay) {
    withPeer();
    control->OnStopButton();
    // The stop button posts the stopped message twice, and the playing message below comes twice
    // as well. The exact counts are part of what is checked.
    EXPECT_EQ(takePosted(), (std::vector<Posted>{{WM_KEL_STOPPED, 0}, {WM_KEL_STOPPED, 0}}));
    record->take();
    control->OnPlayButton();
    // After a stop with a peer, the button does not touch the player. It posts a reload request,
    // and play starts when OnReplay() is called.
    EXPECT_EQ(record->take(), Calls{});
    EXPECT_EQ(takePosted(), (std::vector<Posted>{{WM_KEL_RELOAD_REQUEST, 0}}));
    EXPECT_FALSE(control->viewState().languageBoxEnabled());

    control->OnReplay();
    // The replay opens the content anew, so the second player is made, and the stop mark is
    // cleared.
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(control->peerStopped());
    EXPECT_EQ(record->take(), (Calls{"open", "seek 0", "run"}));
    EXPECT_EQ(takePosted(), (std::vector<Posted>{{WM_KEL_PLAYING, 0}, {WM_KEL_PLAYING, 0}}));
    // Replayed: a press plays without asking again.
    control->OnStopButton();
    EXPECT_TRUE(control->peerStopped());
}

TEST_F(PlayCtlPlaying, PlayRangesFromAboveZeroReopenWithoutLoopsAndStopAtTheirEnd) {
    control->OnPlayRange(2000, 5000);
    EXPECT_EQ(made, 2);
    // The enabled media go from "MIDI-Loops-Wave" to "MIDI-Wave", both in the new player and in
    // the control's own setting.
    EXPECT_EQ(record->media, u"MIDI-Wave");
    EXPECT_EQ(control->enabledMedia(), u"MIDI-Wave");
    EXPECT_EQ(record->take(), (Calls{"open", "seek 2000", "run"}));
    EXPECT_TRUE(control->restartPending());
    EXPECT_FALSE(control->viewState().seekBarEnabled());
    control->OnStopButton();  // a stop keeps the restart pending ...
    control->OnPlayRange(2000, 5000);
    // Because the restart was still pending, the same range builds a third player.
    EXPECT_EQ(made, 3);
    record->take();

    // One millisecond before the range's end play must go on. The bar shows whole hundredths of
    // the content, rounded down: 4999 of 10000 is 49.
    report([](IKelPlayerSink& sink) { sink.onPosition(4999, 4999, 10000); });
    pump();
    EXPECT_EQ(record->state, 2);
    EXPECT_EQ(control->viewState().timeDisplay(), 4999);
    EXPECT_EQ(control->viewState().seekBarPosition(), 49);
    // The end itself counts as reached. It gives a bare "stop", without the rewind that the stop
    // button makes, and clears the pending restart while rangeEnd() keeps its value.
    report([](IKelPlayerSink& sink) { sink.onPosition(5000, 5000, 10000); });
    pump();
    EXPECT_EQ(record->take(), Calls{"stop"});
    EXPECT_FALSE(control->restartPending());
    EXPECT_TRUE(control->peerStopped());
    EXPECT_EQ(control->rangeEnd(), 5000);
}

TEST_F(PlayCtlPlaying, RangeFromZeroAfterAStopAsksThePeer) {
    withPeer();
    control->OnStopButton();
    takePosted();
    record->take();
    // A range starting at 0 needs no reopening and follows the play button's rule: after a stop
    // with a peer it just asks for a reload.
    control->OnPlayRange(0, 5000);
    EXPECT_FALSE(control->restartPending());
    EXPECT_EQ(record->take(), Calls{});
    EXPECT_EQ(takePosted(), (std::vector<Posted>{{WM_KEL_RELOAD_REQUEST, 0}}));
    // The range's end is held to the content's.
    control->OnPlayRange(0, 99999);
    EXPECT_EQ(control->rangeEnd(), 10000);
}

TEST_F(PlayCtlPlaying, LoopStatusStartsAgainFromTheStartTime) {
    ASSERT_NO_FATAL_FAILURE(playLoopingFrom(1500));
    report([](IKelPlayerSink& sink) { sink.onEnded(); });
    pump();
    // The loop goes back to StartTime, 1500, not to the beginning of the content, and uses the
    // same player.
    EXPECT_EQ(record->take(), (Calls{"stop", "seek 1500", "run"}));
    EXPECT_EQ(record->state, 2);
    EXPECT_EQ(takePosted(),
              (std::vector<Posted>{{WM_KEL_STOPPED, 0}, {WM_KEL_PLAYING, 0}, {WM_KEL_PLAYING, 0}}));

    // With the loop off, the same end of stream just stops. The position then reads 1500, although
    // no seek reaches the player.
    put(*control, kDispidLoopStatus, ScopedVariant::ui1(0));
    report([](IKelPlayerSink& sink) { sink.onEnded(); });
    pump();
    EXPECT_EQ(record->take(), Calls{"stop"});
    EXPECT_EQ(control->position(), 1500);
}

// Content with sound reaches its end time before its end of stream; the stop there must not
// end a looping run. Reports of the ended run still on their way start nothing more.
TEST_F(PlayCtlPlaying, LoopStatusStartsAgainWhenTheEndTimeIsReached) {
    ASSERT_NO_FATAL_FAILURE(playLoopingFrom(1500));
    // The second round shows that a restarted run can itself end and loop again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // All four reports are queued before the control handles the first. 9900 is ordinary
        // progress, 10000 reaches the end time and restarts play, and the last two belong to the
        // run that has just ended.
        report([](IKelPlayerSink& sink) {
            sink.onPosition(9900, 9900, 10000);
            sink.onPosition(10000, 10000, 10000);
            // The ended run's last report and its end of stream.
            sink.onPosition(10040, 10040, 10000);
            sink.onEnded();
        });
        pump();
        EXPECT_EQ(record->take(), (Calls{"stop", "seek 1500", "run"}));
        EXPECT_EQ(record->state, 2);
        // The late 10040 is still passed on to the peer, but it causes no second stop or start.
        EXPECT_EQ(takePosted(), (std::vector<Posted>{{WM_KEL_POSITION, 9900},
                                                     {WM_KEL_POSITION, 10000},
                                                     {WM_KEL_STOPPED, 0},
                                                     {WM_KEL_PLAYING, 0},
                                                     {WM_KEL_PLAYING, 0},
                                                     {WM_KEL_POSITION, 10040}}));
        // The new run plays from the start time.
        report([](IKelPlayerSink& sink) { sink.onPosition(1600, 1600, 10000); });
        pump();
        EXPECT_EQ(record->take(), Calls{});
        // Empties the list, so that the post for 1600 does not show up in the next round's
        // expected messages.
        takePosted();
    }

    // A play range ends at its end, looping or not.
    control->OnStopButton();
    // This range ends exactly at the content's end, so one report meets both limits while
    // LoopStatus is still 1.
    control->OnPlayRange(2000, 10000);
    record->take();
    report([](IKelPlayerSink& sink) { sink.onPosition(10000, 10000, 10000); });
    pump();
    // The range's end and the end time each stop; nothing starts again.
    EXPECT_EQ(record->take(), (Calls{"stop", "stop"}));
    EXPECT_FALSE(control->restartPending());

    // Without the loop the end time stops play.
    put(*control, kDispidLoopStatus, ScopedVariant::ui1(0));
    ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
    record->take();
    report([](IKelPlayerSink& sink) { sink.onPosition(10000, 10000, 10000); });
    pump();
    EXPECT_EQ(record->take(), Calls{"stop"});
}

TEST_F(PlayCtlPlaying, PositionsReachThePeerAndTheEndTimeStops) {
    withPeer();
    put(*control, kDispidEndTime, ScopedVariant::r8(3000));
    ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
    takePosted();
    record->take();
    report([](IKelPlayerSink& sink) {
        sink.onPosition(1000, 1000, 10000);
        sink.onPosition(3000, 3000, 10000);
    });
    pump();
    EXPECT_EQ(record->take(), Calls{"stop"});
    // At 3000 the stopped message goes out before the position that caused it. In the looping run
    // above, the position at the end time is posted first.
    EXPECT_EQ(takePosted(),
              (std::vector<Posted>{{WM_KEL_POSITION, 1000}, {WM_KEL_STOPPED, 0}, {WM_KEL_POSITION, 3000}}));
}

TEST_F(PlayCtlPlaying, VibrationSwingsTheThumbAndLedOffIsBlack) {
    report([](IKelPlayerSink& sink) { sink.onVibrate(true, 7); });
    pump();
    EXPECT_TRUE(control->vibrationTimerRunning());
    struct Step {
        int ticks;
        std::int32_t thumb;
    };
    // The ticks add up across the steps: the thumb is at 3 after 3 ticks, 0 after 6, -3 after 9, 0
    // after 12, and 1 after 13. One full swing therefore takes 12 ticks.
    for (const Step& s : {Step{3, 3}, Step{3, 0}, Step{3, -3}, Step{3, 0}, Step{1, 1}}) {
        for (int i = 0; i < s.ticks; ++i) control->onVibrationTick();
        pump();
        EXPECT_EQ(control->viewState().vibrationThumb(), s.thumb);
    }
    // Switching vibration off stops the timer and puts the thumb back to the middle, wherever the
    // swing was.
    report([](IKelPlayerSink& sink) { sink.onVibrate(false, 0); });
    pump();
    EXPECT_FALSE(control->vibrationTimerRunning());
    EXPECT_EQ(control->viewState().vibrationThumb(), 0);

    struct Led {
        bool on;
        std::uint32_t color;
        std::uint32_t shown;
    };
    // The colour counts just while the LED is on: off with 0xFFFFFF must show 0, not white.
    for (const Led& l : {Led{true, 0x123456, 0x123456}, Led{false, 0xFFFFFF, 0}, Led{true, 0xFF, 0xFF},
                         Led{false, 0x00FF00, 0}}) {
        report([&](IKelPlayerSink& sink) { sink.onLedColor(l.on, l.color); });
        pump();
        EXPECT_EQ(control->viewState().ledColor(), l.shown);
    }
}

TEST_F(PlayCtlPlaying, ARunThatFailsOrAStreamThatAbortsIsShown) {
    // Set before the file is opened again, so that the player made by that open is the one whose
    // run fails.
    script.runResult = hr::E_FAIL;
    ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK);
    // The player's error code is handed back to the caller, and one box with id 208 is shown as
    // well.
    EXPECT_EQ(call(*control, kDispidPlay), hr::E_FAIL);
    ASSERT_EQ(presenter.ids(), std::vector<std::uint32_t>{208});
    EXPECT_NE(presenter.shown[0].text.find("could not start"), std::string::npos);
    EXPECT_EQ(presenter.shown[0].caption, "");
    presenter.shown.clear();
    // The button repeats the failed start and must show the box again.
    control->OnPlayButton();
    EXPECT_EQ(presenter.ids(), std::vector<std::uint32_t>{208});

    script.runResult = hr::S_OK;
    ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK);
    ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
    presenter.shown.clear();
    record->take();
    // An error in the middle of play stops and rewinds. The box has the same id 208 as a failed
    // start, so the two are told apart by their text.
    report([](IKelPlayerSink& sink) { sink.onError(hr::E_OUTOFMEMORY); });
    pump();
    EXPECT_EQ(record->take(), (Calls{"stop", "seek 0"}));
    ASSERT_EQ(presenter.ids(), std::vector<std::uint32_t>{208});
    EXPECT_NE(presenter.shown[0].text.find("stopped"), std::string::npos);
}

TEST_F(PlayCtlPlaying, ReportsOfAReplacedPlayerAreDropped) {
    withPeer();
    report([](IKelPlayerSink& sink) {
        sink.onPosition(777, 777, 10000);
        sink.onLedColor(true, 0xABCDEF);
        sink.onEnded();
    });
    // Reopened before the queue runs.
    ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK);
    // Discards the calls of the reopening, so that the empty list checked after pump() speaks for
    // the old reports alone.
    record->take();
    pump();
    // None of the three reports may leave a trace: no time 777, no LED colour, no stop from the
    // end of stream, and nothing posted to the peer.
    EXPECT_EQ(control->viewState().timeDisplay(), 0);
    EXPECT_EQ(control->viewState().ledColor(), 0u);
    EXPECT_EQ(record->take(), Calls{});
    EXPECT_TRUE(takePosted().empty());
}

TEST_F(PlayCtlPlaying, LanguageBoxFollowsPlayingWithoutAPeer) {
    EXPECT_TRUE(control->viewState().languageBoxEnabled());
    EXPECT_EQ(control->viewState().languageSelection(), 3);
    call(*control, kDispidPlay);
    EXPECT_FALSE(control->viewState().languageBoxEnabled());
    call(*control, kDispidStop);
    EXPECT_TRUE(control->viewState().languageBoxEnabled());
    // With a peer set, stopping does not enable the box again, unlike the same play and stop just
    // before.
    withPeer();
    call(*control, kDispidPlay);
    call(*control, kDispidStop);
    EXPECT_FALSE(control->viewState().languageBoxEnabled());
}

}  // namespace
}  // namespace keltest::playctl_playing_test
