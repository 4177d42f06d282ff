/*
 * Turns the words of a build command and the lines of layout descriptions into a KelBuildRequest.
 * Tables of options, item kinds and item keywords are searched by name, and the matching row
 * converts the values that follow. parseBuildWords walks the words with one index, which
 * takeValues checks and moves on. The option --from leads back into it through
 * parseLayoutDescription, so a description takes effect at the place where it is named. A bad word
 * raises KelModelError at once, and what was applied to the request before it stays there.
 */
#include "kelforgecli/KelBuildRequest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/InputFile.h"
#include "kelforge/FormatVersions.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforge/KelResourceMakerLed.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEventPicturePkt.h"

namespace kel::forge::cli {

namespace {

using Words = std::span<const std::string>;

// A number low..limit; the error names the range.
std::uint32_t number(const std::string& word, std::uint32_t limit, std::uint32_t low = 0) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be digits: "12x" stops at the x, so end falls short. An empty word, a
    // sign or a value beyond 32 bits fails in from_chars itself.
    if (error != std::errc{} || end != word.data() + word.size() || value > limit || value < low)
        throw KelModelError(msg::kCliBadNumber, word + " (the range is " + std::to_string(low) + "-" +
                                                    std::to_string(limit) + ")");
    return value;
}

enum class ByNumber { No, Yes };

// A choice by its name, or with ByNumber::Yes also by its index.
int choice(const std::string& word, std::span<const char* const> names, ByNumber byNumber = ByNumber::No) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (word == names[i]) return static_cast<int>(i);
    // Only digits go on to number(), so a misspelt name is told the list of choices. An index past
    // the table, such as 4 for four names, gets the range 0-3 instead.
    if (byNumber == ByNumber::Yes && !word.empty() &&
        word.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<int>(number(word, static_cast<std::uint32_t>(names.size() - 1)));
    std::string choices;
    for (const char* name : names) choices += std::string(choices.empty() ? "" : ", ") + name;
    if (byNumber == ByNumber::Yes) choices += " or 0-" + std::to_string(names.size() - 1);
    throw KelModelError(msg::kCliBadChoice, word + " (the choices are " + choices + ")");
}

// Days of a month of the Gregorian calendar; year 0 counts as a leap year.
std::uint32_t daysOf(std::uint32_t month, std::uint32_t year) {
    constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The index needs a month of 1-12, which --date checks before it calls.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::filesystem::path resolve(const std::filesystem::path& baseDir, const std::string& word) {
    const std::filesystem::path file(word);
    // Words of the command line come with an empty baseDir, so their relative names stay relative
    // to the current directory.
    return file.is_absolute() || baseDir.empty() ? file : baseDir / file;
}

constexpr const auto& kVersions = kVersionIdentifiers;
// The position in this table is what the request stores ("entered" is 2), so the order matters.
// The same holds for kWaveFormats, where the build compares with 2 for aac.
constexpr const char* kCopyrightKinds[] = {"none", "internet", "entered", "pc"};
constexpr const char* kUnits[] = {"Pixel", "Percent"};
constexpr const char* kWaveFormats[] = {"speech", "adpcm", "aac"};
constexpr const char* kAdpcmRates[] = {"8000", "16000", "32000"};

// Lives for one parseBuildWords call, as it only refers to the caller's objects.
struct Context {
    const std::filesystem::path& baseDir;
    WordSource source;
    KelBuildRequest& request;
};

// An option: "--name" and the number of values that follow it.
struct OptionKind {
    const char* name;
    std::size_t values;
    // Receives exactly as many words as the row asks for, so it may index them unchecked.
    std::function<void(Words values, Context& context)> apply;
};

// One table, built at the first call and returned by reference: callers compare an iterator from
// one call with the end() of another.
const std::vector<OptionKind>& optionKinds() {
    static const std::vector<OptionKind> kinds = {
        {"--version", 1,
         [](Words v, Context& c) { c.request.properties.version = kVersions[choice(v[0], kVersions)]; }},
        {"--title", 1, [](Words v, Context& c) { c.request.properties.title = v[0]; }},
        {"--copyright", 2,
         [](Words v, Context& c) {
             c.request.properties.copyrightKind = choice(v[0], kCopyrightKinds, ByNumber::Yes);
             c.request.properties.copyright = v[1];
         }},
        {"--date", 3,
         [](Words v, Context& c) {
             // Year and month are read first because the last valid day depends on both: 29 2 2023
             // is refused, since that February has 28 days.
             const std::uint32_t year = number(v[2], 9999);
             const std::uint32_t month = number(v[1], 12, 1);
             const std::uint32_t days = daysOf(month, year);
             const std::uint32_t day = number(v[0], 31, 1);
             if (day > days)
                 throw KelModelError(msg::kCliBadNumber, v[0] + " (month " + std::to_string(month) + " of " +
                                                             std::to_string(year) + " has " +
                                                             std::to_string(days) + " days: the range is 1-" +
                                                             std::to_string(days) + ")");
             // Written back from the numbers, so "05" is stored as "5".
             c.request.properties.day = std::to_string(day);
             c.request.properties.month = std::to_string(month);
             c.request.properties.year = std::to_string(year);
         }},
        {"--units", 1,
         [](Words v, Context& c) { c.request.properties.positionUnits = kUnits[choice(v[0], kUnits)]; }},
        {"--wave-format", 1,
         [](Words v, Context& c) {
             c.request.properties.waveFormat = choice(v[0], kWaveFormats, ByNumber::Yes);
         }},
        {"--rate", 1,
         [](Words v, Context& c) {
             // The rate is converted from the table's own text, so stoi gets a valid number.
             c.request.settings.setAudioRate(std::stoi(kAdpcmRates[choice(v[0], kAdpcmRates)]));
         }},
        {"--workspace", 1, [](Words v, Context& c) { c.request.workspace = resolve(c.baseDir, v[0]); }},
        {"--answer", 1,
         [](Words v, Context& c) {
             static constexpr const char* kAnswers[] = {"no", "yes"};
             c.request.answerYes = choice(v[0], kAnswers) == 1;
         }},
        {"--from", 1,
         [](Words v, Context& c) {
             // Refused before the file is opened. This also keeps descriptions from naming each
             // other in a circle.
             if (c.source != WordSource::CommandLine) throw KelModelError(msg::kCliUnknownWord, "--from");
             const std::filesystem::path file = resolve(c.baseDir, v[0]);
             const Bytes bytes = readUserFile(file, kMaxDescriptionBytes);
             // Recorded so that the build can refuse an output that would overwrite the
             // description.
             c.request.descriptions.push_back(file);
             // Relative names inside the description are taken from its own folder, not from the
             // current one.
             parseLayoutDescription(std::string(bytes.begin(), bytes.end()), file.parent_path(), c.request);
         }},
    };
    return kinds;
}

// A 32-bit little-endian value, as the makers of typed resources read it.
Bytes word(std::uint32_t value) {
    // Lowest byte first whatever the machine's order: 258 gives 2, 1, 0, 0.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The request data of an item given by value.
Bytes textValue(const std::string& v) {
    return Bytes(v.begin(), v.end());
}
// A number 1..limit.
std::uint32_t positive(const std::string& v, std::uint32_t limit) {
    return number(v, limit, 1);
}
Bytes wipeValue(const std::string& v) {
    return word(positive(v, 3));
}
// A colour by its code 0-15 or its name ("Dark Red").
Bytes ledValue(const std::string& v) {
    for (int code = 0; code < 16; ++code)
        if (v == KelResourceMakerLed::colorName(code)) return word(static_cast<std::uint32_t>(code));
    // Names were tried above, so anything left that is not all digits is an unknown colour. A
    // number such as 16 goes on and is refused with its range.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
        throw KelModelError(msg::kCliBadChoice, v + " (the choices are 0-15 or a colour name such as \"" +
                                                    KelResourceMakerLed::colorName(4) + "\")");
    return word(number(v, 15));
}
Bytes vibrateValue(const std::string& v) {
    // Counted from 1 on the line but from 0 in the data: 1-8 becomes 0-7.
    return word(positive(v, 8) - 1);
}
Bytes loopValue(const std::string& v) {
    // Zero stands for endless here, and a typed 0 cannot reach it because positive() starts at 1.
    if (v == "infinite") return word(0);
    if (v.find_first_not_of("0123456789") != std::string::npos)
        throw KelModelError(msg::kCliBadChoice, v + " (the choices are 1-15 or infinite)");
    return word(positive(v, 15));
}

// A resource item: "kind FILE" or "kind VALUE" and its layout type; its keywords follow.
struct ItemKind {
    const char* name;
    KelLayoutType layoutType;
    Bytes (*value)(const std::string& word);  // nullptr: the word names a file
};

constexpr ItemKind kItemKinds[] = {
    {"midi", KelLayoutType::Midi, nullptr},
    {"wave", KelLayoutType::Wave, nullptr},
    {"text", KelLayoutType::Text, textValue},
    {"wipe", KelLayoutType::Wipe, wipeValue},
    {"led", KelLayoutType::LED, ledValue},
    {"vibrate", KelLayoutType::Vibrate, vibrateValue},
    {"loop", KelLayoutType::Loops, loopValue},
    {"picture", KelLayoutType::Image, nullptr},
    {"animation", KelLayoutType::Animation, nullptr},
};

// A picture's alignment on one axis: a name (alignments 1-3) or a position (alignment 4).
void pictureAlign(const std::string& word, std::span<const char* const> names, std::int32_t& align,
                  std::int32_t& position) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (word == names[i]) {
            align = static_cast<std::int32_t>(i) + 1;
            // Cleared because align may be given twice for one item: a position from the first
            // must not outlast a name in the second.
            position = 0;
            return;
        }
    }
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        throw KelModelError(msg::kCliBadChoice, word);
    const auto value = static_cast<std::int32_t>(number(word, 0xFF));
    // Not every value of 0-255 need be storable, so the model is asked as well.
    if (!kel::model::KelEventPicturePkt::isStorablePosition(value))
        throw KelModelError(msg::kCliBadNumber, word);
    align = kel::model::KelEventPicturePkt::kAlignPosition;
    position = value;
}

constexpr const char* kHorizontalAligns[] = {"left", "centre", "right"};
constexpr const char* kVerticalAligns[] = {"top", "centre", "bottom"};

// Keywords after an item's file: the word and the number of values.
struct ItemKeyword {
    const char* name;
    std::size_t values;
    void (*apply)(Words values, KelBuildItem& item);
};

// These words are matched after every kind of item; some that do not suit a kind are refused
// later, when the item is inserted. The lower bounds keep a given channel or length apart from the
// -1 that means "not given".
constexpr ItemKeyword kItemKeywords[] = {
    {"at", 1, [](Words v, KelBuildItem& item) { item.at = number(v[0], INT32_MAX); }},
    {"channel", 1,
     [](Words v, KelBuildItem& item) { item.channel = static_cast<std::int32_t>(number(v[0], 3)); }},
    {"length", 1,
     [](Words v, KelBuildItem& item) {
         // The shortest entry the layout places, but a wipe's 0 (a wipe has no length to give).
         item.length = number(v[0], INT32_MAX, KelLayout::kMinLength);
     }},
    {"align", 2,
     [](Words v, KelBuildItem& item) {
         // Each axis is read on its own, so a name and a position can be mixed: "left 20" sets
         // hAlign 1, and vAlign 4 with vPosition 20 if that is storable.
         pictureAlign(v[0], kHorizontalAligns, item.hAlign, item.hPosition);
         pictureAlign(v[1], kVerticalAligns, item.vAlign, item.vPosition);
     }},
    {"clear", 0, [](Words, KelBuildItem& item) { item.clearAtEnd = true; }},
};

Words takeValues(Words words, std::size_t& i, std::size_t count) {
    const std::string& name = words[i];
    // i must stand on the name, inside words, or the subtraction would wrap. With --date and two
    // values at i = 0, 3 - 0 - 1 = 2 is less than 3, so it raises.
    if (words.size() - i - 1 < count) throw KelModelError(msg::kCliMissingValue, name);
    // A view into the caller's words, not a copy: it is valid only as long as they are.
    const Words values = words.subspan(i + 1, count);
    i += count + 1;
    return values;
}

}  // namespace

Bytes readUserFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
    try {
        return kel::base::readInputFile(file, maxBytes);
    } catch (const kel::base::InputFileError& error) {
        std::string reason = error.what();
        // The reader's error number tells a folder from the other things that are not regular
        // files.
        if (error.kind() == kel::base::InputFileError::Kind::NotRegular)
            reason += error.error() == EISDIR ? " (a folder)" : " (a FIFO, device or socket)";
        throw KelModelError(msg::kCliCannotRead, reason);
    }
}

std::size_t buildOutputIndex(Words words) {
    std::size_t i = 0;
    while (i < words.size()) {
        const auto option =
            std::ranges::find_if(optionKinds(), [&](const OptionKind& k) { return words[i] == k.name; });
        if (option == optionKinds().end()) return i;
        // Steps over the name and its values without checking that they exist: "--title Song
        // out.jiv" goes from 0 to 2. If values are missing, i passes the end and the result is
        // words.size().
        i += option->values + 1;
    }
    return words.size();
}

void parseBuildWords(Words words, const std::filesystem::path& baseDir, WordSource source,
                     KelBuildRequest& request) {
    Context context{baseDir, source, request};
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        const auto option =
            std::ranges::find_if(optionKinds(), [&](const OptionKind& k) { return word == k.name; });
        if (option != optionKinds().end()) {
            // Options are handled only between items, so the items of a --from description are
            // added before those that follow it on the line.
            option->apply(takeValues(words, i, option->values), context);
            continue;
        }
        const auto kind = std::ranges::find_if(kItemKinds, [&](const ItemKind& k) { return word == k.name; });
        if (kind == std::end(kItemKinds)) throw KelModelError(msg::kCliUnknownWord, word);
        KelBuildItem item;
        item.kind = word;
        item.layoutType = static_cast<std::int32_t>(kind->layoutType);
        // Refers to the string inside words, so it outlives the temporary span.
        const std::string& what = takeValues(words, i, 1)[0];
        item.word = what;
        // A value is converted now and a bad one raises here; a file is only given its path and is
        // read when the item is inserted.
        if (kind->value)
            item.value = kind->value(what);
        else
            item.file = resolve(baseDir, what);
        while (i < words.size()) {
            const auto keyword =
                std::ranges::find_if(kItemKeywords, [&](const ItemKeyword& k) { return words[i] == k.name; });
            // The first word that is no keyword ends the item and goes back to the outer loop. In
            // "midi a.mid at 500 text Hi", i goes 0, 2, 4, and "text" starts the next item.
            if (keyword == std::end(kItemKeywords)) break;
            keyword->apply(takeValues(words, i, keyword->values), item);
        }
        // Added only once its keywords are read, so an item that raises is not left half filled in
        // the request. The build inserts items in this order.
        request.items.push_back(std::move(item));
    }
}

std::vector<std::string> splitDescriptionLine(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // The carriage return counts as a blank, so lines that end in CR LF leave no stray
        // character on the last word.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        // A quote opens a quoted word only at its start: ab"c d" gives the two words ab"c and d".
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or another backslash; before any other
                // character it is kept, so "a\b" stays as written.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                    continue;
                }
                word += c;
            }
            if (!closed) throw KelModelError(msg::kCliMissingValue, "\"");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        // Empty words are kept, so "" can be given as a value, for example to --title.
        words.push_back(std::move(word));
    }
    return words;
}

void parseLayoutDescription(const std::string& text, const std::filesystem::path& baseDir,
                            KelBuildRequest& request) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        // Tested before the line is split, so an unclosed quote in a comment does no harm. A "#"
        // further along is an ordinary word: "led 4 # red" raises the unknown-word error.
        if (first == std::string::npos || line[first] == '#') continue;
        const std::vector<std::string> words = splitDescriptionLine(line);
        // Each line is parsed alone, so an option's values and an item's keywords must stand on
        // the same line as its name.
        parseBuildWords(words, baseDir, WordSource::Description, request);
    }
}

}  // namespace kel::forge::cli
