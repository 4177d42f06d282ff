#pragma once
// What kelstage leaves behind: the control's copy of the content in the per-user temporary
// folder goes when kelstage is asked to end by a signal, and copies that players which are
// gone left there long ago are removed at the next start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace kel::stage {

// Removes from folder the player copies (kelwidget/PlayerCopyName.h) whose process is gone
// and that have not changed for age; copies of running processes, of this one and files of
// any other name stay. Returns how many were removed; a folder that cannot be read removes
// nothing.
int removeLeftoverPlayerCopies(const std::filesystem::path& folder,
                               std::chrono::hours age = std::chrono::hours(24));

// While it lives, SIGTERM, SIGHUP and SIGINT do not end the process at once: the first one
// calls onSignal on the Qt thread (needs a QCoreApplication), which ends the running event
// loops so that the program can close the control and remove its copy. Restores the
// previous handling when it goes.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The first signal received; 0 while none came.
    int received() const;
    // Ends the process by the signal received, as it would have ended without this object
    // (its default action); returns only when none was received.
    void endByReceivedSignal();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kel::stage
