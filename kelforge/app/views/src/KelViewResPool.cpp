/*
 * Shows the resource pool as tabs with one list per type and passes user actions to m_pool, the
 * ResPool that holds the items and takes the decisions. The pool has this view as its host;
 * methods such as sheetChanged(), listReset() and itemsAppended() copy its state into the widgets.
 * The code relies on row n of a list being item n of the pool's page, so rows must be added and
 * removed in step with the items. While widgets are changed from code, m_syncing or a
 * QSignalBlocker keeps the change from returning to the pool as a user action.
 */
#include "kelforgeviews/KelViewResPool.h"

#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

#include "kelforgedialogs/SmallDialogs.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeviews/KelPropertySheet.h"
#include "kelforgeviews/ResourceToken.h"

#include "PaneCache.h"

#include "kelforgemidi/KelEditMidiDlg.h"

namespace kel::forge::views {

namespace {

// The fixed types that this code treats by number: all four choose a column title, and LED and
// vibrate also get swatches.
constexpr std::int32_t kKindWipe = 4;
constexpr std::int32_t kKindLed = 5;
constexpr std::int32_t kKindVibrate = 6;
constexpr std::int32_t kKindLoops = 9;

// The list control of template 135: 277 x 161 dialog units at 7,7; the page 291 x 175.
constexpr int kIdWidth = 40;
constexpr int kNameWidth = 282;
constexpr int kFixedWidth = 400;

// The title of the single column of a fixed type; other numbers give an empty title.
const char* fixedColumnTitle(std::int32_t type) {
    switch (type) {
        case kKindLed:
            return "Color";
        case kKindVibrate:
            return "Pattern";
        case kKindWipe:
            return "Size";
        case kKindLoops:
            return "Loops";
        default:
            return "";
    }
}

// The handset's LED colours: bit 0 blue, bit 1 green, bit 2 red; dark ones at half strength,
// bright black a grey.
QColor ledColour(int i) {
    // Example: i = 12 is above 7, so the strength is 0xFF, and its low bits are 4, which gives
    // pure red; i = 4 gives the same red at 0x80. For i = 8 the low bits are 0 and would give
    // black, so grey is returned before they are used.
    const int strength = i < 8 ? 0x80 : 0xFF;
    const int bits = i & 7;
    if (i == 8) return QColor(0x80, 0x80, 0x80);
    return QColor(bits & 4 ? strength : 0, bits & 2 ? strength : 0, bits & 1 ? strength : 0);
}

// A row of a pool list. It keeps the texts it was made with and turns them into the list's
// strings when they are first asked for: the list asks only for the rows it shows, so a long
// list fills without converting texts nobody sees. Texts set later replace them as usual.
class PoolRow final : public QTreeWidgetItem {
public:
    // columns must be 1 or 2, because the arrays below have two places and isText() lets through
    // each column below this number.
    PoolRow(std::string first, std::string second, int columns, std::int32_t data)
        : m_texts{std::move(first), std::move(second)}, m_columns(columns), m_data(data) {}

    // Answers the texts and the number in column 0 from the row's own members. The rest, such as
    // the icon, stays in the base class.
    QVariant data(int column, int role) const override {
        if (isText(column, role)) return shown(static_cast<std::size_t>(column));
        if (column == 0 && role == Qt::UserRole) return m_data;
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant& value) override {
        if (isText(column, role)) {
            const auto c = static_cast<std::size_t>(column);
            m_shown[c] = value.toString();
            // Marks the text as converted, so that shown() does not replace the new string with
            // the one the row was made with.
            m_made[c] = true;
            // The base class is bypassed here, so the row itself has to tell the list that it
            // changed; without this the old text could stay on screen.
            emitDataChanged();
            return;
        }
        if (column == 0 && role == Qt::UserRole) {
            m_data = value.toInt();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    // Display and edit role count as the same text, as they do in QTreeWidgetItem itself.
    bool isText(int column, int role) const {
        return (role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < m_columns;
    }
    // Converts on the first request and then drops the source, so a text is not kept twice. It is
    // called from data(), which is const, hence the mutable members.
    const QString& shown(std::size_t column) const {
        if (!m_made[column]) {
            m_shown[column] = QString::fromStdString(m_texts[column]);
            m_made[column] = true;
            m_texts[column].clear();
        }
        return m_shown[column];
    }

    mutable std::array<std::string, 2> m_texts;
    mutable std::array<QString, 2> m_shown;
    mutable std::array<bool, 2> m_made{};
    int m_columns;
    std::int32_t m_data;
};

}  // namespace

// Draws the small picture for a fixed item: a framed colour for an LED, a pulse pattern for other
// types. The pattern loop needs i to be 0 or more, since the step would be 0 at -2; makeItem()
// checks this before it calls.
QImage KelViewResPool::swatch(std::int32_t type, int i) {
    if (type == kKindLed) {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(ledColour(i));
        QPainter painter(&image);
        painter.setPen(Qt::black);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 9 by 9
        // frames the full 10 by 10 image.
        painter.drawRect(0, 0, 9, 9);
        return image;
    }
    // Pattern i: pulses of the motor, longer for each pattern.
    QImage image(38, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int on = 2 + 2 * i;
    const int gap = 2;
    // Example: i = 0 gives pulses 2 wide at x = 1, 5, 9 up to 33, nine in all; i = 3 gives pulses
    // 8 wide at 1, 11 and 21, because one at 31 would end past 37. Pulses that do not fit whole
    // are left out.
    for (int x = 1; x + on <= 37; x += on + gap) painter.fillRect(x, 2, on, 6, Qt::black);
    return image;
}

KelViewResPoolListCtrl::KelViewResPoolListCtrl(KelViewResPool& view, std::int32_t type, QWidget* parent)
    : QTreeWidget(parent), m_view(view), m_type(type) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets Qt measure one row and use its height for the rest, which keeps long lists quick. It
    // holds as long as the rows of a list have one line and icons of one size.
    setUniformRowHeights(true);
    setDragEnabled(true);
    // The list accepts no drops itself, so files dragged over it reach the view's own drop
    // handlers.
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed types have no ID column: the name is in column 0. makeItem() and itemTextChanged()
    // make the same distinction and must agree with this layout.
    if (ResPool::isFixedType(type)) {
        setColumnCount(1);
        setHeaderLabels({QString::fromLatin1(fixedColumnTitle(type))});
        setColumnWidth(0, kFixedWidth);
        if (type == kKindLed) setIconSize(QSize(10, 10));
        if (type == kKindVibrate) setIconSize(QSize(38, 10));
    } else {
        setColumnCount(2);
        setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Filename")});
        setColumnWidth(0, kIdWidth);
        setColumnWidth(1, kNameWidth);
    }
    // The pool hears of each selection by the user, with -1 when nothing is selected.
    // selectionChanged() blocks this signal while it sets the selection from the pool.
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_view.pool().selectionNotice(m_type, firstSelected()); });
    // For a scrolling view the position is relative to the viewport, not to the whole widget with
    // its header, so the viewport has to convert it.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_view.showContextMenu(m_type, viewport()->mapToGlobal(at)); });
}

int KelViewResPoolListCtrl::firstSelected() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.front());
}

// Replaces Qt's own drag of the row data: the view builds the drag from the pool's record. The
// allowed actions are ignored because startItemDrag() offers copying alone.
void KelViewResPoolListCtrl::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    if (!item) return;
    m_view.startItemDrag(m_type, indexOfTopLevelItem(item));
}

KelViewResPoolPropPage::KelViewResPoolPropPage(KelViewResPool& view, std::int32_t type, QWidget* parent)
    : QWidget(parent), m_type(type), m_list(new KelViewResPoolListCtrl(view, type, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(m_list);
}

// The pool must exist before makePages(), which reads its pages. The tab signal is connected last,
// so the first filling of the sheet does not reach the pool.
KelViewResPool::KelViewResPool(doc::KelMixerDoc& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_sheet(new KelPropertySheet(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet);
    LookCache::keep(*m_sheet->tabBar());
    setAcceptDrops(true);
    ResPoolHost& host = *this;
    m_pool = std::make_unique<ResPool>(document, host);
    makePages();
    connect(m_sheet, &QTabWidget::currentChanged, this, [this](int index) {
        // Set while tabs are changed from code; passing those changes on would make the pool
        // activate pages the user did not choose.
        if (m_syncing) return;
        if (auto* p = dynamic_cast<KelViewResPoolPropPage*>(m_sheet->widget(index)))
            m_pool->activate(p->type());
    });
}

KelViewResPool::~KelViewResPool() {
    // The clipboard's data names this view's record: it leads nowhere from now on.
    const auto copied = m_pool->copiedRecord();
    // The clipboard is cleared only if its token still leads to the record copied from this view;
    // anything copied since then, here or in another program, stays.
    if (copied) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard->mimeData();
        if (data && ResourceToken::resolve(data->data(kResourceMimeType)) == copied) clipboard->clear();
    }
    // Removing tabs changes the current one, and the handler must not activate pages in the pool
    // during the teardown.
    m_syncing = true;
    while (m_sheet->count() > 0) m_sheet->removeTab(0);
    // removeTab() does not delete the page, and pages without a tab are not in the sheet at all,
    // so they are deleted through m_pages. This happens while m_pool still exists, because the
    // lists refer to it through the view.
    for (auto& [type, page] : m_pages) delete page;
    m_pages.clear();
}

// Makes a page for each type the pool knows, including those that have no tab at present;
// sheetChanged() picks the ones to show. The page must be in m_pages before listReset(), which
// looks it up by type.
void KelViewResPool::makePages() {
    for (const auto& [type, p] : m_pool->pages()) {
        auto* page = new KelViewResPoolPropPage(*this, type);
        page->setObjectName(QString::number(type));
        m_sheet->watch(page->list());
        m_pages[type] = page;
        listReset(type);
    }
    sheetChanged();
}

// Returns null for a type without a page; the update methods below rely on that to ignore such
// types.
KelViewResPoolPropPage* KelViewResPool::page(std::int32_t type) const {
    const auto it = m_pages.find(type);
    return it == m_pages.end() ? nullptr : it->second;
}

// Updates and commands go straight to the pool, which decides what they mean for the lists.
void KelViewResPool::onUpdate(doc::View* sender, doc::HintCode code, doc::KelHint* hint) {
    m_pool->onUpdate(sender, code, hint);
}

bool KelViewResPool::onCommand(std::uint32_t id) {
    return m_pool->onCommand(id);
}

bool KelViewResPool::onUpdateCommand(std::uint32_t id, doc::CommandState& state) {
    return m_pool->onUpdateCommand(id, state);
}

// Rebuilds the tabs in the order the pool gives. The pages themselves are kept, so their rows and
// scroll positions need not be made again.
void KelViewResPool::sheetChanged() {
    m_syncing = true;
    while (m_sheet->count() > 0) m_sheet->removeTab(0);
    for (const std::int32_t type : m_pool->sheet()) {
        KelViewResPoolPropPage* p = page(type);
        if (!p) continue;
        m_sheet->addTab(p, QString::fromStdString(m_pool->page(type)->title));
    }
    if (KelViewResPoolPropPage* active = page(m_pool->activeType())) m_sheet->setCurrentWidget(active);
    m_syncing = false;
}

void KelViewResPool::activePageChanged() {
    KelViewResPoolPropPage* active = page(m_pool->activeType());
    // A page can exist without a tab, and setCurrentWidget() needs one that is in the sheet.
    if (!active || m_sheet->indexOf(active) < 0) return;
    m_syncing = true;
    m_sheet->setCurrentWidget(active);
    m_syncing = false;
}

// Makes a row the caller has to put in a list or delete. Fixed items show their name in column 0
// and may have a swatch; others show ID and name.
QTreeWidgetItem* KelViewResPool::makeItem(std::int32_t type, const ResPoolItem& item) const {
    if (!ResPool::isFixedType(type)) return new PoolRow(item.id, item.name, 2, item.data);
    auto* row = new PoolRow(item.name, {}, 1, item.data);
    if (item.image >= 0) {
        // The swatches never change: each is drawn once for the view's lists.
        QIcon& icon = m_swatches[{type, item.image}];
        if (icon.isNull()) icon = QIcon(QPixmap::fromImage(swatch(type, item.image)));
        row->setIcon(0, icon);
    }
    return row;
}

void KelViewResPool::listReset(std::int32_t type) {
    KelViewResPoolPropPage* p = page(type);
    if (!p) return;
    // Clearing a list drops its selection, and the pool must not take that for a choice by the
    // user.
    const QSignalBlocker block(p->list());
    p->list()->clear();
    itemsAppended(type, 0);
}

// Adds rows for the pool's items from first to the end; listReset() uses it with 0 to fill an
// empty list.
void KelViewResPool::itemsAppended(std::int32_t type, std::size_t first) {
    KelViewResPoolPropPage* p = page(type);
    // m_pool is still null while the ResPool constructor runs, so a call from there adds nothing;
    // makePages() fills the lists afterwards.
    const ResPoolPage* model = m_pool ? m_pool->page(type) : nullptr;
    if (!p || !model) return;
    QList<QTreeWidgetItem*> rows;
    // The sizes are unsigned, so first is limited to the item count: with first = 5 and three
    // items this reserves 0 rows instead of a huge wrapped number.
    rows.reserve(static_cast<qsizetype>(model->items.size() - std::min(first, model->items.size())));
    for (std::size_t i = first; i < model->items.size(); ++i) rows.append(makeItem(type, model->items[i]));
    const QSignalBlocker block(p->list());
    // Adding the rows in one call lets the list update once rather than for each row.
    p->list()->addTopLevelItems(rows);
}

void KelViewResPool::itemRemoved(std::int32_t type, std::size_t index) {
    KelViewResPoolPropPage* p = page(type);
    if (!p) return;
    const QSignalBlocker block(p->list());
    // takeTopLevelItem() hands the row over to the caller, so it has to be deleted here; for an
    // index outside the list it returns null, and the delete does nothing.
    delete p->list()->takeTopLevelItem(static_cast<int>(index));
}

void KelViewResPool::itemTextChanged(std::int32_t type, std::size_t index) {
    KelViewResPoolPropPage* p = page(type);
    const ResPoolPage* model = m_pool->page(type);
    if (!p || !model || index >= model->items.size()) return;
    QTreeWidgetItem* row = p->list()->topLevelItem(static_cast<int>(index));
    if (!row) return;
    const ResPoolItem& item = model->items[index];
    // The name is in column 0 for fixed types and in column 1 next to the ID for others. setText()
    // ends in PoolRow::setData(), so the new name also replaces one that was not yet converted.
    row->setText(ResPool::isFixedType(type) ? 0 : 1, QString::fromStdString(item.name));
}

void KelViewResPool::selectionChanged(std::int32_t type, bool scroll) {
    KelViewResPoolPropPage* p = page(type);
    const ResPoolPage* model = m_pool->page(type);
    if (!p || !model) return;
    KelViewResPoolListCtrl* list = p->list();
    const QSignalBlocker block(list);
    // The old selection goes first, so that a negative selected value from the pool leaves the
    // list with nothing selected.
    list->clearSelection();
    QTreeWidgetItem* row = model->selected >= 0 ? list->topLevelItem(model->selected) : nullptr;
    if (!row) return;
    // The current row is set as well as the selected one because startDrag() takes the current
    // row.
    list->setCurrentItem(row);
    row->setSelected(true);
    if (scroll) list->scrollToItem(row, QAbstractItemView::EnsureVisible);
}

// Cancel gives nullopt, while an empty text confirmed with OK gives an empty string, so the caller
// can tell the two apart.
std::optional<std::string> KelViewResPool::askText(const std::string& caption, const std::string& text) {
    dialogs::KelInsertTextDlg dialog(this);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.edit()->setText(QString::fromStdString(text));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text().toStdString();
}

bool KelViewResPool::editMidi(KelDataVorsyn& resource) {
    return midi::editMidiResource(resource, m_document, nullptr);
}

bool KelViewResPool::hasMidiEditor() const {
    return true;
}

void KelViewResPool::startItemDrag(std::int32_t type, int index) {
    const auto record = m_pool->dragRecord(type, index);
    if (!record) return;
    auto* data = new QMimeData;
    // The drag carries a token for the record, not its contents; ResourceToken::resolve() turns it
    // back, as the destructor does with the clipboard.
    data->setData(kResourceMimeType, ResourceToken::issue(record));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec() returns when the drag is over. The pool is told the outcome in either case, with
    // false if no target took the item.
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    m_pool->dragEnded(type, index, result != Qt::IgnoreAction);
}

void KelViewResPool::showContextMenu(std::int32_t type, QPoint globalPos) {
    // The pool builds the menu for its active page, so a request from a list of another type is
    // dropped rather than answered with the wrong menu.
    if (type != m_pool->activeType()) return;
    const std::vector<ResPoolMenuItem> items = m_pool->contextMenu();
    if (items.empty()) return;
    QMenu menu(this);
    for (const ResPoolMenuItem& item : items) {
        // An id of 0 stands for a separator. Other ids travel in the action's data and come back
        // to the pool once the user has chosen; closing the menu without a choice sends nothing.
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setData(static_cast<uint>(item.id));
        action->setEnabled(item.enabled);
    }
    QAction* chosen = menu.exec(globalPos);
    if (chosen) m_pool->menuCommand(chosen->data().toUInt());
}

void KelViewResPool::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        // The action is set to copy and accepted as such, because accepting the proposed one could
        // mean a move, after which the source may remove its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

// Each move event brings its own proposed action, so copy is set again here.
void KelViewResPool::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void KelViewResPool::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    std::vector<std::string> paths;
    // URLs that are not local files are left out. A drop of web links alone therefore reaches
    // dropFiles() with an empty list.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_pool->dropFiles(paths);
}

}  // namespace kel::forge::views
