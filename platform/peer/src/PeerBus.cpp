/*
 * Carries window messages between processes over one Unix datagram socket per process. Frames from
 * the socket are decoded under m_lock: posts and sends join m_queue, where posts within the
 * process go too, while a reply goes straight to the waiting entry in m_pendingSends. dispatch()
 * takes the queue in order and runs the handlers with m_lock released, so that they can post, send
 * or register. An epoll descriptor watches the socket and an event descriptor, so a poll loop
 * notices both outside frames and messages queued inside the process.
 */
#include "peer/PeerBus.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/TempFile.h"
#include "peer/PeerMessages.h"

extern "C" {
// C linkage keeps the name unmangled, so dlsym in currentBusSlot() finds it by that plain string.
__attribute__((visibility("default"))) std::atomic<kel::peer::PeerBus*> kel_peer_current_bus{nullptr};
}

namespace kel::peer {

namespace {

// Claimed by exchange before the constructor touches the endpoint, so a second bus made from this
// copy of the code fails without unlinking the first one's socket file.
std::atomic<bool> g_busOpen{false};

// The process's bus. A program that hands its bus to a library linked with its own copy of
// this code exports the slot (--export-dynamic-symbol=kel_peer_current_bus); every copy then
// uses the program's slot.
std::atomic<PeerBus*>& currentBusSlot() {
    // Looked up once, on first use. dlsym gives null when no module exports the name, and this
    // copy's own slot serves then.
    static std::atomic<PeerBus*>* slot = [] {
        void* found = dlsym(RTLD_DEFAULT, "kel_peer_current_bus");
        return found ? static_cast<std::atomic<PeerBus*>*>(found) : &kel_peer_current_bus;
    }();
    return *slot;
}

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The comparison keeps a byte for the terminating zero: sun_path has 108 bytes on Linux, so
    // the longest path is 107.
    if (text.size() >= sizeof(address.sun_path))
        fail(ENAMETOOLONG, "peer endpoint path too long for a socket address (" +
                               std::to_string(sizeof(address.sun_path) - 1) + " bytes at most): " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool processRuns(std::uint32_t pid) {
    if (pid == 0) return false;
    // Signal 0 delivers nothing and only tests that the pid exists; EPERM means it exists but may
    // not be signalled by us. Pid 0 is ruled out above because kill would take it as the caller's
    // process group.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

base::FileDescriptor makeEventFd() {
    base::FileDescriptor fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.valid()) fail(errno, "eventfd");
    return fd;
}

void signalEventFd(int fd) {
    std::uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read returns the whole count and resets it to zero, however many signals made it up. With a
// zero count the non-blocking descriptor gives EAGAIN, which ends the loop.
void clearEventFd(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Where a thread blocked in sendWithinProcess() meets the dispatching one. Both hold it by
// shared_ptr, so a sender that times out can leave while its queue item still refers to it.
// answered is separate from value because a target unregistered before dispatch ends the wait
// without a value.
struct PeerBus::LocalAnswer {
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::int64_t> value;
    bool answered = false;
};

std::filesystem::path PeerBus::defaultFolder() {
    std::filesystem::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        folder = std::filesystem::path(runtime) / "kel";
    else
        folder = base::TempFile::directory() / "peer";
    base::TempFile::makePrivateFolder(folder);
    return folder;
}

// The constructing thread becomes m_owner, and sends from it to our own windows call the handler
// directly. The receive buffer holds 48 + 65536 + 1 = 65585 bytes, one more than the largest
// frame.
PeerBus::PeerBus(const std::filesystem::path& folder)
    : m_folder(folder),
      m_pid(static_cast<std::uint32_t>(getpid())),
      m_uid(geteuid()),
      m_owner(std::this_thread::get_id()),
      m_receiveBuffer(kMaxFrameSize + 1) {
    base::TempFile::makePrivateFolder(m_folder);
    if (m_pid > kMaxPid)
        fail(ERANGE, "process id " + std::to_string(m_pid) + " does not fit a window handle");
    sockaddr_un address = socketAddress(endpointOf(m_pid));
    if (g_busOpen.exchange(true)) fail(EBUSY, "this process already has a peer endpoint");
    try {
        removeDeadEndpoints();
        m_socket = base::FileDescriptor(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_socket.valid()) fail(errno, "peer socket");
        // Turned on before bind, because datagrams can arrive as soon as the socket has its
        // address, and decodeFrame() judges a sender by its credentials.
        int on = 1;
        if (setsockopt(m_socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
            fail(errno, "SO_PASSCRED");
        // An endpoint under our own pid is left from an earlier process that had it.
        unlink(address.sun_path);
        if (bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail(errno, std::string("bind ") + address.sun_path);
        m_wake = makeEventFd();
        m_epoll = base::FileDescriptor(epoll_create1(EPOLL_CLOEXEC));
        if (!m_epoll.valid()) fail(errno, "epoll_create1");
        // Level-triggered: the epoll descriptor stays readable while a frame is in the socket or
        // m_wake holds a count.
        for (int fd : {m_socket.get(), m_wake.get()}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) fail(errno, "epoll_ctl");
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the endpoint file and the
        // flag are undone here.
        if (m_socket.valid()) unlink(address.sun_path);
        g_busOpen = false;
        throw;
    }
    // Published last, so that a bus whose setup failed is never handed out by current().
    currentBusSlot() = this;
}

PeerBus* PeerBus::current() {
    return currentBusSlot().load();
}

PeerBus::~PeerBus() {
    currentBusSlot() = nullptr;
    unlink(endpointOf(m_pid).c_str());
    g_busOpen = false;
}

std::filesystem::path PeerBus::endpointOf(std::uint32_t pid) const {
    return m_folder / std::to_string(pid);
}

// Only a name that is a whole decimal number counts as an endpoint, and only a socket is removed:
// "4711" goes when no such process runs, while "4711.tmp" or a regular file stays. If the folder
// cannot be opened, the cleanup is skipped.
void PeerBus::removeDeadEndpoints() {
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        std::uint32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid == m_pid) continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        if (!processRuns(pid)) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Because m_nextIndex only grows, a stale handle finds no window rather than a newer one. The
// first window of pid 5000 gets 5000 * 1024 + 1 = 5120001.
WindowHandle PeerBus::registerWindow(WindowProc proc) {
    std::lock_guard lock(m_lock);
    if (m_nextIndex > kMaxIndex) throw std::length_error("no window index left in this process");
    std::uint32_t index = m_nextIndex++;
    // Shared, so that dispatch() and sendWithinProcess() can copy the pointer under m_lock and
    // call the handler afterwards, even if the window is unregistered meanwhile.
    m_windows[index] = std::make_shared<WindowProc>(std::move(proc));
    return makeHandle(m_pid, index);
}

// Does not wait for a handler: one that was already picked up may still run after this returns.
// Messages still queued for the window are later taken off by dispatch() and run nothing.
void PeerBus::unregisterWindow(WindowHandle window) {
    if (handlePid(window) != m_pid) return;
    std::lock_guard lock(m_lock);
    m_windows.erase(handleIndex(window));
}

bool PeerBus::isWindow(WindowHandle window) const {
    if (handleIndex(window) == 0) return false;
    std::uint32_t pid = handlePid(window);
    if (pid == m_pid) {
        std::lock_guard lock(m_lock);
        return m_windows.count(handleIndex(window)) != 0;
    }
    // For another process the index is only known to be non-zero; whether that window is
    // registered there cannot be told from here.
    struct stat info {};
    return lstat(endpointOf(pid).c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && processRuns(pid);
}

// Called with m_lock held: one count in the event descriptor until dispatch() reads it.
void PeerBus::wakeDispatcher() {
    if (m_wakeSignalled) return;
    m_wakeSignalled = true;
    signalEventFd(m_wake.get());
}

bool PeerBus::post(WindowHandle target, WindowHandle source, std::uint32_t message, std::uint64_t wParam,
                   std::int64_t lParam) {
    // Index 0 with our pid instead of a plain 0, because the receiver compares the pid in the
    // source with the sender's credentials.
    if (source == 0) source = makeHandle(m_pid, 0);
    if (handlePid(target) == m_pid) {
        std::lock_guard lock(m_lock);
        if (m_windows.count(handleIndex(target)) == 0) return false;
        // Frames already in the socket arrived before this post and go first.
        drainSocketLocked();
        Queued item;
        item.message = Message{target, source, message, wParam, lParam, 0, {}};
        m_queue.push_back(std::move(item));
        wakeDispatcher();
        return true;
    }
    Frame frame;
    frame.kind = FrameKind::Post;
    frame.target = target;
    frame.source = source;
    frame.message = message;
    frame.wParam = wParam;
    frame.lParam = lParam;
    return sendDatagram(handlePid(target), frame);
}

// Does not block: a full receiver gives EAGAIN and so false, as a missing endpoint does. Pid 0 is
// what a handle of 0 yields and names no process.
bool PeerBus::sendDatagram(std::uint32_t pid, const Frame& frame) {
    if (pid == 0) return false;
    std::vector<std::uint8_t> bytes = encodeFrame(frame);
    std::filesystem::path path = endpointOf(pid);
    sockaddr_un address = socketAddress(path);
    ssize_t sent;
    do {
        sent = sendto(m_socket.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    // Nobody is bound there: the process that made the endpoint has ended.
    if (sent < 0 && errno == ECONNREFUSED && !processRuns(pid)) unlink(path.c_str());
    return false;
}

std::optional<std::int64_t> PeerBus::send(WindowHandle target, WindowHandle source, std::uint64_t dwData,
                                          std::span<const std::uint8_t> data,
                                          std::chrono::milliseconds timeout) {
    if (data.size() > kMaxCopyData) throw std::length_error("peer data block over 65536 bytes");
    if (source == 0) source = makeHandle(m_pid, 0);
    if (handlePid(target) == m_pid)
        return sendWithinProcess(Message{target, source, WM_COPYDATA, 0, 0, dwData,
                                         std::vector<std::uint8_t>(data.begin(), data.end())},
                                 timeout);

    auto deadline = std::chrono::steady_clock::now() + timeout;
    Frame frame;
    frame.kind = FrameKind::Send;
    frame.target = target;
    frame.source = source;
    frame.message = WM_COPYDATA;
    frame.dwData = dwData;
    frame.data.assign(data.begin(), data.end());
    int wake;
    {
        // The entry goes in before the frame leaves, since another thread may drain the reply at
        // once and acceptLocked() drops a reply that has no entry.
        std::lock_guard lock(m_lock);
        frame.sequence = m_nextSequence++;
        // Skips 0 on wrap-around: after 4294967295 comes 1.
        if (m_nextSequence == 0) m_nextSequence = 1;
        PendingSend& pending = m_pendingSends[frame.sequence];
        pending.wake = makeEventFd();
        // Used below without the lock. The descriptor stays open because only finish(), on this
        // thread, removes the entry.
        wake = pending.wake.get();
    }
    // Call with m_lock held. Removes the entry and returns its answer, empty if none came; a reply
    // that arrives later counts as StrayReply.
    auto finish = [&](std::unique_lock<std::mutex>& lock) {
        auto node = m_pendingSends.extract(frame.sequence);
        return node.mapped().answer;
    };
    if (!sendDatagram(handlePid(target), frame)) {
        std::unique_lock lock(m_lock);
        finish(lock);
        return std::nullopt;
    }
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // This drain also takes frames meant for others: posts and sends are queued and wake
            // the dispatcher, and replies to other threads signal their descriptors.
            drainSocketLocked();
            if (m_pendingSends[frame.sequence].answer) return finish(lock);
        }
        // Tested after the look for an answer, so even a timeout of 0 drains once. Rounding up
        // matters at the end: 0.4 ms left waits 1 ms, where rounding down would give 0 and stop
        // early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // The answer comes through the socket, or through our wake-up when another
        // thread's drain took it.
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        // The cap of 60000 ms keeps the count within poll's int; a longer timeout goes round the
        // loop again.
        if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60000))) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) clearEventFd(wake);
    }
    // A last look without a drain, as another thread may have filled in the answer since the check
    // above.
    std::unique_lock lock(m_lock);
    return finish(lock);
}

std::optional<std::int64_t> PeerBus::sendWithinProcess(Message message, std::chrono::milliseconds timeout) {
    // The owner thread is the one expected to dispatch, so queueing and waiting here would block
    // the very thread that has to answer. The direct call runs ahead of messages already queued,
    // and the timeout does not limit it.
    if (std::this_thread::get_id() == m_owner) {
        // As a window procedure of the calling thread: called at once.
        std::shared_ptr<WindowProc> proc;
        {
            std::lock_guard lock(m_lock);
            auto found = m_windows.find(handleIndex(message.target));
            if (found == m_windows.end()) return std::nullopt;
            proc = found->second;
        }
        return (*proc)(message);
    }
    auto answer = std::make_shared<LocalAnswer>();
    {
        std::lock_guard lock(m_lock);
        if (m_windows.count(handleIndex(message.target)) == 0) return std::nullopt;
        // Keeps arrival order, as in post(): frames already in the socket go ahead of this
        // message.
        drainSocketLocked();
        Queued item;
        item.message = std::move(message);
        item.sent = true;
        item.local = answer;
        m_queue.push_back(std::move(item));
        wakeDispatcher();
    }
    std::unique_lock lock(answer->lock);
    // The predicate keeps spurious wake-ups from ending the wait. After a timeout the item stays
    // queued: its handler still runs, and the answer goes into an object nobody reads.
    answer->done.wait_for(lock, timeout, [&] { return answer->answered; });
    return answer->value;
}

// m_lock must be held, as m_receiveBuffer is shared and the frames go straight into the queue.
// Loops until recvmsg fails, normally with EAGAIN once the socket is empty.
void PeerBus::drainSocketLocked(bool wake) {
    for (;;) {
        iovec io{m_receiveBuffer.data(), m_receiveBuffer.size()};
        // Room for one ucred with its header and padding, aligned because the CMSG macros read the
        // header in place.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        ssize_t got = recvmsg(m_socket.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A datagram longer than the buffer was cut, so it is dropped before a partial frame is
        // decoded.
        if (header.msg_flags & MSG_TRUNC) {
            drop(DropReason::TooLarge);
            continue;
        }
        std::optional<Credentials> sender;
        for (cmsghdr* message = CMSG_FIRSTHDR(&header); message != nullptr;
             message = CMSG_NXTHDR(&header, message)) {
            if (message->cmsg_level == SOL_SOCKET && message->cmsg_type == SCM_CREDENTIALS &&
                message->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials{};
                // Copied out because CMSG_DATA need not be aligned for a ucred.
                std::memcpy(&credentials, CMSG_DATA(message), sizeof credentials);
                sender = Credentials{credentials.pid, credentials.uid};
            }
        }
        acceptLocked(std::span(m_receiveBuffer.data(), static_cast<std::size_t>(got)), sender, wake);
    }
}

void PeerBus::receiveDatagram(std::span<const std::uint8_t> datagram,
                              const std::optional<Credentials>& sender) {
    std::lock_guard lock(m_lock);
    acceptLocked(datagram, sender);
}

void PeerBus::acceptLocked(std::span<const std::uint8_t> datagram, const std::optional<Credentials>& sender,
                           bool wake) {
    auto decoded = decodeFrame(datagram, sender, m_uid);
    if (auto* reason = std::get_if<DropReason>(&decoded)) {
        drop(*reason);
        return;
    }
    Frame& frame = std::get<Frame>(decoded);
    if (frame.kind == FrameKind::Reply) {
        auto pending = m_pendingSends.find(frame.sequence);
        // A reply counts only if it is addressed to this process and a send still waits under its
        // sequence without an answer. A second reply to the same send is dropped, so the first one
        // stands.
        if (handlePid(frame.target) != m_pid || pending == m_pendingSends.end() || pending->second.answer) {
            drop(DropReason::StrayReply);
            return;
        }
        pending->second.answer = frame.lParam;
        signalEventFd(pending->second.wake.get());
        return;
    }
    if (handlePid(frame.target) != m_pid || m_windows.count(handleIndex(frame.target)) == 0) {
        drop(DropReason::UnknownTarget);
        return;
    }
    Queued item;
    item.message = Message{frame.target, frame.source, frame.message,        frame.wParam,
                           frame.lParam, frame.dwData, std::move(frame.data)};
    // Makes dispatch() answer with a Reply, which carries this sequence back so that the sender
    // finds its entry.
    item.sent = frame.kind == FrameKind::Send;
    item.sequence = frame.sequence;
    m_queue.push_back(std::move(item));
    if (wake) wakeDispatcher();
}

std::size_t PeerBus::dispatch() {
    std::size_t waiting;
    {
        // Every message queued so far is counted below and runs in this call, so the wake-up
        // that announced it is read here, and what this drain takes announces nothing: a
        // further wake-up would only bring the event loop back to an empty queue.
        std::lock_guard lock(m_lock);
        drainSocketLocked(false);
        if (m_wakeSignalled) {
            clearEventFd(m_wake.get());
            m_wakeSignalled = false;
        }
        // Fixes how many messages this call may run, so a handler that posts to itself cannot keep
        // it going. With 3 waiting and a fourth posted by the first handler, 3 run, and the fourth
        // signals m_wake again for the next call.
        waiting = m_queue.size();
    }
    std::size_t ran = 0;
    for (; ran < waiting; ++ran) {
        Queued item;
        std::shared_ptr<WindowProc> proc;
        {
            std::lock_guard lock(m_lock);
            // A handler that calls dispatch() itself may have taken messages counted above.
            if (m_queue.empty()) break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // Looked up now rather than when queued, so a message to a window unregistered
            // meanwhile runs nothing, yet it still counts in the result.
            auto found = m_windows.find(handleIndex(item.message.target));
            if (found != m_windows.end()) proc = found->second;
        }
        // Stays empty when the window is gone. A sender on another thread is then released with no
        // value, while one in another process gets no reply and waits out its timeout.
        std::optional<std::int64_t> answer;
        if (proc) answer = (*proc)(item.message);
        if (item.local) {
            std::lock_guard lock(item.local->lock);
            item.local->value = answer;
            item.local->answered = true;
            item.local->done.notify_all();
        } else if (item.sent && answer) {
            // Source and target change places, so the reply reaches the sending process and its
            // source names our own pid, as decodeFrame() requires there.
            Frame reply;
            reply.kind = FrameKind::Reply;
            reply.target = item.message.source;
            reply.source = item.message.target;
            reply.message = item.message.message;
            reply.sequence = item.sequence;
            reply.lParam = *answer;
            sendDatagram(handlePid(reply.target), reply);
        }
    }
    return ran;
}

// Reads the atomic counters one by one without m_lock, so a drop that happens during the sum may
// or may not be included.
std::uint64_t PeerBus::dropped() const {
    std::uint64_t total = 0;
    for (const auto& count : m_drops) total += count.load();
    return total;
}

std::uint64_t PeerBus::dropped(DropReason reason) const {
    return m_drops[static_cast<std::size_t>(reason)].load();
}

}  // namespace kel::peer
