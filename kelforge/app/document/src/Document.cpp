/*
 * Links a document with its views and routes commands between them. The link is a pair of plain
 * pointers that neither side owns through, so both destructors and addView and removeView keep the
 * two ends in step. A command goes to the active view first and then to the document's table,
 * where the same state that greys a menu item also decides whether the handler runs.
 */
#include "kelforgedoc/Document.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

namespace kel::forge::doc {

View::~View() {
    if (m_document) m_document->removeView(*this);
}

bool View::onCommand(std::uint32_t) {
    return false;
}

bool View::onUpdateCommand(std::uint32_t, CommandState&) {
    return false;
}

Document::~Document() {
    for (View* view : m_views) view->m_document = nullptr;
}

void Document::addView(View& view) {
    // A second call with the same view does nothing, so a view is listed once and gets each hint
    // once.
    if (view.m_document == this) return;
    if (view.m_document) view.m_document->removeView(view);
    m_views.push_back(&view);
    ++m_viewChanges;
    view.m_document = this;
}

void Document::removeView(View& view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), &view), m_views.end());
    ++m_viewChanges;
    if (view.m_document == this) view.m_document = nullptr;
}

void Document::updateAllViews(View* sender, HintCode code, KelHint* hint) {
    // A receiver may add or remove views while it handles the hint: walk a copy and skip
    // views that have left in the meantime. A document has a few views; their copy stays on
    // the stack.
    constexpr std::size_t kFewViews = 8;
    std::array<View*, kFewViews> few;
    std::vector<View*> many;
    std::span<View* const> receivers;
    if (m_views.size() <= kFewViews) {
        std::copy(m_views.begin(), m_views.end(), few.begin());
        receivers = std::span<View* const>(few.data(), m_views.size());
    } else {
        many = m_views;
        receivers = many;
    }
    // While the counter is unchanged no view has come or gone, which saves the search. Views added
    // during the round are not in the copy and miss this hint.
    const std::uint64_t changes = m_viewChanges;
    for (View* view : receivers) {
        if (view == sender) continue;
        if (m_viewChanges != changes && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
            continue;
        view->onUpdate(sender, code, hint);
    }
}

void Document::setPathName(std::string path) {
    m_pathName = std::move(path);
    // An empty path leaves the title as it was.
    if (!m_pathName.empty()) setDocumentTitle(std::filesystem::path(m_pathName).filename().string());
}

void Document::addCommand(std::uint32_t id, std::string menuText, Rule enable, Rule check) {
    // Keeps a handler that was set earlier; the two setters may come in either order.
    Command& command = m_commands[id];
    command.menuText = std::move(menuText);
    command.enable = std::move(enable);
    command.check = std::move(check);
}

void Document::setCommandHandler(std::uint32_t id, Handler handler) {
    m_commands[id].handler = std::move(handler);
}

const std::string& Document::menuText(std::uint32_t id) const {
    static const std::string kNone;
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? kNone : it->second.menuText;
}

bool Document::routeCommand(std::uint32_t id, View* activeView) {
    if (activeView && activeView->onCommand(id)) return true;
    const auto it = m_commands.find(id);
    // commandState also reports disabled when there is no handler, so the call below never meets
    // an empty one.
    if (it == m_commands.end() || !commandState(id).enabled) return false;
    // The handler may replace the command table's entry: run a copy.
    const Handler handler = it->second.handler;
    handler();
    return true;
}

CommandState Document::commandState(std::uint32_t id, View* activeView) const {
    CommandState state;
    if (activeView && activeView->onUpdateCommand(id, state)) return state;
    const auto it = m_commands.find(id);
    if (it == m_commands.end() || !it->second.handler) return {};
    const Command& command = it->second;
    state.enabled = !command.enable || command.enable();
    // A disabled command is never shown as checked, and its check rule is not even asked.
    state.checked = state.enabled && command.check && command.check();
    return state;
}

}  // namespace kel::forge::doc
