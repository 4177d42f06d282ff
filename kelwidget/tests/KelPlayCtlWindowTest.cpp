// The control's window with a scripted playback object: the dialog's geometry as the
// content's size changes, the rulers, the time display and the LED as pixels of the
// grabbed window, and the user's input (mouse and keys) with the actions it sets off.

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include "KelPlayCtlBitmaps.h"
#include "PlayCtlHarness.h"
#include "WindowHarness.h"
#include "kelwidget/IKelControlActivation.h"
#include "kelwidget/PeerBusPoster.h"
#include "peer/PeerMessages.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "videosurface/VideoSurface.h"

namespace keltest {
namespace {

using namespace kel::widget;
using namespace kel::peer;
using Calls = std::vector<std::string>;

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The controls that move with the video area's bottom edge, by object name (the time
// display stands in for its place, 1007).
const char* const kMovedControls[] = {
    "206",  "1032", "1027", "1033",           "1029", "1034", "1026", "1035", "1028", "1036", "1031", "1037",
    "1030", "1041", "207",  "KelTimeDisplay", "1000", "1003", "1001", "1004", "1006", "1039", "1038"};

// Puts the control into a real host widget but replaces what lies around it: a scripted player
// writes its calls into a shared record, a bus window collects the peer's messages, and recorders
// take events and messages. A test opens a tone, acts on a child widget or on the control, then
// reads the record, the posted messages or the grabbed pixels.
class PlayCtlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PeerBus>(dir.path() / "peer");
        // Keeps just the message number, without its parameters, in the order of delivery.
        peer = bus->registerWindow([this](const Message& m) {
            posted.push_back(m.message);
            return 0;
        });
        // The control gets a plain pointer to the poster, and the poster works on the bus, so both
        // have to outlive the control or be taken away from it first.
        poster = std::make_unique<PeerBusPoster>(*bus, 0);
        control = makeControl();
        control->setPresenter(&presenter);
        control->setPeerPoster(poster.get());
        // Called when content is opened, whatever its kind. A test must therefore fill in the
        // script before it calls open. The record is shared and not owned by one player, so it can
        // still be read when that player is gone.
        control->setPlayerFactory(
            [this](KelFileKind) { return std::make_unique<ScriptedPlayer>(script, record); });
        events = adviseRecorder(*static_cast<IKELPlayCtl*>(control.get()));
        ASSERT_TRUE(events);
        host = std::make_unique<QWidget>();
        host->resize(800, 1000);
        ASSERT_EQ(activation()->Activate(host.get(), &window), hr::S_OK);
        ASSERT_NE(window, nullptr);
        host->show();
        // Grabs, clicks and focus need a window that is really on screen, so nothing goes on until
        // it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        wave = writeTone(dir.path());
    }
    void TearDown() override {
        // The window goes before its host is deleted. The result isn't checked, as a test may have
        // deactivated the control already and a second call then answers S_FALSE.
        if (control) activation()->Deactivate();
        host.reset();
    }

    // Hands out a borrowed pointer: the reference QueryInterface added is given back at once, and
    // the object lives on through the control member. Don't keep the result longer than that
    // member, and don't release it.
    IKelControlActivation* activation() {
        void* out = nullptr;
        EXPECT_EQ(control->QueryInterface(IKelControlActivation::kIid, &out), hr::S_OK);
        auto* answer = static_cast<IKelControlActivation*>(out);
        answer->Release();
        return answer;
    }
    // Opens the tone with the scripted player at the given content size.
    void open(LONG width, LONG height) {
        // The size is set before the file name, so the content opens with it. The calls made while
        // opening are then dropped from the record, which leaves a test with those of its own
        // actions. A failed assertion in here leaves this helper, not the test that called it.
        put(*control, kDispidImageWidth, ScopedVariant::i4(width));
        put(*control, kDispidImageHeight, ScopedVariant::i4(height));
        ASSERT_EQ(put(*control, kDispidFileName, text(wave.string())), hr::S_OK);
        record->take();
    }
    template <typename T = QWidget>
    T* child(const char* name) {
        // Finds a widget at any depth by its object name and type. The result is null when either
        // doesn't match.
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QImage grab() {
        // Pending layout and paint events are handled first; otherwise the picture could show the
        // state before the last change. The fixed format lets pixels be compared as plain numbers.
        QApplication::processEvents();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The white video area, found between the vibration bar and the seek bar.
    QRect videoArea(const QImage& image) {
        // The search is limited to the rows between the two bars, so white parts of other controls
        // don't count. QRect's bottom() is the last row inside, hence the 1 added.
        return whiteBox(image, child("1013")->geometry().bottom() + 1, child("206")->geometry().top());
    }
    LONG property(DISPID id) { return get(*control, id).get()->lVal; }
    std::vector<std::uint32_t> takePosted() {
        // The order matters: the control's pending events run first and may post, then the bus
        // delivers to the callback, which fills the list. The exchange returns the list and leaves
        // it empty for the next call.
        QApplication::processEvents();
        bus->dispatch();
        return std::exchange(posted, {});
    }

    kel::testsupport::ScratchDir dir{"kelwidget-window"};
    // The control's graph and converted files go to a folder of the test's own.
    kel::testsupport::TempFolder tmp{"kelwidget-window-tmp"};
    std::unique_ptr<PeerBus> bus;
    WindowHandle peer = 0;
    std::vector<std::uint32_t> posted;
    std::unique_ptr<PeerBusPoster> poster;
    RecordingPresenter presenter;
    ScriptedPlayer::Script script;
    std::shared_ptr<ScriptedPlayer::Record> record = std::make_shared<ScriptedPlayer::Record>();
    // Declared after the poster, the presenter and the record, so it is destroyed before them
    // while its pointers to them still hold.
    ComPtr<CKELPlayCtl> control;
    ComPtr<EventRecorder> events;
    std::unique_ptr<QWidget> host;
    QWidget* window = nullptr;
    std::filesystem::path wave;
};

TEST_F(PlayCtlWindow, StartsWithACentredAreaOf320By240) {
    const QImage image = grab();
    const QRect area = videoArea(image);
    EXPECT_EQ(area.size(), QSize(320, 240));
    // Centred by whole-number division, so an odd remainder leaves the extra pixel on the right.
    EXPECT_EQ(area.left(), (window->width() - 320) / 2);
    EXPECT_EQ(property(kDispidImageWidth), 320);
    EXPECT_EQ(property(kDispidImageHeight), 240);
    EXPECT_EQ(property(kDispidDialogWidth), window->width());
    EXPECT_EQ(property(kDispidDialogHeight), window->height());
    // The area grew from the dialog's template height: SizeChanged told the host.
    ASSERT_FALSE(events->events.empty());
    // Several events may have come during activation; the last one has to carry the size the
    // window ended with.
    EXPECT_EQ(events->events.back().id, kDispidSizeChanged);
    EXPECT_EQ(events->events.back().numbers, (std::vector<LONG>{window->width(), window->height()}));
    // Its frame is one pixel outside it.
    for (const QPoint& p : {area.topLeft() - QPoint(1, 1), area.bottomRight() + QPoint(1, 1)})
        EXPECT_EQ(rgbAt(image, p.x(), p.y()), 0u);
}

TEST_F(PlayCtlWindow, ATallerAreaMovesTheControlsBelowItAndGrowsTheDialog) {
    // Places at the default area height of 240, against which the move is measured.
    std::map<std::string, QRect> before;
    for (const char* name : kMovedControls) before[name] = child(name)->geometry();
    // These two keep their place whatever the height of the area is.
    const QRect led = child("1012")->geometry();
    const QRect vibration = child("1013")->geometry();
    const int height = window->height();
    events->events.clear();

    open(200, 320);
    const QImage image = grab();
    const QRect area = videoArea(image);
    ASSERT_EQ(area.size(), QSize(200, 320));
    EXPECT_EQ(area.left(), (window->width() - 200) / 2);
    // The extra height, 80 pixels here. The listed controls move down by it and the dialog grows
    // by it. The narrower width of 200 changes nothing but the area's left edge.
    const int e = 320 - 240;
    for (const char* name : kMovedControls)
        EXPECT_EQ(child(name)->geometry(), before[name].translated(0, e)) << name;
    EXPECT_EQ(child("1012")->geometry(), led);
    EXPECT_EQ(child("1013")->geometry(), vibration);
    EXPECT_EQ(window->height(), height + e);
    EXPECT_EQ(property(kDispidDialogHeight), height + e);
    ASSERT_FALSE(events->events.empty());
    // The first event after the list was cleared must already hold the final size, so no report of
    // a size in between may come before it.
    EXPECT_EQ(events->events.front().id, kDispidSizeChanged);
    EXPECT_EQ(events->events.front().numbers, (std::vector<LONG>{window->width(), height + e}));
}

TEST_F(PlayCtlWindow, SizesOutsideTheScreenBecome320) {
    struct Case {
        LONG width, height;
        QSize area;
    };
    // A negative size is replaced on its own axis alone: -7 x 100 becomes 320 x 100. The
    // properties then give back the size in use, not the one that was put.
    for (const Case& c : {Case{-1, -1, {320, 320}}, Case{-7, 100, {320, 100}}, Case{100, -7, {100, 320}}}) {
        open(c.width, c.height);
        EXPECT_EQ(videoArea(grab()).size(), c.area) << c.width << " x " << c.height;
        EXPECT_EQ(property(kDispidImageWidth), c.area.width());
        EXPECT_EQ(property(kDispidImageHeight), c.area.height());
    }
}

TEST_F(PlayCtlWindow, RulersTickEvery10PixelsWithLabels) {
    constexpr QRgb kLabelBackground = 0xECE9D8;  // COLORREF 0xD8E9EC
    open(200, 130);
    const QImage image = grab();
    const QRect area = videoArea(image);
    ASSERT_EQ(area.size(), QSize(200, 130));
    // The first column past the area: with the left edge at L and a width of 200, right() is L +
    // 199 and this is L + 200. Ticks and labels are measured from here.
    const int right = area.right() + 1;
    const int bottom = area.bottom() + 1;
    // Asks for a pixel of the label colour and a black one in the cell. That proves something is
    // written there, not which number it is.
    const auto hasLabel = [&](const QRect& cell) {
        bool background = false, ink = false;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                background |= rgbAt(image, x, y) == kLabelBackground;
                ink |= rgbAt(image, x, y) == 0;
            }
        return background && ink;
    };
    // Compares in both directions: black at offsets 0, 10 and so on up to 120, and not black in
    // between, so a surplus tick fails too.
    for (int offset = 0; offset < 130; ++offset) {
        const int y = area.top() + offset;
        const bool tick = offset % 10 == 0;
        EXPECT_EQ(rgbAt(image, right + 2, y) == 0, tick) << "right edge at " << offset;
        if (tick) {
            EXPECT_TRUE(hasLabel(QRect(right + 4, y - 3, 6, 9))) << "label " << offset;
        }
    }
    // This edge includes its far end, so ticks run from 0 to 200, 21 in number.
    for (int offset = 0; offset <= 200; ++offset) {
        const int x = area.left() + offset;
        const bool tick = offset % 10 == 0;
        EXPECT_EQ(rgbAt(image, x, bottom + 2) == 0, tick) << "bottom edge at " << offset;
        if (tick) {
            EXPECT_TRUE(hasLabel(QRect(x - 2, bottom + 4, 6, 9))) << "label " << offset;
        }
    }
}

TEST_F(PlayCtlWindow, AnEmptyAreaDrawsNoRulers) {
    // With no area there is no white box to measure from, so the loop searches the whole window
    // for the label colour instead.
    open(0, 0);
    const QImage image = grab();
    EXPECT_TRUE(videoArea(image).isEmpty());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_NE(rgbAt(image, x, y), 0xECE9D8u) << x << "," << y;
}

TEST_F(PlayCtlWindow, TimeDisplayShowsMinutesSecondsAndTenthsFromTheStrip) {
    // The strip holds ten digits of 19 pixels each, then the colon at 190, 4 wide, and the point
    // at 194, 3 wide, all 25 high. The digit 3 is therefore at 57.
    const QImage strip = playCtlBitmap(kBitmapDigits).convertToFormat(QImage::Format_RGB32);
    struct Case {
        std::int64_t ms;
        const char* shown;
    };
    // From 100 minutes on the display holds at 99:59.9.
    for (const Case& c : {Case{754300, "12:34.3"}, Case{5250, "00:05.2"}, Case{6'000'000, "99:59.9"},
                          Case{5'999'900, "99:59.9"}, Case{987'654'321, "99:59.9"}}) {
        // The time is cut to tenths, not rounded: 5250 ms shows 05.2. For 754300 ms, 12 minutes
        // take 720000 and leave 34300, which is 34.3 seconds. 5'999'900 is the first value that
        // reaches 99:59.9 without being held.
        control->viewState().setTimeDisplay(c.ms);
        auto* display = child<QFrame>("KelTimeDisplay");
        QApplication::processEvents();
        const QImage image = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect client = display->contentsRect();
        // The seven glyphs form a block 110 wide and 25 high, centred inside the frame. The width
        // follows from the last offset, 91, and a digit's 19.
        const int left = client.left() + (client.width() - 110) / 2;
        const int top = client.top() + (client.height() - 25) / 2;
        // Left edges of the glyphs in the block. Digits of a pair touch (0 and 19, 46 and 65),
        // while the colon at 40 and the point at 85 have small gaps around them.
        const int offsets[] = {0, 19, 40, 46, 65, 85, 91};
        for (int i = 0; i < 7; ++i) {
            const char glyph = c.shown[i];
            const QRect source = glyph == ':'   ? QRect(190, 0, 4, 25)
                                 : glyph == '.' ? QRect(194, 0, 3, 25)
                                                : QRect((glyph - '0') * 19, 0, 19, 25);
            EXPECT_EQ(image.copy(QRect(QPoint(left + offsets[i], top), source.size())), strip.copy(source))
                << c.shown << " glyph " << i;
        }
        // The pixels just outside the block on either side must be the black background.
        EXPECT_EQ(rgbAt(image, left - 1, top), 0u);
        EXPECT_EQ(rgbAt(image, left + 110, client.bottom()), 0u);
    }
}

TEST_F(PlayCtlWindow, LedShowsItsColourAndBlackWhenOff) {
    auto* led = child("1012");
    // Reads the middle pixel without its alpha byte, so the result compares with a plain colour.
    const auto centre = [&] {
        QApplication::processEvents();
        const QImage image = led->grab().toImage();
        return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
    };
    EXPECT_EQ(centre(), 0u);
    control->onLedColor(true, 0x0080FF);  // COLORREF: red FF, green 80
    EXPECT_EQ(centre(), 0xFF8000u);
    // The same colour with the light off has to give black, so the colour alone must not light it.
    control->onLedColor(false, 0x0080FF);
    EXPECT_EQ(centre(), 0u);
}

TEST_F(PlayCtlWindow, DraggingTheSeekThumbStopsItFollowingUntilReleaseThenSeeks) {
    // Set before open, because the player is made from the script there. Without a duration there
    // would be no range to seek in.
    script.duration = 60000;
    open(320, 240);
    auto* bar = child<QSlider>("206");
    ASSERT_TRUE(bar->isEnabled());
    QStyleOptionSlider option;
    // QSlider's own function that fills this option is protected, so the fields are copied by
    // hand. The style needs them to tell where the handle is.
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    const QRect handle =
        bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
    // The press has to land on the handle itself: beside it the slider would not start a drag.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, handle.center());
    EXPECT_FALSE(control->followPlayback());

    // A report from halfway through the content, which would move the bar to 50 if it still
    // followed. It has to stay at 0 under the user's hand.
    control->onPosition(30000, 30000, 60000);
    EXPECT_EQ(bar->value(), 0);
    const QPoint to(handle.center().x() + bar->width() / 2, handle.center().y());
    // Built by hand so that it carries the left button as held down during the move.
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    // Where the thumb lands depends on the style's handle and groove. The test therefore reads the
    // value and works out the expected seek from it instead of naming a fixed one.
    const int p = bar->value();
    ASSERT_GT(p, 0);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(control->followPlayback());
    // The bar counts in hundredths of the duration: a value of 50 gives 50 * 60000 / 100 = 30000
    // ms. The drag must cause one seek, sent at the release, and none during the move.
    EXPECT_EQ(record->take(), Calls{"seek " + std::to_string(std::int64_t{p} * 60000 / 100)});
    EXPECT_EQ(control->position(), std::int64_t{p} * 60000 / 100);

    // After the release the bar follows reports again: 15000 of 60000 is 25.
    control->onPosition(15000, 15000, 60000);
    EXPECT_EQ(bar->value(), 25);
}

TEST_F(PlayCtlWindow, VolumeArrowsStepByTenDecibelsWithinRange) {
    open(320, 240);
    struct Case {
        const char* arrow;
        std::int32_t from, to;
    };
    for (const Case& c :
         {Case{"up", 0, 0}, Case{"up", -500, 0}, Case{"up", -5000, -4000}, Case{"down", -9500, -10000},
          Case{"down", -10000, -10000}, Case{"down", 0, -1000}}) {
        // Written straight into the player's record, so the step must start from the volume the
        // player has at that moment. A step is 1000 and the result is held between -10000 and 0:
        // -9500 down would be -10500 and stops at -10000, -500 up stops at 0.
        record->volume = c.from;
        QTest::mouseClick(child("1038")->findChild<QToolButton*>(QString::fromLatin1(c.arrow)),
                          Qt::LeftButton);
        EXPECT_EQ(record->volume, c.to) << c.arrow << " from " << c.from;
    }
}

TEST_F(PlayCtlWindow, LanguageBoxSetsTheCharacterSetAndIsDisabledWhilePlaying) {
    open(320, 240);
    auto* box = child<QComboBox>("207");
    ASSERT_TRUE(box->isEnabled());
    EXPECT_EQ(box->count(), 16);
    EXPECT_EQ(box->itemText(11), "CHAR_SET_SHIFTJIS");
    // The choice is made as a user would make it. The list has no usable item positions until it
    // shows, hence the wait, and those positions are relative to its viewport, which therefore
    // gets the click.
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    const QRect item = list->visualRect(list->model()->index(12, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    // The row's index goes to the player as the character set number.
    EXPECT_EQ(record->take(), Calls{"charset 12"});

    QTest::mouseClick(child<QPushButton>("1000"), Qt::LeftButton);
    // State 2 is running, 1 paused and 0 stopped in the scripted player. The box has to be closed
    // while it is 2 and open again after the stop button.
    EXPECT_EQ(record->state, 2);
    EXPECT_FALSE(box->isEnabled());
    QTest::mouseClick(child<QPushButton>("1001"), Qt::LeftButton);
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(PlayCtlWindow, SelectFileListsTheFourFiltersAndOpensWithoutAutoPlay) {
    open(320, 240);
    // Starts the content already open. With the setting left on, a choice that played its file
    // would add "run" to the calls checked at the end.
    ASSERT_EQ(put(*control, kDispidAutoPlay, ScopedVariant::ui1(1)), hr::S_OK);
    EXPECT_EQ(record->state, 2);
    // A copy under another name, so the file name read back at the end can't be that of the tone
    // already open.
    const auto chosen = dir.path() / "chosen.wav";
    std::filesystem::copy_file(wave, chosen);
    record->take();

    QStringList filters;
    QString title;
    // Has to exist before the click: the dialog runs its own event loop, and the click doesn't
    // return until the dialog is closed from in here.
    ModalHandler handler([&](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->selectFile(QString::fromStdString(chosen.string()));
        // accept is protected in QFileDialog but public in its base, so the call goes through a
        // QDialog pointer.
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(child<QPushButton>("1004"), Qt::LeftButton);
    ASSERT_TRUE(handler.seen());
    EXPECT_EQ(title, "Select File");
    EXPECT_EQ(filters, (QStringList{"Content files (*.jiv *.zeb *.dwa *.wpj *.mid *.xmf *.mxmf *.svg *.svgz)",
                                    "Kel files (*.jiv *.zeb)", "MIDI files (*.mid *.xmf *.mxmf)",
                                    "SVG files (*.svg *.svgz)"}));
    // The old content is stopped and the new one opened, with no "run" although AutoPlay is on.
    EXPECT_EQ(record->take(), (Calls{"stop", "open"}));
    // The view points into a temporary variant, which lives until the end of this statement; the
    // text is copied into a string before that.
    EXPECT_EQ(std::u16string(kel::com::bstrView(get(*control, kDispidFileName).get()->bstrVal)),
              chosen.u16string());
}

TEST_F(PlayCtlWindow, PeerWindowHidesSelectFile) {
    auto* button = child<QPushButton>("1004");
    EXPECT_TRUE(button->isVisible());
    // A nonzero peer hides the button at once, and 0 brings it back.
    put(*control, kDispidPeerWnd, ScopedVariant::i4(static_cast<LONG>(peer)));
    EXPECT_FALSE(button->isVisible());
    put(*control, kDispidPeerWnd, ScopedVariant::i4(0));
    EXPECT_TRUE(button->isVisible());
}

TEST_F(PlayCtlWindow, KeysActThroughTheControlsActionsWhereverTheFocusIs) {
    script.duration = 60000;
    open(320, 240);
    // A row gives the player's state before the key, the calls expected and the volume afterwards.
    // Positions start from 20000, so Right seeks to 25000 and Left to 15000; volumes start from
    // -5000 and move by 1000. Space from a stop seeks to 0 before it runs, while from a pause it
    // just runs.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t state;  // the player's before the key
        Calls calls;
        std::int32_t volume;  // after, from -5000
    };
    const Case cases[] = {
        {"space when stopped", Qt::Key_Space, Qt::NoModifier, 0, {"seek 0", "run"}, -5000},
        {"space when paused", Qt::Key_Space, Qt::NoModifier, 1, {"run"}, -5000},
        {"space when running", Qt::Key_Space, Qt::NoModifier, 2, {"pause"}, -5000},
        {"home", Qt::Key_Home, Qt::NoModifier, 1, {"seek 0"}, -5000},
        {"right", Qt::Key_Right, Qt::NoModifier, 1, {"seek 25000"}, -5000},
        {"left", Qt::Key_Left, Qt::NoModifier, 1, {"seek 15000"}, -5000},
        {"up", Qt::Key_Up, Qt::NoModifier, 1, {}, -4000},
        {"down", Qt::Key_Down, Qt::NoModifier, 1, {}, -6000},
    };
    // The keys must act in the same way from both widgets. The second is the seek bar, a slider
    // that would use Home and the arrows itself if they reached it.
    for (const char* focus : {"1003", "206"}) {
        QWidget* target = child(focus);
        // Puts the seek bar at 0, the value it must still have after the keys.
        control->Seek(0);
        record->take();
        for (const Case& c : cases) {
            // Set anew for each row, since the key before it may have changed the state, the
            // position or the volume.
            record->state = c.state;
            record->position = 20000;
            record->volume = -5000;
            target->setFocus();
            QTest::keyClick(target, c.key, c.modifiers);
            EXPECT_EQ(record->take(), c.calls) << c.name << ", focus on " << focus;
            EXPECT_EQ(record->volume, c.volume) << c.name << ", focus on " << focus;
        }
        // Had the slider taken Right or Up itself, its value would have left 0.
        EXPECT_EQ(child<QSlider>("206")->value(), 0) << "the seek bar kept its own keys";

        // Ctrl+O: Select File while that button shows.
        ModalHandler handler([](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(handler.seen()) << "focus on " << focus;
        record->take();
        // With a peer the Select File button is hidden, and the shortcut has to go with it.
        put(*control, kDispidPeerWnd, ScopedVariant::i4(static_cast<LONG>(peer)));
        // No dialog is expected. The handler is there to close one that does appear, so the test
        // fails instead of waiting in the dialog's loop.
        ModalHandler none([](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        EXPECT_FALSE(none.seen()) << "focus on " << focus;
        put(*control, kDispidPeerWnd, ScopedVariant::i4(0));
    }
}

TEST_F(PlayCtlWindow, ThePeersMessagesReachTheWindow) {
    open(320, 240);
    // The window publishes its bus handle as a property. Zero would mean that it has not joined
    // the bus.
    const auto handle = window->property("kelWindowHandle").toUInt();
    ASSERT_NE(handle, 0u);
    // A row sets the player's state, posts one message and names the calls it must cause. A stop
    // also seeks back to 0, and the range message seeks to its start before it runs.
    struct Case {
        std::uint32_t message;
        std::uint64_t wParam;
        std::int64_t lParam;
        std::int32_t state;
        Calls calls;
    };
    const Case cases[] = {
        {WM_KEL_PAUSE, 0, 0, 2, {"pause"}},
        {WM_KEL_STOP, 0, 0, 2, {"stop", "seek 0"}},
        {WM_KEL_PLAY_RANGE, 0, 5000, 0, {"seek 0", "run"}},
    };
    for (const Case& c : cases) {
        record->state = c.state;
        // Posting just queues the message; dispatch delivers it, so the record can be read right
        // after.
        ASSERT_TRUE(bus->post(handle, peer, c.message, c.wParam, c.lParam));
        bus->dispatch();
        EXPECT_EQ(record->take(), c.calls) << c.message;
    }
    // A host that takes its poster away takes the window off its bus.
    control->setPeerPoster(nullptr);
    // The post is refused because the handle no longer belongs to a window on the bus. The poster
    // is destroyed after the control has let go of it, not before.
    EXPECT_FALSE(bus->post(handle, peer, WM_KEL_STOP, 0, 0));
    poster.reset();
}

TEST_F(PlayCtlWindow, OpenFailuresShowABoxOwnedByTheWindow) {
    const auto shortFile = dir.path() / "short.bin";
    // Three bytes are too few for the format to be recognised, which makes this open fail without
    // a player.
    writeFile(shortFile, {'a', 'b', 'c'});
    QString caption, shown;
    QWidget* owner = nullptr;
    // The box is modal, so the put below doesn't return until the click on OK in here. What the
    // test checks is copied out first, as the box is gone afterwards.
    ModalHandler handler([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        shown = box->text();
        owner = box->parentWidget();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(put(*control, kDispidFileName, text(shortFile.string())), hr::E_FAIL);
    ASSERT_TRUE(handler.seen());
    EXPECT_EQ(owner, window);
    EXPECT_EQ(caption, "Warning");
    EXPECT_EQ(shown.toStdString(), "Error: Unable to recognize file format of '" + shortFile.string() + "'.");
    // The presenter from SetUp gets nothing: while the window exists, its own box takes the
    // message.
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(PlayCtlWindow, TheWindowsGoingTellsThePeerWhetherTheHostOrTheControlEndsIt) {
    // The peer is set before the play button is used, because it changes what that button does:
    // the player stays stopped until OnReplay.
    put(*control, kDispidPeerWnd, ScopedVariant::i4(static_cast<LONG>(peer)));
    open(320, 240);
    QTest::mouseClick(child<QPushButton>("1000"), Qt::LeftButton);
    // Drops the messages posted so far, so the counts below start from nothing.
    takePosted();
    ASSERT_EQ(record->state, 0) << "a peer's play waits for a replay";
    control->OnReplay();
    ASSERT_EQ(record->state, 2);
    takePosted();

    // Deactivation stops playback first.
    EXPECT_EQ(activation()->Deactivate(), hr::S_OK);
    EXPECT_EQ(record->state, 0);
    auto stops = takePosted();
    // Counted and not compared as a list, so other messages may stand beside the two. The window
    // goes while the content is playing here, unlike in the second part.
    EXPECT_EQ(std::count(stops.begin(), stops.end(), WM_KEL_STOPPED), 2);
    EXPECT_EQ(activation()->Deactivate(), hr::S_FALSE);

    // The host deleting its window deletes the control's with it.
    ASSERT_EQ(activation()->Activate(host.get(), &window), hr::S_OK);
    host.reset();
    // Playback had already stopped when the host went, so one message is left, and the whole list
    // is compared to show that nothing else was posted.
    EXPECT_EQ(takePosted(), std::vector<std::uint32_t>{WM_KEL_STOPPED});
    // The control outlives its window. It has to notice that the window was deleted from outside
    // and answer with an error instead of using it.
    int zoom = 0;
    EXPECT_EQ(activation()->GetZoom(&zoom), hr::E_UNEXPECTED);
    // Messages go to the host's presenter again.
    put(*control, kDispidFileName, text((dir.path() / "missing.jiv").string()));
    // With no window to own a box, the message reaches the presenter again.
    EXPECT_EQ(presenter.ids(), std::vector<std::uint32_t>{101});
}

TEST_F(PlayCtlWindow, ZoomScalesTheAreaAndWidensTheDialogWhenNeeded) {
    open(200, 150);
    const int width = window->width();
    const int height = window->height();
    // The accepted zooms are 1 to 4; the values just outside are refused and must leave the window
    // as it is.
    EXPECT_EQ(activation()->SetZoom(0), hr::E_INVALIDARG);
    EXPECT_EQ(activation()->SetZoom(5), hr::E_INVALIDARG);
    // Ending with 1 checks that the dialog also shrinks back after the largest zoom.
    for (int zoom : {2, 4, 1}) {
        events->events.clear();
        ASSERT_EQ(activation()->SetZoom(zoom), hr::S_OK);
        int answered = 0;
        EXPECT_EQ(activation()->GetZoom(&answered), hr::S_OK);
        EXPECT_EQ(answered, zoom);
        const QRect area = videoArea(grab());
        EXPECT_EQ(area.size(), QSize(200 * zoom, 150 * zoom));
        EXPECT_EQ(area.left(), (window->width() - area.width()) / 2);
        EXPECT_EQ(window->height(), height + 150 * (zoom - 1));
        // The dialog is the default 320 pixels plus its margins wide, so width - 320 is the
        // margin. An area of 200 at zoom 2 is 400 wide and widens the dialog by 80, zoom 4 by 480,
        // while at zoom 1 the 200 still fit and the width stays.
        EXPECT_EQ(window->width(), std::max(width, 200 * zoom + width - 320));
        ASSERT_FALSE(events->events.empty());
        EXPECT_EQ(events->events.back().numbers, (std::vector<LONG>{window->width(), window->height()}));
    }
}

TEST_F(PlayCtlWindow, TheRenderersNewestPictureFillsTheAreaInBlocksOfTheZoom) {
    open(32, 24);
    const auto handle =
        static_cast<kel::videosurface::VideoSurfaceHandle>(window->property("kelWindowHandle").toUInt());
    std::vector<std::uint32_t> pixels(32 * 24);
    // Gives neighbouring pixels unlike colours, so a picture that is shifted or smoothed can't
    // compare equal. Pixel 0 is black and pixel 1 is 9E3779, both opaque.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    // A QImage made over a buffer doesn't own it; the copy gives the expected picture memory of
    // its own.
    const QImage expected =
        QImage(reinterpret_cast<const uchar*>(pixels.data()), 32, 24, QImage::Format_RGB32).copy();
    // The surface is found through the same number the window publishes as its bus handle.
    auto surface = kel::videosurface::bindVideoSurface(handle);
    ASSERT_TRUE(surface);
    // From another thread, as a renderer presents; only the newest is kept.
    std::thread([&] {
        const std::vector<std::uint32_t> older(32 * 24, 0xFF00FF00u);
        surface.present(32, 24, older, false);
        surface.present(32, 24, pixels, false);
        // Pictures that do not hold their size are not taken.
        surface.present(32, 25, pixels, false);
        // The buffer holds 768 pixels, while 32 x 25 would need 800. A negative side and a product
        // beyond 32 bits follow. Had one of the three been taken, it would have replaced the good
        // picture as the newest.
        surface.present(-32, 24, pixels, false);
        surface.present(100000, 100000, pixels, false);
    }).join();
    const auto shown = [&] {
        QApplication::processEvents();
        const QRect area = window->property("videoArea").toRect();
        return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The picture comes from another thread, so the window may need several rounds of events
    // before it shows it.
    EXPECT_TRUE(waitUntil([&] { return shown() == expected; }));
    // Nothing is presented again here, so the window has to draw both zooms from the picture it
    // kept. At zoom 3 the columns 0 to 2 repeat source column 0, as the whole-number division
    // says.
    for (int zoom : {3, 1}) {
        ASSERT_EQ(activation()->SetZoom(zoom), hr::S_OK);
        const QImage image = shown();
        ASSERT_EQ(image.size(), expected.size() * zoom);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), expected.pixel(x / zoom, y / zoom))
                    << x << "," << y << " at zoom " << zoom;
    }
    // A new content starts without the old picture.
    open(32, 24);
    // Opening again with the same size must clear the area to white, though the size alone gives
    // no reason to repaint.
    EXPECT_EQ(shown().pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}

// The paint against the plain one: the window's background (the palette's, or the style
// sheet's) under everything, the area white, then the picture in blocks of the zoom over it. Every pixel of
// every render equal, for pictures that fill the area, fall short of it or go past it, opaque or not, at each
// zoom, for the area alone, with the window's edge and the whole window, at two target offsets.
TEST_F(PlayCtlWindow, ThePaintOfThePictureEqualsThePlainPaint) {
    open(32, 24);
    const auto handle =
        static_cast<kel::videosurface::VideoSurfaceHandle>(window->property("kelWindowHandle").toUInt());
    auto surface = kel::videosurface::bindVideoSurface(handle);
    ASSERT_TRUE(surface);
    // The kinds in turn fill the area of 32 x 24, fall short on both sides, go past it, fill it
    // with varying alpha, and leave a single row uncovered at the bottom.
    struct Picture {
        int width, height;
        bool alpha;
    };
    const Picture pictures[] = {
        {32, 24, false}, {20, 10, false}, {40, 30, false}, {32, 24, true}, {32, 23, false}};
    // The window's own background, then a style sheet's.
    for (const bool styled : {false, true}) {
        // The plain background is tested first because the style sheet stays set. The attribute is
        // asserted since a plain QWidget doesn't draw a style sheet's background without it.
        if (styled) {
            window->setStyleSheet(QStringLiteral("#KELPlayCtl { background-color: #336699; }"));
            ASSERT_TRUE(window->testAttribute(Qt::WA_StyledBackground));
        }
        for (const Picture& kind : pictures) {
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kind.width) * kind.height);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const auto noise = static_cast<std::uint32_t>(i * 2654435761u >> 8);
                // Alpha runs through many values, starting at 0 and then 37, so clear, half clear
                // and nearly opaque pixels occur side by side. The colours are not multiplied by
                // it, which matches Format_ARGB32.
                pixels[i] = kind.alpha
                                ? (noise & 0xFFFFFFu) | ((static_cast<std::uint32_t>(i) * 37u & 0xFFu) << 24)
                                : 0xFF000000u | noise;
            }
            const QImage picture =
                QImage(reinterpret_cast<const uchar*>(pixels.data()), kind.width, kind.height,
                       kind.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                    .copy();
            surface.present(kind.width, kind.height, pixels, kind.alpha);
            for (int zoom = 1; zoom <= 4; ++zoom) {
                ASSERT_EQ(activation()->SetZoom(zoom), hr::S_OK);
                // Lets the window take the new picture and settle its layout before the area is
                // read.
                QApplication::processEvents();
                const QRect area = window->property("videoArea").toRect();
                ASSERT_EQ(area.size(), QSize(32, 24) * zoom);
                // The area, the area with the window's left edge (background only), and the whole
                // window with its rulers and controls.
                const QRegion withEdge = QRegion(area) + QRegion(0, 0, 3, window->height());
                for (const QRegion& region : {QRegion(area), withEdge, QRegion(window->rect())}) {
                    for (const QPoint offset : {QPoint(0, 0), QPoint(7, 3)}) {
                        // Room for the region's bounding rectangle after it is moved by the
                        // offset: at zoom 2 the area of 64 x 48 with offset (7, 3) needs 71 x 51.
                        const QSize size = region.boundingRect().size() + QSize(offset.x(), offset.y());
                        const auto render = [&](bool opaquePaint) {
                            QImage target(size, QImage::Format_ARGB32_Premultiplied);
                            // A colour that shows up what was not painted: a pixel left out or
                            // painted outside the region differs between the two images.
                            target.fill(0xFF123456u);
                            // Set, it makes the window paint its own background; cleared, Qt
                            // paints the background first. It is put back to true after the
                            // render, so the next one starts from the same state.
                            window->setAttribute(Qt::WA_OpaquePaintEvent, opaquePaint);
                            window->render(&target, offset, region, QWidget::DrawWindowBackground);
                            window->setAttribute(Qt::WA_OpaquePaintEvent, true);
                            return target;
                        };
                        const QImage painted = render(true);
                        // Without the rulers and controls the plain paint is drawn here whole;
                        // with them, Qt's background goes under the window's paint.
                        const bool alone = region != QRegion(window->rect());
                        QImage plain = render(false);
                        // For the two smaller regions the render is thrown away, and the
                        // comparison image is drawn from nothing, independent of the window's
                        // paint code.
                        if (alone) plain.fill(0xFF123456u);
                        {
                            QPainter painter(&plain);
                            // render puts the region's top left corner at the offset, so window
                            // coordinates are moved by the difference of the two.
                            painter.translate(offset - region.boundingRect().topLeft());
                            if (alone) {
                                // Needed before the fill, which takes the whole bounding rectangle
                                // and would otherwise colour the gap between the strip and the
                                // area.
                                painter.setClipRegion(region);
                                painter.fillRect(region.boundingRect(),
                                                 window->palette().brush(window->backgroundRole()));
                                // The style sheet's background goes over the palette's, in the
                                // order Qt draws them.
                                if (styled) {
                                    QStyleOption option;
                                    option.initFrom(window);
                                    window->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter,
                                                                   window);
                                }
                            }
                            painter.setClipRegion(region);
                            // White comes first, so a short picture leaves white around it and a
                            // translucent one blends with white. For the whole window it also
                            // wipes the picture already rendered there, which would otherwise be
                            // blended twice.
                            painter.fillRect(area, Qt::white);
                            // Measured in picture pixels: 40 x 30 is cut to 32 x 24, while 20 x 10
                            // stays as it is. The target is this size times the zoom, a whole
                            // multiple, so each pixel becomes one square block.
                            const QSize shown(std::min(kind.width, area.width() / zoom),
                                              std::min(kind.height, area.height() / zoom));
                            painter.drawImage(QRect(area.topLeft(), shown * zoom), picture,
                                              QRect(QPoint(0, 0), shown));
                        }
                        ASSERT_EQ(painted, plain)
                            << (styled ? "styled " : "") << kind.width << "x" << kind.height
                            << (kind.alpha ? " alpha" : "") << " at zoom " << zoom << ", region "
                            << region.boundingRect().x() << "," << region.boundingRect().y() << " "
                            << region.boundingRect().width() << "x" << region.boundingRect().height()
                            << ", offset " << offset.x();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace keltest
