#pragma once
// The "Resources" frame: the pool's pages as tabs of a KelPropertySheet, each a list of the
// pool's entries of its type or of the type's built-in items, over ResPool. Items are dragged
// from the lists onto the timeline; files dropped on the view go into the pool.

#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "kelforgedoc/Document.h"
#include "kelforgeviews/ResPool.h"

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

class KelPropertySheet;
class KelViewResPool;

// The list of one page: single selection of whole rows, the drag source of its items.
class KelViewResPoolListCtrl : public QTreeWidget {
public:
    KelViewResPoolListCtrl(KelViewResPool& view, std::int32_t type, QWidget* parent);
    // The first selected item, -1 when none.
    int firstSelected() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    KelViewResPool& m_view;
    std::int32_t m_type;
};

// One page of the sheet: its media type and its list.
class KelViewResPoolPropPage : public QWidget {
public:
    KelViewResPoolPropPage(KelViewResPool& view, std::int32_t type, QWidget* parent = nullptr);
    std::int32_t type() const { return m_type; }
    KelViewResPoolListCtrl* list() const { return m_list; }

private:
    std::int32_t m_type;
    KelViewResPoolListCtrl* m_list;
};

class KelViewResPool : public QWidget, public doc::View, private ResPoolHost {
public:
    explicit KelViewResPool(doc::KelMixerDoc& document, QWidget* parent = nullptr);
    ~KelViewResPool() override;

    // doc::View
    void onUpdate(doc::View* sender, doc::HintCode code, doc::KelHint* hint) override;
    bool onCommand(std::uint32_t id) override;
    bool onUpdateCommand(std::uint32_t id, doc::CommandState& state) override;

    ResPool& pool() { return *m_pool; }
    KelPropertySheet* sheet() const { return m_sheet; }
    // The page of a type, or null.
    KelViewResPoolPropPage* page(std::int32_t type) const;
    // The LED swatch or vibration picture i, as the lists show them.
    static QImage swatch(std::int32_t type, int i);

    // From the lists.
    void startItemDrag(std::int32_t type, int index);
    void showContextMenu(std::int32_t type, QPoint globalPos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // ResPoolHost
    void sheetChanged() override;
    void activePageChanged() override;
    void listReset(std::int32_t type) override;
    void itemsAppended(std::int32_t type, std::size_t first) override;
    void itemRemoved(std::int32_t type, std::size_t index) override;
    void itemTextChanged(std::int32_t type, std::size_t index) override;
    void selectionChanged(std::int32_t type, bool scroll) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& text) override;
    bool editMidi(KelDataVorsyn& resource) override;
    bool hasMidiEditor() const override;

    QTreeWidgetItem* makeItem(std::int32_t type, const ResPoolItem& item) const;
    void makePages();

    doc::KelMixerDoc& m_document;
    KelPropertySheet* m_sheet;
    std::map<std::int32_t, KelViewResPoolPropPage*> m_pages;
    std::unique_ptr<ResPool> m_pool;
    // The LED and vibration swatches of the fixed lists by (type, item), drawn once.
    mutable std::map<std::pair<std::int32_t, int>, QIcon> m_swatches;
    bool m_syncing = false;
};

}  // namespace kel::forge::views
