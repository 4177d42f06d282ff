#pragma once
// The properties view without widgets: the common fields (PropertiesForm) driven by the
// document's hints, and the registry of type pages: one page per resource type, made on
// the type's first show, handed the shown data object, hidden when an entry of another
// type is shown and dropped when the pool no longer holds an entry of its type that
// showed it. The host makes the pages and reaches the document.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kelforgedoc/Document.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgeviews/PropertiesForm.h"
#include "kelforgeviews/SimplePages.h"

namespace kel::forge::views {

// A type page as the view sees it.
class PropertiesPage {
public:
    virtual ~PropertiesPage() = default;
    // Fills the page from the object (none: the page keeps its controls). May throw.
    virtual void setData(KelData* data, std::uint32_t id) = 0;
    virtual void setVisible(bool visible) = 0;
};

class PropertiesViewHost {
public:
    virtual ~PropertiesViewHost() = default;
    // The document's edit operation.
    virtual void commitEdits(std::vector<KelPlacementRecord> edits) = 0;
    virtual std::string typeLabel(std::int32_t type) = 0;
    virtual void warn(const std::string& text) = 0;
    virtual void markModified() = 0;
    // The page of a type, null when the type has none. May throw.
    virtual std::unique_ptr<PropertiesPage> makePage(std::int32_t type) = 0;
    // A hint has changed what the fields show.
    virtual void formChanged() {}
};

class PropertiesView : public doc::View, private PropertiesSink, public PageHost {
public:
    explicit PropertiesView(PropertiesViewHost& host);
    ~PropertiesView() override;

    void onUpdate(doc::View* sender, doc::HintCode code, doc::KelHint* hint) override;

    PropertiesForm& form() { return m_form; }
    // The page attached for the shown entry, or null.
    PropertiesPage* attachedPage() const { return m_attached; }
    bool placeholderVisible() const { return m_attached != nullptr; }
    std::size_t pageCount() const { return m_pages.size(); }

    // PageHost
    void commitForShown(KelPlacementRecord edit) override;
    void markModified() override { m_host.markModified(); }

private:
    struct Registered {
        std::unique_ptr<PropertiesPage> page;
        std::set<std::uint32_t> ids;  // entries that showed the page
        std::uint32_t holds = 0;      // the entry whose object the page holds, 0: none
    };

    void show(const KelResourceInfo& entry);
    void showAgain(const KelResourcePool& pool);
    void clear();
    // Lets go of what entries that left the pool held.
    void prune(const KelResourcePool& pool);

    void commitEdit(const KelPlacementRecord& edit) override;
    void warn(const std::string& text) override { m_host.warn(text); }

    PropertiesViewHost& m_host;
    PropertiesForm m_form;
    std::map<std::int32_t, Registered> m_pages;
    PropertiesPage* m_attached = nullptr;
};

}  // namespace kel::forge::views
