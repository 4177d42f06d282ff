/*
 * Keeps the properties form, and a page of further properties for each resource type, in step with
 * the document. Hints arrive in onUpdate(), which shows, refreshes or clears the entry and then
 * tells the host. show() makes a type's page on first use and lends it a plain pointer to the
 * entry's data, so prune() must take that pointer back once the pool has lost the entry. Edits run
 * the other way, from the form through commitEdit() to the host.
 */
#include "kelforgeviews/PropertiesView.h"

#include <exception>

#include "kelforgedoc/KelMixerDoc.h"

namespace kel::forge::views {

using doc::HintCode;

PropertiesView::PropertiesView(PropertiesViewHost& host) : m_host(host), m_form(*this) {}

PropertiesView::~PropertiesView() = default;

void PropertiesView::onUpdate(doc::View*, HintCode code, doc::KelHint* hint) {
    switch (code) {
        case HintCode::HINT_PLACEMENTS_REMOVED:
        case HintCode::HINT_RESOURCES_DELETED:
        case HintCode::HINT_SELECTION_CLEARED:
            clear();
            if (auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint); update && update->resources)
                prune(*update->resources);
            break;
        case HintCode::HINT_CONTENTS_CLEARED:
            clear();
            // No id is found in an empty pool, so this drops the pages of all types.
            prune(KelResourcePool());
            break;
        case HintCode::HINT_RESOURCES_CHANGED: {
            auto* update = dynamic_cast<doc::KelHintMediaUpdate*>(hint);
            if (!update || !update->resources || !update->ids) break;
            const KelResourcePool& pool = *update->resources;
            prune(pool);
            // An empty id list names no entry, so the one on show is read again.
            if (update->ids->empty()) {
                showAgain(pool);
                break;
            }
            const auto& shown = m_form.shown();
            std::uint32_t id = update->ids->front();
            // The shown entry wins if it is among the changed ones: with ids 4 and 7 and 7 on
            // show, 7 is refreshed; with 9 on show, the form goes to 4.
            for (std::uint32_t changed : *update->ids)
                if (shown && changed == shown->id) id = changed;
            if (auto it = pool.find(id); it != pool.end() && it->second) show(*it->second);
            break;
        }
        case HintCode::HINT_RESOURCE_SELECTED:
            if (auto* info = dynamic_cast<doc::KelHintMediaInfo*>(hint); info && info->getMedia())
                show(*info->getMedia());
            break;
        case HintCode::HINT_SETTINGS_CHANGED:
            if (auto* doc = dynamic_cast<doc::KelMixerDoc*>(document())) showAgain(doc->getResourcePool());
            break;
        default:
            return;
    }
    m_host.formChanged();
}

void PropertiesView::showAgain(const KelResourcePool& pool) {
    const auto& shown = m_form.shown();
    if (!shown) return;
    if (auto it = pool.find(shown->id); it != pool.end() && it->second) show(*it->second);
}

void PropertiesView::show(const KelResourceInfo& entry) {
    // This refers to the form's own snapshot, which m_form.show() replaces, so the types must be
    // compared before that call.
    const auto& before = m_form.shown();
    if (before && before->type != entry.type && m_attached) {
        m_attached->setVisible(false);
        m_attached = nullptr;
    }
    m_form.show(PropertiesEntry::of(entry), m_host.typeLabel(entry.type));
    if (!entry.data) return;
    try {
        // The lookup adds an empty slot for a new type; the paths that end without a page erase it
        // again.
        Registered& slot = m_pages[entry.type];
        if (!slot.page) {
            slot.page = m_host.makePage(entry.type);
            if (!slot.page) {
                m_pages.erase(entry.type);
                m_attached = nullptr;
                return;
            }
        }
        slot.ids.insert(entry.id);
        // The id is recorded only after setData() has returned; 0 means the page is not known to
        // hold an entry.
        slot.holds = 0;
        slot.page->setData(entry.data.get(), entry.id);
        slot.holds = entry.id;
        slot.page->setVisible(true);
        m_attached = slot.page.get();
    } catch (const std::exception& e) {
        // Only a slot whose page was never made goes; a page that threw later stays for the next
        // try.
        if (auto it = m_pages.find(entry.type); it != m_pages.end() && !it->second.page) m_pages.erase(it);
        if (m_attached) m_attached->setVisible(false);
        m_attached = nullptr;
        m_host.warn(std::string("Error loading properties page for resource: ") + e.what());
    }
}

void PropertiesView::clear() {
    m_form.clear();
    if (m_attached) m_attached->setVisible(false);
    m_attached = nullptr;
}

// An id stays while the pool has an entry for it of the page's type. The page itself is destroyed
// with its last id.
void PropertiesView::prune(const KelResourcePool& pool) {
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        Registered& slot = it->second;
        for (auto id = slot.ids.begin(); id != slot.ids.end();) {
            auto entry = pool.find(*id);
            if (entry == pool.end() || !entry->second || entry->second->type != it->first) {
                if (*id == slot.holds) {
                    // The page holds an object that went with its entry.
                    slot.page->setData(nullptr, 0);
                    slot.holds = 0;
                }
                id = slot.ids.erase(id);
            } else {
                ++id;
            }
        }
        if (slot.ids.empty()) {
            // m_attached is a plain pointer to the page, so it must be reset before the erase
            // destroys it.
            if (m_attached == slot.page.get()) m_attached = nullptr;
            it = m_pages.erase(it);
            continue;
        }
        ++it;
    }
}

void PropertiesView::commitEdit(const KelPlacementRecord& edit) {
    m_host.commitEdits({edit});
}

void PropertiesView::commitForShown(KelPlacementRecord edit) {
    m_form.commitForShown(std::move(edit));
}

}  // namespace kel::forge::views
