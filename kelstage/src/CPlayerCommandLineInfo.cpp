/*
 * Collects the command line's words as text, one string per switch, and turns them into typed
 * player settings in a second step. ParseParam remembers the last switch and stores the next plain
 * word under it, with valueOf as the table of the names that take a value. convert() then reads
 * the stored texts through readInteger and readDouble, keeps the default of PlayerSettings where a
 * text is empty, and throws CommandLineError at the first text it cannot read.
 */
#include "kelstage/CPlayerCommandLineInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "kelstage/KelstageStrings.h"

namespace kel::stage {

namespace {

// What "%d", "%lu" and "%lf" read: blanks, then a number that may be followed by
// anything. Unlike those, a number out of the type's range is unreadable.
std::string_view skipBlanks(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(at);
}

// The digits are read as a 64-bit magnitude first and checked against Int afterwards, so "300abc"
// gives 300 while 4294967296 is refused for both 32-bit types used here.
template <typename Int>
std::optional<Int> readInteger(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    (void)end;
    if (error != std::errc{}) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive: for a signed 32-bit type the
        // limit is 2147483648, so "-2147483648" passes and "-2147483649" does not. An unsigned
        // type takes only a negative zero.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1;
        if (std::numeric_limits<Int>::is_signed ? magnitude > limit : magnitude != 0) return std::nullopt;
        return static_cast<Int>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(magnitude);
}

// The sign is taken off by hand because from_chars does not accept a leading "+". "+1.5e3ms" gives
// 1500.
std::optional<double> readDouble(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A second sign is not a number.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // Out of range, infinite or not a number: no time in milliseconds.
    if (error != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

[[noreturn]] void fail(std::uint32_t id, const std::string& value) {
    throw CommandLineError(id, formatString(id, value));
}

}  // namespace

std::string* CPlayerCommandLineInfo::valueOf(std::string_view name) {
    if (name == "f") return &file;
    if (name == "d") return &dimensions;
    if (name == "peer") return &peer;
    if (name == "s") return &start;
    if (name == "e") return &end;
    if (name == "m") return &media;
    if (name == "c") return &c;
    if (name == "loop") return &loop;
    if (name == "synth_dll") return &synthLibrary;
    if (name == "synth_builtin") return &synthIndex;
    return nullptr;
}

// A word starting with "-" counts as a switch even where a value is due: "-e" followed by "-1"
// raises the usage text, while " -1" with a blank in front is stored and later read as -1.
void CPlayerCommandLineInfo::ParseParam(std::string_view word) {
    if (!word.empty() && word[0] == '-') {
        const std::string_view name = word.substr(1);
        if (name == "play") {
            play = true;
        } else if (valueOf(name) == nullptr) {
            throw CommandLineError(0, kUsageText);
        } else if (name == "d") {
            dimensionsGiven = true;
        }
        // "play" is remembered too, so a word after "-play" finds no string in valueOf and is
        // dropped instead of overwriting the value of an earlier switch.
        lastSwitch = name;
        return;
    }
    // Words before the first switch are dropped the same way; a second value for one switch
    // replaces the first.
    if (std::string* value = valueOf(lastSwitch)) *value = word;
}

CPlayerCommandLineInfo CPlayerCommandLineInfo::parse(const std::vector<std::string>& words) {
    CPlayerCommandLineInfo info;
    for (const std::string& word : words) info.ParseParam(word);
    return info;
}

// ParseParam throws on "--help" like on other unknown switches, so this has to be asked before
// parsing.
bool CPlayerCommandLineInfo::asksForHelp(const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), "--help") != words.end();
}

PlayerSettings CPlayerCommandLineInfo::convert() const {
    PlayerSettings settings;
    if (!synthIndex.empty()) {
        const auto index = readInteger<std::int32_t>(synthIndex);
        if (!index) fail(IDS_BAD_SYNTH_INDEX, synthIndex);
        settings.synthIndex = *index;
    }
    settings.synthLibrary = synthLibrary;
    if (!loop.empty()) {
        const auto value = readInteger<std::int32_t>(loop);
        if (!value) fail(IDS_BAD_LOOP, loop);
        settings.loop = *value != 0;
    }
    settings.media = media;
    if (!end.empty()) {
        const auto value = readDouble(end);
        if (!value) fail(IDS_BAD_END, end);
        settings.end = *value;
    }
    if (!start.empty()) {
        const auto value = readDouble(start);
        if (!value) fail(IDS_BAD_START, start);
        settings.start = *value;
    }
    if (!peer.empty()) {
        const auto value = readInteger<std::uint32_t>(peer);
        if (!value) fail(IDS_BAD_PEER, peer);
        settings.peer = *value;
    }
    settings.file = file;
    settings.play = play;
    settings.dimensionsGiven = dimensionsGiven;
    if (dimensionsGiven) {
        // "640x480" splits at index 3 into 640 and 480. A "-d" without a value leaves the text
        // empty, finds no 'x' and fails here.
        const auto x = dimensions.find('x');
        if (x == std::string::npos) fail(IDS_BAD_DIMENSIONS, dimensions);
        const auto width = readInteger<std::int32_t>(std::string_view(dimensions).substr(0, x));
        const auto height = readInteger<std::int32_t>(std::string_view(dimensions).substr(x + 1));
        if (!width || !height) fail(IDS_BAD_DIMENSIONS, dimensions);
        settings.width = *width;
        settings.height = *height;
    }
    return settings;
}

}  // namespace kel::stage
