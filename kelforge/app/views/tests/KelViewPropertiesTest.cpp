// The properties form over a real document: selecting a resource fills the fields and
// its page, typing a start moves it through the document, a page's choice renames it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "TimelineTestSupport.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/KelViewProperties.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::views::kel_view_properties_test {
namespace {

// Stands in for the user: it answers No to every message box and keeps the text, so a test can
// assert that nothing was asked.
class QuietUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t, const std::string& text, doc::MessageIcon,
                                  doc::MessageButtons) override {
        messages.push_back(text);
        return doc::MessageResult::No;
    }
    std::vector<std::string> messages;
};

TEST(KelViewProperties, FieldsAndPagesEditThroughTheDocument) {
    // The scratch directory and the environment override come before the document so that they are
    // in place when it is built. Locals are destroyed in reverse order, so they also outlast it.
    kel::testsupport::ScratchDir config("forgeprops");
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
    KelMakerRegistry registry{registerResourceMakers};
    QuietUi ui;
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    KelPlacementRecord record;
    // The name is not flagged, so the "Hello" expected on the text page below has to come from the
    // data bytes.
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = static_cast<std::int32_t>(KelLayoutType::Text);
    const std::string hello = "Hello";
    record.data = Bytes(hello.begin(), hello.end());
    std::vector<std::uint32_t> ids;
    document.addResources(record, ids);
    // Has to stop the test here: front() on an empty vector is undefined.
    ASSERT_EQ(ids.size(), 1u);
    const std::uint32_t id = ids.front();

    KelViewProperties form(document);
    // isVisible() is true only when the ancestors are shown too, so the placeholder check below
    // depends on this call.
    form.show();
    // Nothing is selected yet, so the Name field must be disabled; the same field is checked again
    // after the selection.
    EXPECT_FALSE(form.field(1029)->isEnabled());
    document.selectResource(nullptr, id);
    EXPECT_TRUE(form.field(1029)->isEnabled());
    EXPECT_FALSE(form.field(1032)->isEnabled());  // not placed
    EXPECT_TRUE(form.placeholder()->isVisible());

    // The text page renames the entry through the document.
    auto* text = form.placeholder()->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Hello"));
    // Cleared so that the isModified() check below proves this edit, not the adding of the
    // resource.
    document.setModified(false);
    text->setText(QStringLiteral("Bye"));
    // QLineEdit::setText does not emit editingFinished, which normally follows Enter or loss of
    // focus, so the test emits it itself.
    emit text->editingFinished();
    EXPECT_EQ(document.getResourcePool().at(id)->name, "Bye");
    // The Name field was not touched here: it must pick up the new name from the change made on
    // the page.
    EXPECT_EQ(form.field(1029)->text(), QStringLiteral("Bye"));
    EXPECT_TRUE(document.isModified());

    // An alignment marks the workspace modified without a rename.
    document.setModified(false);
    auto lists = form.placeholder()->findChildren<QComboBox*>();
    ASSERT_EQ(lists.size(), 2);
    // Emitting activated does not move the list's current index, so the handler is driven by the
    // argument 2 alone.
    emit lists[0]->activated(2);
    EXPECT_TRUE(document.isModified());

    // Leaving the Name field renames; Enter commits nothing else for an unplaced entry.
    QLineEdit* name = form.field(1029);
    name->setText(QStringLiteral("Red"));
    emit name->editingFinished();
    EXPECT_EQ(document.getResourcePool().at(id)->name, "Red");
    form.applyButton()->click();
    // Messages pile up over the whole test, so this covers the earlier edits as well as the Apply
    // click.
    EXPECT_TRUE(ui.messages.empty());
}

// The controls a person reads or uses, shown inside root.
std::vector<QWidget*> shownControls(QWidget* root) {
    std::vector<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if root did. Widgets on hidden pages are
        // left out, whether or not root itself is on screen.
        if (!w->isVisibleTo(root)) continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w))
            controls.push_back(w);
    }
    return controls;
}

// Every type's page in the Properties frame at the frame's first size and at its smallest: no
// two controls overlap and none is narrower or lower than it needs (a smaller frame scrolls).
TEST(KelViewProperties, EveryPageFitsTheFrameAtItsSizesWithoutOverlap) {
    kel::testsupport::ScratchDir config("forgeprops");
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
    KelMakerRegistry registry{registerResourceMakers};
    QuietUi ui;
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    KelFileProperties properties = document.layout().getFileProperties();
    properties.version = "0530";
    document.layout().setFileProperties(properties);
    // Adds one resource of the given type. The check is an EXPECT so that a refused type is
    // reported by number while the remaining ones are still added.
    const auto add = [&](KelLayoutType type, Bytes data) {
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet | KelPlacementRecord::kNameSet;
        record.name = "resource";
        record.type = static_cast<std::int32_t>(type);
        record.data = std::move(data);
        std::vector<std::uint32_t> ids;
        document.addResources(record, ids);
        EXPECT_FALSE(ids.empty()) << static_cast<int>(type);
    };
    add(KelLayoutType::Text, {'H', 'i'});
    add(KelLayoutType::Midi,
        {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
         'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
         0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00});
    kel::testsupport::writeWaveFile(config.path() / "tone.wav",
                                    kel::testsupport::pcmWave(std::vector<std::int16_t>(800, 1000), 8000));
    {
        // Opened in binary mode and read through istreambuf_iterator, which passes on whitespace
        // bytes too; istream_iterator would skip them and spoil the data.
        std::ifstream in(config.path() / "tone.wav", std::ios::binary);
        add(KelLayoutType::Wave, Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        // A QImage made from a size has uninitialised pixels, so it is filled before being
        // encoded.
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer must be open for writing before save() can put the PNG into the byte array.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        add(KelLayoutType::Image, Bytes(png.begin(), png.end()));
    }
    // The pool view's fixed items as they are dropped: the item's value as a word.
    add(KelLayoutType::LED, {1, 0, 0, 0});
    add(KelLayoutType::Vibrate, {1, 0, 0, 0});
    add(KelLayoutType::Loops, {2, 0, 0, 0});
    add(KelLayoutType::Wipe, {10, 0, 0, 0});
    std::map<std::int32_t, std::uint32_t> byType;
    // emplace keeps the first id met for a type, so the loop below visits one resource per type,
    // in ascending type order.
    for (const auto& [id, entry] : document.getResourcePool()) byType.emplace(entry->type, id);
    // A type absent from the map would simply not be visited below, so its page would go unchecked
    // without a failure. This makes that visible.
    for (const KelLayoutType type :
         {KelLayoutType::Midi, KelLayoutType::Image, KelLayoutType::Wave, KelLayoutType::Text,
          KelLayoutType::LED, KelLayoutType::Vibrate, KelLayoutType::Loops})
        EXPECT_EQ(byType.count(static_cast<std::int32_t>(type)), 1u) << static_cast<int>(type);

    // Declared after the document, so the area and the view inside it are destroyed while the
    // document still exists.
    QMdiArea area;
    area.resize(1200, 900);
    QWidget* view = makeWorkspaceView(1, document);
    QMdiSubWindow* frame = area.addSubWindow(view);
    area.show();
    // Geometry and visibility are settled only once the window is really shown, so the
    // measurements wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    auto* scroll = dynamic_cast<QScrollArea*>(view);
    ASSERT_NE(scroll, nullptr);
    auto* form = dynamic_cast<KelViewProperties*>(scroll->widget());
    ASSERT_NE(form, nullptr);
    for (const auto& [type, id] : byType) {
        document.selectResource(nullptr, id);
        // The list is built anew for each resource, after it is selected, so the minimum size is
        // asked for with that resource's page in place.
        for (const QSize size : {QSize(450, 350), frame->minimumSizeHint()}) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            frame->resize(size);
            // Layout work after a selection or resize is partly posted as events; without handling
            // them, the checks could read the geometry of the previous round.
            QApplication::processEvents();
            ASSERT_TRUE(form->placeholder()->isVisible());
            const std::vector<QWidget*> controls = shownControls(form);
            // Guards against an empty pass: with no controls found, the size and overlap loops
            // would succeed without checking anything.
            ASSERT_GE(controls.size(), 8u);
            for (QWidget* control : controls) {
                // A widget without a hint of its own reports -1 by -1, which any size satisfies.
                const QSize needed = control->minimumSizeHint();
                EXPECT_GE(control->width(), needed.width())
                    << control->metaObject()->className() << " " << control->objectName().toStdString();
                EXPECT_GE(control->height(), needed.height()) << control->metaObject()->className();
            }
            for (std::size_t a = 0; a < controls.size(); ++a)
                for (std::size_t b = a + 1; b < controls.size(); ++b) {
                    // Nested controls overlap by design, as the line edit inside a spin box does,
                    // and both appear in the list.
                    if (controls[a]->isAncestorOf(controls[b]) || controls[b]->isAncestorOf(controls[a]))
                        continue;
                    // Positions are relative to each control's own parent, so both are mapped to
                    // the form before comparing. Touching edges pass: a 10 pixel wide control at x
                    // = 0 ends at 9 and does not intersect one at x = 10.
                    const QRect ra(controls[a]->mapTo(form, QPoint(0, 0)), controls[a]->size());
                    const QRect rb(controls[b]->mapTo(form, QPoint(0, 0)), controls[b]->size());
                    EXPECT_FALSE(ra.intersects(rb)) << controls[a]->metaObject()->className() << " '"
                                                    << controls[a]->objectName().toStdString() << "' over "
                                                    << controls[b]->metaObject()->className() << " '"
                                                    << controls[b]->objectName().toStdString() << "'";
                }
        }
    }
}

}  // namespace
}  // namespace kel::forge::views::kel_view_properties_test
