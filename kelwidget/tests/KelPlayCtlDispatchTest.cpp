// The control's properties, methods and events as a host sees them: through Invoke only.

#include "PlayCtlHarness.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/WaveFile.h"

namespace keltest::playctl_dispatch_test {
namespace {

using namespace kel::widget;
using kel::com::DISPATCH_METHOD;

::testing::Environment* const qtEnvironment = qtEnvironmentOfBinary();

// Holds a control whose window side and player are replaced by test doubles. A test steers the
// player through script and reads what it was told from record, while the control itself is driven
// by the put, get and call helpers.
class PlayCtlDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        control = makeControl();
        ASSERT_TRUE(control);
        control->setPresenter(&presenter);
        // Counts the players made and gives each one the current script, so a test must change
        // script before it calls open().
        control->setPlayerFactory([this](KelFileKind) {
            ++made;
            return std::make_unique<ScriptedPlayer>(script, record);
        });
        wave = writeTone(dir.path());
    }
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void open() { ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK); }

    kel::testsupport::ScratchDir dir{"kelwidget-dispatch"};
    // The control's graph and converted files go to a folder of the test's own.
    kel::testsupport::TempFolder tmp{"kelwidget-dispatch-tmp"};
    std::filesystem::path wave;
    RecordingPresenter presenter;
    ScriptedPlayer::Script script;
    // Shared by the players the factory makes, so it stays readable when the control drops one,
    // and values such as state carry over from one open to the next.
    std::shared_ptr<ScriptedPlayer::Record> record = std::make_shared<ScriptedPlayer::Record>();
    int made = 0;
    // Declared last and so destroyed first: the control holds the address of presenter and a
    // factory that captures this fixture.
    ComPtr<CKELPlayCtl> control;
};

TEST_F(PlayCtlDispatch, NewControlAnswersItsDefaults) {
    struct Case {
        DISPID id;
        double value;
    };
    for (const Case& c :
         {Case{kDispidImageWidth, 320}, Case{kDispidImageHeight, 320}, Case{kDispidStartTime, 0},
          Case{kDispidEndTime, -1}, Case{kDispidPeerWnd, 0}, Case{kDispidLoopStatus, 0},
          Case{kDispidAutoPlay, 0}, Case{kDispidIndexedDLL, -1}, Case{kDispidDialogWidth, 320},
          Case{kDispidDialogHeight, 960}, Case{kDispidDuration, 0}}) {
        ScopedVariant value = get(*control, c.id);
        ScopedVariant asDouble;
        // The properties differ in type, so each value is converted to a double and one table can
        // hold them all.
        ASSERT_EQ(kel::com::VariantChangeType(asDouble.put(), value.get(), 0, kel::com::VT_R8), hr::S_OK)
            << c.id;
        EXPECT_EQ(asDouble.get()->dblVal, c.value) << c.id;
    }
    for (DISPID id : {kDispidFileName, kDispidEnabledMedia, kDispidSpecifiedDLL}) {
        ScopedVariant value = get(*control, id);
        ASSERT_EQ(value.type(), kel::com::VT_BSTR) << id;
        EXPECT_TRUE(kel::com::bstrView(value.get()->bstrVal).empty()) << id;
    }
    EXPECT_TRUE(control->viewState().selectFileShown());
}

TEST_F(PlayCtlDispatch, WithoutContentTheMethodsFailAndTimesAreNotStored) {
    EXPECT_EQ(call(*control, kDispidPlay), hr::E_FAIL);
    EXPECT_EQ(call(*control, kDispidStop), hr::E_FAIL);
    EXPECT_EQ(call(*control, kDispidPause), hr::E_FAIL);
    std::vector<ScopedVariant> seek;
    seek.push_back(ScopedVariant::r8(10));
    EXPECT_EQ(call(*control, kDispidSeek, std::move(seek)), hr::E_FAIL);
    std::vector<ScopedVariant> volume;
    volume.push_back(ScopedVariant::ui2(50));
    EXPECT_EQ(call(*control, kDispidSetVolume, std::move(volume)), hr::E_FAIL);
    ScopedVariant result;
    EXPECT_EQ(call(*control, kDispidGetVolume, {}, &result), hr::E_FAIL);
    // The puts answer S_OK although nothing is stored. A host learns that only by reading the
    // values back, which are still 0 and -1.
    EXPECT_EQ(put(*control, kDispidStartTime, ScopedVariant::r8(500)), hr::S_OK);
    EXPECT_EQ(put(*control, kDispidEndTime, ScopedVariant::r8(900)), hr::S_OK);
    EXPECT_EQ(get(*control, kDispidStartTime).get()->dblVal, 0);
    EXPECT_EQ(get(*control, kDispidEndTime).get()->dblVal, -1);
}

TEST_F(PlayCtlDispatch, TextPropertiesTakeOnlyTextAndGettersRefuseANullPointer) {
    // A number is refused and not turned into the text "7". For the file name this must happen
    // before any player is made, hence the count of 0 below.
    for (DISPID id : {kDispidFileName, kDispidEnabledMedia, kDispidSpecifiedDLL})
        EXPECT_EQ(put(*control, id, ScopedVariant::i4(7)), hr::E_INVALIDARG) << id;
    EXPECT_EQ(made, 0);
    EXPECT_EQ(put(*control, kDispidEnabledMedia, text("MIDI-Loops")), hr::S_OK);
    EXPECT_EQ(put(*control, kDispidSpecifiedDLL, text("orgel41")), hr::S_OK);
    EXPECT_EQ(put(*control, kDispidEnabledMedia, ScopedVariant::r8(1)), hr::E_INVALIDARG);
    // The refused put just before must leave the earlier text in place.
    EXPECT_EQ(kel::com::bstrView(get(*control, kDispidEnabledMedia).get()->bstrVal), u"MIDI-Loops");
    EXPECT_EQ(kel::com::bstrView(get(*control, kDispidSpecifiedDLL).get()->bstrVal), u"orgel41");

    // Calls the getters directly, so that the null pointer reaches them as it is.
    IKELPlayCtl& vtable = *control;
    EXPECT_EQ(vtable.get_FileName(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_EnabledMedia(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_SpecifiedDLL(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_ImageWidth(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_StartTime(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_LoopStatus(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.get_Duration(nullptr), hr::E_INVALIDARG);
    EXPECT_EQ(vtable.GetVolume(nullptr), hr::E_INVALIDARG);
}

TEST_F(PlayCtlDispatch, StartAndEndTimePutsAreClampedToTheContent) {
    open();
    // Opening has turned the -1 of an empty control into the length of the content.
    EXPECT_EQ(get(*control, kDispidEndTime).get()->dblVal, 10000);
    struct Case {
        DISPID id;
        double value;
        double start;
        double end;
    };
    // In order: each row starts from the one before.
    for (const Case& c :
         {Case{kDispidEndTime, 3000, 0, 3000}, Case{kDispidStartTime, 5000, 0, 3000},
          Case{kDispidStartTime, 2000.9, 2000, 3000}, Case{kDispidStartTime, -1, 0, 3000},
          Case{kDispidEndTime, 99999, 0, 10000}, Case{kDispidStartTime, 1500, 1500, 10000},
          Case{kDispidEndTime, 1000, 1500, 10000}, Case{kDispidEndTime, 4000.7, 1500, 4000}}) {
        // Each put answers S_OK, whether it changes anything or not. Start 5000 lies past the end
        // of 3000 and leaves start at 0; end 1000 lies before the start of 1500 and leaves end at
        // 10000. End 99999 is held to the content's 10000, and fractions are cut, so 2000.9 is
        // stored as 2000.
        EXPECT_EQ(put(*control, c.id, ScopedVariant::r8(c.value)), hr::S_OK);
        EXPECT_EQ(get(*control, kDispidStartTime).get()->dblVal, c.start) << c.value;
        EXPECT_EQ(get(*control, kDispidEndTime).get()->dblVal, c.end) << c.value;
    }
    // Not stopped: nothing is stored.
    ASSERT_EQ(call(*control, kDispidPlay), hr::S_OK);
    EXPECT_EQ(put(*control, kDispidStartTime, ScopedVariant::r8(0)), hr::S_OK);
    EXPECT_EQ(get(*control, kDispidStartTime).get()->dblVal, 1500);
}

TEST_F(PlayCtlDispatch, SeekStaysInsideTheSection) {
    open();
    // Throws away the calls that opening recorded, so that each row below finds only its own seek.
    record->take();
    struct Case {
        double to;
        std::string seek;
        std::int64_t position;
    };
    // The two rows with -1 differ on purpose: the player is sent to 0 both times, but the
    // control's position stays where it was. The first row cannot show this, as the position is 0
    // already; the last one can, with 10000 left from the row before.
    for (const Case& c : {Case{-1, "seek 0", 0}, Case{2500.6, "seek 2500", 2500},
                          Case{20000, "seek 10000", 10000}, Case{-1, "seek 0", 10000}}) {
        std::vector<ScopedVariant> args;
        args.push_back(ScopedVariant::r8(c.to));
        EXPECT_EQ(call(*control, kDispidSeek, std::move(args)), hr::S_OK);
        EXPECT_EQ(record->take(), std::vector<std::string>{c.seek}) << c.to;
        EXPECT_EQ(control->position(), c.position) << c.to;
    }
}

TEST_F(PlayCtlDispatch, VolumeRunsFromSilenceToFull) {
    open();
    struct Case {
        USHORT set;
        std::int32_t stored;
        USHORT read;
    };
    // The player's volume is (value - 100) x 100, so 50 is stored as -5000 and 1 as -9900.
    // Anything above 100 counts as 100, up to the largest USHORT.
    for (const Case& c : {Case{101, 0, 100}, Case{0, -10000, 0}, Case{50, -5000, 50}, Case{100, 0, 100},
                          Case{65535, 0, 100}, Case{1, -9900, 1}}) {
        std::vector<ScopedVariant> args;
        args.push_back(ScopedVariant::ui2(c.set));
        EXPECT_EQ(call(*control, kDispidSetVolume, std::move(args)), hr::S_OK);
        EXPECT_EQ(record->volume, c.stored) << c.set;
        ScopedVariant result;
        ASSERT_EQ(call(*control, kDispidGetVolume, {}, &result), hr::S_OK);
        EXPECT_EQ(result.type(), kel::com::VT_UI2);
        EXPECT_EQ(result.get()->uiVal, c.read) << c.set;
    }
    // A device volume outside the range reads as its end.
    record->volume = -20000;
    ScopedVariant result;
    ASSERT_EQ(call(*control, kDispidGetVolume, {}, &result), hr::S_OK);
    EXPECT_EQ(result.get()->uiVal, 0);
}

TEST_F(PlayCtlDispatch, AutoPlayPlaysLoadedContentAtOnceAndAfterEachOpen) {
    open();
    EXPECT_EQ(record->state, 0);
    // Content is already open, so switching the property on has to start it without a call to
    // Play.
    EXPECT_EQ(put(*control, kDispidAutoPlay, ScopedVariant::ui1(1)), hr::S_OK);
    EXPECT_EQ(record->state, 2);
    // Set back by hand: the second player shares this record, and the 2 left by the first would
    // hide a missing start.
    record->state = 0;
    open();
    EXPECT_EQ(record->state, 2);
    // Opening the same file again still makes a new player.
    EXPECT_EQ(made, 2);
}

TEST_F(PlayCtlDispatch, DurationIsTheLowThirtyTwoBits) {
    // One bit above a LONG's 32 plus 1234: the property drops the high part and reads 1234, so
    // very long content reports too short a duration.
    script.duration = (std::int64_t{1} << 32) + 1234;
    open();
    EXPECT_EQ(get(*control, kDispidDuration).get()->lVal, 1234);
}

TEST_F(PlayCtlDispatch, PeerWindowHidesTheSelectFileButton) {
    // The button hides, comes back and hides again, so it follows the current value and not just
    // the first put.
    for (LONG peer : {1025, 0, 77}) {
        EXPECT_EQ(put(*control, kDispidPeerWnd, ScopedVariant::i4(peer)), hr::S_OK);
        EXPECT_EQ(control->viewState().selectFileShown(), peer == 0);
        EXPECT_EQ(get(*control, kDispidPeerWnd).get()->lVal, peer);
    }
}

TEST_F(PlayCtlDispatch, EventsReachAnAdvisedSink) {
    ComPtr<kel::com::IConnectionPointContainer> container;
    ASSERT_EQ(control->QueryInterface(kel::com::IConnectionPointContainer::kIid, container.putVoid()),
              hr::S_OK);
    ComPtr<kel::com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(_IKELPlayCtlEvents::kIid, point.put()), hr::S_OK);
    auto* recorder = new EventRecorder();
    // This extra reference belongs to the test and passes to sink, so the recorder is still there
    // to be read after Unadvise.
    recorder->AddRef();
    auto sink = ComPtr<EventRecorder>::adopt(recorder);
    kel::com::DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<kel::com::IUnknown*>(recorder), &cookie), hr::S_OK);

    // Sound only: the video area shrinks from 240 to nothing and the dialog with it.
    open();
    // Stops the test here if the count is off, before the lines below index into the list. The
    // order counts too: the new size is told before the new file.
    ASSERT_EQ(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0].id, kDispidSizeChanged);
    EXPECT_EQ(recorder->events[0].numbers, (std::vector<LONG>{320, 720}));
    EXPECT_EQ(recorder->events[1].id, kDispidFileChanged);
    EXPECT_EQ(recorder->events[1].texts, std::vector<std::u16string>{wave.u16string()});

    // Content 200 x 400 is fitted to 200 x 320: the area and the dialog grow by 320.
    EXPECT_EQ(put(*control, kDispidImageWidth, ScopedVariant::i4(200)), hr::S_OK);
    EXPECT_EQ(put(*control, kDispidImageHeight, ScopedVariant::i4(400)), hr::S_OK);
    open();
    ASSERT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[2].id, kDispidSizeChanged);
    EXPECT_EQ(recorder->events[2].numbers, (std::vector<LONG>{320, 1040}));
    EXPECT_EQ(recorder->events[3].id, kDispidFileChanged);
    EXPECT_EQ(get(*control, kDispidDialogHeight).get()->lVal, 1040);
    // The fitted 320 has replaced the 400 that was put, and the player receives the same fitted
    // size.
    EXPECT_EQ(get(*control, kDispidImageHeight).get()->lVal, 320);
    EXPECT_EQ(record->width, 200);
    EXPECT_EQ(record->height, 320);

    // The same size again: no SizeChanged.
    open();
    ASSERT_EQ(recorder->events.size(), 5u);
    EXPECT_EQ(recorder->events[4].id, kDispidFileChanged);

    EXPECT_EQ(point->Unadvise(cookie), hr::S_OK);
    // The open still succeeds, but the count must stay at 5 now that the sink is gone.
    open();
    EXPECT_EQ(recorder->events.size(), 5u);
}

TEST_F(PlayCtlDispatch, NamesFindTheirDispatchIds) {
    for (const auto& [name, id] :
         std::vector<std::pair<std::u16string, DISPID>>{{u"FileName", kDispidFileName},
                                                        {u"dialogheight", kDispidDialogHeight},
                                                        {u"GetVolume", kDispidGetVolume}}) {
        // GetIDsOfNames takes pointers to writable characters, and the loop's names are const.
        std::u16string copy = name;
        kel::com::OLECHAR* names[] = {copy.data()};
        DISPID found = 0;
        // The lower-case "dialogheight" must be found as well, so the lookup has to ignore case.
        EXPECT_EQ(control->GetIDsOfNames(kel::base::GUID{}, names, 1, 0x400, &found), hr::S_OK);
        EXPECT_EQ(found, id);
    }
}

}  // namespace
}  // namespace keltest::playctl_dispatch_test
