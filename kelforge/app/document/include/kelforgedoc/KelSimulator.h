#pragma once
// The document's link to its simulator, the stand-alone player kelstage: the temporary Kel
// file it plays, finding and starting the player, and the messages that pass between the
// main frame's window on the peer bus and the player's window. Everything runs on the GUI
// thread; the player is another process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Process.h"
#include "base/TempFile.h"
#include "peer/PeerBus.h"

namespace kel::forge::doc {

class KelMixerDoc;

class KelSimulator {
public:
    // Play range 0..0: the whole file.
    using Range = std::pair<std::uint32_t, std::uint32_t>;

    explicit KelSimulator(KelMixerDoc& document);
    // Tells a player that still runs to close, then removes the temporary file.
    ~KelSimulator();
    KelSimulator(const KelSimulator&) = delete;
    KelSimulator& operator=(const KelSimulator&) = delete;

    // The bus and the main frame's window on it, which the player reports to; without a bus
    // the player starts with no peer and cannot be reached.
    void setPeer(kel::peer::PeerBus* bus, kel::peer::WindowHandle mainWindow);
    // The folders looked in for the program kelstage before the person is asked.
    void setPlayerFolders(std::vector<std::filesystem::path> folders) { m_folders = std::move(folders); }
    // kelforge's own folder, then its parent.
    static std::vector<std::filesystem::path> defaultPlayerFolders();

    // The Simulator menu and the player's reload request.
    void onStart();
    void onPause();
    void onStop();
    void onLoop();
    void onPlayCuePoints();
    void onReload();
    // The player's notifications.
    void playIfPending();
    void setPlayerWindow(kel::peer::WindowHandle window);

    // The ticked tracks' type names, each followed by "-", in the order of the headers.
    std::string enabledMediaText() const;
    // True when a message comes from the process of the player this document started.
    bool fromPlayer(const kel::peer::Message& message) const;

    kel::peer::WindowHandle playerWindow() const { return m_playerWindow; }
    bool playPending() const { return m_playPending; }
    bool loop() const { return m_loop; }
    Range playRange() const { return m_range; }
    // Empty until the first start.
    std::filesystem::path temporaryFile() const;
    // The player started last; null when none was started.
    base::Process* player() const { return m_player.get(); }

private:
    // Makes the temporary file when needed and writes the Kel file into it; false after
    // showing 61220.
    bool writeContent();
    // Step 4 or 5 of Start: tell a live player to play the range, or start one.
    void playOrLaunch();
    void sendTexts();
    // Posts to the player; a post that finds no player forgets its window.
    bool postToPlayer(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    bool launchPlayer();
    bool launchFrom(const std::filesystem::path& folder);

    KelMixerDoc& m_document;
    kel::peer::PeerBus* m_bus = nullptr;
    kel::peer::WindowHandle m_mainWindow = 0;
    std::vector<std::filesystem::path> m_folders = defaultPlayerFolders();
    std::unique_ptr<base::TempFile> m_file;
    std::unique_ptr<base::Process> m_player;
    kel::peer::WindowHandle m_playerWindow = 0;
    bool m_playPending = false;
    bool m_loop = false;
    Range m_range{0, 0};
};

// The main frame's window procedure for the player's notifications to the active document
// (null when there is none): the player's window, the pending play and the position are
// taken at once, the others become commands posted through postCommand. Messages from any
// process but the player's are ignored. Returns 0.
std::int64_t onPlayerMessage(KelMixerDoc* document, const kel::peer::Message& message,
                             const std::function<void(std::uint32_t command)>& postCommand);

}  // namespace kel::forge::doc
