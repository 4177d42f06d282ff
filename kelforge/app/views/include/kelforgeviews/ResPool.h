#pragma once
// The resource pool view without widgets: one page per media type in a tabbed sheet, the
// resource pages listing the pool's entries by id, the fixed pages their built-in items, the
// selection of each page, the records of Copy and drags, Paste, dropped files, Delete and the
// context menu. It changes nothing of the workspace itself: every change goes through the
// document, and the lists follow the document's hints. The host shows what changed and runs
// the dialogs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelPlacementRecord.h"
#include "kelforgedoc/Document.h"
#include "kelforgedoc/KelHints.h"

class QMimeData;

namespace kel::forge {
class KelDataVorsyn;
}

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

// One list item. On a resource page: the id in decimal and the entry's name; on a fixed page
// the one column's text is in name and id is empty.
struct ResPoolItem {
    std::string id;
    std::string name;
    std::int32_t data = 0;
    int image = -1;  // swatch of the LED or Vibrate page, -1: none
    friend bool operator==(const ResPoolItem&, const ResPoolItem&) = default;
};

struct ResPoolPage {
    std::int32_t type = 0;
    std::string title;
    std::vector<ResPoolItem> items;
    int selected = -1;  // the first selected item, -1: none
    bool fixed() const;
};

// An item of the context menu; id 0 is a separator.
struct ResPoolMenuItem {
    std::uint32_t id = 0;
    std::string text;
    bool enabled = true;
    friend bool operator==(const ResPoolMenuItem&, const ResPoolMenuItem&) = default;
};

class ResPoolHost {
public:
    virtual ~ResPoolHost() = default;
    // Pages went into or out of the sheet, or got new titles.
    virtual void sheetChanged() {}
    virtual void activePageChanged() {}
    // A page's whole list is new.
    virtual void listReset(std::int32_t /*type*/) {}
    // Items from first to the end of the page's list are new.
    virtual void itemsAppended(std::int32_t /*type*/, std::size_t /*first*/) {}
    virtual void itemRemoved(std::int32_t /*type*/, std::size_t /*index*/) {}
    virtual void itemTextChanged(std::int32_t /*type*/, std::size_t /*index*/) {}
    // The page's selected item changed; scroll: bring it fully into view.
    virtual void selectionChanged(std::int32_t /*type*/, bool /*scroll*/) {}
    // The text dialog with its caption and text; nullopt when cancelled.
    virtual std::optional<std::string> askText(const std::string& /*caption*/, const std::string& /*text*/) {
        return std::nullopt;
    }
    // The MIDI editor on the resource; true when it ended with OK.
    virtual bool editMidi(KelDataVorsyn& /*resource*/) { return false; }
    // Whether the MIDI editor can be opened at all.
    virtual bool hasMidiEditor() const { return false; }
};

class ResPool : public doc::View {
public:
    static constexpr std::uint32_t kCopy = 57634;
    static constexpr std::uint32_t kPaste = 57637;
    static constexpr std::uint32_t kDelete = 32787;
    static constexpr std::uint32_t kEditMidi = 32788;
    static constexpr std::uint32_t kEditText = 32789;

    // Record flags of the view's records.
    static constexpr std::uint32_t kResourceCopy = 0x502;
    static constexpr std::uint32_t kFixedItem = 0x83;
    static constexpr std::uint32_t kAnimationItem = 0x8B;
    static constexpr std::uint32_t kDroppedFile = 0x81;
    static constexpr std::uint32_t kPastedText = 0x83;
    static constexpr std::uint32_t kRename = 0x101;

    // The initial update: the pages of the document's media types (none for animation frames;
    // none for Wave, Animation and Loops at format version "0200") and their fixed lists.
    ResPool(doc::KelMixerDoc& document, ResPoolHost& host);
    ~ResPool() override;

    // doc::View
    void onUpdate(doc::View* sender, doc::HintCode code, doc::KelHint* hint) override;
    bool onCommand(std::uint32_t id) override;
    bool onUpdateCommand(std::uint32_t id, doc::CommandState& state) override;

    // The pages by type, and the types of the sheet's pages in order.
    const std::map<std::int32_t, ResPoolPage>& pages() const { return m_pages; }
    const ResPoolPage* page(std::int32_t type) const;
    const std::vector<std::int32_t>& sheet() const { return m_sheet; }
    bool inSheet(std::int32_t type) const;
    // The active page's type, -1 when the sheet is empty.
    std::int32_t activeType() const { return m_active; }

    // The person chose a tab.
    void activate(std::int32_t type);
    // The list of a page reports its selected item (-1: none).
    void selectionNotice(std::int32_t type, int index);
    // The context menu of the active page; empty: no menu.
    std::vector<ResPoolMenuItem> contextMenu() const;
    // A command of the context menu: the view's own, or an insert command for the document.
    void menuCommand(std::uint32_t id);

    // The record a drag of the page's item carries (null when there is none); it replaces the
    // previous drag's record.
    std::shared_ptr<const KelPlacementRecord> dragRecord(std::int32_t type, int index);
    // The drag of that item ended; dropped: the copy was taken somewhere.
    void dragEnded(std::int32_t type, int index, bool dropped);
    // The record Copy put on the clipboard, or null.
    std::shared_ptr<const KelPlacementRecord> copiedRecord() const { return m_copyRecord; }

    // Data of the clipboard (Paste) or of a drop: a "Resource" record, files, a picture or text,
    // first match wins. False when it held nothing to take.
    bool paste(const QMimeData& data);
    // Each file is added to the pool; one that cannot be read is reported and the next follows.
    void dropFiles(const std::vector<std::string>& paths);
    // Whether the data offers something Paste takes.
    static bool pasteable(const QMimeData* data);

    // The fixed lists' texts and item data, by type.
    static std::vector<ResPoolItem> fixedItems(std::int32_t type);
    // A fixed type: a page of built-in items (animation frames count as one too).
    static bool isFixedType(std::int32_t type);

private:
    ResPoolPage* findPage(std::int32_t type);
    int itemOf(const ResPoolPage& page, std::uint32_t id) const;
    void setActive(std::int32_t type);
    void select(ResPoolPage& page, int index, bool scroll);
    void clearSelections();
    void fillFixedLists();
    // Whether fillFixedLists() fills the type's list.
    bool refillsFixedList(std::int32_t type) const;
    void setList(ResPoolPage& page, std::vector<ResPoolItem> items);
    void adjustToVersion();
    void resourcesChanged(const doc::KelHintMediaUpdate& update);
    void resourcesAdded(const doc::KelHintMediaUpdate& update);
    void resourcesDeleted(const doc::KelHintMediaUpdate& update);
    void resourceSelected(const doc::KelHintMediaInfo& info);
    std::shared_ptr<KelPlacementRecord> itemRecord(std::int32_t type, int index, bool selectAnimation);
    void copy();
    void deleteSelected();
    void editMidi();
    void editText();
    void showError(const std::string& text);

    doc::KelMixerDoc& m_document;
    ResPoolHost& m_host;
    std::map<std::int32_t, ResPoolPage> m_pages;
    std::vector<std::int32_t> m_sheet;
    std::int32_t m_active = -1;
    std::shared_ptr<KelPlacementRecord> m_copyRecord;
    std::shared_ptr<KelPlacementRecord> m_dragRecord;
    bool m_suppress = false;
    std::uint32_t m_lastChanged = 0;
};

}  // namespace kel::forge::views
