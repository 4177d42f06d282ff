#pragma once
// Everything the document shows or asks: message boxes, file prompts, the wait cursor, the
// log window and the recent-file list. The application implements it with its toolkit;
// tests script it. It is also the model's reporter: questions become Yes/No boxes, notices
// OK boxes, log lines go to the log window.

#include <cstdint>
#include <optional>
#include <string>

#include "kelforge/ModelReporter.h"

namespace kel::forge {
class KelLayout;
}

namespace kel::forge::doc {

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

// The save prompts: "Save As", saving a copy, and Export Kel File.
enum class SavePrompt : std::uint32_t { SaveAs = 61441, SaveCopy = 61444, ExportKel = 32790 };

class DocumentUi : public ModelReporter {
public:
    // id: the message id of the text, 0 for a text that has none.
    virtual MessageResult messageBox(std::uint32_t id, const std::string& text, MessageIcon icon,
                                     MessageButtons buttons) = 0;
    // Asks for the name to save under, starting from proposal; nullopt when cancelled. The
    // chosen folder must exist.
    virtual std::optional<std::string> promptSaveName(SavePrompt prompt, const std::string& proposal) = 0;
    // Asks for a file to open; nullopt when cancelled.
    virtual std::optional<std::string> promptOpenName(std::uint32_t titleId, const std::string& filter) = 0;
    virtual void setWaitCursor(bool on) = 0;
    virtual void appendLog(std::uint32_t id, const std::string& text) = 0;
    // Empties the log window when it exists.
    virtual void clearLog() = 0;
    virtual void addToRecentFiles(const std::string& path) = 0;
    // The Insert Text dialog; nullopt when cancelled.
    virtual std::optional<std::string> promptText() { return std::nullopt; }
    // The size estimate: generates the layout's Kel file and shows its byte count. A
    // generation error passes to the caller.
    virtual void estimateSize(KelLayout&) {}

    bool ask(std::uint32_t id, const std::string& text) final {
        return messageBox(id, text, MessageIcon::Question, MessageButtons::YesNo) == MessageResult::Yes;
    }
    void notify(std::uint32_t id, const std::string& text) final {
        messageBox(id, text, MessageIcon::Information, MessageButtons::Ok);
    }
    void log(std::uint32_t id, const std::string& text) final { appendLog(id, text); }
};

// Shows a wait cursor for the length of a scope.
class WaitCursor {
public:
    explicit WaitCursor(DocumentUi& ui) : m_ui(ui) { m_ui.setWaitCursor(true); }
    ~WaitCursor() { m_ui.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DocumentUi& m_ui;
};

}  // namespace kel::forge::doc
