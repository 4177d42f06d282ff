#pragma once
// The document/view layer of the application, free of any toolkit: a document with its
// views, the update-all-views channel, and commands by numeric id with their enable and
// check rules, routed to the active view first, then to the document.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelforgedoc/KelHints.h"

namespace kel::forge::doc {

class Document;

// Whether a menu item or button of a command can be used, and whether it shows a check mark.
struct CommandState {
    bool enabled = false;
    bool checked = false;
    friend bool operator==(const CommandState&, const CommandState&) = default;
};

class View {
public:
    virtual ~View();
    View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Called for every hint whose sender is not this view.
    virtual void onUpdate(View* sender, HintCode code, KelHint* hint) = 0;
    // True when the view handled the command; the document is not asked then.
    virtual bool onCommand(std::uint32_t id);
    // True when the view decided the command's state.
    virtual bool onUpdateCommand(std::uint32_t id, CommandState& state);
    // The document's Measures/Beats flag changed: a view with a time ruler draws it anew.
    virtual void rulerKindChanged() {}

    Document* document() const { return m_document; }

private:
    friend class Document;
    Document* m_document = nullptr;
};

class Document {
public:
    using Handler = std::function<void()>;
    using Rule = std::function<bool()>;

    Document() = default;
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The view is not owned; it leaves the document when it is destroyed or removed.
    void addView(View& view);
    void removeView(View& view);
    const std::vector<View*>& views() const { return m_views; }

    // Delivers the hint to every view but the sender, in the order the views were added.
    void updateAllViews(View* sender, HintCode code, KelHint* hint = nullptr);

    // A command of the document. Without a handler it stays disabled; without an enable rule
    // it is enabled whenever it has a handler; without a check rule it is never checked.
    void addCommand(std::uint32_t id, std::string menuText, Rule enable = {}, Rule check = {});
    void setCommandHandler(std::uint32_t id, Handler handler);
    bool hasCommand(std::uint32_t id) const { return m_commands.count(id) != 0; }
    const std::string& menuText(std::uint32_t id) const;

    // Runs the command: the active view first, then the document. False when neither took it
    // or the document's command is disabled.
    bool routeCommand(std::uint32_t id, View* activeView = nullptr);
    CommandState commandState(std::uint32_t id, View* activeView = nullptr) const;

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // The title the frame shows; not the Kel file's title.
    const std::string& documentTitle() const { return m_title; }
    void setDocumentTitle(std::string title) {
        m_title = std::move(title);
        m_defaultTitle = false;
    }
    // The title of a new document, which names no file: its save proposes "Untitled".
    void setDefaultTitle(std::string title) {
        m_title = std::move(title);
        m_defaultTitle = true;
    }
    bool hasDefaultTitle() const { return m_defaultTitle; }
    const std::string& pathName() const { return m_pathName; }
    // A file's path also names the document: its title becomes the file's name.
    void setPathName(std::string path);

private:
    struct Command {
        std::string menuText;
        Rule enable;
        Rule check;
        Handler handler;
    };

    std::vector<View*> m_views;
    std::uint64_t m_viewChanges = 0;  // views added or removed, for a delivery under way
    std::map<std::uint32_t, Command> m_commands;
    bool m_modified = false;
    std::string m_title;
    bool m_defaultTitle = false;
    std::string m_pathName;
};

}  // namespace kel::forge::doc
