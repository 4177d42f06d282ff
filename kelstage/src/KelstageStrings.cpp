/*
 * Holds the program's English messages under numeric ids and fills an argument into them.
 * formatString takes its text from loadString, which asks a table that is built once, on first
 * use, and then shared.
 */
#include "kelstage/KelstageStrings.h"

#include "base/StringTable.h"

namespace kel::stage {

namespace {

// A "%s" here marks the place for formatString's argument; printf never sees it there.
constexpr kel::base::StringEntry kEnglish[] = {
    {IDS_ABOUTBOX, "&About Kelstage..."},
    {IDS_ERROR_FORMAT, "Error: %s"},
    {IDS_BAD_DIMENSIONS,
     "Bad argument '%s' - expected window resolution of the form NNNxMMM - as in 300x200"},
    {IDS_BAD_PEER, "Bad argument '%s' - expected window handle as an unsigned decimal integer"},
    {IDS_BAD_START, "Bad argument '%s' - expected start time as a floating point number"},
    {IDS_BAD_END, "Bad argument '%s' - expected end time as a floating point number"},
    {IDS_BAD_LOOP, "Bad argument '%s' - expected loop status as an integer"},
    {IDS_BAD_SYNTH_INDEX, "Bad argument '%s' - expected DLL array index"},
    {IDS_CAPTION, "Kelstage"},
};

const kel::base::StringTable& table() {
    static const kel::base::StringTable strings({{kel::base::kLangEnglish, kEnglish}});
    return strings;
}

}  // namespace

const char* const kUsageText =
    "USAGE:   kelstage [-f <filename>] [-d <dimensions>] [-s <start time>] [-e <end time>]\n"
    "[-peer <handle>] [-m <enabledMedia>] [-loop <loopStatus>] [-play]\n"
    "[<-synth_builtin <index>> | <-synth_dll <file name>>] [-?]";

std::string loadString(std::uint32_t id) {
    return table().load(id);
}

// Replaces the first "%s" only, and as plain text, so percent signs in the argument do no harm:
// "50%s" in the error format gives "Error: 50%s". A text without the mark comes back unchanged.
std::string formatString(std::uint32_t id, const std::string& argument) {
    std::string text = loadString(id);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

}  // namespace kel::stage
