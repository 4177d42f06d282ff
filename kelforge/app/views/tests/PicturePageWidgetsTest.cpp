// The picture, animation and frame pages over a real document: the frames list and its drag onto
// the layout view, re-import through the document, and exported pictures against ImageMagick,
// pngcheck and djpeg.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorphWriter.h"
#include "TimelineTestSupport.h"
#include "base/Process.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelListCtrl.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/KelViewProperties.h"
#include "kelforgeviews/PicturePageWidgets.h"
#include "kelforgeviews/QtPicture.h"
#include "kelforgeviews/ResourceToken.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge::views::picture_page_widgets_test {
namespace {

namespace fs = std::filesystem;
using Record = KelPlacementRecord;

// Stands in for the user: it keeps the text of each message box and answers at once, so a test can
// count the boxes and compare their wording. Yes/No questions get the answer set beforehand, other
// boxes get Ok; id and icon are ignored.
class ScriptedUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t id, const std::string& text, doc::MessageIcon icon,
                                  doc::MessageButtons buttons) override {
        boxes.push_back(text);
        if (buttons == doc::MessageButtons::YesNo)
            return answer ? doc::MessageResult::Yes : doc::MessageResult::No;
        return doc::MessageResult::Ok;
    }
    // No by default, so a question a test did not prepare for is declined.
    bool answer = false;
    std::vector<std::string> boxes;
};

// A file that cannot be opened gives an empty result, so a comparison with real contents fails
// instead of throwing.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and closes at the end of the statement, so the bytes are in the file
// when the function returns. An existing file is replaced.
void writeFileBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A document at format 5.30 with the properties form and the layout view, the pages' dialogs
// answered with `path` and their drags caught in `dragged`.
struct PagesFixture {
    PagesFixture()
        : dir("picturewidgets"),
          env("XDG_CONFIG_HOME", dir.path().string()),
          doc(ui, doc::SettingsProfile(), registry),
          form(doc),
          layout(doc) {
        // The file version is changed in the document before a resource is inserted or a page is
        // shown, since the pages choose their controls by it.
        KelFileProperties properties = doc.layout().getFileProperties();
        properties.version = "0530";
        doc.layout().setFileProperties(properties);
        // The prompts are set for the whole process and point into this fixture, which is why the
        // destructor takes them out again. The save flag is kept beside the extension so that
        // tests can tell an export prompt from an import prompt.
        setPicturePagePrompts(
            [this](const FileFilter& f, bool save) {
                prompts.push_back({f.extension, save});
                return path;
            },
            [this](QWidget*, QMimeData* data) { dragged.reset(data); });
        // The layout view is registered with the document and has to be removed before it is
        // destroyed. As a later member than the document it goes first, and the document would
        // otherwise keep a view that is gone.
        doc.addView(layout);
        form.resize(400, 700);
        form.show();
        layout.resize(900, 300);
        layout.show();
        QApplication::processEvents();
    }
    ~PagesFixture() {
        doc.removeView(layout);
        setPicturePagePrompts(nullptr, nullptr);
    }

    std::vector<std::uint32_t> insert(Record record) {
        std::vector<std::uint32_t> ids;
        doc.addResources(record, ids);
        return ids;
    }
    // Adds an animation from morph bytes and a name, and returns its id, or 0 if the document
    // added nothing.
    std::uint32_t insertAnimation(unsigned frames, const std::string& name) {
        Record r;
        r.flags = Record::kDataSet | Record::kNameSet;
        r.name = name;
        r.data = forge::test::writeMorph(forge::test::walkingSquare(frames, 300));
        const auto ids = insert(r);
        return ids.empty() ? 0 : ids.front();
    }
    // Adds the frames of an animation that is already in the pool. The record's data is the
    // animation's id in four bytes, lowest first, so id 0x0102 becomes 02 01 00 00. The ids come
    // back in frame order, which the re-import test relies on when it takes frames[11] as the last
    // of twelve.
    std::vector<std::uint32_t> framesOf(std::uint32_t animation) {
        Record r;
        r.flags = Record::kDataSet | Record::kTypeSet;
        r.type = 7;
        for (int i = 0; i < 4; ++i) r.data.push_back(static_cast<std::uint8_t>(animation >> (8 * i)));
        return insert(r);
    }
    KelListCtrl* list() { return form.placeholder()->findChild<KelListCtrl*>(); }
    // Several pages can hold a button of the same name, so the one whose parent is visible is
    // taken. The button's own visibility is not looked at: a hidden button on the shown page is
    // still found. Without a match the result is null.
    QPushButton* button(const char* id) {
        for (auto* b : form.placeholder()->findChildren<QPushButton*>(QString::fromLatin1(id)))
            if (b->parentWidget()->isVisible()) return b;
        return nullptr;
    }
    QLineEdit* edit(const char* id) {
        for (auto* e : form.placeholder()->findChildren<QLineEdit*>(QString::fromLatin1(id)))
            if (e->parentWidget()->isVisible()) return e;
        return nullptr;
    }
    // The items are not widgets, so the click goes to the viewport, at the middle of the row's
    // rectangle.
    void press(KelListCtrl* l, int row) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
    }
    // Turns a time into a point on the layout view's form. Zoom is pixels per millisecond: at 0.1
    // and an origin of 0, 3000 ms lie 300 pixels to the right of the timeline's left edge. The
    // height is the middle of the ruler.
    QPoint formPointAt(std::uint32_t ms) {
        const TimelineState& s = layout.timeline().state();
        const int x = static_cast<int>((ms - s.origin()) * s.zoom());
        return layout.timeline().geometry().topLeft() + QPoint(x, s.rulerHeight() / 2);
    }
    // The id must be in the pool, because at() throws for one that is not.
    bool isFrameOf(std::uint32_t id, std::uint32_t animation) const {
        const auto& entry = *doc.getResourcePool().at(id);
        return entry.type == 8 && entry.linkedId == animation;
    }

    // The order of the members matters. The scratch directory comes before the variable that
    // points to it, and both come before the document, so the document is built with the scratch
    // configuration folder. The ui and the registry are handed to the document and outlive it,
    // since members are destroyed in reverse order.
    kel::testsupport::ScratchDir dir;
    kel::testsupport::ScopedEnv env;
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    doc::KelMixerDoc doc;
    KelViewProperties form;
    KelViewLayout layout;
    // The answer to the next file prompt, for opening and saving alike; a test sets it before it
    // presses a button that asks for a file.
    std::optional<std::string> path;
    std::vector<std::pair<std::string, bool>> prompts;
    std::unique_ptr<QMimeData> dragged;
};

TEST(PicturePageWidgets, PicturesReachQtWithTheirColours) {
    // Both colours have three different channels, so swapped red and blue would show. Qt's pixel
    // carries an opaque alpha byte on top.
    imagecodec::KelImage colours(24, 2, 1);
    colours.setPixel(0, 0, 0x123456);
    colours.setPixel(1, 0, 0xFEDCBA);
    const QImage a = qImageOf(colours);
    ASSERT_EQ(a.size(), QSize(2, 1));
    EXPECT_EQ(a.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(a.pixel(1, 0), 0xFFFEDCBAu);
    // Palette indices are looked up; one past the palette is black.
    imagecodec::KelImage indexed(8, 3, 1);
    // The palette has two entries, so index 1 is green, index 0 is red, and index 7 lies past the
    // end.
    indexed.setPalette({0xFF0000, 0x00FF00});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    indexed.setPixel(2, 0, 7);
    const QImage b = qImageOf(indexed);
    EXPECT_EQ(b.pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(b.pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(b.pixel(2, 0), 0xFF000000u);
    EXPECT_TRUE(qImageOf(imagecodec::KelImage(24, 0, 0)).isNull());
}

TEST(PicturePageWidgets, TheFramesListShowsThumbnailsAndDragsTheFirstSelectedFrame) {
    PagesFixture f;
    const std::uint32_t animation = f.insertAnimation(4, "walk.mor");
    f.doc.selectResource(nullptr, animation);
    KelListCtrl* list = f.list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // The caption counts from 1 while the user data keeps the index from 0, which is the
        // number a dragged frame carries.
        EXPECT_EQ(list->item(i)->text(), QStringLiteral("frame %1").arg(i + 1));
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), i);
        // value(0) gives an invalid size when the icon holds no picture, so a missing thumbnail
        // fails the comparison instead of reading past the list.
        EXPECT_EQ(list->item(i)->icon().availableSizes().value(0), QSize(80, 80));
    }
    EXPECT_FALSE(f.button("1154")->isEnabled()) << "Resize has no action";

    // A press on the third frame drags its record; dropped on the timeline it is placed there.
    f.press(list, 2);
    ASSERT_NE(f.dragged, nullptr);
    // At 0.1 pixels per millisecond 3000 ms fall on a whole pixel, so the start of the placed
    // frame can be compared exactly.
    f.layout.timeline().setZoom(0.1);
    QApplication::processEvents();
    const std::size_t before = f.doc.getResourcePool().size();
    const QPoint at = f.formPointAt(3000);
    // The layout view's drop of the dragged data at the pointer.
    EXPECT_TRUE(f.layout.dropData(*f.dragged, at, true));
    ASSERT_EQ(f.doc.getResourcePool().size(), before + 1);
    // The last entry of the pool is taken as the new one, which holds as long as a new id sorts
    // behind the earlier ones.
    const KelResourceInfo& frame = *f.doc.getResourcePool().rbegin()->second;
    EXPECT_TRUE(f.isFrameOf(frame.id, animation));
    EXPECT_TRUE(frame.placed);
    EXPECT_EQ(frame.start, 3000u);
    EXPECT_EQ(dynamic_cast<const KelDataAnimationFrame&>(*frame.data).number, 2);
    EXPECT_TRUE(f.ui.boxes.empty());

    // A press on an item that is not the first selected one starts no drag.
    f.doc.selectResource(nullptr, animation);
    f.dragged.reset();
    // In this mode a click switches one item and leaves the others alone, so frame 0 stays the
    // first selected one while row 3 is pressed.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->clearSelection();
    list->item(0)->setSelected(true);
    f.press(list, 3);
    EXPECT_EQ(f.dragged, nullptr);

    // Forged data under the format places nothing.
    QMimeData forged;
    // The format and the length are right and just the contents are made up, so the refusal has to
    // come from looking at the bytes.
    forged.setData(kResourceMimeType, QByteArray(ResourceToken::kSize, '\x01'));
    EXPECT_FALSE(f.layout.dropData(forged, at, true));
    EXPECT_EQ(f.doc.getResourcePool().size(), before + 1);

    // Line steps are half a page and 20 pixels, and stop at the start.
    QScrollBar* bar = list->horizontalScrollBar();
    EXPECT_EQ(bar->pageStep(), list->viewport()->width());
    EXPECT_EQ(bar->singleStep(), list->viewport()->width() / 2 + 20);
    // The list is made narrow so that four thumbnails of 80 pixels need scrolling. If the bar
    // still has no range, the step check is left out.
    list->resize(120, list->height());
    QApplication::processEvents();
    if (bar->maximum() > 0) {
        // The step is half the page plus 20, so at least 20. One step back from 10 would pass the
        // start, and the bar has to stop there.
        bar->setValue(10);
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(bar->value(), bar->minimum());
    }
}

// Under Xvfb, through the X server's own drag: xdotool presses on the third thumbnail and lets go
// over the timeline. The test runs itself again in an X session for that.
TEST(PicturePageWidgets, AFrameDraggedUnderXLandsAtThePointer) {
    // Without the variable this is the outer run: it starts the same binary in an X session of its
    // own, limited to this one test, and judges it by its output. With the variable set, the inner
    // run goes on below and does the drag.
    if (!std::getenv("KEL_PICTURE_DRAG_UNDER_X")) {
        const std::string xdotool = kel::testsupport::findProgram("xdotool");
        const std::string env = kel::testsupport::findProgram("env");
        if (!kel::testsupport::haveOwnXServer() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
        const auto run = kel::testsupport::runTool(kel::testsupport::underOwnXServer(
            "-screen 0 1280x800x24",
            {env, "QT_QPA_PLATFORM=xcb", "KEL_PICTURE_DRAG_UNDER_X=1",
             fs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=PicturePageWidgets.AFrameDraggedUnderXLandsAtThePointer"}));
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        // Exit code 0 is not enough, because a run in which the test was skipped also ends with 0.
        // The summary must count one passed test.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        return;
    }
    PagesFixture f;
    setPicturePagePrompts(nullptr, nullptr);  // the real drag
    const std::uint32_t animation = f.insertAnimation(4, "walk.mor");
    f.doc.selectResource(nullptr, animation);
    // The form is 400 wide, so a layout view starting at 460 leaves it uncovered. The right end of
    // the 900 wide view runs off the 1280 wide screen, but the drop point is about 300 pixels into
    // the timeline.
    f.form.move(0, 0);
    f.layout.move(460, 0);
    f.layout.timeline().setZoom(0.1);
    // The X server delivers the press to the window under the pointer, so both windows must be on
    // the screen before the pointer moves.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.form));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.layout));
    KelListCtrl* list = f.list();
    ASSERT_NE(list, nullptr);
    // xdotool moves in screen coordinates, so both ends are mapped from their widget to the
    // screen.
    const QPoint from = list->viewport()->mapToGlobal(list->visualItemRect(list->item(2)).center());
    const QPoint to = f.layout.form()->mapToGlobal(f.formPointAt(3000));
    const auto xy = [](QPoint p) {
        return std::vector<std::string>{std::to_string(p.x()), std::to_string(p.y())};
    };
    // The pauses give the test's event loop time to answer between the steps. After the press
    // comes a short move of 20 pixels, then the way to the timeline. The move by one pixel and
    // back gives the target more motion events before the button is let go, and ends exactly on
    // the point meant for 3000 ms.
    std::vector<std::string> argv = {kel::testsupport::findProgram("xdotool"),
                                     "mousemove",
                                     xy(from)[0],
                                     xy(from)[1],
                                     "sleep",
                                     "0.3",
                                     "mousedown",
                                     "1",
                                     "sleep",
                                     "0.3",
                                     "mousemove",
                                     std::to_string(from.x() + 20),
                                     xy(from)[1],
                                     "sleep",
                                     "0.3",
                                     "mousemove",
                                     xy(to)[0],
                                     xy(to)[1],
                                     "sleep",
                                     "0.3",
                                     "mousemove",
                                     std::to_string(to.x() + 1),
                                     xy(to)[1],
                                     "sleep",
                                     "0.3",
                                     "mousemove",
                                     xy(to)[0],
                                     xy(to)[1],
                                     "sleep",
                                     "0.3",
                                     "mouseup",
                                     "1"};
    const std::size_t before = f.doc.getResourcePool().size();
    auto xdotool = kel::base::Process::start(argv);
    // This process is both source and target of the drag, so its event loop has to run while
    // xdotool works; a plain wait here would leave the drag without an answer. The loop ends after
    // 200 turns of 50 ms, ten seconds, at the latest.
    for (int i = 0; i < 200 && !xdotool->tryWait(); ++i) QTest::qWait(50);
    EXPECT_EQ(xdotool->wait(), 0);
    // The drop can still be on its way when xdotool has ended, so the event loop runs a little
    // longer before the pool is looked at.
    QTest::qWait(100);
    ASSERT_EQ(f.doc.getResourcePool().size(), before + 1);
    const KelResourceInfo& frame = *f.doc.getResourcePool().rbegin()->second;
    EXPECT_TRUE(f.isFrameOf(frame.id, animation));
    EXPECT_TRUE(frame.placed);
    EXPECT_EQ(frame.start, 3000u);
    EXPECT_EQ(dynamic_cast<const KelDataAnimationFrame&>(*frame.data).number, 2);
}

TEST(PicturePageWidgets, ReimportGoesThroughTheDocument) {
    PagesFixture f;
    const fs::path ten = f.dir.path() / "ten.mor";
    writeFileBytes(ten, forge::test::writeMorph(forge::test::walkingSquare(10, 300)));
    const std::uint32_t animation = f.insertAnimation(12, "walk.mor");
    const auto frames = f.framesOf(animation);
    ASSERT_EQ(frames.size(), 12u);
    // Frame 11 is placed, frame 10 only in the pool.
    Record place;
    // The length is taken from the pool entry, so placing gives the frame a start and leaves its
    // duration as it was.
    place.flags = Record::kIdSet | Record::kStartSet | Record::kLengthSet;
    place.id = frames[11];
    place.start = 2000;
    place.length = f.doc.getResourcePool().at(frames[11])->length;
    ASSERT_TRUE(f.doc.placeResources({place}, 0, true));
    f.doc.selectResource(nullptr, animation);
    f.path = ten.string();

    // Inserting and placing have changed the document, so the mark is cleared; from here on it
    // tells about the re-import alone.
    f.doc.setModified(false);
    f.ui.answer = false;
    f.button("1138")->click();
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0],
              "Warning: the new animation has only 10 frames, while previously it had 12 frames.  Continue "
              "anyway?");
    EXPECT_EQ(f.prompts.back(), (std::pair<std::string, bool>{".mor", false}));
    EXPECT_FALSE(f.doc.isModified());
    // The animation itself and its twelve frames: after No nothing has left the pool.
    EXPECT_EQ(f.doc.getResourcePool().size(), 13u);
    EXPECT_EQ(f.list()->count(), 12);

    f.ui.answer = true;
    f.button("1138")->click();
    EXPECT_EQ(f.ui.boxes.size(), 2u) << f.ui.boxes.back();
    // Ten new frames have the numbers 0 to 9, so frames 10 and 11 go, one placed and one not, and
    // frame 9 is the last that stays.
    EXPECT_EQ(f.doc.getResourcePool().count(frames[10]), 0u);
    EXPECT_EQ(f.doc.getResourcePool().count(frames[11]), 0u);
    EXPECT_EQ(f.doc.getResourcePool().count(frames[9]), 1u);
    EXPECT_EQ(f.doc.getResourcePool().at(animation)->name, "ten.mor");
    EXPECT_TRUE(f.doc.isModified());
    f.doc.selectResource(nullptr, animation);
    ASSERT_NE(f.list(), nullptr);
    EXPECT_EQ(f.list()->count(), 10);

    // The animation exported and read back gives the same thumbnails.
    std::vector<QImage> thumbnails;
    // The thumbnails are kept as images of their own, because the second import below replaces the
    // animation they come from.
    for (int i = 0; i < f.list()->count(); ++i)
        thumbnails.push_back(f.list()->item(i)->icon().pixmap(80, 80).toImage());
    const fs::path out = f.dir.path() / "out.mor";
    f.path = out.string();
    f.button("1136")->click();
    // The export gives back the imported file byte for byte, so the stored stream is written as it
    // is and not encoded anew. The path still names this file when the import button is pressed
    // next.
    EXPECT_EQ(fileBytes(out), fileBytes(ten));
    f.button("1138")->click();
    f.doc.selectResource(nullptr, animation);
    ASSERT_EQ(f.list()->count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.list()->item(i)->icon().pixmap(80, 80).toImage(), thumbnails[i]) << i;

    // An unreadable file changes nothing.
    f.doc.setModified(false);
    f.path = (f.dir.path() / "none.mor").string();
    f.button("1138")->click();
    EXPECT_EQ(f.ui.boxes.back(), "unable to read file \"" + *f.path + "\"");
    EXPECT_FALSE(f.doc.isModified());
}

TEST(PicturePageWidgets, ExportedPicturesMatchOutsideReaders) {
    const std::string identify = kel::testsupport::findProgram("identify");
    const std::string pngcheck = kel::testsupport::findProgram("pngcheck");
    const std::string djpeg = kel::testsupport::findProgram("djpeg");
    if (identify.empty() || pngcheck.empty() || djpeg.empty())
        GTEST_SKIP() << "identify, pngcheck or djpeg missing";
    PagesFixture f;
    imagecodec::KelImage image(24, 37, 21);
    // The largest values are 36 * 7 = 252 for red and 20 * 12 = 240 for green, so no channel
    // spills into its neighbour. The sides 37 and 21 differ, so swapped width and height would be
    // noticed.
    for (std::uint32_t y = 0; y < 21; ++y)
        for (std::uint32_t x = 0; x < 37; ++x) image.setPixel(x, y, (x * 7) << 16 | (y * 12) << 8 | 0x30);
    Record r;
    r.flags = Record::kDataSet;
    image.save(imagecodec::KelImageCodec::Png, r.data);
    const std::uint32_t id = f.insert(r).front();
    Record place;
    place.flags = Record::kIdSet | Record::kStartSet | Record::kLengthSet;
    place.id = id;
    // The picture gets a place of its own at 8000, so that the check after the conversion can tell
    // a kept start from a reset one.
    place.start = 8000;
    place.length = 1000;
    ASSERT_TRUE(f.doc.placeResources({place}, 0));
    f.doc.selectResource(nullptr, id);
    ASSERT_NE(f.edit("1018"), nullptr);
    EXPECT_EQ(f.edit("1077")->text(), QStringLiteral("Portable Network Graphics (PNG)"));
    // Joined the way identify prints \"%w %h\", so the page's own text is what the outside reader
    // is compared with.
    const QString size = f.edit("1018")->text() + QLatin1Char(' ') + f.edit("1044")->text();
    EXPECT_EQ(size, QStringLiteral("37 21"));

    const fs::path png = f.dir.path() / "picture.png";
    f.path = png.string();
    f.button("1136")->click();
    // This reference is used again after the conversion, so converting has to change this data
    // object in place. If the document put a new object into the entry, the later checks would
    // read one that is gone.
    const auto& picture = dynamic_cast<const KelDataPicture&>(*f.doc.getResourcePool().at(id)->data);
    EXPECT_EQ(fileBytes(png), Bytes(picture.encoded().begin(), picture.encoded().end()));
    EXPECT_EQ(kel::testsupport::runTool({identify, "-format", "%w %h", png.string()}).output,
              size.toStdString());
    EXPECT_EQ(kel::testsupport::runTool({pngcheck, "-q", png.string()}).exitCode, 0);

    // Convert: JPEG now, the same size for the outside readers; moved again at its place.
    f.doc.setModified(false);
    QPushButton* convert = f.button("1268");
    ASSERT_NE(convert, nullptr);
    EXPECT_TRUE(convert->isVisible());
    convert->click();
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatJpeg);
    EXPECT_TRUE(f.doc.isModified());
    EXPECT_EQ(f.doc.getResourcePool().at(id)->start, 8000u);
    EXPECT_EQ(f.edit("1077")->text(), QStringLiteral("JPEG File Interchange Format (JFIF)"));
    const fs::path jpg = f.dir.path() / "picture.jpg";
    f.path = jpg.string();
    f.button("1136")->click();
    // The suggested extension follows the picture's present format, which is JPEG since the
    // conversion.
    EXPECT_EQ(f.prompts.back().first, ".jpg");
    EXPECT_EQ(kel::testsupport::runTool({identify, "-format", "%w %h", jpg.string()}).output,
              size.toStdString());
    const auto decoded = kel::testsupport::runTool({djpeg, "-ppm", jpg.string()});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the header of a binary colour picture of 37 x 21.
    EXPECT_EQ(decoded.output.rfind("P6\n37 21\n", 0), 0u);

    // A failed write is reported and leaves nothing.
    f.path = (f.dir.path() / "gone" / "x.jpg").string();
    const std::size_t boxes = f.ui.boxes.size();
    f.button("1136")->click();
    ASSERT_EQ(f.ui.boxes.size(), boxes + 1);
    EXPECT_NE(f.ui.boxes.back().find(*f.path), std::string::npos);

    // Alignment and the clear-screen box mark the workspace modified.
    f.doc.setModified(false);
    auto* clear = f.form.placeholder()->findChild<QCheckBox*>(QStringLiteral("1173"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(picture.clearAtEnd);
    EXPECT_TRUE(f.doc.isModified());
    f.doc.setModified(false);
    auto* hAlign = f.form.placeholder()->findChild<QComboBox*>(QStringLiteral("1078"));
    ASSERT_NE(hAlign, nullptr);
    // Entry 3 is the one that brings up the offset group, which the lookup of the offset field
    // below depends on, since edit() skips fields whose parent is hidden.
    hAlign->setCurrentIndex(3);
    EXPECT_TRUE(f.doc.isModified());
    QLineEdit* offset = f.edit("1042");
    ASSERT_NE(offset, nullptr) << "the offset group shows with \"Fixed\"";
    offset->setText(QStringLiteral("300"));
    // setText does not send editingFinished, so the signal is sent by hand, as if the user had
    // left the field. The 300 is then cut to 255 with pixel units or to 100 with percent.
    emit offset->editingFinished();
    EXPECT_EQ(offset->text(), f.doc.isPixelUnits() ? QStringLiteral("255") : QStringLiteral("100"));
    EXPECT_EQ(static_cast<std::uint32_t>(picture.hOffset), f.doc.isPixelUnits() ? 255u : 100u);
}

}  // namespace
}  // namespace kel::forge::views::picture_page_widgets_test
