// The main frame with the workspace's real views: what its commands do to the windows, seen in
// the window's pixels.

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/KelDocTemplate.h"
#include "kelforgeshell/KelMainFrame.h"
#include "kelforgeshell/KelMixerApp.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewLayout.h"

namespace kel::forge::shell::test {
namespace {

// A format 0 song: 120 beats a minute, two notes over some four seconds.
Bytes songOfThreeSeconds() {
    return {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01,
            0xE0, 'M',  'T',  'r',  'k',  0,    0,    0,    29,   0,    0xFF, 0x51, 0x03,
            0x07, 0xA1, 0x20, 0,    0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,
            0x90, 0x3E, 0x64, 0x8F, 0x00, 0x80, 0x3E, 0x40, 0,    0xFF, 0x2F, 0x00};
}

class WorkspaceWindow : public PrivateHome {
protected:
    std::unique_ptr<KelMixerApp> startApp() {
        KelMixerApp::Options options;
        options.ui = &ui;
        options.splashResource = 999;
        options.versionDialog = [](KelWorkspaceSettings&, KelFileProperties&) {};
        options.makeView = views::makeWorkspaceView;
        auto app = std::make_unique<KelMixerApp>(options);
        EXPECT_TRUE(app->initInstance({}));
        return app;
    }
    // What the screen shows of widget: the window's backing store, not a fresh paint.
    static QImage shown(QWidget& widget) {
        const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
        return widget.window()
            ->windowHandle()
            ->screen()
            ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
            .toImage();
    }
    static QAction* menuItem(KelMainFrame& frame, std::uint32_t id) {
        for (QMenu* menu : frame.menus(129))
            for (QAction* action : menu->actions())
                if (action->data().toUInt() == id) return action;
        return nullptr;
    }

    ScriptedUi ui;
};

// View > Measures/Beats draws the timeline's ruler again in the other units at once, and back.
TEST_F(WorkspaceWindow, MeasuresBeatsRedrawsTheTimeline) {
    auto app = startApp();
    KelMainFrame& frame = *app->mainFrame();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    doc::KelMixerDoc& document = *app->docTemplate()->document();
    KelPlacementRecord song;
    song.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    song.name = "song.mid";
    song.type = 0;
    song.data = songOfThreeSeconds();
    std::vector<std::uint32_t> ids;
    document.addResources(song, ids);
    ASSERT_EQ(ids.size(), 1u);
    KelPlacementRecord place;
    place.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    place.id = ids.front();
    place.start = 0;
    place.length = document.layout().findPoolEntry(ids.front()).length;
    ASSERT_TRUE(document.placeResources({place}, 0));
    auto* layout =
        dynamic_cast<views::KelViewLayout*>(app->docTemplate()->frame(KelChildFrame::Layout)->widget());
    ASSERT_NE(layout, nullptr);
    views::CTimelineWnd& timeline = layout->timeline();
    QTRY_VERIFY(timeline.isVisible() && timeline.width() > 100);
    // Settled: two grabs a while apart are the same.
    QImage before;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage now = shown(timeline);
            const bool same = !before.isNull() && now == before;
            before = now;
            return same;
        }(),
        10000);
    QAction* measuresBeats = menuItem(frame, 32813);
    ASSERT_NE(measuresBeats, nullptr);
    // The redraw the command asks for is done once the events it posted are: no other paint
    // may be needed to show the new ruler.
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    measuresBeats->trigger();
    ASSERT_TRUE(document.measuresAndBeats());
    settle();
    EXPECT_NE(shown(timeline), before);
    measuresBeats->trigger();
    ASSERT_FALSE(document.measuresAndBeats());
    settle();
    EXPECT_EQ(shown(timeline), before);
}

}  // namespace
}  // namespace kel::forge::shell::test
