/*
 * Scrollable form with the timeline, a header row per track, zoom buttons and labels, tied to the
 * document. Document changes arrive in onUpdate() and go on to the timeline or the track rows;
 * edits go back as placement records. m_tracks and m_headers are parallel lists, sorted by type
 * and then channel, and have to change together. Paste and drop share dropData(), which adds
 * resources to the pool and, for copied resources and files, places them on the timeline through
 * placeWithPrompt(). A factory at the end makes the workspace views by index.
 */
#include "kelforgeviews/KelViewLayout.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "kelforge/FormatVersions.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforgedialogs/SmallDialogs.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewProperties.h"
#include "kelforgeviews/KelViewResPool.h"
#include "kelforgeviews/PastedData.h"
#include "kelforgeviews/ResourceToken.h"
#include "kelforgeviews/TimeText.h"

#include "PaneCache.h"

namespace kel::forge::views {

namespace {

using Record = KelPlacementRecord;

constexpr std::uint32_t kCouldNotOpen = 61382;
constexpr const char* kCouldNotOpenText = "Could not open file";
constexpr std::uint32_t kSecondAnimation = 61409;
constexpr const char* kSecondAnimationText = "Error:  You cannot have more than one Animation in a KEL File";
constexpr std::uint32_t kTimingChange = 60006;
constexpr const char* kTimingChangeText =
    "WARNING: Inserting the resource at the indicated position will result in a change in the relative "
    "timing "
    "between events, in order to fit the events around other resources already in the timeline.  In order to "
    "avoid changing the relative timing, it is necessary to place the resource in a location where no other "
    "resources are in the way.  Proceed anyway?";

constexpr std::int32_t kLayoutMidi = 0;
constexpr std::int32_t kLayoutText = 3;
constexpr std::int32_t kLayoutWipe = 4;
constexpr std::int32_t kLayoutAnimation = 7;
constexpr std::int32_t kLayoutFrame = 8;
constexpr std::int32_t kLayoutLoops = 9;

// Form 101, in dialog units.
const QRect kZoomAllRect(7, 3, 22, 14);
const QRect kZoomInRect(37, 3, 13, 14);
const QRect kZoomOutRect(53, 3, 13, 14);
const QRect kTimelineRect(69, 0, 269, 31);
const QRect kGroupTemplateRect(1, 16, 68, 24);
const QRect kCheckTemplateRect(9, 25, 54, 10);
// Used just for its top edge: the distance to the first group box, 35 - 16 = 19 units, is the row
// pitch.
const QRect kSecondGroupRect(1, 35, 68, 24);
const QRect kLeftTimeRect(73, 33, 47, 9);
const QRect kRightTimeRect(129, 33, 47, 9);
const QRect kVersionRect(185, 33, 47, 9);

// Low byte first, whatever the machine: 0x0102 is appended as 02 01 00 00.
void appendWord(Bytes& data, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads the byte order that appendWord() writes. The data must hold at least four bytes; there is
// no check here, so callers test the size first.
std::uint32_t firstWord(const Bytes& data) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data[static_cast<std::size_t>(i)];
    return v;
}

// A set length wins. Otherwise start 1000 and end 3500 give 2500, and a missing or reversed pair
// gives 0, which also keeps the unsigned subtraction from wrapping.
std::uint32_t durationOf(const KelResourceInfo& e) {
    if (e.length != KelResourceInfo::kUnset) return e.length;
    if (e.start != KelResourceInfo::kUnset && e.end != KelResourceInfo::kUnset && e.end >= e.start)
        return e.end - e.start;
    return 0;
}

}  // namespace

KelViewLayout::KelViewLayout(doc::KelMixerDoc& document, QWidget* parent)
    : QScrollArea(parent),
      m_document(document),
      m_units(dialogunits::pinnedUiFont()),
      m_form(new QWidget),
      m_timeline(nullptr) {
    setFont(dialogunits::pinnedUiFont());
    m_form->setFont(font());
    setFrameShape(QFrame::NoFrame);
    // relayout() gives the form its size; a resizable scroll area would set it as well.
    setWidgetResizable(false);
    setWidget(m_form);
    setAcceptDrops(true);

    const auto makeButton = [this](const char* text, const QRect& units) {
        auto* button = new QPushButton(QString::fromLatin1(text), m_form);
        button->setGeometry(m_units.toPixels(units));
        // A click on a button leaves the keyboard focus where it was, for instance on the
        // timeline.
        button->setFocusPolicy(Qt::NoFocus);
        LookCache::keep(*button);
        return button;
    };
    m_zoomAll = makeButton("All", kZoomAllRect);
    m_zoomIn = makeButton("+", kZoomInRect);
    m_zoomOut = makeButton("-", kZoomOutRect);
    const auto makeLabel = [this](const QRect& units) {
        auto* label = new QLabel(m_form);
        label->setGeometry(m_units.toPixels(units));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        LookCache::keep(*label);
        return label;
    };
    m_leftTime = makeLabel(kLeftTimeRect);
    m_rightTime = makeLabel(kRightTimeRect);
    m_version = makeLabel(kVersionRect);

    const QRect timelineRect = m_units.toPixels(kTimelineRect);
    m_timeline = new CTimelineWnd(m_form);
    m_timeline->setGeometry(timelineRect);
    m_timeline->setDocument(&document);
    m_timeline->setShowTimes([this](std::int64_t a, std::int64_t b) { showTimes(a, b); });
    // The timeline can change its own height; the filter sees that resize and moves the labels
    // below it.
    m_timeline->installEventFilter(this);

    connect(m_zoomAll, &QPushButton::clicked, this, [this] { m_timeline->zoomAll(); });
    connect(m_zoomIn, &QPushButton::clicked, this,
            [this] { m_timeline->setZoom(m_timeline->state().zoom() * 1.5); });
    // The inverse of the 1.5 above: one step in and one step out lead back to about the same zoom.
    connect(m_zoomOut, &QPushButton::clicked, this,
            [this] { m_timeline->setZoom(m_timeline->state().zoom() * 0.6666666666666666); });

    m_groupTemplate = m_units.toPixels(kGroupTemplateRect);
    m_checkTemplate = m_units.toPixels(kCheckTemplateRect);
    // Taken as the difference of two converted edges, so the pitch matches where the rows land in
    // pixels.
    m_rowPitch = m_units.toPixels(kSecondGroupRect).top() - m_groupTemplate.top();
    m_labelGap = m_units.toPixels(kLeftTimeRect).top() - (timelineRect.top() + timelineRect.height());
    // Track row k of the timeline lies level with header row k: the rows' centres meet the
    // check boxes' centres. A row spans [ruler + k pitch + 1, ruler + (k + 1) pitch].
    const int checkCentre = m_checkTemplate.top() + m_checkTemplate.height() / 2;
    // With a check box centre at 50, the timeline at top 0 and a pitch of 31, ruler is 50 - 16 =
    // 34: row 0 spans 35 to 65 and its centre is 50 again.
    const int ruler = checkCentre - timelineRect.top() - (m_rowPitch + 1) / 2;
    m_timeline->setTrackGeometry(ruler + 3, m_rowPitch);

    // Runs a modal dialog and gives no value when the user cancels; dropData() then abandons the
    // insertion. Types other than the wipe get the loop dialog.
    m_askNumber = [this](std::int32_t type) -> std::optional<std::uint32_t> {
        // The wipe takes 1 to 99 bytes, the loop repeats 2 to 15 times.
        std::unique_ptr<dialogs::NumberDialog> dialog;
        if (type == kLayoutWipe)
            dialog = std::make_unique<dialogs::KelSelectWipeDlg>(this);
        else
            dialog = std::make_unique<dialogs::KelSelectLoopDlg>(this);
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        return static_cast<std::uint32_t>(dialog->value());
    };

    showFormatVersion();
    // Until this is set relayout() returns at once, since a resize during construction could come
    // before the timeline and the labels exist.
    m_initialized = true;
    relayout();
}

KelViewLayout::~KelViewLayout() {
    // The clipboard's data names the record of this view: it leads nowhere from now on.
    if (m_clipboardRecord) {
        // The clipboard is cleared just when its token still resolves to this view's record;
        // contents that were put there later stay.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard->mimeData();
        if (data && ResourceToken::resolve(data->data(kResourceMimeType)) == m_clipboardRecord)
            clipboard->clear();
        m_clipboardRecord.reset();
    }
    // The timeline outlives this body for a moment: nothing of it reaches back here.
    m_timeline->removeEventFilter(this);
    m_timeline->setShowTimes({});
    m_timeline->setDocument(nullptr);
}

// An unknown id gives nullptr.
QLabel* KelViewLayout::label(int id) const {
    switch (id) {
        case kLeftTime:
            return m_leftTime;
        case kRightTime:
            return m_rightTime;
        case kVersion:
            return m_version;
        default:
            return nullptr;
    }
}

QPushButton* KelViewLayout::button(int id) const {
    switch (id) {
        case kZoomAll:
            return m_zoomAll;
        case kZoomIn:
            return m_zoomIn;
        case kZoomOut:
            return m_zoomOut;
        default:
            return nullptr;
    }
}

// The boxes come in row order, from the top track down.
std::vector<QCheckBox*> KelViewLayout::checkBoxes() const {
    std::vector<QCheckBox*> boxes;
    for (const Header& h : m_headers) boxes.push_back(h.check);
    return boxes;
}

std::string KelViewLayout::formatTime(std::int64_t ms) {
    return ms < 0 ? std::string() : formatTimeText(static_cast<std::uint64_t>(ms));
}

std::string KelViewLayout::versionLabel(const std::string& versionId) {
    return kel::forge::versionLabel(versionId);
}

// A single negative time empties its own label too, because formatTime() turns it into empty text.
void KelViewLayout::showTimes(std::int64_t a, std::int64_t b) {
    if (a == -1 && b == -1) {
        m_leftTime->clear();
        m_rightTime->clear();
        return;
    }
    m_leftTime->setText(QString::fromStdString(formatTime(a)));
    m_rightTime->setText(QString::fromStdString(formatTime(b)));
}

void KelViewLayout::showFormatVersion() {
    m_version->setText(QString::fromStdString(versionLabel(m_document.getVersionId())));
}

// The form is as wide as the viewport, and the timeline fills it from its left edge: a viewport of
// 800 and a left edge at 120 give a width of 680. The labels go below the timeline and end the
// form. Resizing the timeline leads back here through eventFilter(); the nested call finds the
// width already right and does not resize again, which ends the recursion.
void KelViewLayout::relayout() {
    if (!m_initialized) return;
    const int clientWidth = viewport()->width();
    const QRect t = m_timeline->geometry();
    const int width = std::max(1, clientWidth - t.left());
    if (width != t.width()) m_timeline->resize(width, t.height());
    // The geometry is read again because the resize above may have changed it since t was taken.
    // QRect::bottom() is the last row inside, hence the + 1.
    const int labelsTop = m_timeline->geometry().bottom() + 1 + m_labelGap;
    int labelsBottom = 0;
    for (QLabel* label : {m_leftTime, m_rightTime, m_version}) {
        label->move(label->x(), labelsTop);
        labelsBottom = std::max(labelsBottom, label->geometry().bottom() + 1);
    }
    if (m_form->size() != QSize(clientWidth, labelsBottom)) m_form->resize(clientWidth, labelsBottom);
}

void KelViewLayout::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

bool KelViewLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_timeline && event->type() == QEvent::Resize) relayout();
    return QScrollArea::eventFilter(watched, event);
}

// Row k is the template moved down by k pitches: with a pitch of 31, row 2 lies 62 pixels lower.
// The check box's object name is the row number, so it changes when the row moves.
void KelViewLayout::placeHeader(Header& header, int row) {
    header.row = row;
    header.group->setGeometry(m_groupTemplate.translated(0, row * m_rowPitch));
    header.check->setGeometry(m_checkTemplate.translated(0, row * m_rowPitch));
    header.check->setObjectName(QString::number(row));
}

// Gives a visible, checked header for the text, from the spares if there are any. The caller has
// to put it into m_headers and then call rowsChanged(), which sets its position.
KelViewLayout::Header KelViewLayout::takeHeader(const std::string& text) {
    Header header;
    if (m_spareHeaders.empty()) {
        header.group = new QGroupBox(m_form);
        header.check = new QCheckBox(m_form);
        header.check->setFocusPolicy(Qt::NoFocus);
        LookCache::keep(*header.group);
        LookCache::keep(*header.check);
        connect(header.check, &QCheckBox::toggled, this, [this] { handMediaControls(); });
    } else {
        // The row that showed this track before, where there is one: its widgets keep their looks.
        const QString label = QString::fromStdString(text);
        // Searched from the back, so the header released last is found first; without a matching
        // text the last one is taken.
        auto spare = std::find_if(m_spareHeaders.rbegin(), m_spareHeaders.rend(),
                                  [&label](const Header& h) { return h.check->text() == label; });
        if (spare == m_spareHeaders.rend()) spare = m_spareHeaders.rbegin();
        header = *spare;
        // erase() wants a forward iterator, and base() of a reverse iterator points one element
        // further on. Stepping once before base() names the same element.
        m_spareHeaders.erase(std::next(spare).base());
    }
    {
        // The row is not among the headers yet: nobody hears of its state until it is.
        const QSignalBlocker block(header.check);
        header.check->setChecked(true);
    }
    header.check->setText(QString::fromStdString(text));
    // On top of the rows before it, as a new one would be, and the check box over its group box.
    header.group->raise();
    header.check->raise();
    header.group->show();
    header.check->show();
    return header;
}

// Keeps a copy of the widget pointers; the widgets stay children of the form. The caller must take
// the entry out of m_headers, or the same widgets would stand in both lists.
void KelViewLayout::releaseHeader(Header& header) {
    // Rows come and go with every open: their widgets wait hidden for the next ones.
    header.group->hide();
    header.check->hide();
    m_spareHeaders.push_back(header);
}

// Puts a track before the first one that sorts after it: with (0,1), (3,1) and (7,1) present,
// (3,2) goes to index 2. The header goes in at the same index.
void KelViewLayout::addTrackRows(const std::vector<KelTrackKey>& entries) {
    for (const KelTrackKey& entry : entries) {
        const auto at = std::find_if(m_tracks.begin(), m_tracks.end(), [&entry](const KelTrackKey& t) {
            return t.type > entry.type || (t.type == entry.type && t.channel > entry.channel);
        });
        // The index is taken before the insertion, which may invalidate the iterator.
        const auto k = static_cast<std::size_t>(at - m_tracks.begin());
        m_tracks.insert(at, entry);
        std::string text = entry.label;
        // Once its type counts two or more, a track shows its channel too: label "Text" on channel
        // 2 reads "Text 2".
        if (m_document.getTypeCounter(entry.type) >= 2) text += " " + std::to_string(entry.channel);
        m_headers.insert(m_headers.begin() + static_cast<std::ptrdiff_t>(k), takeHeader(text));
    }
    rowsChanged();
}

// A key without a row is skipped. The match is by type and channel; the label plays no part.
void KelViewLayout::removeTrackRows(const std::vector<KelTrackKey>& entries) {
    for (const KelTrackKey& entry : entries) {
        const auto at = std::find_if(m_tracks.begin(), m_tracks.end(), [&entry](const KelTrackKey& t) {
            return t.type == entry.type && t.channel == entry.channel;
        });
        if (at == m_tracks.end()) continue;
        const auto k = at - m_tracks.begin();
        m_tracks.erase(at);
        releaseHeader(m_headers[static_cast<std::size_t>(k)]);
        m_headers.erase(m_headers.begin() + k);
    }
    rowsChanged();
}

// Has to follow a change of the rows. Headers below an inserted or removed row move to their new
// places, and relayout() comes last so that it sees the height the timeline has after setTracks().
void KelViewLayout::rowsChanged() {
    for (std::size_t i = 0; i < m_headers.size(); ++i) placeHeader(m_headers[i], static_cast<int>(i));
    handMediaControls();
    m_timeline->setTracks(m_tracks);
    relayout();
}

// Hands over the complete list, not just the box that changed. Both lists are read with the same
// index, so m_headers must be at least as long as m_tracks.
void KelViewLayout::handMediaControls() {
    std::vector<doc::KelMediaControl> controls;
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        controls.push_back(
            {m_tracks[i].type, m_tracks[i].channel, m_tracks[i].label, m_headers[i].check->isChecked()});
    m_document.setMediaControls(std::move(controls));
}

// Each hint is cast to the class its code calls for; a null hint or one of another class gives a
// null pointer and is passed over.
void KelViewLayout::onUpdate(doc::View*, doc::HintCode code, doc::KelHint* hint) {
    using doc::HintCode;
    switch (code) {
        case HintCode::HINT_PLACEMENTS_ADDED:
        case HintCode::HINT_PLACEMENTS_REMOVED:
        case HintCode::HINT_RESOURCES_CHANGED:
        case HintCode::HINT_RESOURCES_DELETED: {
            const auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint);
            if (!update) return;
            if (code == HintCode::HINT_PLACEMENTS_ADDED)
                m_timeline->addItems(*update->resources, *update->ids);
            else if (code == HintCode::HINT_RESOURCES_CHANGED)
                m_timeline->updateItems(*update->resources, *update->ids);
            else
                m_timeline->removeItems(*update->resources, *update->ids);
            return;
        }
        case HintCode::HINT_RESOURCE_SELECTED:
            if (const auto* info = dynamic_cast<doc::KelHintMediaInfo*>(hint); info && info->getMedia())
                m_timeline->selectItem(info->getMedia()->id);
            return;
        case HintCode::HINT_TRACKS_ADDED:
        case HintCode::HINT_TRACKS_REMOVED:
            if (const auto* types = dynamic_cast<doc::KelHintMediaType*>(hint); types && types->types) {
                if (code == HintCode::HINT_TRACKS_ADDED)
                    addTrackRows(*types->types);
                else
                    removeTrackRows(*types->types);
            }
            return;
        case HintCode::HINT_PLAY_POSITION:
            if (const auto* play = dynamic_cast<doc::KelHintPlayPosition*>(hint))
                m_timeline->setPlayPosition(play->position);
            return;
        case HintCode::HINT_PEER_104:
            m_timeline->setPlayPosition(-1);
            return;
        // Drops the note of the copied id, which onUpdateCommand() uses to enable Paste. The
        // clipboard and its record stay.
        case HintCode::HINT_SELECTION_CLEARED:
            m_copied.reset();
            return;
        case HintCode::HINT_IMPORT_DONE:
            m_timeline->zoomAll();
            return;
        // The headers go to the spares before the lists are emptied, so the next document can use
        // them again. The document then gets an empty list of media controls.
        case HintCode::HINT_CONTENTS_CLEARED:
            m_timeline->clear();
            for (Header& h : m_headers) releaseHeader(h);
            m_headers.clear();
            m_tracks.clear();
            handMediaControls();
            relayout();
            return;
        case HintCode::HINT_TIMELINE_INFO:
            if (auto* info = dynamic_cast<doc::KelHintTimelineInfo*>(hint))
                m_timeline->exchangeTimelineInfo(*info);
            return;
        case HintCode::HINT_SETTINGS_CHANGED:
            showFormatVersion();
            return;
        default:
            return;
    }
}

// The result tells whether the id belongs to this view, not whether the command did anything: Copy
// with an empty selection returns true as well.
bool KelViewLayout::onCommand(std::uint32_t id) {
    switch (id) {
        case kDelete:
            deleteSelection();
            return true;
        case kCopy:
            copy();
            return true;
        case kPaste:
            paste();
            return true;
        default:
            return false;
    }
}

void KelViewLayout::rulerKindChanged() {
    m_timeline->rulerKindChanged();
}

// Delete stays enabled without a selection; Copy needs one. Paste is offered after a copy made
// here or when the clipboard holds something pasteable.
bool KelViewLayout::onUpdateCommand(std::uint32_t id, doc::CommandState& state) {
    switch (id) {
        case kDelete:
            state.enabled = true;
            return true;
        case kCopy:
            state.enabled = !m_timeline->state().selection().empty();
            return true;
        case kPaste: {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            state.enabled = m_copied.has_value() || pasteable(data);
            return true;
        }
        default:
            return false;
    }
}

void KelViewLayout::deleteSelection() {
    const auto& selection = m_timeline->state().selection();
    // Copied first: selection refers to the timeline's own state, which the removal can change on
    // its way back through onUpdate().
    const std::vector<std::uint32_t> ids(selection.begin(), selection.end());
    try {
        m_document.removeFromLayout(ids);
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

// Copies one resource, the first of the selection. The record's flags say which of its fields
// count, and dropData() goes by them when it decides between placing, adding and asking.
void KelViewLayout::copy() {
    const auto& selection = m_timeline->state().selection();
    if (selection.empty()) return;
    const auto& pool = m_document.getResourcePool();
    const auto it = pool.find(*selection.begin());
    if (it == pool.end()) return;
    const KelResourceInfo& entry = *it->second;
    m_copied = entry.id;
    auto record = std::make_shared<KelPlacementRecord>();
    record->id = entry.id;
    record->type = entry.type;
    switch (entry.type) {
        case kLayoutWipe:
        case 5:  // LED
        case 6:  // Vibrate
        case kLayoutLoops:
            record->flags = Record::kIdSet | Record::kDataSet | Record::kTypeSet;
            // The data object's fields, the count of a wipe or loop first; without the type
            // word that the workspace file puts before them.
            if (entry.data) {
                entry.data->writeContents(record->data);
                // Drops the first four bytes, or fewer if the data is shorter: of 12 bytes written
                // the last 8 stay.
                record->data.erase(
                    record->data.begin(),
                    record->data.begin() + std::min<std::ptrdiff_t>(4, std::ssize(record->data)));
            }
            break;
        case kLayoutFrame: {
            // The frame names its animation by pool id and itself by number.
            record->flags = Record::kDataSet | Record::kTypeSet;
            record->name = entry.name;
            const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(entry.data.get());
            // Two words, eight bytes in all: the animation's id, then the frame's number, or 0 if
            // the data is no frame. No id flag is set, so dropData() finds the animation through
            // the first word.
            appendWord(record->data, entry.linkedId);
            appendWord(record->data, frame ? static_cast<std::uint32_t>(frame->number) : 0);
            break;
        }
        default:
            record->flags = Record::kPoolEntry | Record::kIdSet | Record::kTypeSet;
            entry.writeContents(record->data);
            break;
    }
    // The clipboard carries a token, not the record itself. Holding the record here keeps it alive
    // and lets the destructor recognise its own token.
    m_clipboardRecord = record;
    auto* data = new QMimeData;
    data->setData(kResourceMimeType, ResourceToken::issue(record));
    // The clipboard takes ownership of data.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Inserts at the mouse pointer, in form coordinates. With drop false the point need not lie on the
// timeline.
void KelViewLayout::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    dropData(*data, m_form->mapFromGlobal(QCursor::pos()), false);
}

// With the timeline at (120, 0), the form point (150, 20) becomes (30, 20).
QPoint KelViewLayout::toTimeline(QPoint formPoint) const {
    return formPoint - m_timeline->geometry().topLeft();
}

// Tests against the client area, so a point on the timeline's scroll bar does not count.
bool KelViewLayout::onTimeline(QPoint formPoint) const {
    const QPoint p = toTimeline(formPoint);
    const TimelineState& s = m_timeline->state();
    return p.x() >= 0 && p.y() >= 0 && p.x() < s.clientWidth() && p.y() < s.clientHeight();
}

// Fractions are cut off: 12.7 gives 12. The negated test also sends a NaN to 0, and values past
// the 32-bit range are capped, because converting them would be undefined.
std::uint32_t KelViewLayout::timeAt(QPoint formPoint) const {
    const double t = std::trunc(m_timeline->state().timeAt(toTimeline(formPoint).x()));
    if (!(t > 0)) return 0;
    return t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t);
}

void KelViewLayout::showError(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Error, doc::MessageButtons::Ok);
}

// An id that is not in the pool passes, and the callers skip it afterwards. A MIDI resource is
// refused without a message once a MIDI track exists. Frames must share the animation of the
// frames already placed.
bool KelViewLayout::checkInsert(std::uint32_t id) {
    const auto& pool = m_document.getResourcePool();
    const auto it = pool.find(id);
    if (it == pool.end()) return true;
    const KelResourceInfo& entry = *it->second;
    if (entry.type == kLayoutMidi)
        return std::none_of(m_tracks.begin(), m_tracks.end(),
                            [](const KelTrackKey& t) { return t.type == kLayoutMidi; });
    if (entry.type == kLayoutFrame) {
        for (const auto& [otherId, other] : pool) {
            if (other->type == kLayoutFrame && other->placed && other->linkedId != entry.linkedId) {
                m_document.ui().messageBox(kSecondAnimation, kSecondAnimationText, doc::MessageIcon::Error,
                                           doc::MessageButtons::Ok);
                return false;
            }
        }
    }
    return true;
}

// The first try leaves timing alone. If the document throws a runtime_error, the user is asked:
// Yes repeats the call with the last argument true, anything else passes the original exception on
// to the caller, which shows its text.
void KelViewLayout::placeWithPrompt(const std::vector<KelPlacementRecord>& records) {
    try {
        m_document.placeResources(records, 0);
    } catch (const std::runtime_error&) {
        if (m_document.ui().messageBox(kTimingChange, kTimingChangeText, doc::MessageIcon::Warning,
                                       doc::MessageButtons::YesNo) != doc::MessageResult::Yes)
            throw;
        m_document.placeResources(records, 0, true);
    }
}

// Takes the first format that fits, in the order resource, picture, files, text. Pictures and text
// just enter the pool; copied resources are placed too, and files when the point is on the
// timeline. A resource dropped beside the timeline returns true with nothing done. Exceptions end
// as a message and false.
bool KelViewLayout::dropData(const QMimeData& data, QPoint point, bool drop) {
    try {
        if (data.hasFormat(kResourceMimeType)) {
            const auto shared = ResourceToken::resolve(data.data(kResourceMimeType));
            if (!shared) return false;
            if (drop && !onTimeline(point)) return true;
            // A copy: the view's record stays as Copy left it for the next paste.
            KelPlacementRecord r = *shared;
            const auto& pool = m_document.getResourcePool();
            const bool hasId = (r.flags & Record::kIdSet) != 0;
            const auto found = hasId ? pool.find(r.id) : pool.end();
            // An id that has left the pool counts as not placed, so a drop of it fails below while
            // a paste builds the resource anew from the record.
            const bool placed = found != pool.end() && found->second->placed;
            std::vector<std::uint32_t> ids;
            // A drop places the existing, still unplaced pool entry itself. A paste clears the id
            // flag, so that a further resource is made. Records without an id, or whose entry is
            // already on the timeline, take the other branch.
            if (hasId && !placed) {
                if (drop) {
                    if (found == pool.end()) return false;
                    ids = {r.id};
                } else {
                    r.flags &= ~Record::kIdSet;
                    if (r.type == kLayoutFrame) return false;
                    m_document.addResources(r, ids);
                }
            } else {
                r.flags &= ~Record::kPoolEntry;
                // A count of 0 means that none has been chosen yet, so the user is asked. The
                // answer is written low byte first, as firstWord() reads it: 12 becomes 0C 00 00
                // 00.
                if ((r.type == kLayoutWipe || r.type == kLayoutLoops) && r.data.size() >= 4 &&
                    firstWord(r.data) == 0) {
                    const std::optional<std::uint32_t> number =
                        m_askNumber ? m_askNumber(r.type) : std::nullopt;
                    if (!number) return false;
                    for (int i = 0; i < 4; ++i)
                        r.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*number >> (8 * i));
                    // The makers build from the data, not from the copied entry, so the number counts.
                    r.flags &= ~Record::kIdSet;
                }
                if (r.type == kLayoutFrame && !hasId) {
                    // The frame's animation must still be in the pool.
                    if (r.data.size() < 8) return false;
                    const auto animation = pool.find(firstWord(r.data));
                    if (animation == pool.end() || animation->second->type != kLayoutAnimation) return false;
                }
                m_document.addResources(r, ids);
            }
            const std::uint32_t t = timeAt(point);
            std::vector<KelPlacementRecord> records;
            // The entries are looked up by the ids just made; a record refused by checkInsert()
            // stops the placement of the whole group.
            for (const std::uint32_t id : ids) {
                if (!checkInsert(id)) return false;
                const auto it = pool.find(id);
                if (it == pool.end()) continue;
                const KelResourceInfo& entry = *it->second;
                KelPlacementRecord p;
                p.flags = Record::kIdSet | Record::kStartSet | Record::kEndSet;
                p.id = id;
                p.start = t;
                // The entry's own start is added just when the record asks for it: dropped at
                // 2000, with start 500 and duration 1500, it spans 2500 to 4000. Records made by
                // copy() lack this flag and begin exactly at t.
                if ((r.flags & Record::kStartSet) && entry.start != KelResourceInfo::kUnset)
                    p.start += entry.start;
                p.end = p.start + durationOf(entry);
                records.push_back(p);
            }
            placeWithPrompt(records);
            // A single new item becomes the selection, unless it is a frame; a group leaves the
            // selection alone.
            if (records.size() == 1) {
                const auto it = pool.find(records.front().id);
                if (it != pool.end() && it->second->type != kLayoutFrame)
                    m_document.selectResource(nullptr, records.front().id);
            }
            return true;
        }
        if (data.hasImage()) {
            // A picture becomes an image resource of the pool, as the pool's own paste makes it.
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (image.isNull()) return false;
            insertPicture(m_document, image);
            return true;
        }
        // A file manager's drag also offers the files' names as text: the files come first.
        if (data.hasUrls()) {
            std::vector<std::string> paths;
            for (const QUrl& url : data.urls())
                if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
            // Links that are not local files were left out above; if nothing remains, the data is
            // not taken, and the text branch is not tried either.
            if (paths.empty()) return false;
            dropFiles(paths, point);
            return true;
        }
        if (data.hasText()) {
            KelPlacementRecord r;
            r.flags = Record::kTypeSet | Record::kDataSet;
            r.type = kLayoutText;
            const QByteArray text = data.text().toUtf8();
            r.data.assign(text.begin(), text.end());
            m_document.addResource(r);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        showError(e.what());
        return false;
    }
}

// Handles one file after another. An unreadable file is reported and skipped, a failed import ends
// the whole drop, and a failed placement is reported before the next file gets its turn. Files
// placed earlier stay.
void KelViewLayout::dropFiles(const std::vector<std::string>& paths, QPoint point) {
    const auto& pool = m_document.getResourcePool();
    for (const std::string& path : paths) {
        std::optional<Bytes> bytes = readDroppedFile(path);
        if (!bytes) {
            m_document.ui().messageBox(kCouldNotOpen, kCouldNotOpenText, doc::MessageIcon::Warning,
                                       doc::MessageButtons::Ok);
            continue;
        }
        KelPlacementRecord r;
        r.flags = Record::kNameSet | Record::kDataSet;
        r.name = path;
        r.data = std::move(*bytes);
        std::vector<std::uint32_t> ids;
        try {
            m_document.addResources(r, ids);
            // A lone animation is expanded: a second call, with the animation's id as data, yields
            // its frames. Their ids replace the animation's, so the frames are what goes on the
            // timeline.
            if (ids.size() == 1) {
                const auto it = pool.find(ids.front());
                if (it != pool.end() && it->second->type == kLayoutAnimation) {
                    KelPlacementRecord frames;
                    frames.flags = Record::kNameSet | Record::kTypeSet | Record::kDataSet;
                    frames.name = path;
                    frames.type = kLayoutAnimation;
                    appendWord(frames.data, ids.front());
                    std::vector<std::uint32_t> frameIds;
                    m_document.addResources(frames, frameIds);
                    ids = frameIds;
                }
            }
        } catch (const std::runtime_error& e) {
            showError(e.what());
            return;
        }
        // Beside the timeline the file's resources stay in the pool without a place.
        if (!onTimeline(point)) continue;
        const std::uint32_t t = timeAt(point);
        std::vector<KelPlacementRecord> records;
        for (const std::uint32_t id : ids) {
            // Unlike in dropData(), a refused id drops out alone and the others are still placed.
            if (!checkInsert(id)) continue;
            const auto it = pool.find(id);
            if (it == pool.end()) continue;
            KelPlacementRecord p;
            p.flags = Record::kIdSet | Record::kTypeSet | Record::kStartSet | Record::kLengthSet;
            p.id = id;
            p.type = it->second->type;
            // The entry's own start, if set, is an offset from the drop time: 2000 and 300 give
            // 2300. An unset start must not be added, as its marker value would give a false time.
            p.start = t + (it->second->start != KelResourceInfo::kUnset ? it->second->start : 0);
            p.length = durationOf(*it->second);
            records.push_back(p);
        }
        if (records.empty()) continue;
        try {
            placeWithPrompt(records);
        } catch (const std::exception& e) {
            showError(e.what());
        }
    }
}

// Accepts any drag; dropData() looks at the contents once they are dropped. Forcing the copy
// action tells the source not to remove its data, as a move might.
void KelViewLayout::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void KelViewLayout::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void KelViewLayout::dropEvent(QDropEvent* event) {
    // The event counts from the viewport's corner, the form from its own; the mapping makes up for
    // the scroll position.
    const QPoint point = m_form->mapFrom(viewport(), event->position().toPoint());
    if (event->mimeData()) dropData(*event->mimeData(), point, true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The views are made without a parent, so the caller has to take ownership. An index other than 0,
// 1 or 2 gives nullptr. The layout view is a scroll area already and needs no frame around it.
QWidget* makeWorkspaceView(int index, doc::KelMixerDoc& document) {
    if (index == 2) return new KelViewLayout(document);
    if (index == 1) {
        // The form and its page keep the sizes their rows need: a smaller frame scrolls them.
        auto* frame = new QScrollArea;
        frame->setObjectName(QStringLiteral("139"));
        frame->setFrameShape(QFrame::NoFrame);
        frame->setWidgetResizable(true);
        frame->setWidget(new KelViewProperties(document));
        return frame;
    }
    if (index == 0) return new KelViewResPool(document);
    // The template has no other frame.
    return nullptr;
}

}  // namespace kel::forge::views
