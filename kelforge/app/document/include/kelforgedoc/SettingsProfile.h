#pragma once
// The user's default workspace settings: group "Settings" of an INI file, by default
// $XDG_CONFIG_HOME/Norvane/KSR/Kelforge.ini (~/.config when XDG_CONFIG_HOME is not set).
// Keys are written as they are named ("Simulator width"), not escaped.

#include <string>
#include <vector>

#include "kelforge/KelWorkspaceSettings.h"

namespace kel::forge::doc {

class SettingsProfile {
public:
    static std::string defaultPath();

    explicit SettingsProfile(std::string path = defaultPath()) : m_path(std::move(path)) {}

    // Missing or unreadable values take the defaults; the values are then checked as a
    // workspace file's are (checkWorkspaceSettings). The wave format and the byte-swap flag
    // start at 0.
    void load(KelWorkspaceSettings& settings) const;
    // Every stored value; false when the file could not be written.
    bool store(const KelWorkspaceSettings& settings) const;
    // Only "Show Version Dialog".
    bool storeShowVersionDialog(const KelWorkspaceSettings& settings) const;
    // A text value of group "Settings" that the workspace settings do not hold; empty when
    // it is missing.
    std::string text(const std::string& name) const;
    // The recently used files, group "Recent File List" ("File1", "File2", ...), most recent
    // first: at most max paths, empty entries skipped.
    std::vector<std::string> loadRecentFiles(std::size_t max) const;
    bool storeRecentFiles(const std::vector<std::string>& paths) const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace kel::forge::doc
