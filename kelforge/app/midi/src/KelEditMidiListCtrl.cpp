/*
 * Shows the MIDI channels as a grid and lays editors over the selected row. The data and its rules
 * live in a KelChannelList; the tree items and editors only display it. A user's action calls one
 * of its methods, then refresh() copies the cells back and placeEditors() moves, fills and shows
 * the editors the row allows, so a refused edit disappears from the screen. Both raise m_syncing
 * while they write, and the handlers return at once when it is set. The number boxes check their
 * typed text themselves before Qt corrects it.
 */
#include "kelforgemidi/KelEditMidiListCtrl.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "dialogunits/DialogUnits.h"

namespace kel::forge::midi {

namespace {

// The list's font is the forms' pinned one, so that it does not depend on the machine's fonts.
QFont listFont() {
    QFont font(dialogunits::pinnedFamily());
    // A size in pixels, unlike one in points, does not change with the screen's resolution, so the
    // text keeps its proportion to the fixed row height.
    font.setPixelSize(KelEditMidiListCtrl::kFontPixels);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// 23-pixel rows with grid lines between the cells.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(KelEditMidiListCtrl::kRowHeight);
        return size;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The lines go over the finished cell, at the right and bottom edges only, so neighbours
        // share one line. save and restore keep the grey pen away from whatever is painted next.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor(192, 192, 192));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

KelRangeSpinBox::KelRangeSpinBox(int low, int high, Refusal refusal, QWidget* parent)
    : QSpinBox(parent), m_refusal(std::move(refusal)) {
    setRange(low, high);
    setAlignment(Qt::AlignCenter);
    // valueChanged then waits for Enter, a step or loss of focus: typing 51 reports 51 once and
    // not 5 first.
    setKeyboardTracking(false);
}

// check() has to see the text as typed, so it runs first. The base class interprets the text on
// Enter and would put back an old value without a message; the same holds for loss of focus below.
void KelRangeSpinBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) check();
    QSpinBox::keyPressEvent(event);
}

void KelRangeSpinBox::focusOutEvent(QFocusEvent* event) {
    check();
    QSpinBox::focusOutEvent(event);
}

// In a box for 0 to 63 Qt calls 99 Invalid and swallows the second key, so the user would never
// learn why. Here such text is Intermediate and can be typed in full, while letters stay Invalid.
QValidator::State KelRangeSpinBox::validate(QString& text, int& position) const {
    const QValidator::State state = QSpinBox::validate(text, position);
    if (state != QValidator::Invalid) return state;
    // Any integer may be typed; check() refuses the ones outside the range.
    static const QRegularExpression integer(QStringLiteral("^\\s*[-+]?\\d*\\s*$"));
    return integer.match(text).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void KelRangeSpinBox::check() {
    std::string message;
    const std::string typed = lineEdit()->text().toStdString();
    // Text that matches the current value passes at once. readInteger returns an optional, so a
    // typed 0 counts as read; on failure it fills message.
    if (typed == textFromValue(value()).toStdString() || readInteger(typed, minimum(), maximum(), message))
        return;
    // value() is still the last accepted number because keyboard tracking is off. With 50 in a box
    // for 0 to 63, typing 64 shows the message and brings 50 back.
    const int kept = value();
    if (m_refusal) m_refusal(message);
    setValue(kept);
    lineEdit()->setText(textFromValue(kept));
}

KelEditMidiListCtrl::KelEditMidiListCtrl(KelChannelList& rows, std::function<int()> mode,
                                         KelRangeSpinBox::Refusal refusal, QWidget* parent)
    : QTreeWidget(parent), m_rows(rows), m_mode(std::move(mode)) {
    setObjectName(QStringLiteral("1015"));
    // The editors are children of the viewport because visualRect, which places them, gives
    // viewport coordinates.
    m_bank = new QComboBox(viewport());
    m_generalMidi = new QComboBox(viewport());
    m_dls = new QComboBox(viewport());
    m_volume = new KelRangeSpinBox(0, KelChannelList::kMaxLevel, refusal, viewport());
    m_pan = new KelRangeSpinBox(0, KelChannelList::kMaxLevel, refusal, viewport());
    m_bank->setObjectName(QStringLiteral("1290"));
    m_generalMidi->setObjectName(QStringLiteral("1214"));
    m_dls->setObjectName(QStringLiteral("1291"));
    m_volume->setObjectName(QStringLiteral("1215"));
    m_pan->setObjectName(QStringLiteral("1217"));
}

// Maps a logical column to its index in the tree. Without the HQ column the others move one to the
// left and Hq itself gives -1, which must be ruled out before it is used as an index.
int KelEditMidiListCtrl::column(Column c) const {
    const int shift = m_rows.options().hqColumn ? 0 : 1;
    if (c == Column::Hq && shift) return -1;
    return static_cast<int>(c) - shift;
}

QWidget* KelEditMidiListCtrl::editor(int id) const {
    switch (id) {
        case kGeneralMidiBoxId:
            return m_generalMidi;
        case kVolumeId:
            return m_volume;
        case kPanId:
            return m_pan;
        case kBankBoxId:
            return m_bank;
        case kDlsBoxId:
            return m_dls;
        default:
            return nullptr;
    }
}

// Call it once, before the list is used: a second call would add the items again, fill the boxes
// twice and connect each signal a second time.
void KelEditMidiListCtrl::createColumnsAndRows() {
    setFont(listFont());
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new GridDelegate(this));
    setIconSize(QSize(1, kRowHeight));

    struct Heading {
        Column column;
        const char* text;
        int width;
    };
    // The order here must agree with column(), since labels are appended in this order while
    // widths are set by index. The widths add up to 703, or 673 without HQ, which fits the minimum
    // of 720 that the dialog sets.
    const Heading headings[] = {{Column::Hq, "HQ", 30},         {Column::Channel, "Channel", 80},
                                {Column::Volume, "Volume", 70}, {Column::PanPot, "PanPot", 100},
                                {Column::Bank, "Bank", 170},    {Column::Instrument, "Instrument", 250},
                                {Column::Last, "", 3}};
    QStringList labels;
    for (const Heading& h : headings)
        if (column(h.column) >= 0) labels << QString::fromLatin1(h.text);
    setColumnCount(static_cast<int>(labels.size()));
    setHeaderLabels(labels);
    for (const Heading& h : headings)
        if (column(h.column) >= 0) setColumnWidth(column(h.column), h.width);

    m_rows.createRows();
    m_syncing = true;
    for (int i = 0; i < KelChannelList::kRows; ++i) {
        auto* item = new QTreeWidgetItem(this);
        if (m_rows.options().hqColumn) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Qt draws a check box only once the item has a check state, so being checkable is not
            // enough.
            item->setCheckState(column(Column::Hq), Qt::Unchecked);
        }
    }
    m_syncing = false;

    for (QWidget* e :
         {static_cast<QWidget*>(m_bank), static_cast<QWidget*>(m_generalMidi), static_cast<QWidget*>(m_dls),
          static_cast<QWidget*>(m_volume), static_cast<QWidget*>(m_pan)})
        e->setFont(font());
    // These two boxes are filled once. The DLS box is left to refresh(), as its items can change
    // while the dialog is open.
    for (const std::string& name : m_rows.bankItems()) m_bank->addItem(qs(name));
    for (const std::string& name : m_rows.generalMidiItems()) m_generalMidi->addItem(qs(name));

    connect(this, &QTreeWidget::currentItemChanged, this, [this] { selectionMoved(); });
    connect(this, &QTreeWidget::itemChanged, this, &KelEditMidiListCtrl::itemChangedByUser);
    // activated comes only from a user's choice. The valueChanged of the number boxes below also
    // fires when placeEditors() sets a value, and userAction drops those calls.
    connect(m_bank, &QComboBox::activated, this,
            [this](int s) { userAction([&] { m_rows.bankChosen(s); }); });
    connect(m_generalMidi, &QComboBox::activated, this,
            [this](int a) { userAction([&] { m_rows.generalMidiChosen(a); }); });
    connect(m_dls, &QComboBox::activated, this, [this](int i) { userAction([&] { m_rows.dlsChosen(i); }); });
    connect(m_volume, &QSpinBox::valueChanged, this,
            [this](int v) { userAction([&] { m_rows.volumeEdited(v); }); });
    connect(m_pan, &QSpinBox::valueChanged, this,
            [this](int v) { userAction([&] { m_rows.panEdited(v); }); });
    refresh();
}

template <typename F>
void KelEditMidiListCtrl::userAction(F action) {
    if (m_syncing) return;
    action();
    refresh();
}

void KelEditMidiListCtrl::selectionMoved() {
    if (m_syncing) return;
    QTreeWidgetItem* item = currentItem();
    m_rows.select(item ? indexOfTopLevelItem(item) : -1);
    refresh();
}

void KelEditMidiListCtrl::itemChangedByUser(QTreeWidgetItem* item, int changed) {
    // itemChanged fires for a new text in any column, so the others are sorted out here. The rows
    // can refuse a toggle under some modes, and refresh() then restores the mark that Qt has
    // already changed.
    if (m_syncing || !m_rows.options().hqColumn || changed != column(Column::Hq)) return;
    const int row = indexOfTopLevelItem(item);
    m_rows.checkToggled(row, item->checkState(changed) == Qt::Checked, m_mode ? m_mode() : -1);
    refresh();
}

void KelEditMidiListCtrl::refresh() {
    m_syncing = true;
    // A different count rebuilds the box; an equal one rewrites the items in place. The rebuild
    // loses the selection, but placeEditors() sets the index again afterwards.
    if (m_dls->count() != static_cast<int>(m_rows.dlsItems().size())) {
        m_dls->clear();
        for (const auto& [label, number] : m_rows.dlsItems()) m_dls->addItem(qs(label), number);
    } else {
        for (int i = 0; i < m_dls->count(); ++i) {
            m_dls->setItemText(i, qs(m_rows.dlsItems()[static_cast<std::size_t>(i)].first));
            m_dls->setItemData(i, m_rows.dlsItems()[static_cast<std::size_t>(i)].second);
        }
    }
    for (int i = 0; i < KelChannelList::kRows && i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const KelChannelCells& c = m_rows.cells(i);
        item->setText(column(Column::Channel), qs(c.channel));
        item->setText(column(Column::Volume), qs(c.volume));
        item->setText(column(Column::PanPot), qs(c.pan));
        item->setText(column(Column::Bank), qs(c.bank));
        item->setText(column(Column::Instrument), qs(c.instrument));
        if (m_rows.options().hqColumn)
            item->setCheckState(column(Column::Hq), c.checked ? Qt::Checked : Qt::Unchecked);
    }
    m_syncing = false;
    placeEditors();
}

QRect KelEditMidiListCtrl::cell(int row, Column c) const {
    QTreeWidgetItem* item = topLevelItem(row);
    return item ? visualRect(indexFromItem(item, column(c))) : QRect();
}

void KelEditMidiListCtrl::placeEditors() {
    m_syncing = true;
    const KelChannelEditors& e = m_rows.editors();
    const int row = m_rows.selected();
    if (row >= 0) {
        m_bank->setGeometry(cell(row, Column::Bank));
        m_bank->setCurrentIndex(e.bankSelection);
        // Both instrument boxes lie over the same cell, and the flags below decide which one
        // shows. An index of -1 leaves a box without a selection.
        m_generalMidi->setGeometry(cell(row, Column::Instrument));
        m_generalMidi->setCurrentIndex(e.generalMidiIndex);
        m_dls->setGeometry(cell(row, Column::Instrument));
        m_dls->setCurrentIndex(e.dlsIndex);
        m_volume->setGeometry(cell(row, Column::Volume));
        m_volume->setValue(m_rows.row(row).volume);
        m_pan->setGeometry(cell(row, Column::PanPot));
        m_pan->setValue(m_rows.row(row).pan);
    }
    // With no row selected each editor is hidden, whatever its flag says.
    m_bank->setVisible(row >= 0 && e.bank);
    m_generalMidi->setVisible(row >= 0 && e.generalMidi);
    m_dls->setVisible(row >= 0 && e.dls);
    m_volume->setVisible(row >= 0 && e.volume);
    m_pan->setVisible(row >= 0 && e.pan);
    m_syncing = false;
    viewport()->update();
}

void KelEditMidiListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    placeEditors();
}

void KelEditMidiListCtrl::scrollContentsBy(int dx, int dy) {
    // visualRect gives the new cell positions only after the base class has scrolled, so the
    // editors are placed last.
    QTreeWidget::scrollContentsBy(dx, dy);
    placeEditors();
}

}  // namespace kel::forge::midi
