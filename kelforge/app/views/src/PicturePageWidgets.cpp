/*
 * Builds the Qt pages that show and edit an image, an animation or one of its frames. Each page
 * owns a host, which passes requests on to the document, and a logic object that holds the page's
 * texts and flags and applies edits. Setting data hands the object to the logic and then fill()
 * copies the logic's state into the widgets; the alignment controls do the same through sync().
 * User actions go the other way, from a widget's signal into the logic. File dialogs and drags run
 * through two replaceable functions shared by the pages.
 */
#include "kelforgeviews/PicturePageWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeviews/DialogFilters.h"
#include "kelforgeviews/KelListCtrl.h"
#include "kelforgeviews/QtPicture.h"
#include "kelforgeviews/ResourceToken.h"

namespace kel::forge::views {

// --- The host ---------------------------------------------------------------------------------

bool DocumentPictureHost::pixelUnits() {
    return m_document.isPixelUnits();
}

std::string DocumentPictureHost::versionText() {
    return m_document.getVersionId();
}

const KelResourcePool& DocumentPictureHost::pool() {
    return m_document.getResourcePool();
}

bool DocumentPictureHost::convertImage(std::uint32_t id) {
    return m_document.convertImageFormat(id);
}

void DocumentPictureHost::removeFromPool(const std::vector<std::uint32_t>& ids) {
    m_document.removeFromPool(ids);
}

void DocumentPictureHost::fixAnimationDecodeOverlap() {
    m_document.fixAnimationDecodeOverlap();
}

// A rename or other edit travels as a move of one record, so the document handles it the same way
// as a change to several.
void DocumentPictureHost::commitEdit(KelPlacementRecord edit) {
    m_document.moveResources({std::move(edit)});
}

// Any result other than Yes counts as a refusal, so a caller may go on with a destructive step
// only after a plain yes.
bool DocumentPictureHost::ask(const std::string& text) {
    return m_document.ui().messageBox(0, text, doc::MessageIcon::Warning, doc::MessageButtons::YesNo) ==
           doc::MessageResult::Yes;
}

void DocumentPictureHost::warn(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Warning, doc::MessageButtons::Ok);
}

void DocumentPictureHost::error(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Error, doc::MessageButtons::Ok);
}

// --- Pictures ---------------------------------------------------------------------------------

QImage qImageOf(const imagecodec::KelImage& picture) {
    const auto width = static_cast<int>(picture.width());
    const auto height = static_cast<int>(picture.height());
    // An empty picture gives a null QImage, which becomes a null pixmap and leaves a label blank.
    if (width == 0 || height == 0) return {};
    QImage out(width, height, QImage::Format_RGB32);
    const auto palette = picture.palette();
    const auto pixels = picture.pixels();
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one at a time because QImage decides where each scan line begins.
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t value =
                pixels[static_cast<std::size_t>(y) * picture.width() + static_cast<std::size_t>(x)];
            // With a palette the pixel is an index into it, and an index past its end is drawn
            // black: value 7 with 4 colours gives 0. Without a palette the value is the colour
            // itself.
            if (!palette.empty()) value = value < palette.size() ? palette[value] : 0;
            // Format_RGB32 expects its unused top byte to be 0xFF, so it is set whatever the
            // source held there.
            row[x] = 0xFF000000u | (value & 0xFFFFFF);
        }
    }
    return out;
}

namespace {

// Runs a modal file dialog and gives the chosen path, or none when it is cancelled. Saving accepts
// a name that doesn't exist yet; opening takes one existing file.
std::optional<std::string> dialogPrompt(const FileFilter& filter, bool save) {
    QFileDialog dialog;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // An empty filter or extension leaves the dialog's own defaults. The check on the extension
    // also protects substr(1), which throws on an empty string; it drops the dot, so ".png"
    // becomes the suffix "png".
    if (!filter.filter.empty()) dialog.setNameFilters(dialogNameFilters(filter.filter));
    if (!filter.extension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(filter.extension.substr(1)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// Takes over `data`: setMimeData() gives it to the QDrag, which Qt deletes after the drag. exec()
// doesn't return until the drag has ended.
void dragLoop(QWidget* source, QMimeData* data) {
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// Returns a reference to a static made on first use, so an assignment through it changes what
// later clicks on existing pages run as well.
FilePrompt& prompt() {
    static FilePrompt p = dialogPrompt;
    return p;
}

DragRunner& dragRunner() {
    static DragRunner d = dragLoop;
    return d;
}

// The numeric id becomes the object name, by which the widget can be looked up with findChild().
QLineEdit* readOnlyEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    return edit;
}

// The alignment lists, their offset groups and the format text, the same ids on every page.
class AlignmentControls {
public:
    // Builds one list row and one offset row for each axis, then the format row. The lambdas
    // capture `this` and a reference to a Row member, so the object must stay at one address; the
    // page holds it through a pointer. `logic` must outlive it too.
    AlignmentControls(QWidget* page, AlignedPage& logic, QFormLayout* form) : m_logic(logic) {
        for (const Axis axis : {Axis::Horizontal, Axis::Vertical}) {
            const bool h = axis == Axis::Horizontal;
            Row& row = h ? m_h : m_v;
            row.label = new QLabel(h ? QStringLiteral("H-Align") : QStringLiteral("V-Align"), page);
            row.label->setObjectName(h ? QStringLiteral("1192") : QStringLiteral("1193"));
            row.list = new QComboBox(page);
            row.list->setObjectName(h ? QStringLiteral("1078") : QStringLiteral("1080"));
            // The list is filled before its signal is connected. Adding the first item to an empty
            // combo box selects it and emits currentIndexChanged, which would otherwise write an
            // alignment nobody chose.
            const PageList& entries = logic.list(axis);
            for (int i = 0; i < entries.count; ++i) row.list->addItem(QString::fromUtf8(entries.entries[i]));
            // The offset label, edit and unit label share one parent widget, so that sync() can
            // hide them together with a single call.
            row.group = new QWidget(page);
            auto* line = new QHBoxLayout(row.group);
            line->setContentsMargins(0, 0, 0, 0);
            auto* offset = new QLabel(QStringLiteral("offset:"), row.group);
            offset->setObjectName(h ? QStringLiteral("1073") : QStringLiteral("1075"));
            row.edit = new QLineEdit(row.group);
            row.edit->setObjectName(h ? QStringLiteral("1042") : QStringLiteral("1043"));
            auto* units = new QLabel(QStringLiteral("units"), row.group);
            units->setObjectName(h ? QStringLiteral("1074") : QStringLiteral("1076"));
            line->addWidget(offset);
            line->addWidget(row.edit);
            line->addWidget(units);
            form->addRow(row.label, row.list);
            form->addRow(row.group);
            QObject::connect(row.list, &QComboBox::currentIndexChanged, page, [this, axis](int index) {
                // setCurrentIndex() emits this signal as well, so changes made by sync() itself
                // are dropped here. Without the test, showing an object would write to it and call
                // sync() again from within.
                if (m_filling) return;
                m_logic.chooseAlign(axis, index);
                sync();
            });
            QObject::connect(row.edit, &QLineEdit::editingFinished, page, [this, axis, &row] {
                // The typed text must be in the logic before leaveOffset() reads it. The sync
                // afterwards shows what was accepted: in pixel units, where the limit is 255, a
                // typed 300 comes back as 255 on a page that reports its offset in force.
                m_logic.offsetText(axis) = row.edit->text().toStdString();
                m_logic.leaveOffset(axis);
                sync();
            });
        }
        m_format = readOnlyEdit(page, 1077);
        form->addRow(QStringLiteral("Format"), m_format);
    }

    // Copies the logic's alignment state into the widgets and writes nothing back. Call it after
    // anything that may change that state, since the logic doesn't notify the widgets.
    void sync() {
        m_filling = true;
        for (const Axis axis : {Axis::Horizontal, Axis::Vertical}) {
            Row& row = axis == Axis::Horizontal ? m_h : m_v;
            // A selected index of -1 leaves the combo box without a current entry, which is how an
            // unknown or mixed alignment looks.
            row.list->setCurrentIndex(m_logic.list(axis).selected);
            const QString text = QString::fromStdString(m_logic.offsetText(axis));
            // setText() moves the cursor and clears the undo history even when the text is the
            // same, so an unchanged edit is left alone.
            if (row.edit->text() != text) row.edit->setText(text);
            row.label->setVisible(m_logic.alignVisible);
            row.list->setVisible(m_logic.alignVisible);
            // The offset row follows its own flag, because it is wanted just for the fixed
            // alignment while the list shows for all of them.
            row.group->setVisible(m_logic.offsetVisible(axis));
        }
        m_format->setText(QString::fromStdString(m_logic.formatText));
        m_filling = false;
    }

private:
    // The widgets of one axis. They are children of the page or of `group`, so Qt deletes them and
    // these are plain pointers.
    struct Row {
        QLabel* label = nullptr;
        QComboBox* list = nullptr;
        QWidget* group = nullptr;
        QLineEdit* edit = nullptr;
    };
    AlignedPage& m_logic;
    Row m_h, m_v;
    QLineEdit* m_format = nullptr;
    // True while sync() runs, to tell its own list changes from the user's.
    bool m_filling = false;
};

// The common part of the pages: host, logic, form layout and alignment rows. `Logic` must be an
// AlignedPage that can be built from the host. A derived page adds its own rows below the
// alignment rows and calls fill() once its widgets exist.
template <class Logic>
class PictureWidget : public QWidget, public PropertiesPage {
public:
    PictureWidget(PageHost& view, doc::KelMixerDoc& document, QWidget* parent)
        : QWidget(parent), m_host(view, document), logic(m_host) {
        // The page takes the full area of its parent, which therefore must not be null. This
        // happens once, at construction.
        setGeometry(parent->rect());
        m_form = new QFormLayout(this);
        m_alignment = std::make_unique<AlignmentControls>(this, logic, m_form);
    }
    void setVisible(bool visible) override { QWidget::setVisible(visible); }

protected:
    QLabel* pictureLabel() {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("1081"));
        label->setMinimumSize(80, 80);
        return label;
    }
    static void showPicture(QLabel* label, const imagecodec::KelImage* picture) {
        // The pixmap is a copy, so the label doesn't depend on the picture staying alive. Null
        // clears what the label showed before.
        if (picture)
            label->setPixmap(QPixmap::fromImage(qImageOf(*picture)));
        else
            label->clear();
    }

    // Must be declared before `logic`, which is built from a reference to it: members are
    // constructed in order of declaration and destroyed in reverse.
    DocumentPictureHost m_host;

public:
    Logic logic;

protected:
    QFormLayout* m_form;
    // Refers to `logic` and is declared after it, so it is destroyed first.
    std::unique_ptr<AlignmentControls> m_alignment;
};

// The page of a still picture: its sizes, a preview, the clear-screen box, and the export and
// convert buttons.
class ImageWidget : public PictureWidget<KelViewPropertiesImage> {
public:
    ImageWidget(PageHost& view, doc::KelMixerDoc& document, QWidget* parent)
        : PictureWidget(view, document, parent) {
        m_height = readOnlyEdit(this, 1044);
        m_width = readOnlyEdit(this, 1018);
        m_compressed = readOnlyEdit(this, 1020);
        m_uncompressed = readOnlyEdit(this, 1022);
        m_picture = pictureLabel();
        m_clear = new QCheckBox(QStringLiteral("Clear screen at end"), this);
        m_clear->setObjectName(QStringLiteral("1173"));
        m_export = new QPushButton(QStringLiteral("Export"), this);
        m_export->setObjectName(QStringLiteral("1136"));
        m_convert = new QPushButton(QStringLiteral("Convert"), this);
        m_convert->setObjectName(QStringLiteral("1268"));
        m_form->addRow(QStringLiteral("Height"), m_height);
        m_form->addRow(QStringLiteral("Width"), m_width);
        m_form->addRow(QStringLiteral("Compressed:"), m_compressed);
        m_form->addRow(QStringLiteral("Un-Compressed:"), m_uncompressed);
        m_form->addRow(m_picture);
        m_form->addRow(m_clear);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_export);
        buttons->addWidget(m_convert);
        m_form->addRow(buttons);
        // clicked() is emitted for the user's clicks but not for setChecked(), so fill() can set
        // the box without marking the document as changed.
        QObject::connect(m_clear, &QCheckBox::clicked, this,
                         [this](bool on) { logic.clearScreenClicked(on); });
        QObject::connect(m_convert, &QPushButton::clicked, this, [this] { logic.convert(); });
        QObject::connect(m_export, &QPushButton::clicked, this, [this] {
            // Without an object there is nothing to write, so no dialog is opened. A cancelled
            // dialog gives no path and ends the action quietly; exportTo() reports a failed write
            // itself.
            if (!logic.data()) return;
            if (const auto path = prompt()(logic.exportFilter(), true)) logic.exportTo(*path);
        });
        fill();
    }
    void setData(KelData* data, std::uint32_t id) override {
        // Data of another type turns into null in the cast, and the logic takes null to mean that
        // no picture is shown.
        logic.setData(dynamic_cast<KelDataPicture*>(data), id);
        fill();
    }
    // Shows the logic's present state. It reads nothing from the document itself, so the logic
    // must be brought up to date first.
    void fill() {
        m_alignment->sync();
        m_height->setText(QString::fromStdString(logic.heightText));
        m_width->setText(QString::fromStdString(logic.widthText));
        m_compressed->setText(QString::fromStdString(logic.compressedText));
        m_uncompressed->setText(QString::fromStdString(logic.uncompressedText));
        m_clear->setChecked(logic.clearScreen);
        m_convert->setVisible(logic.convertVisible);
        showPicture(m_picture, logic.picture());
    }

private:
    QLineEdit *m_height, *m_width, *m_compressed, *m_uncompressed;
    QLabel* m_picture;
    QCheckBox* m_clear;
    QPushButton *m_export, *m_convert;
};

// The page of an animation: a list of frame thumbnails that can be dragged out, with export and
// re-import of the whole animation.
class AnimationWidget : public PictureWidget<KelViewPropertiesAnimation> {
public:
    AnimationWidget(PageHost& view, doc::KelMixerDoc& document, QWidget* parent)
        : PictureWidget(view, document, parent) {
        m_list = new KelListCtrl(this);
        m_list->setMinimumHeight(120);
        m_export = new QPushButton(QStringLiteral("Export"), this);
        m_export->setObjectName(QStringLiteral("1136"));
        m_reimport = new QPushButton(QStringLiteral("Re-import"), this);
        m_reimport->setObjectName(QStringLiteral("1138"));
        m_resize = new QPushButton(QStringLiteral("Resize"), this);
        m_resize->setObjectName(QStringLiteral("1154"));
        m_resize->setEnabled(false);  // no action
        m_form->addRow(m_list);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_export);
        buttons->addWidget(m_reimport);
        buttons->addWidget(m_resize);
        m_form->addRow(buttons);
        // Starts a drag of one frame. The logic describes the frame in a record, a token for that
        // record goes into the mime data under the resource type, and the drag runner takes it
        // from there. A null record, as for an animation that has left the pool, means no drag.
        m_list->setDragStart([this](std::int32_t, const QString& text, int number) {
            const auto record = logic.frameDragRecord(text.toStdString(), number);
            if (!record) return;
            auto* data = new QMimeData;
            data->setData(kResourceMimeType, ResourceToken::issue(record));
            // The runner receives a raw pointer and with it the duty to free the mime data;
            // dragLoop() does so through QDrag.
            dragRunner()(m_list, data);
        });
        QObject::connect(m_export, &QPushButton::clicked, this, [this] {
            if (!logic.data()) return;
            if (const auto path = prompt()(logic.fileFilter(), true)) logic.exportTo(*path);
        });
        QObject::connect(m_reimport, &QPushButton::clicked, this, [this] {
            if (!logic.data()) return;
            if (const auto path = prompt()(logic.fileFilter(), false)) {
                logic.reimportFrom(*path);
                // Refills even when the re-import failed or was refused, so the list always
                // mirrors the logic's thumbnails.
                fill();
            }
        });
        fill();
    }
    void setData(KelData* data, std::uint32_t id) override {
        logic.setData(dynamic_cast<KelDataAnimation*>(data), id);
        fill();
    }
    void fill() {
        m_alignment->sync();
        // clear() deletes the old items, so the list is rebuilt from nothing on each fill.
        m_list->clear();
        for (const FrameThumbnail& t : logic.thumbnails) {
            // Giving the list as the item's parent also appends it and makes the list its owner.
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(qImageOf(t.picture))),
                                             QString::fromStdString(t.caption), m_list);
            // The caption counts frames from 1 while this index counts from 0: "frame 3" carries
            // 2.
            item->setData(Qt::UserRole, t.index);
        }
    }

private:
    KelListCtrl* m_list;
    QPushButton *m_export, *m_reimport, *m_resize;
};

// The page of a single frame of an animation: its number and its picture, both read-only, below
// the alignment rows that can be edited.
class FrameWidget : public PictureWidget<KelViewPropertiesAnimationFrame> {
public:
    FrameWidget(PageHost& view, doc::KelMixerDoc& document, QWidget* parent)
        : PictureWidget(view, document, parent) {
        m_frameId = readOnlyEdit(this, 1121);
        m_picture = pictureLabel();
        m_form->addRow(QStringLiteral("Frame ID"), m_frameId);
        m_form->addRow(m_picture);
        fill();
    }
    void setData(KelData* data, std::uint32_t id) override {
        logic.setData(dynamic_cast<KelDataAnimationFrame*>(data), id);
        fill();
    }
    void fill() {
        m_alignment->sync();
        m_frameId->setText(QString::fromStdString(logic.frameIdText));
        showPicture(m_picture, logic.picture());
    }

private:
    QLineEdit* m_frameId;
    QLabel* m_picture;
};

}  // namespace

// Replaces the file prompt and the drag runner for all picture pages, for example to run them
// without a dialog. An empty function restores the built-in one, so neither is ever left empty
// when a button calls it.
void setPicturePagePrompts(FilePrompt p, DragRunner drag) {
    prompt() = p ? std::move(p) : FilePrompt(dialogPrompt);
    dragRunner() = drag ? std::move(drag) : DragRunner(dragLoop);
}

// Makes the page for a layout type, or returns null for a type that has no picture page. The page
// is a child widget of `parent` and is also owned by the returned pointer, so that pointer must be
// released before the parent is destroyed; otherwise Qt deletes the page first and the pointer
// deletes it again.
std::unique_ptr<PropertiesPage> makePicturePage(std::int32_t type, PageHost& view, doc::KelMixerDoc& document,
                                                QWidget* parent) {
    switch (static_cast<KelLayoutType>(type)) {
        case KelLayoutType::Image:
            return std::make_unique<ImageWidget>(view, document, parent);
        case KelLayoutType::Animation:
            return std::make_unique<AnimationWidget>(view, document, parent);
        case KelLayoutType::AnimationFrame:
            return std::make_unique<FrameWidget>(view, document, parent);
        default:
            return nullptr;
    }
}

}  // namespace kel::forge::views
