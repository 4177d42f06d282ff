// A posted message and its posted answer between two processes, each on a Qt event loop,
// over the peer bus, and the same exchange over QLocalSocket with a length before each
// message, in alternating blocks of rounds. Prints the median and 99th percentile round trip of each in
// microseconds.
//   peer_pingpong [ROUNDS]            runs both and prints "bus MEDIAN P99" and "local MEDIAN P99"
//   peer_pingpong --answer-bus        (the second process)
//   peer_pingpong --answer-local NAME (the second process)

#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Process.h"
#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"
#include "peer/QtPeerDispatcher.h"

using namespace kel::peer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kPing = WM_USER + 900;
constexpr std::uint32_t kPong = WM_USER + 901;
constexpr std::uint32_t kQuit = WM_USER + 902;

int answerBus(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PeerBus bus;
    WindowHandle self = 0;
    self = bus.registerWindow([&](const Message& message) -> std::int64_t {
        if (message.message == kPing) bus.post(message.source, self, kPong, message.wParam, 0);
        if (message.message == kQuit) app.quit();
        return 0;
    });
    QtPeerDispatcher dispatcher(bus);
    return app.exec();
}

int answerLocal(int argc, char** argv, const char* name) {
    QCoreApplication app(argc, argv);
    QLocalServer server;
    QLocalServer::removeServer(name);
    if (!server.listen(name)) return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [socket, &app] {
            while (socket->bytesAvailable() >= 12) {
                char frame[12];
                socket->peek(frame, 4);
                socket->read(frame, 12);
                std::uint32_t length;
                std::memcpy(&length, frame, 4);
                std::uint64_t value;
                std::memcpy(&value, frame + 4, 8);
                if (value == ~0ull) {
                    app.quit();
                    return;
                }
                socket->write(frame, 12);
                socket->flush();
            }
        });
        QObject::connect(socket, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

struct Figures {
    double median;
    double p99;
};

Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// Both exchanges in one event loop, in alternating blocks of rounds (bus first, then the socket,
// and so on), so that both see the same machine load: a busy minute of the shared machine
// otherwise falls on one of them alone.
struct Both {
    Figures bus;
    Figures local;
};

Both runBoth(const std::string& self, int rounds, int argc, char** argv) {
    const int block = std::max(1, rounds / 100);
    std::string name = "kel-pingpong-" + std::to_string(getpid());
    auto busChild = kel::base::Process::start({self, "--answer-bus"});
    auto localChild = kel::base::Process::start({self, "--answer-local", name});
    QCoreApplication app(argc, argv);
    PeerBus bus;
    WindowHandle peer = makeHandle(static_cast<std::uint32_t>(busChild->pid()), 1);
    while (!bus.isWindow(peer)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QLocalSocket socket;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        socket.connectToServer(QString::fromStdString(name));
        if (socket.waitForConnected(100)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<double> busSamples, localSamples;
    busSamples.reserve(static_cast<std::size_t>(rounds));
    localSamples.reserve(static_cast<std::size_t>(rounds));
    Clock::time_point sent;
    WindowHandle window = 0;
    int leftInBlock = 0;

    auto pingLocal = [&](std::uint64_t value) {
        char frame[12];
        std::uint32_t length = 8;
        std::memcpy(frame, &length, 4);
        std::memcpy(frame + 4, &value, 8);
        sent = Clock::now();
        socket.write(frame, 12);
        socket.flush();
    };
    auto pingBus = [&] {
        sent = Clock::now();
        bus.post(peer, window, kPing, busSamples.size(), 0);
    };
    // The next round: on in the block, else the other side's next block, else the end.
    std::function<void(bool)> next = [&](bool onBus) {
        if (--leftInBlock > 0) {
            if (onBus)
                pingBus();
            else
                pingLocal(localSamples.size());
            return;
        }
        const bool busDone = static_cast<int>(busSamples.size()) >= rounds;
        const bool localDone = static_cast<int>(localSamples.size()) >= rounds;
        if (busDone && localDone) {
            bus.post(peer, window, kQuit, 0, 0);
            pingLocal(~0ull);
            app.quit();
            return;
        }
        const bool toBus = onBus ? localDone : !busDone;
        leftInBlock = std::min(block, rounds - static_cast<int>((toBus ? busSamples : localSamples).size()));
        if (toBus)
            pingBus();
        else
            pingLocal(localSamples.size());
    };
    window = bus.registerWindow([&](const Message& message) -> std::int64_t {
        if (message.message != kPong) return 0;
        busSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        next(true);
        return 0;
    });
    QtPeerDispatcher dispatcher(bus);
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        while (socket.bytesAvailable() >= 12) {
            char frame[12];
            socket.read(frame, 12);
            localSamples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            next(false);
        }
    });
    QTimer::singleShot(0, [&] {
        leftInBlock = block;
        pingBus();
    });
    app.exec();
    busChild->wait();
    localChild->wait();
    return {summarise(busSamples), summarise(localSamples)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--answer-bus") == 0) return answerBus(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--answer-local") == 0) return answerLocal(argc, argv, argv[2]);
    int rounds = argc >= 2 ? std::max(100, std::atoi(argv[1])) : 20000;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = 0;
    const Both both = runBoth(self, rounds, argc, argv);
    std::printf("bus %.1f %.1f\nlocal %.1f %.1f\n", both.bus.median, both.bus.p99, both.local.median,
                both.local.p99);
    return 0;
}
