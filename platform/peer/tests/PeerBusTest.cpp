/*
 * Runs PeerBus over real Unix sockets: against kelpeer children, between threads of one process,
 * and with raw bytes written straight to its endpoint. The fixture points XDG_RUNTIME_DIR at a
 * fresh folder, which is where a bus built without a folder and the children meet. Messages wait
 * until dispatch() runs the handlers on the calling thread, so tests first post or wait for a
 * child, then dispatch, and only then look at what their handlers recorded. What a child saw is
 * read from its output after wait().
 */
#include "peer/PeerBus.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/Process.h"
#include "base/TempFile.h"
#include "peer/PeerMessages.h"

namespace kel::peer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKelPeer = std::string(KEL_BINARY_DIR) + "/bin/kelpeer";

// Each test runs with its own runtime folder, which kelpeer children inherit.
class PeerBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The private folder follows XDG_RUNTIME_DIR: take it from the one the run started with.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) m_runtime = runtime;
        // directory() has to be asked before setenv below changes what it depends on. The pid
        // keeps test processes that run side by side apart, and remove_all clears what an earlier
        // process with the same pid left.
        m_root = base::TempFile::directory() / ("peer-test-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directory(m_root);
        // Set explicitly, as the mode create_directory gives depends on the umask.
        fs::permissions(m_root, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    }
    // A variable that was absent is unset again, since an empty value would still count as present
    // for the next SetUp.
    void TearDown() override {
        fs::remove_all(m_root);
        if (m_runtime)
            setenv("XDG_RUNTIME_DIR", m_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    static std::unique_ptr<base::Process> start(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{kKelPeer};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return base::Process::start(argv, base::CaptureOutput::Yes);
    }
    // A kelpeer listener's window: the first index of its process.
    static WindowHandle waitForListener(PeerBus& bus, const base::Process& child) {
        WindowHandle window = makeHandle(static_cast<std::uint32_t>(child.pid()), 1);
        // The handle is worked out from the pid before the child has opened its window, so this
        // polls until it exists: 1000 turns of 5 ms, about five seconds, then the expectation
        // below fails.
        for (int i = 0; i < 1000 && !bus.isWindow(window); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(bus.isWindow(window));
        return window;
    }
    // A window of the bus that keeps the wParam of each message it is given, in order.
    static WindowHandle recordingWindow(PeerBus& bus, std::vector<std::uint64_t>& order) {
        // Holds order by reference, so the vector must still exist whenever the bus dispatches.
        return bus.registerWindow([&order](const Message& message) {
            order.push_back(message.wParam);
            return 0;
        });
    }
    // A kelpeer child that posts WM_KEL_POSITION with wParam value to window and exits.
    static void postFromChild(WindowHandle window, std::uint64_t value) {
        auto child = start({"post", std::to_string(window), "0x465", std::to_string(value), "0"});
        // Waiting for the exit means the frame is already on the bus's socket when this returns;
        // the tests of order rely on that. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_EQ(child->wait(), 0) << child->standardError();
    }
    // A final newline adds no empty last line: "a\nb\n" gives two entries.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    fs::path m_root;
    // Kept as a copy because setenv may invalidate the pointer getenv gave; no value means the
    // variable was not set.
    std::optional<std::string> m_runtime;  // XDG_RUNTIME_DIR before the test
};

// Matches how kelpeer prints a data block: "-" for an empty one, otherwise two digits a byte, so
// the bytes 61 and 00 become "6100".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return "-";
    std::string text;
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST_F(PeerBusTest, EveryPeerMessageCrossesWithItsParametersUnchanged) {
    // The values sit at the edges of their types, so a field cut to 32 bits or a lost sign on the
    // way would change a printed number.
    struct Posted {
        std::uint32_t message;
        std::uint64_t wParam;
        std::int64_t lParam;
    } table[] = {
        {WM_KEL_POSITION, 0x80000001u, 0},
        {WM_KEL_PLAYING, 0, 0},
        {WM_KEL_STOPPED, 0, 0},
        {WM_KEL_PLAY_RANGE, 4294967295u, -1},
        {WM_KEL_PAUSE, 0, 0},
        {WM_KEL_STOP, 0, 0},
        {WM_KEL_RELOAD_REQUEST, 0, 0},
        {WM_KEL_REPLAY, 0x8000000000000000ull, std::numeric_limits<std::int64_t>::min()},
        {WM_KEL_LOOP_STATUS, 1, 0},
        {WM_KEL_PLAYER_WINDOW, makeHandle(kMaxPid, 1023), 0},
        {WM_KEL_VIBRATE_STEP, 0xFFFFFFFFFFFFFFFFull, std::numeric_limits<std::int64_t>::max()},
    };
    PeerBus bus;
    WindowHandle self = bus.registerWindow([](const Message&) { return 0; });
    // With --count the child ends by itself after the last row, so wait() can return and the
    // output is complete.
    auto child = start({"listen", "--count", std::to_string(std::size(table))});
    WindowHandle listener = waitForListener(bus, *child);
    for (const Posted& posted : table)
        EXPECT_TRUE(bus.post(listener, self, posted.message, posted.wParam, posted.lParam));
    ASSERT_EQ(child->wait(), 0) << child->standardError();
    auto printed = lines(child->standardOutput());
    // One line more than the rows: the listener first prints its own handle.
    ASSERT_EQ(printed.size(), std::size(table) + 1);
    EXPECT_EQ(printed[0], std::to_string(listener));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        std::ostringstream expected;
        // A line holds source, message, wParam, lParam, dwData and data; these posts carry no
        // block, hence the closing "0 -". std::dec is needed because std::hex stays in force on
        // the stream.
        expected << self << " 0x" << std::hex << table[i].message << std::dec << ' ' << table[i].wParam << ' '
                 << table[i].lParam << " 0 -";
        EXPECT_EQ(printed[i + 1], expected.str());
    }
}

TEST_F(PeerBusTest, CopyDataBlocksArriveExactlyAndTheAnswerComesBack) {
    std::vector<std::vector<std::uint8_t>> blocks = {{}, {0}, {'a', 0, 'b', 0, 0}, {}};
    blocks[3].resize(kMaxCopyData);
    // Zeros inside the largest block would cut it short if anything took them for an end, and the
    // changing bytes between them show up a shift: index 7 holds 0, index 8 holds 8.
    for (std::size_t i = 0; i < blocks[3].size(); ++i)
        blocks[3][i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : i);
    PeerBus bus;
    WindowHandle self = bus.registerWindow([](const Message&) { return 0; });
    auto child = start({"listen", "--count", std::to_string(blocks.size())});
    WindowHandle listener = waitForListener(bus, *child);
    // The listener prints while it answers: its output is drained by wait() meanwhile.
    std::thread sender([&] {
        std::uint64_t code = 1;
        for (const auto& block : blocks) {
            auto answer = bus.send(listener, self, code++, block, 5000ms);
            // The listener answers with the size it got. For the empty block that is an optional
            // holding 0, which differs from the empty optional of a timeout.
            EXPECT_EQ(answer, std::optional<std::int64_t>(static_cast<std::int64_t>(block.size())));
        }
        std::vector<std::uint8_t> tooLong(kMaxCopyData + 1);
        // The listener may already have ended after its fourth block, so the throw must not depend
        // on the window still existing.
        EXPECT_THROW(bus.send(listener, self, 9, tooLong, 1000ms), std::length_error);
    });
    int exitCode = child->wait();
    // Joined before any ASSERT can return, since destroying a thread that is still joinable ends
    // the whole process.
    sender.join();
    ASSERT_EQ(exitCode, 0) << child->standardError();
    auto printed = lines(child->standardOutput());
    ASSERT_EQ(printed.size(), blocks.size() + 1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::ostringstream expected;
        // The second block, a single zero byte, is expected as the sender's handle followed by
        // "0x4a 0 0 2 00"; the 2 is the code it was sent with.
        expected << self << " 0x4a 0 0 " << i + 1 << ' ' << hex(blocks[i]);
        EXPECT_EQ(printed[i + 1], expected.str()) << "block " << i;
    }
}

TEST_F(PeerBusTest, SendToAWindowThatNeverDispatchesGivesUpAfterItsTimeout) {
    PeerBus bus;
    std::vector<Message> received;
    WindowHandle window = bus.registerWindow([&](const Message& message) {
        received.push_back(message);
        return 7;
    });
    auto begin = std::chrono::steady_clock::now();
    auto child = start({"send", std::to_string(window), "2", "kelsynth"});
    // This thread is held in wait() and cannot dispatch, so the child gets no answer until its
    // time runs out.
    EXPECT_EQ(child->wait(), 1);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(child->standardOutput(), "timeout\n");
    // 1000 ms plus the start of a process on a loaded machine.
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 2500ms);
    // The message waited for dispatch; its late answer goes nowhere.
    EXPECT_EQ(bus.dispatch(), 1u);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_COPYDATA);
    EXPECT_EQ(received[0].dwData, 2u);
    // Eight letters and no terminating NUL: the length travels in the frame.
    EXPECT_EQ(std::string(received[0].data.begin(), received[0].data.end()), "kelsynth");
}

TEST_F(PeerBusTest, PostsWithinTheProcessKeepTheirPlaceAmongFramesFromTheSocket) {
    PeerBus bus;
    std::vector<std::uint64_t> order;
    WindowHandle window = recordingWindow(bus, order);
    postFromChild(window, 1);
    // The post has to take in the frame already waiting on the socket before it queues its own
    // message, otherwise 2 would overtake 1.
    EXPECT_TRUE(bus.post(window, window, WM_KEL_POSITION, 2, 0));
    postFromChild(window, 3);
    EXPECT_TRUE(bus.post(window, window, WM_KEL_POSITION, 4, 0));
    EXPECT_EQ(bus.dispatch(), 4u);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Index 99 was not registered in this process, so the post is refused at once.
    EXPECT_FALSE(bus.post(makeHandle(static_cast<std::uint32_t>(getpid()), 99), window, WM_KEL_STOP, 0, 0));
}

// Each descriptor a loop may watch is readable exactly while messages wait for dispatch: a
// dispatch that ran them all leaves none readable (an empty wake-up would cost the loop a
// turn), and the next post or frame makes them readable again.
TEST_F(PeerBusTest, TheDescriptorsAreReadableExactlyWhileMessagesWait) {
    PeerBus bus;
    std::vector<std::uint64_t> order;
    WindowHandle window = recordingWindow(bus, order);
    // A timeout of 0 makes poll report the present state without waiting.
    auto readable = [](int fd) {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
    };
    // Either inner descriptor will do: a frame from a child shows on the socket, a post from this
    // process on the wake-up.
    auto waiting = [&] {
        return readable(bus.descriptor()) &&
               (readable(bus.socketDescriptor()) || readable(bus.wakeDescriptor()));
    };
    auto quiet = [&] {
        return !readable(bus.descriptor()) && !readable(bus.socketDescriptor()) &&
               !readable(bus.wakeDescriptor());
    };
    EXPECT_TRUE(quiet());
    postFromChild(window, 1);
    EXPECT_TRUE(waiting());
    EXPECT_TRUE(bus.post(window, window, WM_KEL_POSITION, 2, 0));  // drains the frame first
    // With the socket drained by that post, the wake-up descriptor has to stand for both messages.
    EXPECT_TRUE(waiting());
    EXPECT_EQ(bus.dispatch(), 2u);
    EXPECT_TRUE(quiet());
    // Two rounds show that the wake-up can be raised again after a dispatch has cleared it.
    for (std::uint64_t value : {3, 4}) {
        EXPECT_TRUE(bus.post(window, window, WM_KEL_POSITION, value, 0));
        EXPECT_TRUE(waiting());
        EXPECT_EQ(bus.dispatch(), 1u);
        EXPECT_TRUE(quiet());
    }
    postFromChild(window, 5);
    EXPECT_TRUE(waiting());
    EXPECT_EQ(bus.dispatch(), 1u);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

// Hand-made datagrams from a socket of this process to the bus's endpoint.
class RawSender {
public:
    explicit RawSender(const fs::path& endpoint) : m_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array, so the zeroed address keeps its terminating
        // NUL.
        std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
        // A Unix datagram must fit the send buffer whole or sendmsg fails; this asks for 1 MiB,
        // well above the largest case.
        int size = 1 << 20;
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~RawSender() { close(m_fd); }
    void send(const std::vector<std::uint8_t>& bytes) {
        iovec io{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        // Zeroed, so no control data goes along: the credentials the bus judges by are those the
        // kernel supplies for this process.
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        EXPECT_EQ(sendmsg(m_fd, &header, 0), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
    }

private:
    int m_fd;
};

TEST_F(PeerBusTest, MalformedAndForgedDatagramsAreDroppedAndCounted) {
    PeerBus bus;
    std::vector<std::uint64_t> received;
    WindowHandle window = bus.registerWindow([&](const Message& message) {
        received.push_back(message.wParam);
        return 0;
    });
    auto pid = static_cast<std::uint32_t>(getpid());
    auto frame = [&](std::uint64_t value) {
        Frame f;
        f.target = window;
        // Only the pid part of the source is compared with the sender, so index 0 passes without a
        // registered window.
        f.source = makeHandle(pid, 0);
        f.message = WM_KEL_POSITION;
        f.wParam = value;
        return f;
    };
    // Overwrites one byte of a valid frame. By the order encodeFrame writes, the version starts at
    // 0, the kind at 2 and the data length at 44.
    auto bytesWith = [&](std::size_t at, std::uint8_t value) {
        auto bytes = encodeFrame(frame(0));
        bytes[at] = value;
        return bytes;
    };
    auto shortFrame = encodeFrame(frame(0));
    shortFrame.resize(20);
    // A header claiming 65537 bytes that come, and a datagram past any frame.
    auto oversized = bytesWith(46, 1);
    // The length is stored lowest byte first from 44: the 1 at 46 counts 65536 and this one adds
    // 1.
    oversized[44] = 1;
    oversized.resize(kFrameHeaderSize + kMaxCopyData + 1);
    // Its header still claims no data, so decodeFrame would call this a LengthMismatch; the
    // TooLarge expected below has to come from the bus itself.
    auto pastAnyFrame = encodeFrame(frame(0));
    pastAnyFrame.resize(kMaxFrameSize + 100);
    Frame unknownTarget = frame(0);
    unknownTarget.target = makeHandle(pid, 500);
    Frame forged = frame(0);
    forged.source = makeHandle(pid + 1, 1);
    Frame stray = frame(0);
    stray.kind = FrameKind::Reply;
    stray.sequence = 12345;
    // The first check to fail names the reason, so a row must pass the checks before its own: the
    // frame with the unknown version, for one, has its full length.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        DropReason reason;
    } cases[] = {
        {"short", shortFrame, DropReason::Short},
        {"unknown version", bytesWith(0, 9), DropReason::UnknownVersion},
        {"unknown kind", bytesWith(2, 7), DropReason::UnknownKind},
        {"cbData other than what came", bytesWith(44, 3), DropReason::LengthMismatch},
        {"over 64 KiB", oversized, DropReason::TooLarge},
        {"datagram past any frame", pastAnyFrame, DropReason::TooLarge},
        {"unknown target index", encodeFrame(unknownTarget), DropReason::UnknownTarget},
        {"source of another pid", encodeFrame(forged), DropReason::ForgedSource},
        {"reply nobody waits for", encodeFrame(stray), DropReason::StrayReply},
    };
    RawSender sender(bus.folder() / std::to_string(pid));
    std::uint64_t value = 100;
    for (const Case& c : cases) {
        std::uint64_t before = bus.dropped(c.reason);
        sender.send(c.bytes);
        // A valid frame follows each bad one, with wParam 101 to 109 over the nine cases.
        // dispatch() must count just that frame, which shows that a dropped datagram does not hold
        // up the next.
        sender.send(encodeFrame(frame(++value)));
        EXPECT_EQ(bus.dispatch(), 1u) << c.name;
        EXPECT_EQ(bus.dropped(c.reason), before + 1) << c.name;
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), value) << c.name;
    }
    // The sum over the reasons equals the number of cases, so no datagram was counted under a
    // second reason too.
    EXPECT_EQ(bus.dropped(), std::size(cases));
}

TEST_F(PeerBusTest, FramesFromAnotherUserAreDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    PeerBus bus;
    int calls = 0;
    WindowHandle window = bus.registerWindow([&](const Message&) { return ++calls; });
    fs::path endpoint = bus.folder() / std::to_string(getpid());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so neither TearDown nor the bus's destructor runs in it
    // as well. The codes 2, 3 and 4 tell which step failed.
    if (child == 0) {
        // Connects while it may still reach the private folder, then becomes nobody.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
        // The group goes first: once the user id is no longer root, changing the group would be
        // refused.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        Frame f;
        f.target = window;
        // The child's own pid, so the source is true and the user id alone can be the reason for
        // the drop.
        f.source = makeHandle(static_cast<std::uint32_t>(getpid()), 0);
        f.message = WM_KEL_STOP;
        auto bytes = encodeFrame(f);
        // The kernel reports the sender as it is when it sends, not as it was when it connected,
        // so the bus sees user 65534.
        _exit(::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Without this, a child that never sent anything would also satisfy the zero dispatched below.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bus.dispatch(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(bus.dropped(DropReason::OtherUser), 1u);
}

TEST_F(PeerBusTest, RefusesAFolderThatIsNotPrivate) {
    fs::path open = m_root / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::path real = m_root / "real";
    fs::create_directory(real);
    fs::permissions(real, fs::perms::owner_all);
    fs::path link = m_root / "link";
    // The target is itself acceptable, as the bus started in it below shows, so the refusal
    // concerns the link.
    fs::create_directory_symlink(real, link);
    std::vector<fs::path> refused = {open, link};
    // Only root may give a folder away. Its mode is private, which leaves the owner as the one
    // thing wrong.
    if (geteuid() == 0) {
        fs::path foreign = m_root / "foreign";
        fs::create_directory(foreign);
        fs::permissions(foreign, fs::perms::owner_all);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    }
    for (const fs::path& folder : refused) {
        try {
            PeerBus bus(folder);
            ADD_FAILURE() << "started in " << folder;
        } catch (const std::system_error& error) {
            // Other failures throw system_error too, so the text is what shows that the folder was
            // the cause.
            EXPECT_NE(std::string(error.what()).find("unsafe folder"), std::string::npos) << error.what();
        }
    }
    PeerBus bus(real);
    // The endpoint is named after the pid, so a second bus of this process in the same folder
    // finds the name taken.
    EXPECT_THROW(PeerBus second(real), std::system_error);
}

TEST_F(PeerBusTest, RefusesAnEndpointPathTooLongForASocketAddress) {
    // A Linux socket address holds 108 bytes of path; "/peer-test-", at least one digit of pid, a
    // slash and these 100 letters already come to 113.
    fs::path deep = m_root / std::string(100, 'd');
    try {
        PeerBus bus(deep);
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("too long"), std::string::npos) << error.what();
    }
}

TEST_F(PeerBusTest, AnEndedPeerIsGoneAndItsSocketIsRemovedAtTheNextStart) {
    auto child = start({"listen"});
    fs::path socketFile;
    WindowHandle listener;
    {
        PeerBus bus;
        listener = waitForListener(bus, *child);
        socketFile = bus.folder() / std::to_string(child->pid());
        EXPECT_TRUE(bus.post(listener, 0, WM_KEL_PLAYING, 0, 0));
        // SIGKILL gives the child no chance to remove its socket file, which therefore outlives
        // it.
        kill(child->pid(), SIGKILL);
        child->wait();
        EXPECT_TRUE(fs::exists(fs::symlink_status(socketFile)));
        // The file is still there, yet the window is gone: a leftover socket does not count as a
        // living peer.
        EXPECT_FALSE(bus.isWindow(listener));
    }
    // The first bus ended with the block above, which frees this process's endpoint name; starting
    // the new one clears the dead child's file.
    PeerBus bus;
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketFile)));
    EXPECT_FALSE(bus.post(listener, 0, WM_KEL_PLAYING, 0, 0));
    EXPECT_FALSE(bus.send(listener, 0, 1, {}, 100ms).has_value());
}

TEST(PeerBusThreads, PostsFromSeveralThreadsArriveInOrderWhileTheOwnerDispatches) {
    // This test has no fixture, so it names its own folder and removes it at the end.
    PeerBus bus(base::TempFile::directory() / ("peer-threads-" + std::to_string(getpid())));
    constexpr int kThreads = 4, kEach = 500;
    // next, total and ordered need no lock: the handler runs on this thread, in dispatch(), and
    // the posters do not touch them.
    std::vector<int> next(kThreads, 0);
    int total = 0;
    bool ordered = true;
    WindowHandle window = bus.registerWindow([&](const Message& message) {
        if (message.message == WM_COPYDATA) {
            ++total;
            return 0;
        }
        // Undoes the posters' t * 1000 + i: 3499 is thread 3, index 499. It works while kEach
        // stays at or below 1000.
        int thread = static_cast<int>(message.wParam / 1000), index = static_cast<int>(message.wParam % 1000);
        ordered = ordered && index == next[thread];
        next[thread] = index + 1;
        ++total;
        return 0;
    });
    std::vector<std::thread> posters;
    std::atomic<int> answers{0};
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) bus.post(window, 0, WM_KEL_POSITION, t * 1000 + i, 0);
            // A block sent from another thread is answered by the dispatching one.
            std::uint8_t byte = 1;
            // An empty optional does not equal 0, so a send that timed out is not counted.
            if (bus.send(window, 0, 1, std::span(&byte, 1), 10s) == 0) ++answers;
        });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for 4 * 501 = 2004 messages. The 20 s limit outlasts the 10 s a send may take.
    while (total < kThreads * (kEach + 1) && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{bus.descriptor(), POLLIN, 0};
        // The 100 ms limit brings the loop back to its deadline check even when nothing arrives.
        poll(&ready, 1, 100);
        bus.dispatch();
    }
    // Only after the loop: the posters' sends are answered by the dispatches above, and joining
    // earlier would leave them waiting for their timeout.
    for (auto& poster : posters) poster.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, kThreads * (kEach + 1));
    EXPECT_EQ(answers.load(), kThreads);
    fs::remove_all(bus.folder());
}

}  // namespace
}  // namespace kel::peer
