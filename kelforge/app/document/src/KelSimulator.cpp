/*
 * Plays the document in a separate player process, which reads a temporary Kel file generated from
 * the layout. Start, cue-point play and reload write that file first and stop if it fails. A
 * player whose window is known is then told over the peer bus what to play. Otherwise one is
 * launched and the play stays pending, with its range kept, until the player's window is known.
 * Messages coming back are checked against the process started here, then update this state or
 * become document commands.
 */
#include "kelforgedoc/KelSimulator.h"

#include <unistd.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "base/DynamicLibrary.h"
#include "base/FileReplacement.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "peer/PeerMessages.h"

namespace kel::forge::doc {

using namespace kel::peer;

namespace {

// A sent text waits at most this long for a hung player.
constexpr std::chrono::milliseconds kSendTimeout{1000};
// A bare file name, joined to each candidate folder in launchFrom.
constexpr const char* kPlayerProgram = "kelstage";
// How long the document's end waits for its player to close.
constexpr std::chrono::milliseconds kCloseWait{3000};

// A view, not a copy: the text must live until the call using it returns. A temporary passed
// inside the same expression does. No terminating zero is included.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The document is held by reference and must outlive this object. Nothing is launched or written
// yet.
KelSimulator::KelSimulator(KelMixerDoc& document) : m_document(document) {}

KelSimulator::~KelSimulator() {
    // Waiting makes sense only if the close message was accepted and the window belongs to the
    // process held here. A window of another process is told but not waited for.
    if (m_playerWindow != 0 && m_bus != nullptr &&
        m_bus->post(m_playerWindow, m_mainWindow, WM_KEL_DOCUMENT_CLOSED, 0, 0) && m_player != nullptr &&
        handlePid(m_playerWindow) == static_cast<std::uint32_t>(m_player->pid())) {
        // The player may read its file until it has closed: the file goes after it, and the
        // player is reaped. One that does not close in time is left to end by itself.
        const auto end = std::chrono::steady_clock::now() + kCloseWait;
        // The player is checked before the first sleep, so one that has already ended costs no
        // delay. The steady clock keeps the limit right if the system time is changed.
        while (!m_player->tryWait() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_file.reset();
    m_player.reset();
}

// The bus is borrowed, not owned. It may be null: sending and posting then do nothing, and a
// launched player is given 0 as its peer window.
void KelSimulator::setPeer(PeerBus* bus, WindowHandle mainWindow) {
    m_bus = bus;
    m_mainWindow = mainWindow;
}

// The program's own folder comes first, then the one above: "/x/bin/app" gives "/x/bin" and "/x".
// Without a known program path the list is empty and launchPlayer goes straight to asking.
std::vector<std::filesystem::path> KelSimulator::defaultPlayerFolders() {
    const std::filesystem::path program = base::DynamicLibrary::modulePath();
    if (program.empty() || !program.has_parent_path()) return {};
    const std::filesystem::path folder = program.parent_path();
    return {folder, folder.parent_path()};
}

// Empty until the first writeContent has created the file.
std::filesystem::path KelSimulator::temporaryFile() const {
    return m_file ? m_file->path() : std::filesystem::path();
}

// Each name is followed by a dash, the last one too: two enabled types A and B give "A-B-". A type
// without a name is left out, and with nothing enabled the text is empty.
std::string KelSimulator::enabledMediaText() const {
    std::string text;
    for (const KelMediaControl& control : m_document.mediaControls()) {
        if (!control.enabled) continue;
        if (const char* name = KelLayout::typeName(control.type)) {
            text += name;
            text += '-';
        }
    }
    return text;
}

// Once a new player has been started, messages from an earlier one no longer match and are
// ignored.
bool KelSimulator::fromPlayer(const Message& message) const {
    return m_player != nullptr && handlePid(message.source) == static_cast<std::uint32_t>(m_player->pid());
}

bool KelSimulator::writeContent() {
    try {
        // Created once and then reused: a running player was given this path at launch and has to
        // find later content under the same name.
        if (!m_file) {
            m_file = base::TempFile::create("kel");
            m_file->close();
        }
        WaitCursor wait(m_document.ui());
        Bytes bytes;
        // Generated in memory first, so a failure here leaves the file's earlier content alone.
        m_document.layout().generateKelFile(bytes);
        base::replaceFile(m_file->path(), bytes);
        return true;
    } catch (const std::exception& error) {
        // "Error exporting to temporary file %s: %s": the file's name, then what went wrong.
        const std::string text = fillText(appText(txt::kTemporaryFileFailed),
                                          {m_file ? m_file->path().string() : std::string(), error.what()});
        m_document.ui().messageBox(txt::kTemporaryFileFailed, text, MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
}

// Two sends, each with its own timeout, so a hung player can hold the caller for about two
// seconds. Results are not looked at; the message posted next shows whether the player is still
// there.
void KelSimulator::sendTexts() {
    if (m_bus == nullptr || m_playerWindow == 0) return;
    m_bus->send(m_playerWindow, m_mainWindow, kCopyDataEnabledMedia, bytesOf(enabledMediaText()),
                kSendTimeout);
    m_bus->send(m_playerWindow, m_mainWindow, kCopyDataSynthLibrary,
                bytesOf(m_document.settings().engineLibrary), kSendTimeout);
}

// False means there was nobody to post to or the post failed; in both cases no player window is
// known afterwards or no bus is set.
bool KelSimulator::postToPlayer(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (m_playerWindow == 0 || m_bus == nullptr) return false;
    if (m_bus->post(m_playerWindow, m_mainWindow, message, wParam, lParam)) return true;
    // The player has gone without saying so: the next Start launches a new one.
    m_playerWindow = 0;
    return false;
}

void KelSimulator::playOrLaunch() {
    if (m_playerWindow != 0 && m_bus != nullptr && m_bus->isWindow(m_playerWindow)) {
        // The texts go ahead of the play message, so that the player has the current media and
        // library when it begins. A new player gets both as arguments instead.
        sendTexts();
        postToPlayer(WM_KEL_PLAY_RANGE, m_range.first, m_range.second);
        return;
    }
    m_playerWindow = 0;
    // Set only after a successful launch. The range waits in m_range for playIfPending, so callers
    // must set it before coming here.
    if (launchPlayer()) m_playPending = true;
}

void KelSimulator::onStart() {
    // The enabled-media text is built from the headers as they are now, when it is passed.
    if (!writeContent()) return;
    // Replaces a range left from cue-point play, which a reload would otherwise use again.
    m_range = {0, 0};
    playOrLaunch();
}

void KelSimulator::onPause() {
    postToPlayer(WM_KEL_PAUSE, 0, 0);
}

void KelSimulator::onStop() {
    postToPlayer(WM_KEL_STOP, 0, 0);
}

void KelSimulator::onLoop() {
    // The switch flips even with no player running; launchFrom passes it on to the next one.
    m_loop = !m_loop;
    if (m_playerWindow != 0 && m_bus != nullptr && m_bus->isWindow(m_playerWindow))
        postToPlayer(WM_KEL_LOOP_STATUS, m_loop ? 1 : 0, 0);
}

void KelSimulator::onPlayCuePoints() {
    std::vector<int> cues;
    const KelResourceInfo* found = nullptr;
    for (const auto& item : m_document.getResourcePool()) {
        const auto& entry = item.second;
        if (!entry->data) continue;
        // The search ends at the first resource that gives any cue values, so the list is empty at
        // each call. If that resource has three, later ones are not tried: exactly two are needed,
        // else a warning is shown and a normal start follows.
        entry->data->getContents(cues);
        if (!cues.empty()) {
            found = entry.get();
            break;
        }
    }
    if (found == nullptr || cues.size() != 2) {
        m_document.ui().messageBox(txt::kNoCuePoints, appText(txt::kNoCuePoints), MessageIcon::Warning,
                                   MessageButtons::Ok);
        onStart();
        return;
    }
    // Cue values count from the start of their resource: start 1000 with cues 200 and 500 gives
    // 1200 to 1500.
    const Range range{found->start + static_cast<std::uint32_t>(cues[0]),
                      found->start + static_cast<std::uint32_t>(cues[1])};
    // Written before m_range changes, so after a failure a reload still uses the earlier range.
    if (!writeContent()) return;
    m_range = range;
    playOrLaunch();
}

// The file is brought up to date even when no player is there to be told. The last range is played
// again.
void KelSimulator::onReload() {
    if (!writeContent()) return;
    if (m_playerWindow == 0) return;
    sendTexts();
    postToPlayer(WM_KEL_REPLAY, m_range.first, m_range.second);
}

// Works once per launch. While the window is still unknown the flag stays set, so a later call can
// do the posting.
void KelSimulator::playIfPending() {
    if (!m_playPending || m_playerWindow == 0) return;
    postToPlayer(WM_KEL_PLAY_RANGE, m_range.first, m_range.second);
    m_playPending = false;
}

void KelSimulator::setPlayerWindow(WindowHandle window) {
    m_playerWindow = window;
    // The player says goodbye just before it ends; reap it when it already has.
    if (window == 0 && m_player) m_player->tryWait();
}

// Needs the temporary file, so writeContent must have succeeded before. False means this folder
// gave no running player, and launchPlayer tries the next.
bool KelSimulator::launchFrom(const std::filesystem::path& folder) {
    const std::filesystem::path program = folder / kPlayerProgram;
    std::error_code error;
    if (!std::filesystem::is_regular_file(program, error) || ::access(program.c_str(), X_OK) != 0)
        return false;
    int width = 0;
    int height = 0;
    m_document.getSimulatorSize(width, height);
    const std::vector<std::string> arguments = {program.string(),
                                                "-f",
                                                m_file->path().string(),
                                                "-d",
                                                std::to_string(width) + "x" + std::to_string(height),
                                                "-peer",
                                                std::to_string(m_bus != nullptr ? m_mainWindow : 0),
                                                "-loop",
                                                m_loop ? "1" : "0",
                                                "-m",
                                                enabledMediaText(),
                                                "-synth_dll",
                                                m_document.settings().engineLibrary,
                                                "-play"};
    try {
        // Held locally first: if the start throws, the process already kept in m_player is not
        // lost.
        auto started = base::Process::start(arguments);
        // A player started before is forgotten; it is reaped here when it has ended.
        m_player = std::move(started);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool KelSimulator::launchPlayer() {
    for (const auto& folder : m_folders)
        if (launchFrom(folder)) return true;
    // Only the folder of the chosen file is used, since the program's name is fixed. The choice is
    // not stored, so the next launch may ask again.
    if (const auto chosen = m_document.ui().promptOpenName(cmd::kStart, "Programs (kelstage)")) {
        const std::filesystem::path folder = std::filesystem::path(*chosen).parent_path();
        if (launchFrom(folder)) return true;
    }
    m_document.ui().messageBox(txt::kPlayerNotFound, appText(txt::kPlayerNotFound), MessageIcon::Error,
                               MessageButtons::Ok);
    return false;
}

std::int64_t onPlayerMessage(KelMixerDoc* document, const Message& message,
                             const std::function<void(std::uint32_t command)>& postCommand) {
    // Without a document, or from a process other than the player started here, the message has no
    // effect. The return value is 0 in every case.
    if (document == nullptr || !document->simulator().fromPlayer(message)) return 0;
    KelSimulator& simulator = document->simulator();
    switch (message.message) {
        case WM_USER + 100:
            // Does something only if the player's window was set before, since playIfPending needs
            // it.
            simulator.playIfPending();
            break;
        case WM_KEL_POSITION:
            // The low 32 bits are read as a signed number, so 0xFFFFFFFF arrives as -1. The
            // position is stored before the command is posted, so its handler finds the new value.
            document->setPlayPosition(static_cast<std::int32_t>(message.wParam));
            postCommand(cmd::kPlayerPosition);
            break;
        case WM_KEL_PLAYING:
            postCommand(cmd::kPlayerNotice102);
            break;
        case WM_USER + 103:
            postCommand(cmd::kPlayerNotice103);
            break;
        case WM_KEL_STOPPED:
            postCommand(cmd::kPlayerNotice104);
            break;
        case WM_KEL_RELOAD_REQUEST:
            postCommand(cmd::kPlayerReload);
            break;
        case WM_KEL_PLAYER_WINDOW:
            // The same message announces a window and, with 0, takes it back.
            simulator.setPlayerWindow(static_cast<WindowHandle>(message.wParam));
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace kel::forge::doc
