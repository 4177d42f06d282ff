// The layout view over a real document: dragging on the timeline edits the model, the
// headers line up with the timeline's rows, and Copy, Paste and drops add and place
// resources; data under the "Resource" format that this process did not issue does nothing.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TimelineTestSupport.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedialogs/DataExchange.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/ResourceToken.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::views::test {
namespace {

using doc::HintCode;
using doc::MessageButtons;
using doc::MessageIcon;
using doc::MessageResult;
using Record = KelPlacementRecord;

class ScriptedUi : public doc::QuietDocumentUi {
public:
    MessageResult messageBox(std::uint32_t id, const std::string& text, MessageIcon,
                             MessageButtons buttons) override {
        boxes.push_back({id, text});
        if (buttons == MessageButtons::YesNo) return answer ? MessageResult::Yes : MessageResult::No;
        return MessageResult::Ok;
    }

    bool answer = false;
    std::vector<std::pair<std::uint32_t, std::string>> boxes;
};

// A format 0 song: one tempo, one note of 480 ticks.
std::vector<std::uint8_t> smallSong() {
    return {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
            'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
            0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
}

struct LayoutFixture {
    LayoutFixture()
        : config("forgeviews"),
          env("XDG_CONFIG_HOME", config.path().string()),
          doc(ui, doc::SettingsProfile(), registry),
          view(doc) {
        doc.addView(view);
        view.resize(900, 300);
        view.show();
        QApplication::processEvents();
    }
    ~LayoutFixture() { doc.removeView(view); }

    std::filesystem::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = config.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path writeWave(const std::string& name) {
        const std::vector<std::int16_t> samples(8000, 1000);  // one second
        const auto path = config.path() / name;
        kel::testsupport::writeWaveFile(path, kel::testsupport::pcmWave(samples, 8000));
        return path;
    }
    std::uint32_t addText(const std::string& text) {
        Record r;
        r.flags = Record::kTypeSet | Record::kDataSet;
        r.type = 3;
        r.data.assign(text.begin(), text.end());
        std::vector<std::uint32_t> ids;
        doc.addResources(r, ids);
        return ids.empty() ? 0 : ids.front();
    }
    bool place(std::uint32_t id, std::uint32_t start) {
        Record r;
        r.flags = Record::kIdSet | Record::kStartSet | Record::kLengthSet;
        r.id = id;
        r.start = start;
        r.length = doc.layout().findPoolEntry(id).length;
        return doc.placeResources({r}, 0);
    }
    const KelResourceInfo& entry(std::uint32_t id) const { return *doc.getResourcePool().at(id); }
    std::size_t poolSize() const { return doc.getResourcePool().size(); }
    std::size_t placedCount() const {
        std::size_t n = 0;
        for (const auto& [id, e] : doc.getResourcePool()) n += e->placed ? 1 : 0;
        return n;
    }
    // A point of the form over the timeline at time ms, in the first track row.
    QPoint formPointAt(std::uint32_t ms, int row = 0) {
        const TimelineState& s = view.timeline().state();
        const int x = static_cast<int>((ms - s.origin()) * s.zoom());
        // An empty timeline is its ruler alone.
        const int y = s.tracks().empty() ? s.rulerHeight() / 2 : s.rulerHeight() + row * s.trackPitch() + 4;
        return view.timeline().geometry().topLeft() + QPoint(x, y);
    }
    QString labelText(int id) { return view.label(id)->text(); }
    doc::CommandState commandState(std::uint32_t id) {
        doc::CommandState state;
        view.onUpdateCommand(id, state);
        return state;
    }

    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    doc::KelMixerDoc doc;
    KelViewLayout view;
};

TEST(LayoutViewTest, DraggingAPlacedWaveMovesItInTheModelAsOneUndoStep) {
    LayoutFixture f;
    f.view.dropFiles({f.writeWave("tone.wav").string()}, QPoint(0, 0));
    ASSERT_EQ(f.poolSize(), 1u);
    const std::uint32_t id = f.doc.getResourcePool().begin()->first;
    ASSERT_TRUE(f.place(id, 1000));
    CTimelineWnd& timeline = f.view.timeline();
    timeline.setZoom(0.1);  // a pixel is 10 ms; moves snap to 10 ms
    ASSERT_EQ(timeline.state().moveSnapUnit(), 10);
    const std::size_t undoBefore = f.doc.layout().undoHistory().size();

    const QPoint press(static_cast<int>((1500 - timeline.state().origin()) * 0.1),
                       timeline.state().rulerHeight() + 5);
    QTest::mouseMove(&timeline, press);
    EXPECT_EQ(timeline.state().hitMode(), HitMode::Move);
    EXPECT_EQ(timeline.cursor().shape(), Qt::SizeAllCursor);
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(timeline.state().selection(), std::set<std::uint32_t>{id});
    QTest::mouseMove(&timeline, press + QPoint(100, 0));
    // The labels read the anchor's start and where it goes.
    EXPECT_EQ(f.labelText(KelViewLayout::kLeftTime), "00:01.000");
    EXPECT_EQ(f.labelText(KelViewLayout::kRightTime), "00:02.000");
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, press + QPoint(100, 0));
    EXPECT_EQ(f.entry(id).start, 2000u);
    // The timeline heard of it through the document's hints.
    EXPECT_EQ(timeline.state().ranges().at(id).start, 2000);
    EXPECT_EQ(f.doc.layout().undoHistory().size(), undoBefore + 1);
    f.doc.undo();
    EXPECT_EQ(f.entry(id).start, 1000u);

    // Leaving empties the labels.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&timeline, &leave);
    EXPECT_EQ(f.labelText(KelViewLayout::kLeftTime), "");
    EXPECT_EQ(f.labelText(KelViewLayout::kRightTime), "");

    // The arrow keys nudge the selection while the timeline has the focus.
    timeline.setFocus();
    QTest::keyClick(&timeline, Qt::Key_Right);
    EXPECT_EQ(f.entry(id).start, 1010u);
}

// While a drag runs the timeline shows the content end of its start; the release works the
// length out once and draws the span between the two ends again, so the picture is the one a
// whole render of the new layout gives.
TEST(LayoutViewTest, ADragHoldsTheContentEndUntilTheRelease) {
    LayoutFixture f;
    const std::uint32_t first = f.addText("first");
    const std::uint32_t last = f.addText("last");
    ASSERT_TRUE(f.place(first, 500));
    ASSERT_TRUE(f.place(last, 1500));
    CTimelineWnd& timeline = f.view.timeline();
    timeline.setZoom(0.1);
    QApplication::processEvents();
    const std::uint32_t held = f.doc.getContentLength();
    ASSERT_EQ(held, f.doc.layout().computeLengthMs());
    const int y = timeline.state().rulerHeight() + timeline.state().trackPitch() / 2;
    const QPoint press(static_cast<int>((f.entry(last).start + 100 - timeline.state().origin()) * 0.1), y);
    QTest::mouseMove(&timeline, press);
    ASSERT_EQ(timeline.state().hitMode(), HitMode::Move);
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, press);
    for (const int dx : {40, 80, 120, 150}) {
        SCOPED_TRACE(dx);
        QTest::mouseMove(&timeline, press + QPoint(dx, 0));
        EXPECT_TRUE(f.doc.timelineDragRunning());
        EXPECT_EQ(f.entry(last).start, 1500u + static_cast<std::uint32_t>(dx) * 10);
        EXPECT_EQ(f.doc.getContentLength(), held);
    }
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, press + QPoint(150, 0));
    EXPECT_FALSE(f.doc.timelineDragRunning());
    EXPECT_EQ(f.doc.getContentLength(), held + 1500);
    EXPECT_EQ(f.doc.getContentLength(), f.doc.layout().computeLengthMs());
    const QImage dragged = timeline.renderer().picture().copy();
    timeline.render(0, -1);
    EXPECT_TRUE(dragged == timeline.renderer().picture());

    // A press on the ruler zooms and holds nothing.
    const QPoint ruler(timeline.width() / 2, timeline.state().rulerHeight() / 2);
    QTest::mouseMove(&timeline, ruler);
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, ruler);
    EXPECT_EQ(timeline.state().hitMode(), HitMode::RulerZoom);
    EXPECT_FALSE(f.doc.timelineDragRunning());
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, ruler);
}

TEST(LayoutViewTest, HeadersLineUpWithTheTimelineRows) {
    LayoutFixture f;
    const std::vector<KelTrackKey> tracks = {
        {3, 1, "Text"}, {1, 0, "Image"}, {3, 0, "Text"}, {5, 0, "LED"}, {0, 0, "MIDI"}};
    doc::KelHintMediaType hint(tracks);
    f.view.onUpdate(nullptr, HintCode::HINT_TRACKS_ADDED, &hint);
    QApplication::processEvents();
    // Ordered by type, then row.
    const std::vector<std::pair<int, int>> order = {{0, 0}, {1, 0}, {3, 0}, {3, 1}, {5, 0}};
    ASSERT_EQ(f.view.trackList().size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(std::make_pair(f.view.trackList()[i].type, f.view.trackList()[i].channel), order[i]);
    const QImage grab = f.view.grab().toImage();
    EXPECT_FALSE(grab.isNull());
    const TimelineState& s = f.view.timeline().state();
    const QRect timeline = f.view.timeline().geometry();
    const auto boxes = f.view.checkBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(boxes[k]->isVisible());
        EXPECT_TRUE(boxes[k]->isChecked());
        const double boxCentre = boxes[k]->geometry().top() + boxes[k]->geometry().height() / 2.0;
        // A row spans [ruler + k pitch + 1, ruler + (k + 1) pitch].
        const double rowTop = timeline.top() + s.rulerHeight() + static_cast<int>(k) * s.trackPitch() + 1;
        const double rowCentre = rowTop + (s.trackPitch() - 1) / 2.0;
        EXPECT_LE(std::abs(boxCentre - rowCentre), 1.0);
    }
    // The document has the headers; unticking one tells it at once.
    ASSERT_EQ(f.doc.mediaControls().size(), 5u);
    boxes[2]->setChecked(false);
    EXPECT_FALSE(f.doc.mediaControls()[2].enabled);
    EXPECT_EQ(f.doc.mediaControls()[2].type, 3);
    // The labels sit below the timeline, which took the rows' height.
    EXPECT_EQ(s.tracks().size(), 5u);
    EXPECT_GT(f.view.label(KelViewLayout::kLeftTime)->y(), timeline.bottom());

    const QRect textRow = boxes[2]->geometry();
    const std::vector<KelTrackKey> gone = {{1, 0, "Image"}};
    doc::KelHintMediaType removed(gone);
    f.view.onUpdate(nullptr, HintCode::HINT_TRACKS_REMOVED, &removed);
    ASSERT_EQ(f.view.checkBoxes().size(), 4u);
    EXPECT_EQ(f.view.checkBoxes()[1], boxes[2]);
    EXPECT_EQ(f.view.checkBoxes()[1]->geometry(), textRow.translated(0, -s.trackPitch()));
    f.view.onUpdate(nullptr, HintCode::HINT_CONTENTS_CLEARED, nullptr);
    EXPECT_TRUE(f.view.checkBoxes().empty());
    EXPECT_TRUE(f.doc.mediaControls().empty());
    EXPECT_TRUE(f.view.timeline().state().tracks().empty());

    // Rows that come again look as in a view that never had any (each over the row before it,
    // every box ticked) and still tell the document of a box unticked.
    f.view.onUpdate(nullptr, HintCode::HINT_TRACKS_ADDED, &hint);
    LayoutFixture fresh;
    fresh.view.onUpdate(nullptr, HintCode::HINT_TRACKS_ADDED, &hint);
    QApplication::processEvents();
    EXPECT_EQ(f.view.grab().toImage(), fresh.view.grab().toImage());
    ASSERT_EQ(f.view.checkBoxes().size(), 5u);
    for (QCheckBox* box : f.view.checkBoxes()) EXPECT_TRUE(box->isChecked());
    f.view.checkBoxes()[4]->setChecked(false);
    ASSERT_EQ(f.doc.mediaControls().size(), 5u);
    EXPECT_FALSE(f.doc.mediaControls()[4].enabled);
}

TEST(LayoutViewTest, LabelsShowTimesAndTheFormatVersion) {
    struct TimeCase {
        std::int64_t ms;
        const char* text;
    };
    for (const TimeCase& c : std::vector<TimeCase>{
             {0, "00:00.000"}, {1500, "00:01.500"}, {61001, "01:01.001"}, {6000000, "100:00.000"}})
        EXPECT_EQ(KelViewLayout::formatTime(c.ms), c.text);
    struct VersionCase {
        const char* id;
        const char* label;
    };
    for (const VersionCase& c : std::vector<VersionCase>{{"0530", "KEL 4.4"},
                                                         {"0201", "VORSYN 2.01"},
                                                         {"0300", "KEL 2.X"},
                                                         {"", "UNKNOWN"},
                                                         {"0531", "UNKNOWN"}})
        EXPECT_EQ(KelViewLayout::versionLabel(c.id), c.label);
    LayoutFixture f;
    f.doc.layout().getFileProperties().version = "0530";
    f.view.onUpdate(nullptr, HintCode::HINT_SETTINGS_CHANGED, nullptr);
    EXPECT_EQ(f.labelText(KelViewLayout::kVersion), "KEL 4.4");
    f.doc.layout().getFileProperties().version = "";
    f.view.onUpdate(nullptr, HintCode::HINT_SETTINGS_CHANGED, nullptr);
    EXPECT_EQ(f.labelText(KelViewLayout::kVersion), "UNKNOWN");
    f.view.showTimes(1500, 2000);
    EXPECT_EQ(f.labelText(KelViewLayout::kLeftTime), "00:01.500");
    EXPECT_EQ(f.labelText(KelViewLayout::kRightTime), "00:02.000");
    f.view.showTimes(-1, -1);
    EXPECT_EQ(f.labelText(KelViewLayout::kLeftTime), "");
}

TEST(LayoutViewTest, HintsReachTheTimeline) {
    LayoutFixture f;
    const std::uint32_t a = f.addText("one");
    ASSERT_TRUE(f.place(a, 500));
    CTimelineWnd& t = f.view.timeline();
    EXPECT_TRUE(t.state().ranges().contains(a));  // hint 1
    EXPECT_EQ(f.view.trackList().size(), 1u);     // hint 7
    f.doc.selectResource(nullptr, a);             // hint 6
    EXPECT_EQ(t.state().selection(), std::set<std::uint32_t>{a});
    doc::KelHintPlayPosition play(1234);
    f.view.onUpdate(nullptr, HintCode::HINT_PLAY_POSITION, &play);  // hint 10
    EXPECT_EQ(t.state().playPosition(), 1234);
    f.view.onUpdate(nullptr, HintCode::HINT_PEER_104, nullptr);  // hint 12
    EXPECT_EQ(t.state().playPosition(), -1);
    doc::KelHintTimelineInfo info(false);
    info.origin = 0;
    info.zoom = 0.5;
    info.framesPerSecond = 10;
    f.view.onUpdate(nullptr, HintCode::HINT_TIMELINE_INFO, &info);  // hint 16
    EXPECT_DOUBLE_EQ(t.state().zoom(), 0.5);
    doc::KelHintTimelineInfo query(true);
    f.view.onUpdate(nullptr, HintCode::HINT_TIMELINE_INFO, &query);
    EXPECT_DOUBLE_EQ(query.zoom, 0.5);
    f.view.onUpdate(nullptr, HintCode::HINT_IMPORT_DONE, nullptr);  // hint 14
    EXPECT_NE(t.state().zoom(), 0.5);
    // The zoom buttons.
    const double zoom = t.state().zoom();
    QTest::mouseClick(f.view.button(KelViewLayout::kZoomIn), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(t.state().zoom(), zoom * 1.5);
    QTest::mouseClick(f.view.button(KelViewLayout::kZoomOut), Qt::LeftButton);
    EXPECT_NEAR(t.state().zoom(), zoom, 1e-12);
    // Measures/Beats: the command repaints the view, and the timeline draws its ruler anew.
    QApplication::processEvents();
    const std::size_t renders = t.renderer().renderCount();
    f.doc.setMeasuresAndBeats(true);
    f.view.update();
    t.repaint();
    EXPECT_GT(t.renderer().renderCount(), renders);
    // Delete takes the selection off the timeline (hints 2 and 8); it stays in the pool.
    EXPECT_TRUE(f.view.onCommand(KelViewLayout::kDelete));
    EXPECT_FALSE(f.entry(a).placed);
    EXPECT_FALSE(t.state().ranges().contains(a));
    EXPECT_TRUE(f.view.trackList().empty());
}

TEST(LayoutViewTest, CopyIsDisabledWithoutASelectionAndDeleteThenChangesNothing) {
    LayoutFixture f;
    const std::uint32_t a = f.addText("one");
    ASSERT_TRUE(f.place(a, 500));
    EXPECT_FALSE(f.commandState(KelViewLayout::kCopy).enabled);
    EXPECT_TRUE(f.commandState(KelViewLayout::kDelete).enabled);
    f.doc.setModified(false);
    f.view.onCommand(KelViewLayout::kDelete);
    EXPECT_TRUE(f.entry(a).placed);
    f.doc.selectResource(nullptr, a);
    EXPECT_TRUE(f.commandState(KelViewLayout::kCopy).enabled);
}

TEST(LayoutViewTest, PasteMakesANewResourceAndADropPlacesTheResourceItself) {
    LayoutFixture f;
    const std::uint32_t a = f.addText("one");
    ASSERT_TRUE(f.place(a, 500));
    f.doc.selectResource(nullptr, a);
    f.view.onCommand(KelViewLayout::kCopy);
    EXPECT_EQ(f.view.copiedEntry(), a);
    EXPECT_TRUE(f.commandState(KelViewLayout::kPaste).enabled);
    // Off the timeline: the pasted copy keeps the data but is a resource of its own.
    f.view.onCommand(KelViewLayout::kDelete);
    ASSERT_FALSE(f.entry(a).placed);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip && clip->hasFormat(kResourceMimeType));
    EXPECT_EQ(clip->data(kResourceMimeType).size(), ResourceToken::kSize);
    const std::size_t before = f.poolSize();
    EXPECT_TRUE(f.view.dropData(*clip, f.formPointAt(3000), false));
    EXPECT_EQ(f.poolSize(), before + 1);
    EXPECT_FALSE(f.entry(a).placed);
    // A second paste of the same clipboard does the same.
    EXPECT_TRUE(f.view.dropData(*clip, f.formPointAt(6000), false));
    EXPECT_EQ(f.poolSize(), before + 2);
    // Dropped on the timeline, the same data places the resource itself at the pointer's time.
    const QPoint at = f.formPointAt(2000);
    const std::uint32_t expected =
        static_cast<std::uint32_t>(f.view.timeline().state().timeAt(at.x() - f.view.timeline().x()));
    EXPECT_TRUE(f.view.dropData(*clip, at, true));
    EXPECT_EQ(f.poolSize(), before + 2);
    EXPECT_TRUE(f.entry(a).placed);
    EXPECT_EQ(f.entry(a).start, expected);
    // A drop beside the timeline does nothing.
    f.view.onCommand(KelViewLayout::kDelete);
    EXPECT_TRUE(f.view.dropData(*clip, QPoint(0, 0), true));
    EXPECT_EQ(f.poolSize(), before + 2);
}

TEST(LayoutViewTest, ForgedResourceDataChangesNothing) {
    LayoutFixture f;
    const std::uint32_t a = f.addText("one");
    ASSERT_TRUE(f.place(a, 500));
    f.doc.selectResource(nullptr, a);
    f.view.onCommand(KelViewLayout::kCopy);
    const QByteArray good = QGuiApplication::clipboard()->mimeData()->data(kResourceMimeType);
    ASSERT_EQ(good.size(), ResourceToken::kSize);
    QByteArray otherPid = good;
    otherPid[0] = static_cast<char>(otherPid[0] ^ 0x55);
    QByteArray unknownSerial = good;
    unknownSerial[15] = static_cast<char>(0x7F);
    const std::vector<std::pair<const char*, QByteArray>> forged = {
        {"another process", otherPid},
        {"unknown serial", unknownSerial},
        {"three bytes", QByteArray("\x01\x02\x03", 3)},
        {"an address", QByteArray("\x10\x20\x30\x40\x50\x60\x70\x00", 8)},
        {"nothing", QByteArray()},
    };
    const std::size_t before = f.poolSize();
    for (const auto& [what, bytes] : forged) {
        SCOPED_TRACE(what);
        auto* data = new QMimeData;
        data->setData(kResourceMimeType, bytes);
        EXPECT_FALSE(f.view.dropData(*data, f.formPointAt(4000), true));
        QGuiApplication::clipboard()->setMimeData(data);
        f.view.onCommand(KelViewLayout::kPaste);
        EXPECT_EQ(f.poolSize(), before);
        EXPECT_EQ(f.placedCount(), 1u);
        EXPECT_TRUE(f.ui.boxes.empty());
    }
    // The view's own data leads nowhere once the view is gone.
    std::optional<LayoutFixture> other(std::in_place);
    const std::uint32_t b = other->addText("two");
    ASSERT_TRUE(other->place(b, 0));
    other->doc.selectResource(nullptr, b);
    other->view.onCommand(KelViewLayout::kCopy);
    const QByteArray stale = QGuiApplication::clipboard()->mimeData()->data(kResourceMimeType);
    other.reset();
    EXPECT_EQ(ResourceToken::resolve(stale), nullptr);
    EXPECT_NE(ResourceToken::resolve(good), nullptr);
}

TEST(LayoutViewTest, DroppedFilesGoToThePoolAndOntoTheTimelineAtThePointer) {
    LayoutFixture f;
    const std::vector<std::string> three = {f.writeWave("a.wav").string(), f.writeWave("b.wav").string(),
                                            f.writeFile("c.mid", smallSong()).string()};
    f.view.dropFiles(three, QPoint(0, 0));
    EXPECT_EQ(f.poolSize(), 3u);
    EXPECT_EQ(f.placedCount(), 0u);
    // A file that cannot be opened is skipped with 61382.
    f.view.dropFiles({(f.config.path() / "missing.wav").string()}, QPoint(0, 0));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].first, 61382u);
    EXPECT_EQ(f.ui.boxes[0].second, "Could not open file");
    f.ui.boxes.clear();
    // Onto the timeline, through the view's own drop as a file manager sends it.
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.writeFile("d.mid", smallSong()).string()))});
    urls.setText(QStringLiteral("d.mid"));
    const QPoint at = f.formPointAt(3000);
    EXPECT_TRUE(f.view.dropData(urls, at, true));
    EXPECT_EQ(f.poolSize(), 4u);
    ASSERT_EQ(f.placedCount(), 1u);
    const std::uint32_t song = f.doc.getResourcePool().rbegin()->first;
    EXPECT_TRUE(f.entry(song).placed);
    EXPECT_EQ(f.entry(song).start,
              static_cast<std::uint32_t>(f.view.timeline().state().timeAt(at.x() - f.view.timeline().x())));
    // A second MIDI resource is refused without a word.
    EXPECT_TRUE(f.view.dropData(urls, f.formPointAt(9000), true));
    EXPECT_EQ(f.poolSize(), 5u);
    EXPECT_EQ(f.placedCount(), 1u);
    EXPECT_TRUE(f.ui.boxes.empty());
    // Text becomes a text resource of the pool.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_TRUE(f.view.dropData(text, at, true));
    EXPECT_EQ(f.poolSize(), 6u);
    EXPECT_EQ(f.doc.getResourcePool().rbegin()->second->type, 3);
    // Wave audio alone enables Paste, which adds nothing.
    auto* wave = new QMimeData;
    wave->setData(QStringLiteral("audio/wav"), QByteArray("RIFF"));
    QGuiApplication::clipboard()->setMimeData(wave);
    EXPECT_TRUE(f.commandState(KelViewLayout::kPaste).enabled);
    f.view.onCommand(KelViewLayout::kPaste);
    EXPECT_EQ(f.poolSize(), 6u);
}

// The timeline's height is its ruler, its rows and the scroll bar whether the rows came
// while the view was shown or before it ever was: a workspace edited live and the same
// workspace reopened look alike.
TEST(LayoutViewTest, TrackGeometryIsTheSameLiveAndReopened) {
    struct Geometry {
        QRect timeline;
        int clientHeight;
        int rulerHeight;
        int pitch;
        std::size_t tracks;
        QRect lastBox;
    };
    const auto geometryOf = [](KelViewLayout& view) {
        const TimelineState& s = view.timeline().state();
        const auto boxes = view.checkBoxes();
        return Geometry{view.timeline().geometry(),
                        s.clientHeight(),
                        s.rulerHeight(),
                        s.trackPitch(),
                        s.tracks().size(),
                        boxes.empty() ? QRect() : boxes.back()->geometry()};
    };
    const auto expectSame = [](const Geometry& a, const Geometry& b) {
        EXPECT_EQ(a.timeline, b.timeline);
        EXPECT_EQ(a.clientHeight, b.clientHeight);
        EXPECT_EQ(a.rulerHeight, b.rulerHeight);
        EXPECT_EQ(a.pitch, b.pitch);
        EXPECT_EQ(a.tracks, b.tracks);
        EXPECT_EQ(a.lastBox, b.lastBox);
    };

    LayoutFixture f;
    f.view.dropFiles({f.writeFile("song.mid", smallSong()).string()}, f.formPointAt(0));
    f.view.dropFiles({f.writeWave("tone.wav").string()}, f.formPointAt(2000));
    ASSERT_EQ(f.placedCount(), 2u);
    QApplication::processEvents();
    const Geometry live = geometryOf(f.view);
    ASSERT_EQ(live.tracks, 2u);
    // The client area ends with the last row; the scroll bar lies below it.
    EXPECT_EQ(live.clientHeight, live.rulerHeight + 2 * live.pitch);
    EXPECT_EQ(live.timeline.height(), live.clientHeight + f.view.timeline().scrollBar()->height());
    // Nothing selected, for the picture the reopened workspace is held against: a click where
    // no item lies.
    CTimelineWnd& timeline = f.view.timeline();
    const TimelineState& s = timeline.state();
    QTest::mouseClick(
        &timeline, Qt::LeftButton, Qt::NoModifier,
        QPoint(static_cast<int>((9000 - s.origin()) * s.zoom()), s.rulerHeight() + s.trackPitch() / 2));
    ASSERT_TRUE(s.selection().empty());
    QApplication::processEvents();
    const QImage liveGrab = timeline.grab().toImage();

    const std::string path = (f.config.path() / "song.kfp").string();
    ASSERT_TRUE(f.doc.doSave(path));

    // Opened the way the program opens a file it is started with: the view is shown after.
    QImage reopenedGrab;
    {
        doc::KelMixerDoc reopened(f.ui, doc::SettingsProfile(), f.registry);
        KelViewLayout view(reopened);
        reopened.addView(view);
        ASSERT_TRUE(reopened.readFile(path));
        view.resize(f.view.size());
        view.show();
        QApplication::processEvents();
        expectSame(geometryOf(view), live);
        reopenedGrab = view.timeline().grab().toImage();
        // The wave is drawn from what the workspace stores, before the save as after.
        EXPECT_TRUE(reopenedGrab == liveGrab);
        reopened.removeView(view);
    }
    // Opened again into the view that is already shown: the same rows, drawn alike.
    ASSERT_TRUE(f.doc.readFile(path));
    QApplication::processEvents();
    expectSame(geometryOf(f.view), live);
    EXPECT_EQ(f.view.timeline().grab().toImage(), reopenedGrab);
}

TEST(LayoutViewTest, HeadersCountTheirRowsWhenTheTypeCounterIsTwoOrMore) {
    LayoutFixture f;
    const std::vector<KelTrackKey> tracks = {
        {0, 0, "MIDI"}, {0, 1, "MIDI"}, {2, 0, "Wave"}, {2, 1, "Wave"}, {5, 0, "LED"}};
    doc::KelHintMediaType hint(tracks);
    f.view.onUpdate(nullptr, HintCode::HINT_TRACKS_ADDED, &hint);
    const auto boxes = f.view.checkBoxes();
    ASSERT_EQ(boxes.size(), tracks.size());
    bool counted = false;
    bool plain = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const bool many = f.doc.getTypeCounter(tracks[i].type) >= 2;
        (many ? counted : plain) = true;
        const std::string expected =
            many ? tracks[i].label + " " + std::to_string(tracks[i].channel) : tracks[i].label;
        EXPECT_EQ(boxes[i]->text().toStdString(), expected);
    }
    // The layout's type table gives MIDI one row and Wave four.
    EXPECT_TRUE(counted);
    EXPECT_TRUE(plain);
}

// A wipe (4) or loop (9) without its number, placed at 0 and copied from the view: what a drop
// of the copy asks the number for.
void copyWithoutNumber(LayoutFixture& f, std::int32_t type) {
    Record r;
    r.flags = Record::kTypeSet | Record::kDataSet;
    r.type = type;
    r.data = {0, 0, 0, 0};
    std::vector<std::uint32_t> ids;
    f.doc.addResources(r, ids);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(f.place(ids.front(), 0));
    f.doc.selectResource(nullptr, ids.front());
    f.view.onCommand(KelViewLayout::kCopy);
}

TEST(LayoutViewTest, WipeNumberDialogCancelledAddsNothing) {
    LayoutFixture f;
    ASSERT_NO_FATAL_FAILURE(copyWithoutNumber(f, 4));
    std::vector<std::int32_t> asked;
    std::optional<std::uint32_t> answer;
    f.view.setAskNumber([&](std::int32_t type) {
        asked.push_back(type);
        return answer;
    });
    const std::size_t before = f.poolSize();
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(f.view.dropData(*clip, f.formPointAt(5000), false));
    EXPECT_EQ(asked, std::vector<std::int32_t>{4});
    EXPECT_EQ(f.poolSize(), before);
    answer = 7;
    EXPECT_TRUE(f.view.dropData(*clip, f.formPointAt(5000), false));
    EXPECT_EQ(f.poolSize(), before + 1);
    const auto* wipe = dynamic_cast<const KelDataWipe*>(f.doc.getResourcePool().rbegin()->second->data.get());
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->byteCount, 7);
}

// A loop or wipe without a number dropped on the timeline is asked for its number with the
// view's own dialog: "Enter Loop Information" takes 2 to 15, "Enter Text Wipe Information" 1 to
// 99; a number outside is refused with the dialog's message and the dialog stays until a good
// one or Cancel.
TEST(LayoutViewTest, LoopAndWipeNumbersAreAskedWithTheirDialogsInTheirRanges) {
    std::vector<QString> refusals;
    const kel::forge::dialogs::Refusal shown = kel::forge::dialogs::refusal();
    kel::forge::dialogs::refusal() = [&](QWidget*, std::uint32_t, const QString& text) {
        refusals.push_back(text);
    };
    struct Case {
        std::int32_t type;
        QString caption;
        std::vector<QString> typed;  // the last one OK'd stays, or Cancel when empty
        std::vector<QString> refused;
        std::optional<std::int32_t> stored;
    };
    const QString loopRange = QStringLiteral("Please enter an integer between 2 and 15.");
    const QString wipeRange = QStringLiteral("Please enter an integer between 1 and 99.");
    const Case cases[] = {
        {9, "Enter Loop Information", {"20", "1", "15"}, {loopRange, loopRange}, 15},
        {9, "Enter Loop Information", {"2"}, {}, 2},
        {9, "Enter Loop Information", {"0"}, {loopRange}, std::nullopt},
        {4, "Enter Text Wipe Information", {"100", "0", "99"}, {wipeRange, wipeRange}, 99},
        {4, "Enter Text Wipe Information", {"1"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString() + " " + c.typed.back().toStdString());
        refusals.clear();
        LayoutFixture f;
        ASSERT_NO_FATAL_FAILURE(copyWithoutNumber(f, c.type));
        const std::size_t before = f.poolSize();
        QStringList captions;
        // Each number typed and OK'd in the dialog the drop opens; Cancel after a refused last one.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            captions << dialog->windowTitle();
            auto* edit = dialog->findChild<QLineEdit*>();
            for (const QString& text : c.typed) {
                edit->setText(text);
                dialog->accept();
            }
            if (dialog->isVisible()) dialog->reject();
        });
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        const bool dropped = f.view.dropData(*clip, f.formPointAt(5000), false);
        EXPECT_EQ(captions, QStringList{c.caption});
        EXPECT_EQ(refusals, c.refused);
        EXPECT_EQ(dropped, c.stored.has_value());
        EXPECT_EQ(f.poolSize(), before + (c.stored ? 1 : 0));
        if (!c.stored) continue;
        const KelData* data = f.doc.getResourcePool().rbegin()->second->data.get();
        if (c.type == 9) {
            const auto* loop = dynamic_cast<const KelDataLoop*>(data);
            ASSERT_NE(loop, nullptr);
            EXPECT_EQ(loop->count, *c.stored);
            EXPECT_FALSE(loop->infinite);
        } else {
            const auto* wipe = dynamic_cast<const KelDataWipe*>(data);
            ASSERT_NE(wipe, nullptr);
            EXPECT_EQ(wipe->byteCount, *c.stored);
        }
    }
    kel::forge::dialogs::refusal() = shown;
}

TEST(LayoutViewTest, FramesAskBeforeTheyMoveAndRefuseASecondAnimation) {
    // Two lone frames of two animations, straight in the pool; dragged from another view.
    LayoutFixture f;
    const std::uint32_t a = f.addText("frame a");
    const std::uint32_t b = f.addText("frame b");
    for (const auto& [id, linked] : {std::pair{a, 100u}, std::pair{b, 200u}}) {
        f.doc.layout().findPoolEntry(id).type = 8;
        f.doc.layout().findPoolEntry(id).linkedId = linked;
    }
    const auto dragged = [](std::uint32_t id) {
        auto record = std::make_shared<KelPlacementRecord>();
        record->flags = Record::kIdSet | Record::kTypeSet;
        record->id = id;
        record->type = 8;
        return record;
    };
    const auto recordA = dragged(a);
    QMimeData dataA;
    dataA.setData(kResourceMimeType, ResourceToken::issue(recordA));
    // At 5 ms the fit moves a lone frame: 60006 asks; No shows the layout's error.
    f.view.timeline().setZoom(1.0);
    const QPoint atFive = f.view.timeline().geometry().topLeft() + QPoint(5, 2);
    f.ui.answer = false;
    EXPECT_FALSE(f.view.dropData(dataA, atFive, true));
    ASSERT_EQ(f.ui.boxes.size(), 2u);
    EXPECT_EQ(f.ui.boxes[0].first, 60006u);
    EXPECT_EQ(f.ui.boxes[0].second.rfind("WARNING: Inserting the resource at the indicated position", 0), 0u);
    EXPECT_EQ(f.ui.boxes[1].second.rfind("Error: This resource cannot be placed", 0), 0u);
    EXPECT_FALSE(f.entry(a).placed);
    // Yes places it by force.
    f.ui.boxes.clear();
    f.ui.answer = true;
    EXPECT_TRUE(f.view.dropData(dataA, atFive, true));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].first, 60006u);
    EXPECT_TRUE(f.entry(a).placed);
    // A frame of another animation is refused with 61409.
    f.ui.boxes.clear();
    const auto recordB = dragged(b);
    QMimeData dataB;
    dataB.setData(kResourceMimeType, ResourceToken::issue(recordB));
    EXPECT_FALSE(f.view.dropData(dataB, f.formPointAt(500), true));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].first, 61409u);
    EXPECT_EQ(f.ui.boxes[0].second, "Error:  You cannot have more than one Animation in a KEL File");
    EXPECT_FALSE(f.entry(b).placed);
}

}  // namespace
}  // namespace kel::forge::views::test
