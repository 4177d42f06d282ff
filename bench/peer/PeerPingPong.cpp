// A posted message and its posted answer between two processes, each on a Qt event loop,
// over the peer bus; then the same exchange over QLocalSocket with a length before each
// message. Prints the median and 99th percentile round trip of each in microseconds.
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

Figures runBus(const std::string& self, int rounds, int argc, char** argv) {
    auto child = kel::base::Process::start({self, "--answer-bus"});
    QCoreApplication app(argc, argv);
    PeerBus bus;
    WindowHandle peer = makeHandle(static_cast<std::uint32_t>(child->pid()), 1);
    while (!bus.isWindow(peer)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(rounds));
    Clock::time_point sent;
    WindowHandle window = 0;
    window = bus.registerWindow([&](const Message& message) -> std::int64_t {
        if (message.message != kPong) return 0;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (static_cast<int>(samples.size()) == rounds) {
            bus.post(peer, window, kQuit, 0, 0);
            app.quit();
            return 0;
        }
        sent = Clock::now();
        bus.post(peer, window, kPing, samples.size(), 0);
        return 0;
    });
    QtPeerDispatcher dispatcher(bus);
    QTimer::singleShot(0, [&] {
        sent = Clock::now();
        bus.post(peer, window, kPing, 0, 0);
    });
    app.exec();
    child->wait();
    return summarise(samples);
}

Figures runLocal(const std::string& self, int rounds, int argc, char** argv) {
    std::string name = "kel-pingpong-" + std::to_string(getpid());
    auto child = kel::base::Process::start({self, "--answer-local", name});
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        socket.connectToServer(QString::fromStdString(name));
        if (socket.waitForConnected(100)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(rounds));
    Clock::time_point sent;
    auto ping = [&](std::uint64_t value) {
        char frame[12];
        std::uint32_t length = 8;
        std::memcpy(frame, &length, 4);
        std::memcpy(frame + 4, &value, 8);
        sent = Clock::now();
        socket.write(frame, 12);
        socket.flush();
    };
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        while (socket.bytesAvailable() >= 12) {
            char frame[12];
            socket.read(frame, 12);
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            if (static_cast<int>(samples.size()) == rounds) {
                ping(~0ull);
                app.quit();
                return;
            }
            ping(samples.size());
        }
    });
    QTimer::singleShot(0, [&] { ping(0); });
    app.exec();
    child->wait();
    return summarise(samples);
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
    Figures bus = runBus(self, rounds, argc, argv);
    Figures local = runLocal(self, rounds, argc, argv);
    std::printf("bus %.1f %.1f\nlocal %.1f %.1f\n", bus.median, bus.p99, local.median, local.p99);
    return 0;
}
