/*
 * Turns an argument list into editor options, or into an error text for the first argument it
 * cannot use. One pass goes from left to right, and an option with a value consumes the next
 * argument too. The options reach the result after the whole list has passed, so a failed parse
 * hands over its message and no half-read settings.
 */
#include "pixeditapp/PixeditCommandLine.h"

#include <charconv>

namespace kel::pixedit {

namespace {

// The whole text must be the number: "12" gives 12, while "", " 12", "+12", "12px" and a value too
// large for T give nullopt.
template <typename T>
std::optional<T> number(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

PixeditCommandLine ParsePixeditCommandLine(const std::vector<std::string>& args) {
    PixeditCommandLine result;
    PixeditOptions options;
    bool haveFile = false;
    auto fail = [&](const std::string& message) {
        result.error = message;
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue =
            arg == "--max" || arg == "--interval" || arg == "--depth" || arg == "--notify";
        // Tested before the branches below step i forward, so their args[++i] stays inside the
        // list.
        if (takesValue && i + 1 >= args.size()) return fail("pixedit: " + arg + " needs a value");
        if (arg == "--max") {
            const std::string& value = args[++i];
            // Split at the first x: "64x48" gives 64 and 48, while "64x48x2" fails because "48x2"
            // is not a whole number.
            const auto x = value.find('x');
            const auto width = x == std::string::npos ? std::nullopt : number<int>(value.substr(0, x));
            const auto height = x == std::string::npos ? std::nullopt : number<int>(value.substr(x + 1));
            if (!width || !height) return fail("pixedit: --max takes WIDTHxHEIGHT, not \"" + value + "\"");
            options.maxSize = std::make_pair(*width, *height);
        } else if (arg == "--interval" || arg == "--depth") {
            const auto value = number<int>(args[++i]);
            // i has moved on by now: arg still names the option and args[i] is its value.
            if (!value) return fail("pixedit: " + arg + " takes a number, not \"" + args[i] + "\"");
            (arg == "--interval" ? options.interval : options.depth) = *value;
        } else if (arg == "--notify") {
            const auto value = number<std::intptr_t>(args[++i]);
            if (!value) return fail("pixedit: --notify takes a number, not \"" + args[i] + "\"");
            options.notifyCookie = *value;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--flexible") {
            options.flexible = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("pixedit: unknown option \"" + arg + "\"\n" + kPixeditUsage);
        } else if (haveFile) {
            return fail(std::string("pixedit: only one file\n") + kPixeditUsage);
        } else {
            // A lone "-" gets here as a file name. The flag, not the name, records that a file was
            // given, so an empty argument counts as one too.
            options.file = arg;
            haveFile = true;
        }
    }
    result.options = std::move(options);
    return result;
}

}  // namespace kel::pixedit
