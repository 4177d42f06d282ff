// kelpeer: a window on the peer bus from the command line.
//   kelpeer listen [--count N]           prints its window handle, then one line per message:
//                                        source message wParam lParam dwData bytes-in-hex
//                                        ("-" for none); answers a sent block with its length
//   kelpeer post HANDLE MSG WPARAM LPARAM
//   kelpeer send HANDLE DWDATA TEXT      sends TEXT's bytes (no terminating zero) and prints
//                                        the answer, or "timeout"
//   kelpeer --help                       prints the usage
// A post or send to a window that does not exist says so.

#include <poll.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "peer/PeerBus.h"
#include "peer/PeerMessages.h"

namespace {

using namespace kel::peer;

// Goes to stdout when asked for with --help and to stderr after a wrong command line.
constexpr char kUsage[] =
    "usage: kelpeer listen [--count N]\n"
    "       kelpeer post HANDLE MSG WPARAM LPARAM\n"
    "       kelpeer send HANDLE DWDATA TEXT\n"
    "  listen  registers a window, prints its handle, then each message it gets:\n"
    "          source message wParam lParam dwData bytes-in-hex\n"
    "  post    queues a message for the window HANDLE\n"
    "  send    sends TEXT as a data block and prints the answer, or \"timeout\"\n"
    "Numbers are decimal, or hexadecimal after 0x.\n";

// Returns 2, which keeps a wrong command line apart from the 1 of a failed operation.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Decimal, or hexadecimal after "0x"; the whole text must be the number.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    int base = 10;
    bool negative = false;
    // The sign is taken off by hand because the digits are parsed as unsigned, where from_chars
    // accepts no minus. A second minus, or one after 0x, is therefore refused.
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // An end before the last character means trailing text, as in "12a"; error also covers a
    // number beyond 64 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        if (negative) {
            // The negative side reaches one further than the positive one, to a magnitude of 2^63.
            if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
            // Subtracting 1 before the negation and again after it avoids overflow: 2^63 becomes
            // 2^63 - 1, then -(2^63 - 1), then -2^63. For "-0" the unsigned wrap gives -1, and
            // -(-1) - 1 is 0.
            return static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
        }
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    } else {
        // Any minus is refused for an unsigned type, even "-0".
        if (negative || magnitude > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(magnitude);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    // The dash keeps the column present, so a printed line has six fields even without data.
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first: 0x4A gives "4a".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Runs until count messages have been seen, or without end when there is no count. A count of 0
// prints the handle and returns at once.
int listen(std::optional<std::uint64_t> count) {
    PeerBus bus;
    std::uint64_t seen = 0;
    // The handler refers to seen by reference, which is how the loop below learns of progress. Its
    // return value is the answer to a sent block.
    WindowHandle window = bus.registerWindow([&](const Message& message) -> std::int64_t {
        std::printf("%" PRIu32 " 0x%" PRIx32 " %" PRIu64 " %" PRId64 " %" PRIu64 " %s\n", message.source,
                    message.message, message.wParam, message.lParam, message.dwData,
                    hex(message.data).c_str());
        // Output to a pipe is buffered in blocks, so without the flush a reading program would not
        // see the line while the listener waits.
        std::fflush(stdout);
        ++seen;
        return static_cast<std::int64_t>(message.data.size());
    });
    std::printf("%" PRIu32 "\n", window);
    std::fflush(stdout);
    // The count is tested only between dispatches.
    while (!count || seen < *count) {
        pollfd ready{bus.descriptor(), POLLIN, 0};
        // The wait has no time limit. A signal that interrupts it is no error; the loop goes on.
        if (poll(&ready, 1, -1) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        bus.dispatch();
    }
    return 0;
}

// Picks the command by name and argument count; whatever matches no branch falls through to the
// usage at the end. Returns the exit status: 0 for success, 1 for a missing window or a timeout, 2
// for wrong usage.
int run(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view command = argv[1];
    if (command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "listen") {
        if (argc == 2) return listen(std::nullopt);
        if (argc == 4 && std::string_view(argv[2]) == "--count") {
            auto count = parseNumber<std::uint64_t>(argv[3]);
            if (!count) return usage();
            return listen(count);
        }
        return usage();
    }
    if (command == "post" && argc == 6) {
        auto target = parseNumber<std::uint32_t>(argv[2]);
        auto message = parseNumber<std::uint32_t>(argv[3]);
        auto wParam = parseNumber<std::uint64_t>(argv[4]);
        auto lParam = parseNumber<std::int64_t>(argv[5]);
        // Every number is checked before the bus is created, so a mistyped argument sends nothing.
        // Only lParam may be negative.
        if (!target || !message || !wParam || !lParam) return usage();
        PeerBus bus;
        // The source is 0 because this command registers no window of its own.
        if (!bus.post(*target, 0, *message, *wParam, *lParam)) {
            std::fprintf(stderr, "kelpeer: no window %" PRIu32 "\n", *target);
            return 1;
        }
        return 0;
    }
    if (command == "send" && argc == 5) {
        auto target = parseNumber<std::uint32_t>(argv[2]);
        auto dwData = parseNumber<std::uint64_t>(argv[3]);
        if (!target || !dwData) return usage();
        std::string_view text = argv[4];
        PeerBus bus;
        // The span points straight at the argument's bytes, and its length leaves out the
        // terminating zero. The wait for an answer is limited to one second.
        auto answer = bus.send(*target, 0, *dwData,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               std::chrono::milliseconds(1000));
        // An empty answer alone does not tell a missing window from a slow one, so the bus is
        // asked afterwards. Both end with status 1, but "timeout" goes to stdout as the result and
        // the missing window to stderr.
        if (!answer) {
            // Gone or never there: the same answer as a post's.
            if (!bus.isWindow(*target)) {
                std::fprintf(stderr, "kelpeer: no window %" PRIu32 "\n", *target);
                return 1;
            }
            std::puts("timeout");
            return 1;
        }
        std::printf("%" PRId64 "\n", *answer);
        return 0;
    }
    return usage();
}

}  // namespace

// Turns an exception, such as a failed poll, into a message and status 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelpeer: %s\n", error.what());
        return 1;
    }
}
