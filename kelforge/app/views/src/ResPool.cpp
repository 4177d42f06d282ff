/*
 * Keeps the lists of resources, one page for each type, and carries out copy, paste, drag, delete
 * and edit on them. Document hints enter through onUpdate(), which changes the lists and tells the
 * host what to redraw; a selection made in the host comes back through selectionNotice() and goes
 * on to the document. m_pages owns the pages with their items, while m_sheet names the types now
 * on display, so a page can leave the sheet and keep its list. Items of fixed types carry a plain
 * value, the others a pool id, and nearly every operation has to tell the two apart.
 */
#include "kelforgeviews/ResPool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelLayout.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeviews/PastedData.h"
#include "kelforgeviews/ResourceToken.h"

namespace kel::forge::views {

namespace {

constexpr std::int32_t kMidi = 0;
constexpr std::int32_t kImage = 1;
constexpr std::int32_t kWave = 2;
constexpr std::int32_t kText = 3;
constexpr std::int32_t kWipe = 4;
constexpr std::int32_t kLed = 5;
constexpr std::int32_t kVibrate = 6;
constexpr std::int32_t kAnimation = 7;
constexpr std::int32_t kFrame = 8;
constexpr std::int32_t kLoops = 9;

constexpr const char* kFirstVersion = "0200";
constexpr std::uint32_t kPoolCouldNotOpen = 61382;
constexpr const char* kPoolCouldNotOpenText = "Could not open file";

// The position is the value an item carries: "Dark Green" is sent as 2, so the order must not
// change.
const char* const kLedNames[16] = {"Dark Black",   "Dark Blue",     "Dark Green",    "Dark Cyan",
                                   "Dark Red",     "Dark Purple",   "Dark Yellow",   "Dark White",
                                   "Bright Black", "Bright Blue",   "Bright Green",  "Bright Cyan",
                                   "Bright Red",   "Bright Purple", "Bright Yellow", "Bright White"};

bool versionDropsPages(const std::string& version) {
    return version == kFirstVersion;
}

// The pages that format version "0200" has no use for.
bool droppedAtFirstVersion(std::int32_t type) {
    return type == kWave || type == kAnimation || type == kLoops;
}

// Lowest byte first, whatever the machine's own order: 258 gives 2, 1, 0, 0.
Bytes wordBytes(std::uint32_t v) {
    Bytes data;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return data;
}

// The title of the page at a place of the sheet, counting in type order: the type names
// with animation frames left out.
std::string titleAt(std::size_t place) {
    // Places 0 to 7 match the type numbers; place 8 skips type 8 and takes type 9.
    const int type = place < 8 ? static_cast<int>(place) : kLoops;
    const char* name = KelLayout::typeName(type);
    return name ? name : "";
}

}  // namespace

bool ResPoolPage::fixed() const {
    return ResPool::isFixedType(type);
}

// Types whose items do not come from the pool. Hints about pool entries pass them by, because
// their item data would be mistaken for ids.
bool ResPool::isFixedType(std::int32_t type) {
    return type == kWipe || type == kLed || type == kVibrate || type == kFrame || type == kLoops;
}

// The third value of an item is its data, which itemRecord() later writes as four bytes. The open
// choices have values of their own: 0 for "N Bytes" and "Loop N times", -1 for "Infinite Loop".
std::vector<ResPoolItem> ResPool::fixedItems(std::int32_t type) {
    std::vector<ResPoolItem> items;
    switch (type) {
        case kLed:
            for (int i = 0; i < 16; ++i) items.push_back({{}, kLedNames[i], i, i});
            break;
        case kVibrate:
            for (int i = 0; i < 4; ++i) items.push_back({{}, "Pattern " + std::to_string(i + 1), i, i});
            break;
        case kWipe:
            items = {{{}, "1 Byte", 1, -1}, {{}, "2 Bytes", 2, -1}, {{}, "N Bytes", 0, -1}};
            break;
        case kLoops:
            for (int n = 2; n <= 4; ++n) items.push_back({{}, "Loop " + std::to_string(n) + " times", n, -1});
            items.push_back({{}, "Loop N times", 0, -1});
            items.push_back({{}, "Infinite Loop", -1, -1});
            break;
        default:
            break;
    }
    return items;
}

// Makes the pages in the order of the layout's track types. adjustToVersion() can bring back only
// pages made here, since it adds none to m_pages.
ResPool::ResPool(doc::KelMixerDoc& document, ResPoolHost& host) : m_document(document), m_host(host) {
    const bool first = versionDropsPages(m_document.getVersionId());
    for (const KelTrackType& entry : m_document.layout().trackTypes()) {
        if (entry.type == kFrame) continue;
        if (first && droppedAtFirstVersion(entry.type)) continue;
        // A type listed twice keeps the label of its first entry.
        if (m_pages.contains(entry.type)) continue;
        ResPoolPage& page = m_pages[entry.type];
        page.type = entry.type;
        page.title = entry.label;
        m_sheet.push_back(entry.type);
    }
    // Every page has been shown once; the last stays active.
    m_active = m_sheet.empty() ? -1 : m_sheet.back();
    // Comes after the sheet is built, because the Loops list is filled only if its page is in it.
    fillFixedLists();
}

ResPool::~ResPool() = default;

const ResPoolPage* ResPool::page(std::int32_t type) const {
    const auto it = m_pages.find(type);
    return it == m_pages.end() ? nullptr : &it->second;
}

ResPoolPage* ResPool::findPage(std::int32_t type) {
    const auto it = m_pages.find(type);
    return it == m_pages.end() ? nullptr : &it->second;
}

bool ResPool::inSheet(std::int32_t type) const {
    return std::find(m_sheet.begin(), m_sheet.end(), type) != m_sheet.end();
}

// Ids are stored as signed numbers and cast back for the comparison, so large ones still match.
// Use it on pool pages only; on a fixed page the data is no id.
int ResPool::itemOf(const ResPoolPage& page, std::uint32_t id) const {
    for (std::size_t i = 0; i < page.items.size(); ++i)
        if (static_cast<std::uint32_t>(page.items[i].data) == id) return static_cast<int>(i);
    return -1;
}

void ResPool::setActive(std::int32_t type) {
    if (type == m_active || !inSheet(type)) return;
    m_active = type;
    m_host.activePageChanged();
}

// Makes the same change as setActive() but does not tell the host.
void ResPool::activate(std::int32_t type) {
    if (inSheet(type)) m_active = type;
}

// An index of -1 clears the selection. The host hears of real changes only, which also ends a
// round trip that brings back the same index.
void ResPool::select(ResPoolPage& page, int index, bool scroll) {
    if (page.selected == index) return;
    page.selected = index;
    m_host.selectionChanged(page.type, scroll);
}

void ResPool::clearSelections() {
    for (auto& [type, page] : m_pages) select(page, -1, false);
}

// The old index would point into the former items, so the selection goes too. The host gets the
// one listReset() notice for both.
void ResPool::setList(ResPoolPage& page, std::vector<ResPoolItem> items) {
    page.items = std::move(items);
    page.selected = -1;
    m_host.listReset(page.type);
}

bool ResPool::refillsFixedList(std::int32_t type) const {
    if (type != kLed && type != kVibrate && type != kWipe && type != kLoops) return false;
    // The Loops list waits until its page is in the sheet.
    return type != kLoops || inSheet(type);
}

void ResPool::fillFixedLists() {
    for (const std::int32_t type : {kLed, kVibrate, kWipe, kLoops}) {
        ResPoolPage* page = findPage(type);
        if (!page || !refillsFixedList(type)) continue;
        std::vector<ResPoolItem> items = fixedItems(type);
        // A list that holds these items with none selected is left as it is.
        if (page->items == items && page->selected < 0) continue;
        setList(*page, std::move(items));
    }
}

// Brings the sheet into line with the document's version. Only m_sheet shrinks; the dropped pages
// stay in m_pages with their items, ready to return.
void ResPool::adjustToVersion() {
    if (versionDropsPages(m_document.getVersionId())) {
        // Nothing erased means the sheet was already cut down, so the host is not told again.
        if (std::erase_if(m_sheet, droppedAtFirstVersion) == 0) return;
        if (!inSheet(m_active)) m_active = m_sheet.empty() ? -1 : m_sheet.front();
        m_host.sheetChanged();
        return;
    }
    // The sheet names each page at most once, so equal sizes mean that none is missing.
    if (m_sheet.size() == m_pages.size()) return;
    // Every page back in type order, titled by its place; the lists keep their items.
    const std::int32_t active = m_active;
    m_sheet.clear();
    for (auto& [type, page] : m_pages) {
        // The size before the push is the place this page is about to take.
        page.title = titleAt(m_sheet.size());
        m_sheet.push_back(type);
    }
    m_active = inSheet(active) ? active : (m_sheet.empty() ? -1 : m_sheet.back());
    m_host.sheetChanged();
    // The Loops page may just have come back, and its list could not be filled while it was out.
    fillFixedLists();
}

void ResPool::onUpdate(doc::View*, doc::HintCode code, doc::KelHint* hint) {
    using doc::HintCode;
    switch (code) {
        case HintCode::HINT_PLACEMENTS_REMOVED:
        case HintCode::HINT_SELECTION_CLEARED:
            clearSelections();
            return;
        case HintCode::HINT_RESOURCES_CHANGED:
            if (const auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint); update && update->ids)
                resourcesChanged(*update);
            return;
        case HintCode::HINT_RESOURCES_ADDED:
            if (const auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint); update && update->ids)
                resourcesAdded(*update);
            return;
        case HintCode::HINT_RESOURCES_DELETED:
            if (const auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint); update && update->ids)
                resourcesDeleted(*update);
            return;
        case HintCode::HINT_RESOURCE_SELECTED:
            if (const auto* info = dynamic_cast<doc::KelHintMediaInfo*>(hint); info && info->getMedia())
                resourceSelected(*info);
            return;
        case HintCode::HINT_CONTENTS_CLEARED:
            for (auto& [type, page] : m_pages) {
                // A fixed list filled again below is reset once, straight to its items.
                if (refillsFixedList(type)) continue;
                // A Loops page outside the sheet is emptied here as well; adjustToVersion() fills
                // it when the page returns.
                if (!page.items.empty() || page.selected != -1) setList(page, {});
            }
            // Forgets the last changed id, so that one from the old contents does not keep the
            // next change from selecting its item.
            m_lastChanged = 0;
            fillFixedLists();
            adjustToVersion();
            return;
        case HintCode::HINT_SETTINGS_CHANGED:
            adjustToVersion();
            return;
        default:
            return;
    }
}

// Renames items to match the pool and may select the first changed one. That happens only if the
// batch lacks the id remembered from before: with 7 remembered, a batch of 4 and 7 selects
// nothing, while 4 and 5 selects 4 and remembers it.
void ResPool::resourcesChanged(const doc::KelHintMediaUpdate& update) {
    const std::vector<std::uint32_t>& ids = *update.ids;
    if (ids.empty()) return;
    bool selectFirst = false;
    if (std::find(ids.begin(), ids.end(), m_lastChanged) == ids.end()) {
        m_lastChanged = ids.front();
        selectFirst = true;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto it = update.resources->find(ids[i]);
        if (it == update.resources->end()) continue;
        const KelResourceInfo& entry = *it->second;
        if (isFixedType(entry.type)) continue;
        ResPoolPage* page = findPage(entry.type);
        if (!page) continue;
        const int index = itemOf(*page, ids[i]);
        if (index < 0) continue;
        // Shown in this list only: the timeline keeps a selection of several items that moved.
        if (i == 0 && selectFirst && page->selected != index) select(*page, index, false);
        ResPoolItem& item = page->items[static_cast<std::size_t>(index)];
        // The host is told only if the text differs. editText() relies on this: it has already set
        // the new name when the hint arrives.
        if (item.name != entry.name) {
            item.name = entry.name;
            m_host.itemTextChanged(page->type, static_cast<std::size_t>(index));
        }
    }
}

void ResPool::resourcesAdded(const doc::KelHintMediaUpdate& update) {
    // Appends are told a page at a time: a run of ids of one type is one notice.
    std::map<std::int32_t, std::size_t> firstNew;
    const auto flush = [&] {
        for (const auto& [type, first] : firstNew) m_host.itemsAppended(type, first);
        firstNew.clear();
    };
    for (const std::uint32_t id : *update.ids) {
        const auto it = update.resources->find(id);
        if (it == update.resources->end()) continue;
        const KelResourceInfo& entry = *it->second;
        if (isFixedType(entry.type)) continue;
        ResPoolPage* page = findPage(entry.type);
        if (!page) continue;
        // Must run before the push, while the size is still the new item's index. emplace() keeps
        // the first index of a run: two items added to a list of three are told once, from index
        // 3.
        firstNew.emplace(page->type, page->items.size());
        page->items.push_back({std::to_string(id), entry.name, static_cast<std::int32_t>(id), -1});
        if (update.selectFlag) {
            // The host must know of the new item before it is selected, so the waiting notices go
            // out first.
            flush();
            setActive(page->type);
            m_document.selectResource(nullptr, id);
        }
    }
    flush();
}

// Looks for the ids in the lists and not in the pool, where the entries may be gone already.
void ResPool::resourcesDeleted(const doc::KelHintMediaUpdate& update) {
    for (const std::uint32_t id : *update.ids) {
        for (auto& [type, page] : m_pages) {
            if (page.fixed()) continue;
            const int index = itemOf(page, id);
            if (index < 0) continue;
            page.items.erase(page.items.begin() + index);
            // Keeps the selection on the same item: with 4 selected, removing 2 makes it 3, and
            // removing 4 leaves none. The host gets no selectionChanged() for this, only the
            // removal.
            if (page.selected == index)
                page.selected = -1;
            else if (page.selected > index)
                --page.selected;
            m_host.itemRemoved(type, static_cast<std::size_t>(index));
            break;
        }
    }
}

// A frame brings up the Animation page but selects nothing there, as frames have no items of their
// own.
void ResPool::resourceSelected(const doc::KelHintMediaInfo& info) {
    const KelResourceInfo& entry = *info.getMedia();
    clearSelections();
    const std::int32_t type = entry.type == kFrame ? kAnimation : entry.type;
    setActive(type);
    if (isFixedType(entry.type)) return;
    ResPoolPage* page = findPage(type);
    if (!page || !inSheet(type)) return;
    const int index = itemOf(*page, entry.id);
    if (index < 0 || page->selected == index) return;
    // The host may answer this selection with selectionNotice(). The flag keeps that answer from
    // asking the document to select the same resource again.
    m_suppress = true;
    select(*page, index, true);
    m_suppress = false;
}

// Takes over a selection the host has already made, so the index is stored directly and not
// through select(), which would tell the host again. An index past the end counts as none, and
// fixed items stop here because the document has no resource for them.
void ResPool::selectionNotice(std::int32_t type, int index) {
    ResPoolPage* page = findPage(type);
    if (!page) return;
    if (index >= static_cast<int>(page->items.size())) index = -1;
    page->selected = index;
    if (page->fixed() || index < 0 || m_suppress) return;
    m_document.selectResource(nullptr,
                              static_cast<std::uint32_t>(page->items[static_cast<std::size_t>(index)].data));
}

bool ResPool::pasteable(const QMimeData* data) {
    // The namespace is needed: the bare name would find this member and call itself without end.
    return views::pasteable(data);
}

// True means the command belongs here, even if there was nothing to act on. menuCommand() passes
// on only those answered with false.
bool ResPool::onCommand(std::uint32_t id) {
    switch (id) {
        case kCopy:
            copy();
            return true;
        case kPaste:
            if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) paste(*data);
            return true;
        case kDelete:
            deleteSelected();
            return true;
        case kEditMidi:
            editMidi();
            return true;
        case kEditText:
            editText();
            return true;
        default:
            return false;
    }
}

bool ResPool::onUpdateCommand(std::uint32_t id, doc::CommandState& state) {
    switch (id) {
        case kCopy: {
            const ResPoolPage* active = page(m_active);
            state.enabled = active && active->selected >= 0;
            return true;
        }
        case kPaste:
            state.enabled = pasteable(QGuiApplication::clipboard()->mimeData());
            return true;
        case kDelete:
            // Enabled even without a selection; deleteSelected() then does nothing.
            state.enabled = true;
            return true;
        default:
            return false;
    }
}

// Only the five page types with an insert command have a menu; the others get an empty one. The
// edit entries appear only with an item selected, and the MIDI one is disabled if the host has no
// editor.
std::vector<ResPoolMenuItem> ResPool::contextMenu() const {
    const ResPoolPage* active = page(m_active);
    if (!active) return {};
    std::uint32_t insert = 0;
    switch (active->type) {
        case kMidi:
            insert = doc::cmd::kInsertMidi;
            break;
        case kImage:
            insert = doc::cmd::kInsertImage;
            break;
        case kWave:
            insert = doc::cmd::kInsertWave;
            break;
        case kText:
            insert = doc::cmd::kInsertText;
            break;
        case kAnimation:
            insert = doc::cmd::kInsertAnimation;
            break;
        default:
            return {};
    }
    const bool selection = active->selected >= 0;
    std::vector<ResPoolMenuItem> menu = {
        {kCopy, "Copy", selection},
        {kPaste, "Paste", pasteable(QGuiApplication::clipboard()->mimeData())},
        {0, {}, true},
        {kDelete, "Delete", selection},
        {0, {}, true},
        {insert, doc::promptTitle(insert), true}};
    if (selection && active->type == kMidi)
        menu.push_back({kEditMidi, doc::promptTitle(doc::cmd::kEditMidi), m_host.hasMidiEditor()});
    if (selection && active->type == kText) menu.push_back({kEditText, "Edit Text", true});
    return menu;
}

void ResPool::menuCommand(std::uint32_t id) {
    if (onCommand(id)) return;
    // The insert commands of the context menu take this way to the document.
    m_document.routeCommand(id, this);
}

// Builds the record that copy and drag hand out, in one of three forms: a fixed item carries its
// value, an animation its pool id, and any other resource a copy of its contents. The result is
// null if the index is out of range or the pool no longer has the id.
std::shared_ptr<KelPlacementRecord> ResPool::itemRecord(std::int32_t type, int index, bool selectAnimation) {
    const ResPoolPage* p = page(type);
    if (!p || index < 0 || index >= static_cast<int>(p->items.size())) return nullptr;
    const ResPoolItem& item = p->items[static_cast<std::size_t>(index)];
    auto record = std::make_shared<KelPlacementRecord>();
    if (p->fixed()) {
        record->flags = kFixedItem;
        record->name = item.name;
        record->type = type;
        // "Loop 3 times" gives the bytes 3, 0, 0, 0, and "Infinite Loop", with -1, four bytes of
        // 255.
        record->data = wordBytes(static_cast<std::uint32_t>(item.data));
        return record;
    }
    const auto id = static_cast<std::uint32_t>(item.data);
    const auto& pool = m_document.getResourcePool();
    const auto it = pool.find(id);
    if (it == pool.end()) return nullptr;
    if (type == kAnimation) {
        // The animation's frames: the makers find the animation by its pool id.
        record->flags = kAnimationItem;
        record->name = item.id;
        record->type = kAnimation;
        record->data = wordBytes(id);
        if (selectAnimation) m_document.selectResource(nullptr, id);
        return record;
    }
    record->flags = kResourceCopy;
    record->id = id;
    record->type = it->second->type;
    it->second->writeContents(record->data);
    return record;
}

void ResPool::copy() {
    const ResPoolPage* active = page(m_active);
    if (!active || active->selected < 0) return;
    auto record = itemRecord(m_active, active->selected, true);
    if (!record) return;
    // The clipboard gets only a token for the record, so this member holds on to the record itself
    // until the next copy.
    m_copyRecord = record;
    auto* data = new QMimeData;
    data->setData(kResourceMimeType, ResourceToken::issue(record));
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

std::shared_ptr<const KelPlacementRecord> ResPool::dragRecord(std::int32_t type, int index) {
    auto record = itemRecord(type, index, true);
    // Holds the record past the end of this call; a failed request leaves the former one in place.
    if (record) m_dragRecord = record;
    return record;
}

// A drag that ended without a drop counts as a plain selection of the item. Animations are left
// out because dragRecord() has already selected them. The index is checked again, as the list may
// have changed during the drag.
void ResPool::dragEnded(std::int32_t type, int index, bool dropped) {
    const ResPoolPage* p = page(type);
    if (dropped || !p || p->fixed() || type == kAnimation) return;
    if (index < 0 || index >= static_cast<int>(p->items.size())) return;
    m_document.selectResource(nullptr,
                              static_cast<std::uint32_t>(p->items[static_cast<std::size_t>(index)].data));
}

void ResPool::showError(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Error, doc::MessageButtons::Ok);
}

// The first format present decides, and the order matters because data often comes in several at
// once. There is no falling back: links without a local file among them give false, even if text
// is there too. Errors thrown on the way are shown and also give false.
bool ResPool::paste(const QMimeData& data) {
    try {
        if (data.hasFormat(kResourceMimeType)) {
            const auto record = ResourceToken::resolve(data.data(kResourceMimeType));
            if (!record) return false;
            // Fixed items and frames belong on the timeline, not in the pool.
            if (isFixedType(record->type)) return false;
            m_document.addResource(*record);
            return true;
        }
        if (data.hasUrls()) {
            std::vector<std::string> paths;
            for (const QUrl& url : data.urls())
                if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
            if (paths.empty()) return false;
            // The paste counts as done from here on; files that fail are reported one by one in
            // dropFiles().
            dropFiles(paths);
            return true;
        }
        if (data.hasImage()) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (image.isNull()) return false;
            insertPicture(m_document, image);
            return true;
        }
        if (data.hasText()) {
            const QByteArray text = data.text().toUtf8();
            KelPlacementRecord record;
            record.flags = kPastedText;
            record.name = text.toStdString();
            record.type = kText;
            // The data is the text as UTF-8 without a closing zero byte, and the same text serves
            // as the name.
            record.data.assign(text.begin(), text.end());
            m_document.addResource(record);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        showError(e.what());
        return false;
    }
}

// Each file stands alone: one that cannot be read or added is reported and the loop goes on to the
// next.
void ResPool::dropFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::optional<Bytes> bytes = readDroppedFile(path);
        if (!bytes) {
            m_document.ui().messageBox(kPoolCouldNotOpen, std::string(kPoolCouldNotOpenText) + ": " + path,
                                       doc::MessageIcon::Warning, doc::MessageButtons::Ok);
            continue;
        }
        KelPlacementRecord record;
        record.data = std::move(*bytes);
        record.flags = kDroppedFile;
        record.name = path;
        try {
            m_document.addResource(record);
        } catch (const std::exception& e) {
            showError(e.what());
        }
    }
}

void ResPool::deleteSelected() {
    const ResPoolPage* active = page(m_active);
    if (!active || active->fixed() || active->selected < 0) return;
    const auto id =
        static_cast<std::uint32_t>(active->items[static_cast<std::size_t>(active->selected)].data);
    // Entries linked to the selected one go with it, listed ahead of it: if 6 and 7 link to 5, the
    // list is 6, 7, 5. Only direct links are followed. The ids are gathered first because the
    // removal changes the pool being walked.
    std::vector<std::uint32_t> ids;
    for (const auto& [other, entry] : m_document.getResourcePool())
        if (entry->linkedId == id && other != id) ids.push_back(other);
    ids.push_back(id);
    try {
        // The items are not taken out of the list here; resourcesDeleted() does that when the hint
        // comes.
        m_document.removeFromPool(ids);
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void ResPool::editMidi() {
    const ResPoolPage* active = page(m_active);
    if (!active || active->type != kMidi || active->selected < 0 || !m_host.hasMidiEditor()) return;
    const auto id =
        static_cast<std::uint32_t>(active->items[static_cast<std::size_t>(active->selected)].data);
    const auto& pool = m_document.getResourcePool();
    const auto it = pool.find(id);
    if (it == pool.end()) return;
    // The pool keeps ownership; the editor works on the object through a reference.
    auto* song = dynamic_cast<KelDataVorsyn*>(it->second->data.get());
    if (!song) return;
    // The editor writes the resource back on OK and marks the workspace modified itself.
    try {
        m_host.editMidi(*song);
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void ResPool::editText() {
    ResPoolPage* active = findPage(m_active);
    if (!active || active->type != kText || active->selected < 0) return;
    const auto index = static_cast<std::size_t>(active->selected);
    const auto id = static_cast<std::uint32_t>(active->items[index].data);
    // A copy, not a reference, because the item's own name is overwritten below.
    const std::string name = active->items[index].name;
    const std::optional<std::string> text = m_host.askText("Edit Text", name);
    // A cancelled dialog and an unchanged text both end here, with nothing sent.
    if (!text || *text == name) return;
    try {
        const auto& pool = m_document.getResourcePool();
        // Looked up only after the dialog, as the entry may have left the pool while it was open.
        const auto it = pool.find(id);
        if (it == pool.end()) return;
        active->items[index].name = *text;
        m_host.itemTextChanged(kText, index);
        // The text goes straight into the resource's data; the record below carries only the id
        // and the new name.
        if (auto* data = dynamic_cast<KelDataText*>(it->second->data.get())) data->text = *text;
        KelPlacementRecord record;
        record.flags = kRename;
        record.id = id;
        record.name = *text;
        m_document.moveResources({record});
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

}  // namespace kel::forge::views
