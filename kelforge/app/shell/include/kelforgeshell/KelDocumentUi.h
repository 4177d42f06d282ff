#pragma once
// What the document shows and asks, in Qt: message boxes with the application's title, file
// dialogs (Qt's own, so that every desktop and every test sees the same dialog), the wait
// cursor, the log window and the recent-file list kept in the settings profile.

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/SettingsProfile.h"

namespace kel::forge::shell {

class KelDocumentUi : public doc::DocumentUi {
public:
    static constexpr std::size_t kRecentFiles = 6;

    explicit KelDocumentUi(doc::SettingsProfile profile);

    // The window that boxes and dialogs belong to.
    void setParentWindow(QWidget* parent) { m_parent = parent; }

    doc::MessageResult messageBox(std::uint32_t id, const std::string& text, doc::MessageIcon icon,
                                  doc::MessageButtons buttons) override;
    std::optional<std::string> promptSaveName(doc::SavePrompt prompt, const std::string& proposal) override;
    std::optional<std::string> promptOpenName(std::uint32_t titleId, const std::string& filter) override;
    void setWaitCursor(bool on) override;
    void appendLog(std::uint32_t id, const std::string& text) override;
    void clearLog() override;
    void addToRecentFiles(const std::string& path) override;
    std::optional<std::string> promptText() override;
    void estimateSize(KelLayout& layout) override;

    // Most recent first.
    std::vector<std::string> recentFiles() const;

private:
    doc::SettingsProfile m_profile;
    QPointer<QWidget> m_parent;
};

}  // namespace kel::forge::shell
