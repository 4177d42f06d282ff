#pragma once
// The peer bus: posted and sent window messages between the suite's processes, over one
// Unix datagram socket per process in a private folder ($XDG_RUNTIME_DIR/kel, else the
// per-user temporary folder's "peer"). Only processes of the same user are heard, and
// a frame's source must name the process that sent it.
//
// Handlers (window procedures) run on the thread that calls dispatch(), in arrival
// order. Any thread may post, send, register and unregister.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/FileDescriptor.h"
#include "peer/PeerFrame.h"

namespace kel::peer {

struct Message {
    WindowHandle target = 0;
    WindowHandle source = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint64_t dwData = 0;        // WM_COPYDATA's data code
    std::vector<std::uint8_t> data;  // WM_COPYDATA's bytes, exactly as sent
};

// A window procedure. What it returns is the answer to a sent message; posts ignore it.
using WindowProc = std::function<std::int64_t(const Message&)>;

class PeerBus {
public:
    // $XDG_RUNTIME_DIR/kel when that variable holds an absolute path, else
    // TempFile::directory()/peer; created and checked (0700, ours, no symbolic link).
    static std::filesystem::path defaultFolder();

    // Opens this process's endpoint <folder>/<pid>; the folder is created when missing
    // and refused unless it is a private folder of ours. Sockets of processes that no
    // longer run are removed. One bus per process. Throws std::system_error with the
    // reason (unsafe folder, path too long for a socket address, a second bus).
    explicit PeerBus(const std::filesystem::path& folder = defaultFolder());
    ~PeerBus();
    PeerBus(const PeerBus&) = delete;
    PeerBus& operator=(const PeerBus&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // The bus this process opened, or null: libraries that post for their host use it.
    static PeerBus* current();

    // A new window of this process (index 1-1023, never reused while the bus lives);
    // throws std::length_error when the indices are used up.
    WindowHandle registerWindow(WindowProc proc);
    void unregisterWindow(WindowHandle window);
    // A registered window of this process; for another process, its endpoint exists
    // and the process runs.
    bool isWindow(WindowHandle window) const;

    // Queues a message for the target without waiting; false when the target is gone
    // (no endpoint, or no such window in this process) or its queue is full.
    // A source of 0 sends as this process without a window.
    bool post(WindowHandle target, WindowHandle source, std::uint32_t message, std::uint64_t wParam,
              std::int64_t lParam);
    // WM_COPYDATA: sends the data code and exactly these bytes (at most 65536; more
    // throws std::length_error) and waits at most `timeout` for the answer. Messages
    // that arrive meanwhile wait for dispatch. No value when the target is gone or
    // does not answer in time.
    std::optional<std::int64_t> send(WindowHandle target, WindowHandle source, std::uint64_t dwData,
                                     std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

    // Readable while messages wait for dispatch (for a poll loop or a socket notifier).
    int descriptor() const { return m_epoll.get(); }
    // The two descriptors that descriptor() watches: messages wait for dispatch while either is
    // readable. A loop that polls these itself is woken once a message, not twice (the socket's
    // wake-up, then the epoll descriptor's).
    int socketDescriptor() const { return m_socket.get(); }
    int wakeDescriptor() const { return m_wake.get(); }
    // Runs the handlers of the messages waiting now; returns how many ran.
    std::size_t dispatch();

    std::uint64_t dropped() const;
    std::uint64_t dropped(DropReason reason) const;

    // Takes a datagram as though it had come through the socket with these credentials.
    void receiveDatagram(std::span<const std::uint8_t> datagram, const std::optional<Credentials>& sender);

private:
    struct LocalAnswer;
    struct PendingSend {
        base::FileDescriptor wake;
        std::optional<std::int64_t> answer;
    };
    struct Queued {
        Message message;
        bool sent = false;                   // WM_COPYDATA waiting for an answer
        std::uint32_t sequence = 0;          // of a send from another process
        std::shared_ptr<LocalAnswer> local;  // of a send from another thread of ours
    };

    std::filesystem::path endpointOf(std::uint32_t pid) const;
    void removeDeadEndpoints();
    // Takes every frame waiting in the socket. Queued messages wake the dispatcher, except when
    // the dispatcher drains for itself (it runs what it took without being woken).
    void drainSocketLocked(bool wake = true);
    void acceptLocked(std::span<const std::uint8_t> datagram, const std::optional<Credentials>& sender,
                      bool wake = true);
    void wakeDispatcher();
    bool sendDatagram(std::uint32_t pid, const Frame& frame);
    std::optional<std::int64_t> sendWithinProcess(Message message, std::chrono::milliseconds timeout);
    void drop(DropReason reason) { m_drops[static_cast<std::size_t>(reason)].fetch_add(1); }

    std::filesystem::path m_folder;
    std::uint32_t m_pid;
    uid_t m_uid;
    std::thread::id m_owner;
    base::FileDescriptor m_socket;
    base::FileDescriptor m_wake;
    base::FileDescriptor m_epoll;

    mutable std::mutex m_lock;
    bool m_wakeSignalled = false;  // m_wake holds a count that dispatch() has not read
    std::map<std::uint32_t, std::shared_ptr<WindowProc>> m_windows;
    std::uint32_t m_nextIndex = 1;
    std::deque<Queued> m_queue;
    std::map<std::uint32_t, PendingSend> m_pendingSends;
    std::uint32_t m_nextSequence = 1;
    std::vector<std::uint8_t> m_receiveBuffer;
    std::array<std::atomic<std::uint64_t>, kDropReasonCount> m_drops{};
};

}  // namespace kel::peer
